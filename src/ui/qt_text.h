#pragma once

#include "translation/translation.h"

#include <QString>

#include <string>
#include <string_view>

namespace askwell {

// The GUI-free libraries speak UTF-8 std::string; these cross the border to Qt's strings.
inline std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The current language's text for an English text of the program (TranslateText).
inline QString Tr(std::string_view english) {
    return FromUtf8(TranslateText(english));
}

} // namespace askwell
