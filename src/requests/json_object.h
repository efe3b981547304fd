#pragma once

// Internal to the requests library: only its .cpp files include this (nlohmann is a private dependency).

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace askwell {

// Parses an answer that must be a JSON object; anything else throws askwell::Error with a text for the
// window's "ERROR" box.
inline nlohmann::json ParseJsonObject(std::string_view body) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) { // a syntax error, or a number too large for a double
        throw Error(e.what());
    }
    if (!document.is_object())
        throw Error("The answer is not a JSON object");
    return document;
}

} // namespace askwell
