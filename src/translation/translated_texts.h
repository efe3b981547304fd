#pragma once

#include <span>
#include <string_view>

namespace askwell {

// Every English text the program passes through TranslateText, grouped by the window that shows
// it. Each shipped language file carries a line for each of them; the tests hold the sources and
// the language files to this list.
std::span<const std::string_view> TranslatedTexts();

bool IsTranslatedText(std::string_view english);

} // namespace askwell
