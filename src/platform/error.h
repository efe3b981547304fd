#pragma once

#include <stdexcept>

namespace askwell {

// Thrown by helpers that must fail (file reads, conversions); the UI catches it at the event boundary.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace askwell
