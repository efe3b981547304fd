#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QString>

namespace askwell {

// The application's style with one change: the extension button of menu and tool bars gets a drawn
// icon instead of the style's image file. Reading that file has Qt load every image format plugin
// to ask which of them reads PNG, which held up the window's first show by milliseconds. All else
// is the named style's.
class ApplicationStyle : public QProxyStyle {
public:
    // The style of that name, as QStyleFactory makes it (the default style for an unknown name).
    explicit ApplicationStyle(const QString& baseName);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Puts ApplicationStyle in place of the application's style, keeping that style underneath. Call
// after the light or dark scheme is applied and before any window is made.
void UseApplicationStyle();

} // namespace askwell
