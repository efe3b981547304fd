#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace askwell {

// Thrown by helpers that must fail (file reads, conversions); the UI catches it at the event boundary.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system refused an operation on a file. The message names the file and the reason; Reason()
// gives the reason alone, for messages that name the file their own way.
class FileError : public Error {
public:
    FileError(const std::string& message, int code) : Error(message), m_code(code) {}
    int Code() const { return m_code; }
    std::string Reason() const { return std::strerror(m_code); }

private:
    int m_code;
};

} // namespace askwell
