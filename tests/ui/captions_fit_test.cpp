// Every caption of every window fits its control, in each shipped language: a translation longer
// than the English text must not be cut ("nformación"), nor a list's longest item.

#include "platform/file_util.h"
#include "translation/translation.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/feedback_form.h"
#include "ui/dialogs/new_version.h"
#include "ui/dialogs/url_form.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace askwell {
namespace {

using namespace test::parts;

// Mnemonic ampersands take no width on screen, so they are dropped before measuring. A doubled
// "&&" shows as one "&", so it is parked as QChar(1) first to keep the single-& removal from
// eating it. For example, "Save && &Quit" becomes "Save & Quit".
QString WithoutMnemonics(QString text) {
    text.replace("&&", QChar(1));
    text.remove('&');
    return text.replace(QChar(1), '&');
}

// A multi-line caption needs only as much room as its widest line, so each line is measured and
// the largest advance kept. An empty text splits into one empty line and gives 0.
int Widest(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// An icon takes its own width plus 4 px of spacing beside the text; a null icon takes none. For
// example, a 16x16 icon adds 20 px.
int IconRoom(const QIcon& icon, const QSize& size) {
    return icon.isNull() ? 0 : size.width() + 4;
}

// The text that would be cut, the pixels it needs with any icon, and the pixels the control gives;
// a control counts as clipped when needs is greater than has.
struct Room {
    QString text;
    int needs = 0;
    int has = 0;
};

// What a control has to show and the width the style gives it; nothing for controls without text.
std::optional<Room> RoomOf(const QWidget& widget) {
    // The order of the casts matters. QToolButton is also a QAbstractButton, but the second branch
    // accepts only check boxes and radio buttons, so tool buttons reach their own branch further
    // down.
    const QStyle* style = widget.style();
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = WithoutMnemonics(button->text());
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        // The push button's contents rectangle is the area inside its bevel, which is the width
        // the style leaves for the caption and the icon together.
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return Room{option.text,
                    Widest(button->fontMetrics(), option.text) + IconRoom(option.icon, option.iconSize),
                    contents.width()};
    }
    if (const auto* box = qobject_cast<const QAbstractButton*>(&widget);
        box && (qobject_cast<const QCheckBox*>(box) || qobject_cast<const QRadioButton*>(box))) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = WithoutMnemonics(box->text());
        // For check boxes and radio buttons the contents element is the area beside the indicator,
        // so the indicator's width is already taken out of "has".
        const QStyle::SubElement element = qobject_cast<const QCheckBox*>(box)
                                               ? QStyle::SE_CheckBoxContents
                                               : QStyle::SE_RadioButtonContents;
        const QRect contents = style->subElementRect(element, &option, box);
        return Room{option.text,
                    Widest(box->fontMetrics(), option.text) + IconRoom(box->icon(), box->iconSize()),
                    contents.width()};
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(&widget)) {
        // An icon-only or text-less tool button shows no caption that could be cut.
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly || tool->text().isEmpty())
            return std::nullopt;
        const QString text = WithoutMnemonics(tool->text());
        // Only text beside the icon shares the row with it. With text under the icon the two are
        // stacked, so the icon adds no width.
        const int beside = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon
                               ? IconRoom(tool->icon(), tool->iconSize())
                               : 0;
        return Room{text, Widest(tool->fontMetrics(), text) + beside, tool->contentsRect().width()};
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // A wrapping label breaks its text onto more lines instead of cutting it, so it is not
        // measured.
        if (label->wordWrap() || label->text().isEmpty())
            return std::nullopt;
        QString text = label->text();
        // Rich text is measured as the plain text it renders, so the tags add no width;
        // "<b>Info</b>" is measured as "Info". Text in a label forced to plain format is measured
        // as written, tags included.
        if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        // A negative indent leaves the choice to the style; here it is counted as no indent.
        const int indent = label->indent() >= 0 ? label->indent() : 0;
        // The label's usable width is its contents rectangle less the margin on both sides and the
        // indent.
        return Room{text, Widest(label->fontMetrics(), text),
                    label->contentsRect().width() - 2 * label->margin() - indent};
    }
    if (const auto* list = qobject_cast<const QComboBox*>(&widget)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        // Whether the box is editable changes where the style places the edit field, so the option
        // must match the widget.
        option.editable = list->isEditable();
        const QRect field =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        // The search starts at 0 needed pixels so that the longest item wins. Because the
        // comparison is strict, the first of several equally wide items is the one reported.
        Room room{{}, 0, field.width()};
        for (int i = 0; i < list->count(); ++i) {
            const int needs = Widest(list->fontMetrics(), list->itemText(i)) +
                              IconRoom(list->itemIcon(i), list->iconSize());
            if (needs > room.needs)
                room = Room{list->itemText(i), needs, field.width()};
        }
        // An empty list, or one whose items are all empty and without icons, has nothing that
        // could be cut.
        return room.needs > 0 ? std::optional(room) : std::nullopt;
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        if (group->title().isEmpty())
            return std::nullopt;
        const QString title = WithoutMnemonics(group->title());
        return Room{title, Widest(group->fontMetrics(), title), group->contentsRect().width()};
    }
    return std::nullopt;
}

// The visible controls of `root` whose text does not fit, as "name: text (needs N, has M)".
void CollectClipped(const QWidget& root, std::set<std::string>& clipped) {
    // The root itself plus every descendant, since findChildren searches recursively.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<const QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets) {
        // Hidden controls, such as those on pages that are not current, are skipped here and
        // measured on the pass that shows their page.
        if (!widget->isVisible())
            continue;
        // The std::set merges reports of the same control with the same text and widths that come
        // from the repeated passes over one window.
        if (const std::optional<Room> room = RoomOf(*widget); room && room->needs > room->has)
            clipped.insert(widget->objectName().toStdString() + ": \"" + room->text.toStdString() +
                           "\" (needs " + std::to_string(room->needs) + " px, has " +
                           std::to_string(room->has) + ")");
    }
}

// One shipped language, with the language id the window is started with.
struct Language {
    const char* file; // empty: English, no language file
    uint16_t id;      // a LANGID the language codes file maps to it
};

// m_clipped gathers the results from every window and page, so one failure lists every cut caption
// at once.
class CaptionsFitTest : public test::WindowFixture, public ::testing::WithParamInterface<Language> {
protected:
    std::set<std::string> m_clipped;

    // Showing the window and waiting for it to be exposed, then processing events, lets the
    // layouts give each control its final size before it is measured.
    void Check(QWidget& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        CollectClipped(window, m_clipped);
    }
};

TEST_P(CaptionsFitTest, EveryWindowShowsItsCaptionsWhole) {
    // The language files come from the source tree's resources folder, two levels above the test
    // data folder. They are copied into the executable's folder before the window is made.
    const std::filesystem::path shipped =
        std::filesystem::path(ASKWELL_TEST_DATA).parent_path().parent_path() / "resources" / "Languages";
    std::filesystem::copy(shipped, ExecutableFolder() / "Languages");
    AppEnvironment environment = Environment();
    environment.uiLanguageId = GetParam().id;
    m_window = std::make_unique<TAppForm>(environment);
    TAppForm& window = *m_window;
    // English loads no file, so "Yes" must stay untranslated; for every other language it must
    // change. The assertion compares these two booleans.
    ASSERT_EQ(TranslateText("Yes") != "Yes", *GetParam().file != '\0') << "the language did not load";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // trigger() toggles Settings1, so it is called only when the option is off; this opens the
    // settings panel so that its controls are measured too.
    if (!Settings1(window)->isChecked())
        Settings1(window)->trigger();
    // Each of these group buttons brings up its own set of pages. Every visible tab of
    // PageControl2 is then made current in turn, so the controls on every page are measured.
    for (const char* group : {"Button1", "Button2", "Button13"}) {
        Find<QToolButton>(group)->click();
        for (int tab = 0; tab < PageControl2(window)->count(); ++tab) {
            if (!PageControl2(window)->isTabVisible(tab))
                continue;
            PageControl2(window)->setCurrentIndex(tab);
            QApplication::processEvents();
            CollectClipped(window, m_clipped);
        }
    }
    // The last panel's time, as long as it comes.
    StatusPanel(window, 3)->setText(ElapsedTimeText(1234.567));
    CollectClipped(window, m_clipped);
    // The first panel while a streamed answer arrives, and after a refresh of the model list.
    for (const QString& first : {Tr("Receiving the answer..."), Tr("Models found: %1").arg(1234)}) {
        StatusPanel(window, 0)->setText(first);
        CollectClipped(window, m_clipped);
    }

    // The dialogs are built from fixed values and live on the stack until the test ends.
    AboutBoxEnvironment about;
    about.productName = "Askwell";
    about.versionText = "5.3";
    about.makerOrigin = "https://maker.example";
    TAboutBox aboutBox(about);
    Check(aboutBox);

    FeedbackFormSetup feedback;
    feedback.identity = {"ORVANTE", "Askwell", "ORVANTE - Askwell", "5.3"};
    TFeedbackForm feedbackForm(feedback);
    Check(feedbackForm);

    TFormURL urlForm(QUrl("https://example.org/a"), [](const QUrl&) {});
    Check(urlForm);

    NewVerTiming timing;
    timing.closeTicks = 1000;
    // The popup is parented to the window and appears by itself. The test waits up to 5 s for it
    // to become visible, then for twice the animation time so that it has reached its final size.
    auto* popup = new TNewVer(
        &window, "Askwell", "5.4", "https://maker.example/get", [](const QUrl&) {}, timing);
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, 5000));
    QTest::qWait(timing.animationMs * 2);
    CollectClipped(*popup, m_clipped);
    // The popup is deleted here so that it is gone before the report below is built.
    delete popup;

    // Each cut control goes on its own indented line of the failure message.
    std::string list;
    for (const std::string& line : m_clipped)
        list += "\n  " + line;
    EXPECT_TRUE(m_clipped.empty()) << "cut off:" << list;
}

// An empty file name stands for English, with language id 0.
INSTANTIATE_TEST_SUITE_P(ShippedLanguages, CaptionsFitTest,
                         ::testing::Values(Language{"", 0}, Language{"German", 1031},
                                           Language{"French", 1036}, Language{"Spanish", 3082},
                                           Language{"Turkish", 1055}, Language{"BrazilianPortuguese", 1046}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             // Test names may not be empty, so the empty English entry is named
                             // "English".
                             return std::string(*info.param.file ? info.param.file : "English");
                         });

} // namespace
} // namespace askwell
