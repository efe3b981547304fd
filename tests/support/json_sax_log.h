/*
 * Records a JSON SAX reader's events as one text line each, in call order, so two readers fed the
 * same input can be compared by their logs; each event returns true to let parsing go on.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace askwell::test {

// Writes down every call of a JSON reader's events, so that two readers' calls can be compared.
struct JsonSaxLog {
    std::string log;

    bool null() { return Note("null"); }
    bool boolean(bool value) { return Note(value ? "true" : "false"); }
    bool number_integer(int64_t value) { return Note("int " + std::to_string(value)); }
    bool number_unsigned(uint64_t value) { return Note("unsigned " + std::to_string(value)); }
    bool number_float(double value, const std::string& text) {
        char exact[40];
        // %a prints the double's exact binary value, so readers that round differently give
        // different lines; the source text follows it.
        std::snprintf(exact, sizeof exact, "%a", value);
        return Note("float " + std::string(exact) + " " + text);
    }
    // Strings and keys carry their length first, so a value holding a newline or spaces cannot
    // pass for other entries.
    bool string(std::string& value) { return Note("string " + std::to_string(value.size()) + " " + value); }
    bool binary(nlohmann::json::binary_t&) { return Note("binary"); }
    bool start_object(size_t size) { return Note("{ " + std::to_string(size)); }
    bool key(std::string& name) { return Note("key " + std::to_string(name.size()) + " " + name); }
    bool end_object() { return Note("}"); }
    bool start_array(size_t size) { return Note("[ " + std::to_string(size)); }
    bool end_array() { return Note("]"); }
    // A parse error is not logged; returning false stops the reader.
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool Note(const std::string& call) {
        log += call;
        log += '\n';
        return true;
    }
};

} // namespace askwell::test
