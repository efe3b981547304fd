#pragma once

#include <span>
#include <string_view>

namespace askwell {

struct NamedEntity {
    std::string_view name; // without "&" and ";"
    char32_t first;
    char32_t second = 0;
};

// The named character references of HTML, sorted by name (byte order) for a binary search.
std::span<const NamedEntity> HtmlNamedEntities();

} // namespace askwell
