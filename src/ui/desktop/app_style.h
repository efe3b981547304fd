#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QString>

namespace askwell {

// The application's style with two changes. The extension button of menu and tool bars gets a drawn
// icon instead of the style's image file: reading that file has Qt load every image format plugin
// to ask which of them reads PNG, which held up the window's first show by milliseconds. And box
// buttons carry icons only when the desktop's icon theme has them, not the style's dated built-in
// pictures. All else is the named style's.
class ApplicationStyle : public QProxyStyle {
public:
    // The style of that name, as QStyleFactory makes it (the default style for an unknown name).
    explicit ApplicationStyle(const QString& baseName);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Puts ApplicationStyle in place of the application's style, keeping that style underneath. Call
// after the light or dark scheme is applied and before any window is made.
void UseApplicationStyle();

} // namespace askwell
