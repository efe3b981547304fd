#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace askwell {

// The string stored under a key in a GVariant database, the file format dconf keeps its databases
// in (~/.config/dconf/user). Keys are full paths such as "/org/gnome/desktop/interface/gtk-theme".
// Nullopt when the bytes are no such database (or one of the other byte order), or hold no string
// under the key. Reads the file as it is; nothing in it is trusted to be in bounds.
std::optional<std::string> GvdbString(std::string_view database, std::string_view key);

} // namespace askwell
