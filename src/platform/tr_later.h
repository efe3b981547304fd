#pragma once

namespace askwell {

// Marks a text of the program that is translated where it is shown, not where it is written: it
// travels through a constant or a return value first. It changes nothing; the language files' test
// finds the texts marked so, beside the literals handed to TranslateText and Tr.
template <typename Text> constexpr Text TrLater(Text english) {
    return english;
}

} // namespace askwell
