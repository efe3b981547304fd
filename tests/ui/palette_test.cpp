/*
 * Tests how the program picks and applies a light or dark colour scheme: parsing desktop hints
 * (scheme names, GTK theme strings, portal numbers), ranking the override variable, GTK_THEME and
 * the portal, asking a desktop portal over a private D-Bus session, the application style's icons,
 * and the palettes the main window gets. ScopedVariable sets environment variables for one case
 * and restores them afterwards. PrivateBus and FakePortalSettings together give DesktopColorScheme
 * a real bus to query. PaletteTest makes each window test end with the Light scheme and the old
 * Chromium flags restored.
 */
#include "ui/desktop/palette.h"

#include "ui/desktop/app_style.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialogButtonBox>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace askwell {
namespace {

using namespace test::parts;

// Turns a scheme into text so that EXPECT_STREQ prints readable names on failure; Unknown and any
// value not listed fall through to "Unknown".
const char* Name(ColorScheme scheme) {
    switch (scheme) {
    case ColorScheme::Light:
        return "Light";
    case ColorScheme::Dark:
        return "Dark";
    case ColorScheme::Unknown:
        break;
    }
    return "Unknown";
}

// The table expects names to be trimmed and case-blind (" Light\n" gives Light, "DARK" gives
// Dark), and "auto" or an empty name to give Unknown. For GTK themes, a ":dark" variant or a
// "-dark", "-Dark" or "_dark" ending gives Dark, and any other non-empty name gives Light.
// "Darkness" is therefore Light.
TEST(ColorSchemeParsing, DesktopAnswersAndOverride) {
    constexpr auto kLight = ColorScheme::Light;
    constexpr auto kDark = ColorScheme::Dark;
    constexpr auto kUnknown = ColorScheme::Unknown;
    const struct {
        // A function pointer per row lets one table cover both parsers.
        ColorScheme (*parse)(std::string_view);
        const char* text;
        ColorScheme expected;
    } cases[] = {
        {ColorSchemeFromName, "dark", kDark},
        {ColorSchemeFromName, " Light\n", kLight},
        {ColorSchemeFromName, "DARK", kDark},
        {ColorSchemeFromName, "", kUnknown},
        {ColorSchemeFromName, "auto", kUnknown},
        {ColorSchemeFromGtkTheme, "Adwaita:dark", kDark},
        {ColorSchemeFromGtkTheme, "Adwaita-dark", kDark},
        {ColorSchemeFromGtkTheme, "Arc-Dark", kDark},
        {ColorSchemeFromGtkTheme, "Yaru_dark", kDark},
        {ColorSchemeFromGtkTheme, "Adwaita", kLight},
        {ColorSchemeFromGtkTheme, "Adwaita:light", kLight},
        {ColorSchemeFromGtkTheme, "Darkness", kLight},
        {ColorSchemeFromGtkTheme, "", kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(Name(c.parse(c.text)), Name(c.expected));
    }

    // Portal values follow the appearance setting: 1 prefers dark and 2 prefers light. 0, meaning
    // no preference, and an unlisted value such as 3 give Unknown.
    const struct {
        uint32_t value;
        ColorScheme expected;
    } portal[] = {{0, kUnknown}, {1, kDark}, {2, kLight}, {3, kUnknown}};
    for (const auto& c : portal) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(Name(ColorSchemeFromPortal(c.value)), Name(c.expected));
    }
}

// The portal's Read wraps the value in a variant, older portals wrap it twice.
TEST(ColorSchemeParsing, PortalSettingValueUnwrapsVariants) {
    // once holds uint 1 inside one QDBusVariant, and twice holds that QVariant inside a second
    // QDBusVariant. PortalSettingValue must also accept a bare uint. A string "1" is not
    // converted, and an invalid QVariant gives nullopt.
    const QVariant once = QVariant::fromValue(QDBusVariant(QVariant(1u)));
    const QVariant twice = QVariant::fromValue(QDBusVariant(once));
    EXPECT_EQ(PortalSettingValue(QVariant(2u)), std::optional<uint32_t>(2));
    EXPECT_EQ(PortalSettingValue(once), std::optional<uint32_t>(1));
    EXPECT_EQ(PortalSettingValue(twice), std::optional<uint32_t>(1));
    EXPECT_EQ(PortalSettingValue(QVariant::fromValue(QDBusVariant(QVariant(QStringLiteral("1"))))),
              std::nullopt);
    EXPECT_EQ(PortalSettingValue(QVariant()), std::nullopt);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // Only restores at the end.
    explicit ScopedVariable(const char* name) : m_name(name) {
        // m_old stays empty when the variable was unset, so the destructor unsets it again rather
        // than writing an empty value.
        if (const char* old = std::getenv(name))
            m_old = old;
    }
    // A null value unsets the variable for the test; the precedence cases use this to mean "not
    // set".
    ScopedVariable(const char* name, const char* value) : ScopedVariable(name) { Set(value); }
    ~ScopedVariable() { Set(m_old ? m_old->c_str() : nullptr); }
    // A copy would restore the old value twice, possibly after a newer value had been set.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The overwrite flag 1 replaces any value already present.
    void Set(const char* value) const {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // literal or a constant.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The override variable, then GTK_THEME, then the desktop portal, then Light.
TEST(ColorSchemeDetection, Precedence) {
    // Tracing {"auto", "Adwaita", Dark}: "auto" resolves to Unknown, so GTK_THEME "Adwaita"
    // decides Light before the portal's Dark is consulted. An empty GTK_THEME counts as Unknown,
    // so the portal decides. When all three are Unknown, the result falls back to Light.
    const struct {
        const char* override;
        const char* gtkTheme;
        ColorScheme portal;
        ColorScheme expected;
    } cases[] = {
        {"light", "Adwaita:dark", ColorScheme::Dark, ColorScheme::Light},
        {"dark", "Adwaita", ColorScheme::Light, ColorScheme::Dark},
        {nullptr, "Adwaita:dark", ColorScheme::Light, ColorScheme::Dark},
        {"auto", "Adwaita", ColorScheme::Dark, ColorScheme::Light},
        {nullptr, nullptr, ColorScheme::Dark, ColorScheme::Dark},
        {nullptr, "", ColorScheme::Light, ColorScheme::Light},
        {nullptr, nullptr, ColorScheme::Unknown, ColorScheme::Light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.override ? c.override : "-") + " " + (c.gtkTheme ? c.gtkTheme : "-") +
                     " " + Name(c.portal));
        // Both variables are restored at the end of each iteration, in reverse order, so no case
        // sees another's environment.
        const ScopedVariable scheme(kColorSchemeVariable, c.override);
        const ScopedVariable theme("GTK_THEME", c.gtkTheme);
        // The portal answer is passed in directly, so this test needs no bus.
        EXPECT_STREQ(Name(ResolveColorScheme(ColorSchemeFromEnvironment(), c.portal)), Name(c.expected));
    }
}

// The desktop portal's settings on a private bus: what Read answers, and SettingChanged on request.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Keeps the connection it is registered on so it can emit signals and send error replies
    // itself.
    explicit FakePortalSettings(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QVariant answer; // what Read gives for color-scheme; empty: an error

    // Emits SettingChanged from the portal path with the value wrapped once. The test can name any
    // group or key, which lets it check that unrelated settings are ignored.
    void Change(const QString& group, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
        m_bus.send(signal);
    }

public slots:
    // Exported through ExportAllSlots; the trailing QDBusMessage gives access to the incoming
    // call. For any other group or key, or an empty answer, setDelayedReply stops Qt from replying
    // with the return value, and a NotFound error is sent instead. The empty QDBusVariant returned
    // in that case is discarded.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
        if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme") ||
            !answer.isValid()) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                QStringLiteral("Requested setting not found")));
            return {};
        }
        // The answer is wrapped once more here, so an answer that is already a QDBusVariant
        // reaches the caller wrapped twice.
        return QDBusVariant(answer);
    }

private:
    QDBusConnection m_bus;
};

// A private session bus: a dbus-daemon of its own, ended with the test.
class PrivateBus {
public:
    // --print-address=1 makes the daemon print its bus address on stdout, and --nofork keeps it a
    // child that kill() can end. If the binary is missing, or no line arrives within 10 s,
    // m_address stays empty and Running() reports false.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Named connections are dropped before the daemon is killed, so none is left pointing at a
    // dead bus.
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return !m_address.isEmpty(); }
    // Each name becomes a separate connection with its own unique bus name; names are remembered
    // so the destructor can disconnect them.
    QDBusConnection Connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

TEST(DesktopColorScheme, AsksThePortalAndFollowsItsChanges) {
    PrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "no dbus-daemon to run a private bus (scripts/install-deps installs it)";
    QDBusConnection portalBus = bus.Connect(QStringLiteral("portal"));
    FakePortalSettings portal(portalBus);
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // The app uses a second connection, so every call really crosses the bus to the portal's
    // connection.
    const QDBusConnection appBus = bus.Connect(QStringLiteral("app"));

    const struct {
        const char* label;
        QVariant answer;
        ColorScheme expected;
    } answers[] = {
        {"dark", QVariant(1u), ColorScheme::Dark},
        {"light, wrapped twice", QVariant::fromValue(QDBusVariant(QVariant(2u))), ColorScheme::Light},
        {"no preference", QVariant(0u), ColorScheme::Unknown},
        {"not found", QVariant(), ColorScheme::Unknown},
    };
    // A new DesktopColorScheme is made for each answer. Its query is asynchronous, so Scheme() is
    // Unknown until WaitForAnswer returns. Changed fires only when the result moves away from
    // Unknown, so "no preference" and "not found" emit nothing.
    for (const auto& c : answers) {
        SCOPED_TRACE(c.label);
        portal.answer = c.answer;
        DesktopColorScheme desktop(appBus);
        QList<ColorScheme> changes;
        QObject::connect(&desktop, &DesktopColorScheme::Changed,
                         [&](ColorScheme scheme) { changes << scheme; });
        EXPECT_EQ(desktop.Scheme(), ColorScheme::Unknown); // asked, not waited for
        desktop.WaitForAnswer(5000);
        EXPECT_STREQ(Name(desktop.Scheme()), Name(c.expected));
        EXPECT_EQ(changes.size(), c.expected == ColorScheme::Unknown ? 0 : 1);
    }

    // Starting from Light, the accent-color change and the other group are ignored. The values 2,
    // 1, 1, 2 and 0 then give: no change, Dark, no change, Light, Unknown, which is the expected
    // "Dark Light Unknown".
    portal.answer = QVariant(2u);
    DesktopColorScheme desktop(appBus);
    desktop.WaitForAnswer(5000);
    ASSERT_EQ(desktop.Scheme(), ColorScheme::Light);
    QList<ColorScheme> changes;
    QObject::connect(&desktop, &DesktopColorScheme::Changed, [&](ColorScheme scheme) { changes << scheme; });
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString colorScheme = QStringLiteral("color-scheme");
    portal.Change(appearance, QStringLiteral("accent-color"), 1);
    portal.Change(QStringLiteral("org.gnome.desktop.interface"), colorScheme, 1);
    for (const uint value : {2u, 1u, 1u, 2u, 0u})
        portal.Change(appearance, colorScheme, value);
    // The wait ends on the final value sent; signals on one connection arrive in order, so every
    // earlier change has been handled by then.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !changes.isEmpty() && changes.last() == ColorScheme::Unknown; }, 5000));
    QStringList names;
    for (const ColorScheme scheme : changes)
        names << Name(scheme);
    EXPECT_EQ(names.join(' ').toStdString(), "Dark Light Unknown");
    EXPECT_EQ(desktop.Scheme(), ColorScheme::Unknown);
}

// True when any pixel has a non-zero alpha; an empty pixmap gives false.
bool HasVisiblePixel(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The two toolbar extension icons must draw something in both the normal and the disabled mode.
// Other icons, such as the warning icon, must come out pixel-identical to the base style's.
TEST(ApplicationStyle, DrawsTheBarExtensionIconsAndKeepsTheRest) {
    const ApplicationStyle style(QStringLiteral("fusion"));
    EXPECT_EQ(style.baseStyle()->name().toLower(), "fusion");
    for (const QStyle::StandardPixmap icon :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        SCOPED_TRACE(icon);
        const QIcon drawn = style.standardIcon(icon);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_TRUE(HasVisiblePixel(drawn.pixmap(16, 16)));
        EXPECT_TRUE(HasVisiblePixel(drawn.pixmap(QSize(16, 16), QIcon::Disabled)));
    }
    const auto image = [](const QStyle* from) {
        return from->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32).toImage();
    };
    EXPECT_EQ(image(&style), image(style.baseStyle()));
}

// Without a desktop icon theme the style's own button pictures are green and red balls.
TEST(ApplicationStyle, BoxButtonsHaveIconsOnlyFromTheDesktopTheme) {
    // As on a desktop whose platform theme asks for button icons (the offscreen one does not).
    struct IconButtonsStyle : QProxyStyle {
        IconButtonsStyle() : QProxyStyle(QStringLiteral("fusion")) {}
        // Forces SH_DialogButtonBox_ButtonsHaveIcons on and leaves every other hint to fusion.
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons
                       ? 1
                       : QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    // The theme name is saved and restored afterwards. The failing checks are EXPECTs, so the
    // restore is always reached. The made-up theme guarantees that no desktop icons exist.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    ApplicationStyle style(QStringLiteral("fusion"));
    // setBaseStyle takes ownership of the new proxy style.
    style.setBaseStyle(new IconButtonsStyle);
    QMessageBox box;
    // The button row picks the icons by its own style.
    box.findChild<QDialogButtonBox*>()->setStyle(&style);
    // The buttons are added after the row's style is set, so they are built under the
    // icon-requesting style and must still have no icon.
    const QList<QAbstractButton*> buttons{box.addButton(QMessageBox::Yes), box.addButton(QMessageBox::No)};
    for (QAbstractButton* button : buttons)
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    QIcon::setThemeName(theme);
}

class PaletteTest : public test::WindowFixture {
protected:
    // Captures QTWEBENGINE_CHROMIUM_FLAGS so that the "--force-dark-mode" added by the dark scheme
    // is removed after the test.
    PaletteTest() : m_flags("QTWEBENGINE_CHROMIUM_FLAGS") {}
    // The window is destroyed first, then the Light scheme is reapplied, so the next test starts
    // light.
    ~PaletteTest() override {
        m_window.reset();
        ApplyColorScheme(ColorScheme::Light);
    }

    // The text must be more than 100 lightness points above the background: background 30 and text
    // 200 passes (130 < 200), while background 120 and text 200 fails (220 > 200).
    static bool Darker(const QColor& background, const QColor& text) {
        return background.lightness() + 100 < text.lightness();
    }

    ScopedVariable m_flags;
};

TEST_F(PaletteTest, DarkSchemeDarkensTheWindowAndItsOwnColours) {
    // The light window is built first only to record the PanelLeft colour that the dark one is
    // compared against.
    ApplyColorScheme(ColorScheme::Light);
    TAppForm& light = CreateWindow();
    const QColor lightBar = Find<QFrame>("PanelLeft")->palette().color(QPalette::Window);
    EXPECT_FALSE(IsDarkPalette(light.palette()));
    m_window.reset();

    ApplyColorScheme(ColorScheme::Dark);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_TRUE(QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).contains("--force-dark-mode"));
    TAppForm& window = CreateWindow();
    const QPalette palette = window.palette();
    EXPECT_TRUE(Darker(palette.color(QPalette::Window), palette.color(QPalette::WindowText)));

    // The widgets that pick their own colours follow the palette too.
    const QColor bar = Find<QFrame>("PanelLeft")->palette().color(QPalette::Window);
    EXPECT_LT(bar.lightness(), lightBar.lightness());
    const QPalette memo = Find<QPlainTextEdit>("Memo6")->palette();
    EXPECT_TRUE(Darker(memo.color(QPalette::Base), memo.color(QPalette::Text)));
    // Scintilla keeps colours of its own beside the palette: text, caret and the line-number gutter.
    for (QsciScintilla* editor : {SynEditChat(window), SynEditLog(window)}) {
        SCOPED_TRACE(editor->objectName().toStdString());
        EXPECT_TRUE(Darker(editor->paper(), editor->color()));
        // Scintilla returns a colour packed as BGR: the low byte is red, then green, then blue.
        // For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
        const auto colour = [editor](unsigned message, unsigned long argument = 0) {
            const long bgr = editor->SendScintilla(message, argument);
            return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        };
        const QColor caret = colour(QsciScintillaBase::SCI_GETCARETFORE);
        const QColor gutter =
            colour(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_LINENUMBER);
        const QColor numbers =
            colour(QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::STYLE_LINENUMBER);
        EXPECT_TRUE(Darker(editor->paper(), caret));
        EXPECT_TRUE(Darker(gutter, numbers));
    }
}

TEST_F(PaletteTest, LightSchemeUndoesADarkPalette) {
    // The dark palette is installed directly, not through ApplyColorScheme, so the Light scheme
    // must replace a palette it did not set itself.
    QApplication::setPalette(DarkPalette());
    ApplyColorScheme(ColorScheme::Light);
    EXPECT_FALSE(IsDarkPalette(QApplication::palette()));
    const QPalette palette = CreateWindow().palette();
    // The arguments are swapped, so the window background must be over 100 lightness points
    // lighter than its text.
    EXPECT_TRUE(Darker(palette.color(QPalette::WindowText), palette.color(QPalette::Window)));
}

} // namespace
} // namespace askwell

#include "palette_test.moc"
