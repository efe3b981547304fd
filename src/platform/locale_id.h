#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace askwell {

inline constexpr uint16_t kLangIdEnglishUs = 1033;

// The Windows language identifier (LANGID) of a POSIX locale name such as "de_AT.UTF-8@euro".
// The codeset is ignored; so is the modifier, except where it picks a script or variant the table
// knows ("sr_RS@latin", "ca_ES@valencia"). A bare language, or a region the table does not know,
// gives the language's main country. "C", "POSIX" and an empty name give English (United States),
// since that is the language such a locale shows. Returns 0 for a language the table does not know.
uint16_t LangIdFromLocaleName(std::string_view localeName);

// The locale name the C library uses for messages: the first non-empty of LC_ALL, LC_MESSAGES and
// LANG (null pointers count as empty); empty when all three are.
std::string PickMessagesLocale(const char* lcAll, const char* lcMessages, const char* lang);

// PickMessagesLocale over the process environment.
std::string MessagesLocaleName();

// The user's user-interface language: LangIdFromLocaleName(MessagesLocaleName()).
uint16_t UserUiLanguageId();

} // namespace askwell
