/*
 * Tests the About box in two parts. The first checks the falling-letter arithmetic as plain
 * functions and a LetterRain object: grid size from the outer window size, drop colours from a
 * brightness, the trail row to erase, the slide timer interval, and the paint commands each Step
 * yields. ScriptedRandom makes the random picks fixed, so those commands can be predicted. The
 * second part builds a TAboutBox from an AboutBoxEnvironment whose openUrl records URLs and whose
 * license folders live in a temporary directory. RecordingDialogs captures message boxes, so tests
 * check texts, layout, links, license lookup, the hidden sliding panel, closing keys, menu timing
 * and window dragging without showing real dialogs.
 */
#include "ui/dialogs/about_box.h"

#include "platform/file_util.h"
#include "recording_dialogs.h"
#include "support/fake_server.h"
#include "translation/translation.h"
#include "ui/views/popup_menu.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace askwell::test {
namespace {

// ---- The falling letters' arithmetic.

TEST(AboutMatrixGrid, OuterSizeGivesColumnsRowsAndTwoDropsPerColumn) {
    // A cell is 8 pixels wide and 12 high, so 446 x 400 gives 446/8 = 55 columns and 400/12 = 33
    // rows, both truncated. There are two drops per column, 110 here. A 7 x 11 window gives no
    // cells at all, and 3750 columns exceed the kMaxDrops cap.
    struct Case {
        int width, height;
        MatrixGrid grid;
    } cases[] = {
        {446, 400, {55, 33, 110}},
        {446, 374, {55, 31, 110}},
        {7, 11, {0, 0, 0}},
        {30000, 100, {3750, 8, kMaxDrops}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(MatrixGridFor(c.width, c.height), c.grid);
        LetterRain rain;
        rain.Start(c.width, c.height);
        // Start lays out exactly as many drops as the grid reports, each with a column and a
        // starting row inside the grid.
        ASSERT_EQ(static_cast<int>(rain.Drops().size()), c.grid.drops);
        std::vector<int> perColumn(static_cast<size_t>(c.grid.columns), 0);
        for (const TDrop& drop : rain.Drops()) {
            ASSERT_GE(drop.column, 0);
            ASSERT_LT(drop.column, c.grid.columns);
            ++perColumn[static_cast<size_t>(drop.column)];
            EXPECT_GE(drop.row, 0);
            EXPECT_LT(drop.row, c.grid.rows);
        }
        // Two drops per column holds only below the cap. When capped, the columns cannot all get
        // two.
        if (c.grid.drops < kMaxDrops) {
            for (int count : perColumn)
                EXPECT_EQ(count, 2);
        }
        // A window too small for one cell has nothing to draw, and drawing it must not fail.
        if (c.grid.columns == 0) {
            // A grid with no columns yields no drops, so Step returns no paints.
            EXPECT_TRUE(rain.Step().empty());
        }
    }
}

// The trail colour is the head colour divided by three and truncated, for example 74/3 = 24, 127/3
// = 42 and 49/3 = 16 at brightness 50. At brightness 1 every trail channel truncates to 0.
TEST(AboutMatrixColours, HeadIsGreenLightAndTrailAThirdOfIt) {
    struct Case {
        int brightness;
        DropColours colours;
    } cases[] = {
        {0, {{0, 0, 0}, {0, 0, 0}}},
        {1, {{1, 2, 0}, {0, 0, 0}}},
        {50, {{74, 127, 49}, {24, 42, 16}}},
        {99, {{148, 252, 98}, {49, 84, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        EXPECT_EQ(DropColoursFor(c.brightness), c.colours);
    }
}

// The erased row is (row - 40) taken modulo matrixHeight + 1. With 33 rows: 10 - 40 = -30, and -30
// + 34 = 4. For row 0, -40 + 34 + 34 = 28. With zero rows the modulus is 1, so every result is 0.
TEST(AboutMatrixTrail, ErasedRowIsFortyAboveWrappingRoundTheRows) {
    struct Case {
        int row, matrixHeight, erased;
    } cases[] = {
        {10, 33, 10 - 40 + 33 + 1},
        {0, 33, 28},
        {34, 33, 28},
        {40, 33, 0},
        {41, 33, 1},
        {10, 100, 71},
        {0, 0, 0},
        {3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " of " + std::to_string(c.matrixHeight));
        EXPECT_EQ(TrailEraseRow(c.row, c.matrixHeight), c.erased);
    }
}

// The interval is 5 ms times screen / window resolution, rounded half to even, and at least 1. For
// example 96/64 x 5 = 7.5 rounds to 8, and 96/192 x 5 = 2.5 rounds to 2. A window resolution of 0
// leaves the unscaled 5.
TEST(AboutSlideInterval, FiveMsScaledByResolutionsRoundedHalfToEven) {
    struct Case {
        int screen, window, interval;
    } cases[] = {
        {96, 96, 5},   {96, 192, 2}, // 2.5
        {144, 160, 4},               // 4.5
        {96, 64, 8},                 // 7.5
        {96, 144, 3},  {96, 128, 4}, // 3.33, 3.75
        {96, 320, 2},                // 1.5
        {96, 1000, 1},               // 0.48, but never below 1 ms
        {120, 96, 6},  {96, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen) + " / " + std::to_string(c.window));
        EXPECT_EQ(SlideIntervalMs(c.screen, c.window), c.interval);
    }
}

// Random picks by range: `three` for letters and periods (both pick among three), `hundred` for
// brightness, `row` for the starting rows.
struct ScriptedRandom {
    int three = 0;
    int hundred = 0;
    int row = 0;
    // Answers by the bound asked for: a bound of 3 gets three, 100 gets hundred, and any other
    // bound, taken to be the row count, gets row. The lambda captures this, so changing a field
    // between steps changes later picks.
    LetterRain::Random Source() {
        return [this](int bound) { return bound == 3 ? three : bound == 100 ? hundred : row; };
    }
};

TEST(AboutLetterRain, EachDropErasesItsTrailEndThenDrawsTrailAndHead) {
    // A pick of 2 among three yields period 3, and a pick of 0 yields period 1, so the period is
    // the pick plus one.
    ScriptedRandom random{2, 50, 10}; // letter "v", period 3, brightness 50, row 10
    LetterRain rain(random.Source());
    rain.Start(446, 400);
    const std::vector<MatrixPaint> paints = rain.Step();
    // Each of the 110 drops yields three paints in order: erase, trail, head. Drops 0 and 55 share
    // column 0, which shows that the second round of drops starts again at the first column.
    ASSERT_EQ(paints.size(), 110u * 3);
    const DropColours colours = DropColoursFor(50);
    for (size_t drop : {size_t{0}, size_t{1}, size_t{54}, size_t{55}}) {
        SCOPED_TRACE(drop);
        const int x = static_cast<int>(drop % 55) * 8;
        const MatrixPaint& erase = paints[drop * 3];
        const MatrixPaint& trail = paints[drop * 3 + 1];
        const MatrixPaint& head = paints[drop * 3 + 2];
        EXPECT_EQ(erase.kind, MatrixPaint::Kind::Erase);
        EXPECT_EQ(erase.x, x);
        // The erase lands on TrailEraseRow(10, 33) = 4, the trail one row above the head (9), and
        // the head on the drop's own row. Rows and columns are scaled by 12 and 8 pixels.
        EXPECT_EQ(erase.y, (10 - 40 + 33 + 1) * 12);
        EXPECT_EQ(trail.kind, MatrixPaint::Kind::Trail);
        EXPECT_EQ(trail.x, x);
        EXPECT_EQ(trail.y, 9 * 12);
        EXPECT_EQ(trail.letter, 'v');
        EXPECT_EQ(trail.colour, colours.trail);
        EXPECT_EQ(head.kind, MatrixPaint::Kind::Head);
        EXPECT_EQ(head.x, x);
        EXPECT_EQ(head.y, 10 * 12);
        EXPECT_EQ(head.letter, 'v');
        EXPECT_EQ(head.colour, colours.head);
    }
}

TEST(AboutLetterRain, DropAtTopRowDrawsNoTrailCell) {
    ScriptedRandom random{0, 0, 0}; // row 0, period 1
    LetterRain rain(random.Source());
    rain.Start(446, 400);
    const std::vector<MatrixPaint> paints = rain.Step();
    // A head on row 0 has no row above it for a trail, so each drop yields only an erase and a
    // head. The erase lands on row 28, as in the wrap case above.
    ASSERT_EQ(paints.size(), 110u * 2);
    EXPECT_EQ(paints[0].kind, MatrixPaint::Kind::Erase);
    EXPECT_EQ(paints[0].y, 28 * 12);
    EXPECT_EQ(paints[1].kind, MatrixPaint::Kind::Head);
    EXPECT_EQ(paints[1].y, 0);
}

TEST(AboutLetterRain, PeriodThreeDropMovesEveryThirdStepAndIsRedrawnInPlaceMeanwhile) {
    ScriptedRandom random{2, 50, 10};
    LetterRain rain(random.Source());
    rain.Start(446, 400);
    // With period 3 the head first moves on the second step and then every third step after that.
    // In between, it is drawn again on the same row.
    const int expectedHeadRows[] = {10, 11, 11, 11, 12, 12, 12, 13};
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(step);
        const std::vector<MatrixPaint> paints = rain.Step();
        EXPECT_EQ(paints[2].y, expectedHeadRows[step] * 12);
    }
    // Ticks counts every Step call, whether or not a drop moved.
    EXPECT_EQ(rain.Ticks(), 8);
}

TEST(AboutLetterRain, DropPastTheBottomRestartsAtTopWithNewPeriodAndBrightness) {
    // Row 32 is the last of 33 rows. A period-1 drop moves one row per step, so it reaches 33 and
    // then 34.
    ScriptedRandom random{0, 20, 32}; // period 1, from the last row
    LetterRain rain(random.Source());
    rain.Start(446, 400);
    rain.Step(); // 33
    rain.Step(); // 34: matrixHeight + 1 is still drawn
    EXPECT_EQ(rain.Drops()[0].row, 34);
    // These picks are read only when the drop restarts, so the third step shows the new period (1
    // + 1 = 2) and the new brightness.
    random.three = 1;
    random.hundred = 70;
    rain.Step();
    EXPECT_EQ(rain.Drops()[0].row, 0);
    EXPECT_EQ(rain.Drops()[0].period, 2);
    EXPECT_EQ(rain.Drops()[0].brightness, 70);
}

TEST(AboutLetterRain, OnlyTheLettersOfTheWordAppearAndDropsStayInRange) {
    LetterRain rain;
    rain.Start(446, 400);
    std::set<char> letters;
    // Over 300 steps every drawn letter must come from the three-letter set, and no paint may go
    // below row 34 (34 x 12 pixels). Periods stay between 1 and 3 and brightness between 0 and 99.
    for (int step = 0; step < 300; ++step) {
        for (const MatrixPaint& paint : rain.Step()) {
            if (paint.kind != MatrixPaint::Kind::Erase)
                letters.insert(paint.letter);
            ASSERT_GE(paint.y, 0);
            ASSERT_LE(paint.y, 34 * 12);
        }
        for (const TDrop& drop : rain.Drops()) {
            ASSERT_GE(drop.period, 1);
            ASSERT_LE(drop.period, 3);
            ASSERT_GE(drop.brightness, 0);
            ASSERT_LE(drop.brightness, 99);
        }
    }
    EXPECT_EQ(letters, (std::set<char>{'o', 'r', 'v'}));
}

// ---- The box.

class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest() {
        // Both license folders exist from the start, so each test only adds or removes
        // license.txt.
        std::filesystem::create_directories(BesideExecutable());
        std::filesystem::create_directories(InstalledData());
    }

    std::filesystem::path BesideExecutable() const { return m_temp / "bin"; }
    std::filesystem::path InstalledData() const { return m_temp / "share"; }

    // Each call builds a new box, and assigning to m_box destroys any previous one. The openUrl
    // callback records every URL instead of opening it.
    TAboutBox& Box() {
        AboutBoxEnvironment environment;
        environment.productName = "Askwell";
        environment.versionText = "5.3";
        environment.makerOrigin = "https://maker.example";
        // The order here sets the search order for license.txt: the executable's folder first,
        // then the installed data folder.
        environment.licenseFolders = {BesideExecutable(), InstalledData()};
        environment.openUrl = [this](const QUrl& url) { m_opened.push_back(url); };
        m_box = std::make_unique<TAboutBox>(environment);
        return *m_box;
    }

    TempDir m_temp;
    RecordingDialogs m_dialogs;
    std::vector<QUrl> m_opened;
    std::unique_ptr<TAboutBox> m_box;
};

TEST_F(AboutBoxTest, ShowsProductAndVersionWithItsLayoutAndStartsTheLetters) {
    TAboutBox& box = Box();
    EXPECT_EQ(box.windowTitle(), "About Askwell");
    EXPECT_EQ(box.Label2->text(), "Askwell 5.3");
    EXPECT_EQ(box.BitBtn1->text(), "OK");
    EXPECT_EQ(box.BitBtn2->text(), "Info");
    EXPECT_EQ(box.Credits1->text(), "Acknowledgements...");
    EXPECT_EQ(box.Howtouninstall1->text(), "How to uninstall...");
    EXPECT_EQ(box.LicensePrivacyPolicy1->text(), "License...");
    EXPECT_EQ(box.Label5->text(), "maker.example");
    // The link shows only the host of the maker origin, and its tooltip holds the full URL with a
    // trailing slash.
    EXPECT_EQ(box.Label5->toolTip(), "https://maker.example/");

    EXPECT_EQ(box.size(), QSize(446, 374));
    EXPECT_EQ(box.Panel1->geometry(), QRect(48, 42, 350, 291));
    EXPECT_TRUE(box.PanelEgg->isHidden());
    EXPECT_EQ(box.PanelEgg->pos(), QPoint(61, 77));
    EXPECT_FALSE(box.ImageEgg->pixmap().isNull());

    EXPECT_TRUE(box.tmTimer->isActive());
    EXPECT_EQ(box.tmTimer->interval(), 50);
    EXPECT_FALSE(box.TimerEgg->isActive());
    const QSize outer = box.frameGeometry().size();
    // The grid follows the outer frame size, not the 446 x 374 client size.
    EXPECT_EQ(box.Rain().Grid(), MatrixGridFor(outer.width(), outer.height()));
}

// Bright pixels of the panel where the widget is: text drawn in the panel's black would leave none.
int BrightPixels(QWidget* panel, QWidget* widget, bool (*bright)(const QColor&)) {
    // Captures only the part of the panel under the widget, so other text on the panel cannot be
    // counted.
    const QImage shot = panel->grab(widget->geometry()).toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (bright(shot.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

TEST_F(AboutBoxTest, ProductNameIsWhiteAndTheLinkLimeOnTheBlackPanel) {
    TAboutBox& box = Box();
    box.show();
    EXPECT_GT(
        BrightPixels(box.Panel1, box.Label2,
                     [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }),
        0);
    EXPECT_GT(BrightPixels(box.Panel1, box.Label5,
                           [](const QColor& c) { return c.red() < 60 && c.green() > 200 && c.blue() < 60; }),
              0);
}

TEST_F(AboutBoxTest, StepsDrawGreenLettersOnTheBlackSurface) {
    TAboutBox& box = Box();
    const QImage& surface = box.Surface();
    ASSERT_FALSE(surface.isNull());
    // The timer slot is called directly, three times, so the steps do not depend on the 50 ms
    // timer firing.
    for (int step = 0; step < 3; ++step)
        box.tmTimerTimer();
    // Summed, so the edge pixels of smoothed glyphs cannot tip the balance.
    int64_t red = 0;
    int64_t green = 0;
    int64_t blue = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const QColor pixel = surface.pixelColor(x, y);
            red += pixel.red();
            green += pixel.green();
            blue += pixel.blue();
        }
    }
    // Green above red above blue matches the head and trail colours, whose green channel is
    // largest and blue smallest.
    EXPECT_GT(green, 0);
    EXPECT_GT(green, red);
    EXPECT_GT(red, blue);
}

TEST_F(AboutBoxTest, TitleAndBoxesGoThroughTheLanguage) {
    const std::filesystem::path languages = m_temp / "Languages";
    std::filesystem::create_directories(languages);
    WriteFileAtomic(
        languages / "Deutsch.lang.txt",
        "{About %s}\u00DCber %s\r\n{OK}Gut\r\n{File not found!}Datei fehlt!\r\n{License}Lizenz\r\n");
    // The state is loaded by file name with language 0, so no table is needed.
    LanguageState language({languages}, 0);
    language.LoadLanguage("Deutsch.lang.txt");
    ASSERT_TRUE(language.IsLoaded());
    // Must be active both while the box is built and while the license action runs: the texts are
    // read through the language at those moments. It is cleared before the local state is
    // destroyed.
    SetActiveLanguage(&language);
    TAboutBox& box = Box();
    box.LicensePrivacyPolicy1->trigger();
    SetActiveLanguage(nullptr);

    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("\u00DCber Askwell"));
    EXPECT_EQ(box.BitBtn1->text(), "Gut");
    ASSERT_EQ(m_dialogs.Calls().size(), 1u);
    EXPECT_EQ(m_dialogs.Calls()[0].text, "Datei fehlt!");
    EXPECT_EQ(m_dialogs.Calls()[0].title, "Lizenz");
}

TEST_F(AboutBoxTest, LicenseOpensTheFileBesideTheExecutableThenTheInstalledOneElseSaysNotFound) {
    struct Case {
        const char* name;
        bool besideExecutable;
        bool installed;
        const char* openedFrom; // null: the "File not found!" box
    } cases[] = {
        {"beside the executable", true, false, "bin"},
        {"installed", false, true, "share"},
        {"both", true, true, "bin"},
        {"neither", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture runs all cases, so both files are removed first. Removing a file that is not
        // there simply returns false.
        std::filesystem::remove(BesideExecutable() / "license.txt");
        std::filesystem::remove(InstalledData() / "license.txt");
        if (c.besideExecutable)
            WriteFileAtomic(BesideExecutable() / "license.txt", "terms");
        if (c.installed)
            WriteFileAtomic(InstalledData() / "license.txt", "terms");
        // The URL and dialog records are cleared too, so each case sees only its own calls.
        m_opened.clear();
        m_dialogs.ClearCalls();

        TAboutBox& box = Box();
        box.LicensePrivacyPolicy1->trigger();

        if (c.openedFrom != nullptr) {
            ASSERT_EQ(m_opened.size(), 1u);
            EXPECT_EQ(m_opened[0], QUrl::fromLocalFile(QString::fromStdString(
                                       PathToUtf8(m_temp / c.openedFrom / "license.txt"))));
            EXPECT_TRUE(m_dialogs.Calls().empty());
        } else {
            EXPECT_TRUE(m_opened.empty());
            ASSERT_EQ(m_dialogs.Calls().size(), 1u);
            const DialogCall& call = m_dialogs.Calls()[0];
            EXPECT_EQ(call.text, "File not found!");
            EXPECT_EQ(call.title, "License");
            EXPECT_EQ(call.type, MessageType::Error);
            EXPECT_EQ(call.buttons, DialogButtons(DialogButton::Ok));
        }
    }
}

TEST(AboutLicenseFolders, ExecutableFolderThenTheInstalledDataFolderOfTheLanguages) {
    const std::vector<std::filesystem::path> folders = LicenseFolders("/opt/tool/bin");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], std::filesystem::path("/opt/tool/bin"));
    // The second folder is the parent of the last default language folder, named "askwell".
    EXPECT_EQ(folders[1] / "Languages", DefaultLanguageFolders().back());
    EXPECT_EQ(folders[1].filename(), "askwell");
}

TEST_F(AboutBoxTest, LinksOpenTheMakersPages) {
    TAboutBox& box = Box();
    box.Credits1->trigger();
    box.Howtouninstall1->trigger();
    // The right click on the link opens nothing, so only three URLs are recorded.
    QTest::mouseClick(box.Label5, Qt::RightButton);
    QTest::mouseClick(box.Label5, Qt::LeftButton);
    const std::vector<QUrl> expected = {
        QUrl("https://maker.example/blog/credits-and-acknowledgements/"),
        QUrl("https://maker.example/blog/how-to-uninstall-orvante-software/"),
        QUrl("https://maker.example/"),
    };
    EXPECT_EQ(m_opened, expected);
}

TEST_F(AboutBoxTest, EscOnEitherButtonAndOkCloseTheBox) {
    for (const char* name : {"BitBtn1", "BitBtn2"}) {
        SCOPED_TRACE(name);
        TAboutBox& box = Box();
        box.show();
        // Esc is tried with each button focused in turn, and it must reject the box either way.
        auto* button = box.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), QDialog::Rejected);
    }
    TAboutBox& box = Box();
    box.show();
    box.BitBtn1->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, InfoOpensItsMenuBelowAndTheClosingClickDoesNotReopenIt) {
    TAboutBox& box = Box();
    box.show();
    auto* opener = box.findChild<PopupMenuOpener*>("InfoMenuOpener");
    ASSERT_NE(opener, nullptr);
    int64_t now = 1000;
    // An injected clock, so the test sets the time between clicks instead of waiting.
    opener->SetClock([&now] { return now; });

    box.BitBtn2->click();
    ASSERT_TRUE(box.PopupMenu1->isVisible());
    EXPECT_EQ(box.PopupMenu1->pos(), box.BitBtn2->mapToGlobal(QPoint(0, box.BitBtn2->height())));

    // The menu is hidden first, as the click that closes a popup does. A click 40 ms later is
    // taken as that same closing click, so the menu stays closed. A click another 40 ms on opens
    // it again.
    box.PopupMenu1->hide();
    now += 40;
    box.BitBtn2->click();
    EXPECT_FALSE(box.PopupMenu1->isVisible());

    now += 40;
    box.BitBtn2->click();
    EXPECT_TRUE(box.PopupMenu1->isVisible());
    box.PopupMenu1->hide();
}

TEST_F(AboutBoxTest, IconDoubleClickSlidesThePanelOutOnceAndPictureDoubleClickBringsItBack) {
    TAboutBox& box = Box();
    box.show();
    QTest::mouseDClick(box.VirtualImage1, Qt::LeftButton);
    EXPECT_TRUE(box.PanelEgg->isVisible());
    ASSERT_TRUE(box.TimerEgg->isActive());
    // The interval comes from SlideIntervalMs, and equal resolutions give the unscaled 5 ms.
    EXPECT_EQ(box.TimerEgg->interval(), 5); // the same resolution for screen and window here

    box.TimerEggTimer();
    box.TimerEggTimer();
    // Each tick moves the panel 5 pixels to the right: 48 + 2 x 5 = 58.
    EXPECT_EQ(box.Panel1->x(), 58);
    // While it slides, neither double-click does anything.
    QTest::mouseDClick(box.VirtualImage1, Qt::LeftButton);
    QTest::mouseDClick(box.ImageEgg, Qt::LeftButton);
    EXPECT_EQ(box.Panel1->x(), 58);
    EXPECT_TRUE(box.PanelEgg->isVisible());

    // Two ticks have already run. The loop bound stops a timer that never stops.
    int ticks = 2;
    while (box.TimerEgg->isActive() && ticks < 1000) {
        box.TimerEggTimer();
        ++ticks;
    }
    // 48 + 80 x 5 = 448 is the first position past the client width of 446, where the timer stops.
    EXPECT_EQ(ticks, 80);
    EXPECT_EQ(box.Panel1->x(), 448); // the first step past the client width of 446

    // Double-clicking the picture hides it and puts the panel back at 48.
    QTest::mouseDClick(box.ImageEgg, Qt::LeftButton);
    EXPECT_FALSE(box.PanelEgg->isVisible());
    EXPECT_EQ(box.Panel1->x(), 48);
}

// Press at a point of the widget, move the pointer by (30, 20), release.
void DragBy(QWidget* widget, Qt::MouseButton button) {
    const QPointF local(3, 3);
    const QPointF global = widget->mapToGlobal(local);
    const QPointF step(30, 20);
    // The events go straight to the widget through sendEvent, so the drag does not depend on the
    // real pointer. The move carries the pressed button in its button state.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, local + step, global + step, Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + step, global + step, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(AboutBoxTest, DraggingMovesTheWindowFromBackgroundLabelsAndPicturesOnly) {
    TAboutBox& box = Box();
    box.show();
    struct Case {
        const char* name;
        QWidget* target;
        Qt::MouseButton button;
        bool moves;
    } cases[] = {
        {"background", &box, Qt::LeftButton, true},
        {"product label", box.Label2, Qt::LeftButton, true},
        {"icon, middle button", box.VirtualImage1, Qt::MiddleButton, true},
        {"logo", box.Image2, Qt::LeftButton, true},
        {"right button", box.Label2, Qt::RightButton, false},
        {"link", box.Label5, Qt::LeftButton, false},
        {"button", box.BitBtn2, Qt::LeftButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint before = box.pos();
        DragBy(c.target, c.button);
        // A move follows the pointer exactly: the window shifts by (30, 20) or stays put.
        EXPECT_EQ(box.pos(), c.moves ? before + QPoint(30, 20) : before);
    }
    // The drag on the link ended away from it, so no URL was opened.
    EXPECT_TRUE(m_opened.empty()); // released off the link: no click
    // The drag on the Info button may have left its menu open.
    box.PopupMenu1->hide();
}

class AboutFromMenuTest : public WindowFixture {};

TEST_F(AboutFromMenuTest, AboutOpensTheBoxModallyAndFreesItWhenClosed) {
    TAppForm& window = CreateWindow();
    WriteFileAtomic(ExecutableFolder() / "license.txt", "terms");
    QString title;
    QString product;
    // A zero timeout runs this inside the modal loop that trigger starts. If no modal box is
    // found, any open boxes are rejected so the loop ends and the test does not hang.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no modal about box";
            for (TAboutBox* open : window.findChildren<TAboutBox*>())
                open->reject();
            return;
        }
        title = box->windowTitle();
        product = box->Label2->text();
        box->LicensePrivacyPolicy1->trigger();
        box->BitBtn1->click();
    });
    // Returns only after the box is closed, so the values captured above are ready for the checks
    // below.
    About1(window)->trigger();

    EXPECT_EQ(title, "About " + QString::fromStdString(window.Identity().productName));
    EXPECT_EQ(product,
              QString::fromStdString(window.Identity().productName + " " + window.Identity().versionText));
    ASSERT_EQ(m_openedUrls.size(), 1u);
    EXPECT_EQ(m_openedUrls[0],
              QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(ExecutableFolder() / "license.txt"))));
    // Once closed, the box is freed and no longer a child of the window.
    EXPECT_EQ(window.findChild<TAboutBox*>(), nullptr);
}

} // namespace
} // namespace askwell::test
