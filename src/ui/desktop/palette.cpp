#include "ui/desktop/palette.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/gvdb.h"
#include "platform/text_util.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace askwell {

namespace {

// A hung portal or dconf must not hold up the window for long; a healthy one answers in milliseconds.
constexpr int kQueryTimeoutMs = 1000;
// Low enough to yield to the starting application, high enough to finish on a busy machine.
constexpr int kQueryNiceness = 10;

// gsettings prints strings quoted: "'prefer-dark'".
std::string Unquoted(std::string_view output) {
    std::string value = Trim(output);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Where neither the environment nor the runtime folder names a session bus there is no portal to
// ask, and asking anyway has D-Bus try to launch a bus of its own, which costs the start milliseconds.
bool SessionBusMayExist() {
    if (!Environment("DBUS_SESSION_BUS_ADDRESS").empty())
        return true;
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    struct stat info {};
    return !runtime.empty() && stat((runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::optional<uint32_t> ReadPortalColorScheme() {
    if (!SessionBusMayExist())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read wraps the value in a variant, and older portals wrap that once more.
    QVariant value = reply.arguments().constFirst();
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint32_t scheme = value.toUInt(&ok);
    return ok ? std::optional<uint32_t>(scheme) : std::nullopt;
}

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Chromium draws pages light unless told otherwise; these switches make it report a dark preference
// and darken pages such as the answer page, which set no colours of their own.
void AskWebEngineForDarkPages() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--force-dark-mode"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--force-dark-mode --blink-settings=forceDarkModeEnabled=true";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

ColorScheme ColorSchemeFromName(std::string_view name) {
    const std::string value = AsciiLower(Trim(name));
    if (value == "dark")
        return ColorScheme::Dark;
    if (value == "light")
        return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorScheme ColorSchemeFromPortal(uint32_t value) {
    switch (value) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return ColorScheme::Unknown;
    }
}

ColorScheme ColorSchemeFromGnomeColorScheme(std::string_view output) {
    const std::string value = Unquoted(output);
    if (value == "prefer-dark")
        return ColorScheme::Dark;
    if (value == "prefer-light")
        return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorScheme ColorSchemeFromGtkTheme(std::string_view theme) {
    const std::string name = AsciiLower(Unquoted(theme));
    if (name.empty())
        return ColorScheme::Unknown;
    if (EndsWith(name, ":dark") || EndsWith(name, "-dark") || EndsWith(name, "_dark"))
        return ColorScheme::Dark;
    return ColorScheme::Light;
}

std::string GnomeListedValue(std::string_view listing, std::string_view key) {
    while (!listing.empty()) {
        const size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        const size_t afterSchema = line.find(' ');
        if (afterSchema == std::string_view::npos)
            continue;
        line.remove_prefix(afterSchema + 1);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
            return Trim(line.substr(key.size() + 1));
    }
    return {};
}

GnomeSettingsPlaces GnomeSettingsPlaces::FromEnvironment() {
    namespace fs = std::filesystem;
    GnomeSettingsPlaces places;
    const std::string home = Environment("HOME");
    const std::string configHome = Environment("XDG_CONFIG_HOME");
    places.userDatabase = (configHome.empty() ? fs::path(home) / ".config" : fs::path(configHome)) / "dconf" / "user";
    std::string dataDirs = Environment("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    places.profiles.push_back("/etc/dconf/profile/user");
    std::vector<fs::path> dataFolders;
    const std::string dataHome = Environment("XDG_DATA_HOME");
    dataFolders.push_back(dataHome.empty() ? fs::path(home) / ".local" / "share" : fs::path(dataHome));
    for (const std::string& folder : Split(dataDirs, ':')) {
        if (!folder.empty()) {
            dataFolders.push_back(folder);
            places.profiles.push_back(fs::path(folder) / "dconf" / "profile" / "user");
        }
    }
    for (const fs::path& folder : dataFolders)
        places.schemaFolders.push_back(folder / "glib-2.0" / "schemas");
    places.customised = !Environment("GSETTINGS_BACKEND").empty() || !Environment("GSETTINGS_SCHEMA_DIR").empty() ||
                        !Environment("DCONF_PROFILE").empty();
    return places;
}

namespace {

// The text of every vendor override file (*.gschema.override) in the schema folders, joined.
// Folders that are missing or cannot be listed to the end count with what could be read.
std::string VendorOverrides(const std::vector<std::filesystem::path>& folders) {
    namespace fs = std::filesystem;
    std::string text;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator file(folder, error), end; !error && file != end; file.increment(error)) {
            if (EndsWith(PathToUtf8(file->path().filename()), ".gschema.override"))
                text += ReadTextFile(file->path()) + "\n";
        }
    }
    return text;
}

} // namespace

std::optional<std::string> GnomeInterfaceFromFiles(const GnomeSettingsPlaces& places) {
    namespace fs = std::filesystem;
    if (places.customised)
        return std::nullopt;
    try {
        // Without a profile dconf reads the user's database alone; system databases may override it.
        for (const fs::path& profile : places.profiles) {
            if (!FileExists(profile))
                continue;
            for (const std::string& line : Split(ReadTextFile(profile), '\n')) {
                const std::string entry = Trim(line);
                if (!entry.empty() && entry.front() != '#' && entry != "user-db:user")
                    return std::nullopt;
            }
            break;
        }
        const struct {
            const char* key;
            const char* schemaDefault;
        } keys[] = {{"color-scheme", "default"}, {"gtk-theme", "Adwaita"}};
        const std::string database = FileExists(places.userDatabase) ? ReadFileBytes(places.userDatabase) : "";
        if (!database.empty() && !StartsWith(database, "GVariant"))
            return std::nullopt;
        std::optional<std::string> overrides; // read once, and only when a key is left at its default
        std::string listing;
        for (const auto& key : keys) {
            std::optional<std::string> value =
                GvdbString(database, std::string("/org/gnome/desktop/interface/") + key.key);
            if (!value) {
                // Not the user's choice: the schema's default, unless a vendor changed it.
                if (!overrides)
                    overrides = VendorOverrides(places.schemaFolders);
                if (overrides->find(key.key) != std::string::npos)
                    return std::nullopt;
                value = key.schemaDefault;
            }
            listing += std::string("org.gnome.desktop.interface ") + key.key + " '" + *value + "'\n";
        }
        return listing;
    } catch (const Error&) {
        return std::nullopt;
    }
}

GnomeInterfaceQuery::GnomeInterfaceQuery() : m_deadlineMs(MonotonicMs() + kQueryTimeoutMs) {
    // Most desktops answer from the files in well under a millisecond; gsettings costs a process.
    if (std::optional<std::string> listing = GnomeInterfaceFromFiles(GnomeSettingsPlaces::FromEnvironment())) {
        m_listing = std::move(*listing);
        m_finished = true;
        return;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "gsettings";
    char list[] = "list-recursively";
    char schema[] = "org.gnome.desktop.interface";
    char* argv[] = {program, list, schema, nullptr};
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (!started) {
        close(pipeEnds[0]);
        return;
    }
    m_pid = pid;
    m_output = pipeEnds[0];
    // Its answer is wanted only once the application object is made; at a lower priority the query
    // takes what the start leaves of the processors instead of competing with it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kQueryNiceness);
}

GnomeInterfaceQuery::~GnomeInterfaceQuery() {
    if (m_output >= 0)
        close(m_output);
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string GnomeInterfaceQuery::ColorSchemeOutput() {
    Finish();
    return GnomeListedValue(m_listing, "color-scheme");
}

std::string GnomeInterfaceQuery::GtkThemeOutput() {
    Finish();
    return GnomeListedValue(m_listing, "gtk-theme");
}

void GnomeInterfaceQuery::Finish() {
    if (m_finished || m_pid <= 0)
        return;
    m_finished = true;
    std::string text;
    bool complete = false;
    while (true) {
        const long long left = m_deadlineMs - MonotonicMs();
        if (left <= 0)
            break;
        pollfd watch{m_output, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t count = read(m_output, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            complete = count == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(m_output);
    m_output = -1;
    int status = 0;
    if (!complete)
        kill(m_pid, SIGKILL);
    const bool exited = waitpid(m_pid, &status, 0) == m_pid;
    m_pid = -1;
    if (complete && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        m_listing = std::move(text);
}

bool ColorSchemeSetByEnvironment() {
    return ColorSchemeFromName(Environment(kColorSchemeVariable)) != ColorScheme::Unknown ||
           ColorSchemeFromGtkTheme(Environment("GTK_THEME")) != ColorScheme::Unknown;
}

ColorScheme DetectColorScheme(GnomeInterfaceQuery* gnome) {
    if (const ColorScheme forced = ColorSchemeFromName(Environment(kColorSchemeVariable));
        forced != ColorScheme::Unknown)
        return forced;
    if (const ColorScheme gtk = ColorSchemeFromGtkTheme(Environment("GTK_THEME"));
        gtk != ColorScheme::Unknown)
        return gtk;
    if (const std::optional<uint32_t> portal = ReadPortalColorScheme()) {
        if (const ColorScheme scheme = ColorSchemeFromPortal(*portal); scheme != ColorScheme::Unknown)
            return scheme;
    }
    std::optional<GnomeInterfaceQuery> ownQuery;
    if (gnome == nullptr)
        gnome = &ownQuery.emplace();
    if (const ColorScheme scheme = ColorSchemeFromGnomeColorScheme(gnome->ColorSchemeOutput());
        scheme != ColorScheme::Unknown)
        return scheme;
    if (const ColorScheme theme = ColorSchemeFromGtkTheme(gnome->GtkThemeOutput()); theme != ColorScheme::Unknown)
        return theme;
    return ColorScheme::Light;
}

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QPalette DarkPalette() {
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(230, 230, 230);
    const QColor disabledText(127, 127, 127);
    const QColor highlight(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    palette.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 80, 80));
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 66));
    palette.setColor(QPalette::Mid, QColor(44, 44, 44));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(15, 15, 15));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Links must stay readable on the dark base, so lighter than the usual blue.
    palette.setColor(QPalette::Link, QColor(110, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(180, 140, 240));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

void ApplyColorScheme(ColorScheme scheme) {
    if (scheme == ColorScheme::Dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        AskWebEngineForDarkPages();
        return;
    }
    if (IsDarkPalette(QApplication::palette())) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
}

QColor LeftBarColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(70, 70, 70) : QColor(106, 106, 106);
}

QColor LeftBarHoverColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(92, 92, 92) : QColor(126, 126, 126);
}

} // namespace askwell
