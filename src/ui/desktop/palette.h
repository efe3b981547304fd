#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

enum class ColorScheme { Unknown, Light, Dark };

// The environment variable that forces a scheme ("dark" or "light"), for screenshots and tests.
inline constexpr const char* kColorSchemeVariable = "ASKWELL_COLOR_SCHEME";

// "dark" or "light" in any letter case, blanks around ignored; anything else is Unknown.
ColorScheme ColorSchemeFromName(std::string_view name);

// The desktop portal's org.freedesktop.appearance "color-scheme": 1 prefers dark, 2 prefers light,
// 0 (no preference) and unknown values are Unknown.
ColorScheme ColorSchemeFromPortal(uint32_t value);

// What `gsettings get org.gnome.desktop.interface color-scheme` prints, e.g. "'prefer-dark'\n";
// 'default' is Unknown, since the theme then decides.
ColorScheme ColorSchemeFromGnomeColorScheme(std::string_view output);

// A GTK theme name as GTK_THEME holds it ("Adwaita:dark") or as `gsettings get
// org.gnome.desktop.interface gtk-theme` prints it ("'Adwaita-dark'\n"): a ":dark" variant or a name
// ending in "-dark" or "_dark" is Dark, any other name Light, an empty one Unknown.
ColorScheme ColorSchemeFromGtkTheme(std::string_view theme);

// The value `gsettings list-recursively` printed for a key, from lines "<schema> <key> <value>"
// ("'prefer-dark'"); empty when the key is not listed.
std::string GnomeListedValue(std::string_view listing, std::string_view key);

// Where GNOME's settings come from, as gsettings finds them with its usual dconf backend.
struct GnomeSettingsPlaces {
    std::filesystem::path userDatabase;                // dconf's database of the user's own choices
    std::vector<std::filesystem::path> profiles;       // dconf profiles, the first that exists counts
    std::vector<std::filesystem::path> schemaFolders;  // compiled schemas and vendor overrides
    bool customised = false; // another backend, profile or schema folder named in the environment

    // From XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS, DCONF_PROFILE, GSETTINGS_BACKEND and
    // GSETTINGS_SCHEMA_DIR.
    static GnomeSettingsPlaces FromEnvironment();
};

// GNOME's interface settings in the form `gsettings list-recursively` prints them, read from the
// files without running it: the user's choices from their dconf database, else the schemas'
// defaults. Nullopt where only gsettings can tell: customised places, a profile naming system
// databases, a vendor override of color-scheme or gtk-theme, or a database that cannot be read.
std::optional<std::string> GnomeInterfaceFromFiles(const GnomeSettingsPlaces& places);

// GNOME's interface settings, color-scheme and GTK theme among them: from the files where they tell
// (GnomeInterfaceFromFiles), else asked of one `gsettings` process that runs from the moment this
// is made; its answer is read when DetectColorScheme needs it. Made before the QApplication, the
// process runs while that starts, at a lower priority, since on two cores it competes with the
// application's own start. A process still running when this goes is killed.
class GnomeInterfaceQuery {
public:
    GnomeInterfaceQuery();
    ~GnomeInterfaceQuery();
    GnomeInterfaceQuery(const GnomeInterfaceQuery&) = delete;
    GnomeInterfaceQuery& operator=(const GnomeInterfaceQuery&) = delete;

    // What gsettings gives for the key, e.g. "'prefer-dark'"; empty when it failed or took too long.
    std::string ColorSchemeOutput();
    std::string GtkThemeOutput();

private:
    void Finish();

    int m_pid = -1;
    int m_output = -1; // read end of its standard output
    bool m_finished = false;
    std::string m_listing;
    long long m_deadlineMs = 0;
};

// The scheme to use: the override variable, then GTK_THEME, the desktop portal, GNOME's
// color-scheme and GNOME's GTK theme, the first that says; Light when none does. The portal is
// asked only where a session bus is named or in its usual place. The portal and
// gsettings are asked with a short time-out so that a hung service cannot stall the start. GNOME
// is asked through `gnome`, or a query started here when that is null.
ColorScheme DetectColorScheme(GnomeInterfaceQuery* gnome = nullptr);

// True when the override variable or GTK_THEME decides, so that the desktop need not be asked.
bool ColorSchemeSetByEnvironment();

// Window background darker than window text.
bool IsDarkPalette(const QPalette& palette);

// Grey Fusion palette with light text.
QPalette DarkPalette();

// Dark: the Fusion style with DarkPalette(), and the answer view's web engine told to draw pages
// dark. Light: the platform's palette, or Fusion's light one when the platform's is dark. Call
// after the QApplication exists and before any window or web view is created.
void ApplyColorScheme(ColorScheme scheme);

// The left bar behind the white group captions: mid grey, a shade darker on a dark palette so it
// does not glare next to the dark pages.
QColor LeftBarColor(const QPalette& palette);
QColor LeftBarHoverColor(const QPalette& palette);

} // namespace askwell
