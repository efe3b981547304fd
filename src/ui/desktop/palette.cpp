/*
 * Decides whether the application runs light or dark and applies that choice. The environment is
 * read first: the variable named by kColorSchemeVariable, then GTK_THEME. DesktopColorScheme reads
 * the desktop portal's "color-scheme" setting over the session bus without blocking, keeps
 * listening for changes, and emits Changed only when the scheme actually differs.
 * ResolveColorScheme lets the environment win over the portal and falls back to Light.
 * ApplyColorScheme then sets the Fusion style and palette, so it must run before
 * UseApplicationStyle wraps the style.
 */
#include "ui/desktop/palette.h"

#include "platform/text_util.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVariant>

#include <string>

namespace askwell {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// A hung portal must not hold up whoever waits for it for long; a healthy one answers in milliseconds.
constexpr int kPortalTimeoutMs = 1000;

std::string Environment(const char* name) {
    return qEnvironmentVariable(name).toStdString();
}

// Where neither the environment nor the runtime folder names a session bus there is no portal to
// ask, and asking anyway has D-Bus try to launch a bus of its own, which costs the start milliseconds.
bool SessionBusMayExist() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// A default-constructed named connection is not connected, so DesktopColorScheme sees no bus,
// never asks and never emits Changed.
QDBusConnection SessionBusIfAny() {
    return SessionBusMayExist() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
}

// Chromium draws pages light unless told otherwise; these switches make it report a dark preference
// and darken pages such as the answer page, which set no colours of their own.
void AskWebEngineForDarkPages() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Checking for the flag keeps repeated calls from appending the switches twice. Existing flags
    // are kept and the new ones follow after a space.
    if (flags.contains("--force-dark-mode"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--force-dark-mode --blink-settings=forceDarkModeEnabled=true";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

ColorScheme ColorSchemeFromName(std::string_view name) {
    // Trimmed and case-folded, so " Dark " gives Dark. Any other text, empty included, gives
    // Unknown.
    const std::string value = AsciiLower(Trim(name));
    if (value == "dark")
        return ColorScheme::Dark;
    if (value == "light")
        return ColorScheme::Light;
    return ColorScheme::Unknown;
}

ColorScheme ColorSchemeFromPortal(uint32_t value) {
    // Only 1 and 2 name a scheme. Every other number gives Unknown, so the caller's fallback
    // decides.
    switch (value) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return ColorScheme::Unknown;
    }
}

std::optional<uint32_t> PortalSettingValue(const QVariant& value) {
    QVariant inner = value;
    // Peels any depth of QDBusVariant wrapping, so a value wrapped once or twice both reach the
    // uint. A value of any other type, such as a signed int, gives nullopt.
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    if (inner.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    return inner.toUInt();
}

ColorScheme ColorSchemeFromGtkTheme(std::string_view theme) {
    const std::string name = AsciiLower(Trim(theme));
    if (name.empty())
        return ColorScheme::Unknown;
    // For example "Adwaita:dark" or "Adwaita-Dark" give Dark, while "Adwaita" gives Light. Only an
    // empty or blank name gives Unknown.
    if (EndsWith(name, ":dark") || EndsWith(name, "-dark") || EndsWith(name, "_dark"))
        return ColorScheme::Dark;
    return ColorScheme::Light;
}

ColorScheme ColorSchemeFromEnvironment() {
    // The forced variable wins only when it names dark or light. Any other value falls through to
    // GTK_THEME.
    if (const ColorScheme forced = ColorSchemeFromName(Environment(kColorSchemeVariable));
        forced != ColorScheme::Unknown)
        return forced;
    return ColorSchemeFromGtkTheme(Environment("GTK_THEME"));
}

ColorScheme ResolveColorScheme(ColorScheme environment, ColorScheme portal) {
    if (environment != ColorScheme::Unknown)
        return environment;
    return portal != ColorScheme::Unknown ? portal : ColorScheme::Light;
}

DesktopColorScheme::DesktopColorScheme(QObject* parent) : DesktopColorScheme(SessionBusIfAny(), parent) {}

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    // Without a bus the object stays silent: there is no subscription and no question.
    if (!m_bus.isConnected())
        return;
    // Listening first: a change between the question and its answer is not lost.
    m_bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
    Ask();
}

void DesktopColorScheme::Ask() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kAppearance << kColorSchemeKey;
    // m_question always points at the latest question. An answer whose watcher is no longer
    // m_question is stale and is dropped.
    m_question = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kPortalTimeoutMs), this);
    connect(m_question, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* question) {
        question->deleteLater();
        if (question != m_question)
            return;
        m_question = nullptr;
        const QDBusPendingReply<QDBusVariant> reply = *question;
        // An error reply, including a timeout after kPortalTimeoutMs, leaves the current scheme
        // unchanged.
        if (!reply.isError())
            Take(QVariant::fromValue(reply.value()));
    });
}

void DesktopColorScheme::WaitForAnswer(int timeoutMs) {
    // With no question outstanding, because it was answered, superseded by a change or never
    // asked, there is nothing to wait for.
    if (m_question == nullptr)
        return;
    QEventLoop wait;
    // After the handler above, which was connected first.
    connect(m_question, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
    // The wait ends at the answer or at timeoutMs, whichever comes first. User input is held back
    // meanwhile, so no window acts on a half-known scheme.
    QTimer::singleShot(timeoutMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void DesktopColorScheme::OnSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    if (group == kAppearance && key == kColorSchemeKey) {
        // A change makes any answer still on its way stale.
        m_question = nullptr;
        Take(value.variant());
    }
}

// A value that is not a uint yields Unknown, which also emits Changed if a known scheme was held.
// A repeat of the current scheme emits nothing.
void DesktopColorScheme::Take(const QVariant& value) {
    const std::optional<uint32_t> number = PortalSettingValue(value);
    const ColorScheme scheme = number ? ColorSchemeFromPortal(*number) : ColorScheme::Unknown;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit Changed(scheme);
}

bool IsDarkPalette(const QPalette& palette) {
    // Text lighter than the window background marks a dark palette. DarkPalette's 53 against 230,
    // for example, counts as dark.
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
    // Disabled edit fields take the window colour, so they read as inactive against the darker
    // base.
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
    // Light and Unknown only undo a dark palette the platform supplied. A palette that is already
    // light keeps the platform's own style untouched.
    if (IsDarkPalette(QApplication::palette())) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
}

QColor LeftBarColor(const QPalette& palette) {
    // Lighter greys on a dark palette keep the left bar distinct from the dark window.
    return IsDarkPalette(palette) ? QColor(70, 70, 70) : QColor(106, 106, 106);
}

QColor LeftBarHoverColor(const QPalette& palette) {
    return IsDarkPalette(palette) ? QColor(92, 92, 92) : QColor(126, 126, 126);
}

} // namespace askwell
