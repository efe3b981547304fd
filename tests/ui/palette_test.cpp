#include "ui/desktop/palette.h"

#include "platform/file_util.h"
#include "support/fake_server.h"
#include "ui/desktop/app_style.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace askwell {
namespace {

using namespace test::parts;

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

TEST(ColorSchemeParsing, DesktopAnswersAndOverride) {
    constexpr auto kLight = ColorScheme::Light;
    constexpr auto kDark = ColorScheme::Dark;
    constexpr auto kUnknown = ColorScheme::Unknown;
    const struct {
        ColorScheme (*parse)(std::string_view);
        const char* text;
        ColorScheme expected;
    } cases[] = {
        {ColorSchemeFromName, "dark", kDark},
        {ColorSchemeFromName, " Light\n", kLight},
        {ColorSchemeFromName, "DARK", kDark},
        {ColorSchemeFromName, "", kUnknown},
        {ColorSchemeFromName, "auto", kUnknown},
        // gsettings quotes strings and ends with a line break.
        {ColorSchemeFromGnomeColorScheme, "'prefer-dark'\n", kDark},
        {ColorSchemeFromGnomeColorScheme, "'prefer-light'\n", kLight},
        {ColorSchemeFromGnomeColorScheme, "'default'\n", kUnknown},
        {ColorSchemeFromGnomeColorScheme, "", kUnknown},
        {ColorSchemeFromGnomeColorScheme, "No such key \"color-scheme\"\n", kUnknown},
        {ColorSchemeFromGnomeColorScheme, "prefer-dark-ish", kUnknown},
        {ColorSchemeFromGtkTheme, "Adwaita:dark", kDark},
        {ColorSchemeFromGtkTheme, "'Adwaita-dark'\n", kDark},
        {ColorSchemeFromGtkTheme, "'Arc-Dark'\n", kDark},
        {ColorSchemeFromGtkTheme, "Yaru_dark", kDark},
        {ColorSchemeFromGtkTheme, "'Adwaita'\n", kLight},
        {ColorSchemeFromGtkTheme, "Adwaita:light", kLight},
        {ColorSchemeFromGtkTheme, "Darkness", kLight},
        {ColorSchemeFromGtkTheme, "''\n", kUnknown},
        {ColorSchemeFromGtkTheme, "", kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(Name(c.parse(c.text)), Name(c.expected));
    }

    const struct {
        uint32_t value;
        ColorScheme expected;
    } portal[] = {{0, kUnknown}, {1, kDark}, {2, kLight}, {3, kUnknown}};
    for (const auto& c : portal) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(Name(ColorSchemeFromPortal(c.value)), Name(c.expected));
    }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // Only restores at the end.
    explicit ScopedVariable(const char* name) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
    }
    ScopedVariable(const char* name, const char* value) : ScopedVariable(name) { Set(value); }
    ~ScopedVariable() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const char* value) const {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// Both answer before the desktop is asked, so the outcome does not depend on the machine.
TEST(ColorSchemeDetection, OverrideWinsOverGtkTheme) {
    {
        const ScopedVariable scheme(kColorSchemeVariable, "light");
        const ScopedVariable theme("GTK_THEME", "Adwaita:dark");
        EXPECT_EQ(DetectColorScheme(), ColorScheme::Light);
    }
    {
        const ScopedVariable scheme(kColorSchemeVariable, nullptr);
        const ScopedVariable theme("GTK_THEME", "Adwaita:dark");
        EXPECT_EQ(DetectColorScheme(), ColorScheme::Dark);
    }
    {
        const ScopedVariable scheme(kColorSchemeVariable, "dark");
        const ScopedVariable theme("GTK_THEME", "Adwaita");
        EXPECT_EQ(DetectColorScheme(), ColorScheme::Dark);
    }
}

TEST(GnomeSettings, ListedValueOfAKey) {
    const std::string listing = "org.gnome.desktop.interface color-scheme-extra 'x'\n"
                                "org.gnome.desktop.interface gtk-theme 'Adwaita-dark'\n"
                                "org.gnome.desktop.interface color-scheme 'prefer-dark'\n"
                                "org.gnome.desktop.interface font-name 'color-scheme 1'";
    EXPECT_EQ(GnomeListedValue(listing, "color-scheme"), "'prefer-dark'");
    EXPECT_EQ(GnomeListedValue(listing, "gtk-theme"), "'Adwaita-dark'");
    EXPECT_EQ(GnomeListedValue(listing, "cursor-size"), "");
    EXPECT_EQ(GnomeListedValue("", "gtk-theme"), "");
}

// What the files say, or nothing where only gsettings can tell.
TEST(GnomeSettings, FilesTellWhereTheyCan) {
    const std::string userChoices = "org.gnome.desktop.interface color-scheme 'prefer-dark'\n"
                                    "org.gnome.desktop.interface gtk-theme 'Adwaita-dark'\n";
    const std::string defaults = "org.gnome.desktop.interface color-scheme 'default'\n"
                                 "org.gnome.desktop.interface gtk-theme 'Adwaita'\n";
    const struct {
        const char* name;
        bool userDatabase;
        const char* database; // written over the user database when set
        const char* profile;  // null: none
        const char* override; // a vendor override file's text; null: none
        bool customised;
        std::optional<std::string> expected;
    } cases[] = {
        {"user's choices", true, nullptr, nullptr, nullptr, false, userChoices},
        {"user's choices beat vendor defaults", true, nullptr, nullptr, "[org.gnome.desktop.interface]\ngtk-theme='Yaru'\n", false, userChoices},
        {"schema defaults", false, nullptr, nullptr, "[org.gnome.desktop.interface]\nmonospace-font-name='Mono 11'\n", false, defaults},
        {"vendor default", false, nullptr, nullptr, "[org.gnome.desktop.interface]\ngtk-theme='Yaru'\n", false, std::nullopt},
        {"profile of the user's database", true, nullptr, "# ours\nuser-db:user\n", nullptr, false, userChoices},
        {"profile with a system database", true, nullptr, "user-db:user\nsystem-db:local\n", nullptr, false, std::nullopt},
        {"unreadable database", true, "not a database", nullptr, nullptr, false, std::nullopt},
        {"another backend", true, nullptr, nullptr, nullptr, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        GnomeSettingsPlaces places;
        places.userDatabase = temp.Path() / "config" / "dconf" / "user";
        places.profiles = {temp.Path() / "etc" / "user", temp.Path() / "share" / "user"};
        places.schemaFolders = {temp.Path() / "schemas"};
        places.customised = c.customised;
        if (c.userDatabase) {
            std::filesystem::create_directories(places.userDatabase.parent_path());
            if (c.database)
                WriteFileAtomic(places.userDatabase, c.database);
            else
                std::filesystem::copy_file(std::filesystem::path(ASKWELL_TEST_DATA) / "dconf" / "user", places.userDatabase);
        }
        if (c.profile) {
            std::filesystem::create_directories(places.profiles[1].parent_path());
            WriteFileAtomic(places.profiles[1], c.profile);
        }
        if (c.override) {
            std::filesystem::create_directories(places.schemaFolders[0]);
            WriteFileAtomic(places.schemaFolders[0] / "10_vendor.gschema.override", c.override);
        }
        EXPECT_EQ(GnomeInterfaceFromFiles(places), c.expected);
    }
}

// One gsettings process answers both keys; a stand-in on PATH plays it, and one that fails gives nothing.
TEST(GnomeSettings, QueryReadsBothKeysFromOneProcess) {
    char folderTemplate[] = "/tmp/askwell-gsettings-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path script = folder / "gsettings";
    const ScopedVariable path("PATH", folder.c_str());
    // A schema folder of its own leaves the answer to gsettings.
    const ScopedVariable schemas("GSETTINGS_SCHEMA_DIR", folder.c_str());
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "answering");
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                << "[ \"$1 $2\" = \"list-recursively org.gnome.desktop.interface\" ] || exit 3\n"
                << "echo \"org.gnome.desktop.interface color-scheme 'prefer-dark'\"\n"
                << "echo \"org.gnome.desktop.interface gtk-theme 'Yaru'\"\n"
                << (fails ? "exit 1\n" : "");
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        GnomeInterfaceQuery query;
        EXPECT_EQ(query.ColorSchemeOutput(), fails ? "" : "'prefer-dark'");
        EXPECT_EQ(query.GtkThemeOutput(), fails ? "" : "'Yaru'");
        // Without a session bus the desktop's answer is GNOME's.
        const ScopedVariable scheme(kColorSchemeVariable, nullptr);
        const ScopedVariable theme("GTK_THEME", nullptr);
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", folder.c_str());
        EXPECT_EQ(DetectColorScheme(), fails ? ColorScheme::Light : ColorScheme::Dark);
    }
    std::filesystem::remove_all(folder);
}

bool HasVisiblePixel(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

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
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons ? 1
                                                                : QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    ApplicationStyle style(QStringLiteral("fusion"));
    style.setBaseStyle(new IconButtonsStyle);
    QMessageBox box;
    // The button row picks the icons by its own style.
    box.findChild<QDialogButtonBox*>()->setStyle(&style);
    const QList<QAbstractButton*> buttons{box.addButton(QMessageBox::Yes), box.addButton(QMessageBox::No)};
    for (QAbstractButton* button : buttons)
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    QIcon::setThemeName(theme);
}

class PaletteTest : public test::WindowFixture {
protected:
    PaletteTest() : m_flags("QTWEBENGINE_CHROMIUM_FLAGS") {}
    ~PaletteTest() override {
        m_window.reset();
        ApplyColorScheme(ColorScheme::Light);
    }

    static bool Darker(const QColor& background, const QColor& text) {
        return background.lightness() + 100 < text.lightness();
    }

    ScopedVariable m_flags;
};

TEST_F(PaletteTest, DarkSchemeDarkensTheWindowAndItsOwnColours) {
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
    QApplication::setPalette(DarkPalette());
    ApplyColorScheme(ColorScheme::Light);
    EXPECT_FALSE(IsDarkPalette(QApplication::palette()));
    const QPalette palette = CreateWindow().palette();
    EXPECT_TRUE(Darker(palette.color(QPalette::WindowText), palette.color(QPalette::Window)));
}

} // namespace
} // namespace askwell
