#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QPalette>

#include <cstdint>
#include <optional>
#include <string_view>

class QDBusPendingCallWatcher;
class QDBusVariant;
class QVariant;

namespace askwell {

enum class ColorScheme { Unknown, Light, Dark };

// The environment variable that forces a scheme ("dark" or "light"), for screenshots and tests.
inline constexpr const char* kColorSchemeVariable = "ASKWELL_COLOR_SCHEME";

// "dark" or "light" in any letter case, blanks around ignored; anything else is Unknown.
ColorScheme ColorSchemeFromName(std::string_view name);

// The desktop portal's org.freedesktop.appearance "color-scheme": 1 prefers dark, 2 prefers light,
// 0 (no preference) and unknown values are Unknown.
ColorScheme ColorSchemeFromPortal(uint32_t value);

// The value of a portal setting as D-Bus delivers it: Read wraps it in a variant, older portals
// wrap that once more. Nullopt when it is no unsigned number.
std::optional<uint32_t> PortalSettingValue(const QVariant& value);

// A GTK theme name as GTK_THEME holds it ("Adwaita:dark"): a ":dark" variant or a name ending in
// "-dark" or "_dark" is Dark, any other name Light, an empty one Unknown.
ColorScheme ColorSchemeFromGtkTheme(std::string_view theme);

// What the environment says: the override variable, then GTK_THEME; Unknown when neither does, and
// the desktop portal is asked.
ColorScheme ColorSchemeFromEnvironment();

// The scheme to use: the environment's when it says, else the portal's, else Light.
ColorScheme ResolveColorScheme(ColorScheme environment, ColorScheme portal);

// The desktop portal's light-or-dark preference (org.freedesktop.portal.Settings), followed for the
// life of this object. Made, it sends its question and returns; Scheme() is Unknown until the answer
// is in and where the portal has none. Changed is emitted with each new preference: the answer, and
// every SettingChanged of the color-scheme key after it.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    // The session bus by default. Nothing is asked where no session bus is named or in its usual
    // place, since asking has D-Bus try to launch a bus of its own.
    explicit DesktopColorScheme(QObject* parent = nullptr);
    explicit DesktopColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    ColorScheme Scheme() const { return m_scheme; }
    // Waits for the answer at most timeoutMs, for a caller that must know before it goes on.
    void WaitForAnswer(int timeoutMs);

signals:
    void Changed(ColorScheme scheme);

private slots:
    void OnSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void Ask();
    void Take(const QVariant& value);

    QDBusConnection m_bus;
    QDBusPendingCallWatcher* m_question = nullptr;
    ColorScheme m_scheme = ColorScheme::Unknown;
};

// Window background darker than window text.
bool IsDarkPalette(const QPalette& palette);

// Grey Fusion palette with light text.
QPalette DarkPalette();

// Dark: the Fusion style with DarkPalette(), and the answer view's web engine told to draw pages
// dark. Light: the platform's palette, or Fusion's light one when the platform's is dark. Call
// after the QApplication exists and before any window or web view is created; called again while
// the program runs, what reads the palette as it paints follows, and the web engine, once started,
// keeps the scheme it started with.
void ApplyColorScheme(ColorScheme scheme);

// The left bar behind the white group captions: mid grey, a shade darker on a dark palette so it
// does not glare next to the dark pages.
QColor LeftBarColor(const QPalette& palette);
QColor LeftBarHoverColor(const QPalette& palette);

} // namespace askwell
