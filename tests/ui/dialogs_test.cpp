/*
 * Tests the dialog layer: turning pipe-separated file filters into Qt's filter format, the fixed
 * order of message box buttons, the Qt-backed dialogs driven through real modal widgets, the free
 * functions that go to whichever dialogs instance is current, and the recording double that other
 * tests use. Tests of real modal dialogs call WhenModal before the blocking call, so a zero-delay
 * timer fires inside the dialog's own event loop and can inspect and close the dialog. While a
 * RecordingDialogs exists it is the current instance. It answers from queued buttons and paths,
 * records each call, and reports a failure for dialogs it could not answer or answers left unused.
 */
#include "ui/dialogs/dialogs.h"

#include "recording_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace askwell {
namespace {

using test::DialogKind;
using test::RecordingDialogs;

// Runs `action` once the modal widget it expects is up.
void WhenModal(std::function<void(QWidget*)> action) {
    // A zero-delay timer only fires once control is back in an event loop, which here is the modal
    // dialog's nested loop. So WhenModal must be called before the blocking Show call, not after
    // it. The action is moved into the lambda because WhenModal returns long before the lambda
    // runs.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        // The assertion only returns from the lambda, so with no modal widget up the failure is
        // recorded and the action is skipped.
        ASSERT_NE(modal, nullptr) << "no modal dialog came up";
        action(modal);
    });
}

// Each pipe string alternates description and patterns. Semicolons between patterns become spaces,
// "*.*" becomes "*", and an empty pattern list gives "(*)". A string without a pipe passes through
// unchanged, and so does the empty string.
TEST(ToQtFilterTest, ConvertsPipeFilters) {
    struct Case {
        const char* pipe;
        const char* qt;
    };
    const Case cases[] = {
        {"HTML File (*.html)|*.html", "HTML File (*.html)"},
        {"Text File (*.txt)|*.txt|Any File (*.*)|*.*", "Text File (*.txt);;Any File (*)"},
        {"Image/Audio Files|*.png;*.jpg;*.jpeg|Audio Files|*.wav;*.mp3",
         "Image/Audio Files (*.png *.jpg *.jpeg);;Audio Files (*.wav *.mp3)"},
        // A description naming other patterns than it filters gets the real ones.
        {"Supported Files (*.mp3;*.wav)|*.mp3;*.wav", "Supported Files (*.mp3 *.wav)"},
        {"Empty|", "Empty (*)"},
        {"Already (*.txt)", "Already (*.txt)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Labels any failing expectation with the input that caused it, since all cases share one
        // loop.
        SCOPED_TRACE(c.pipe);
        EXPECT_EQ(ToQtFilter(c.pipe), c.qt);
    }
}

// DialogButtons is a set of flags, so OR order carries no information. Whatever the order, the
// list always comes back as Yes, No, Cancel, and an empty set gives an empty list.
TEST(DialogButtonsTest, BoxOrderIsFixedWhateverTheSetsOrder) {
    EXPECT_EQ(ButtonsInBoxOrder(DialogButton::Cancel | DialogButton::No | DialogButton::Yes),
              (QList<DialogButton>{DialogButton::Yes, DialogButton::No, DialogButton::Cancel}));
    EXPECT_EQ(ButtonsInBoxOrder(DialogButton::Ok), QList<DialogButton>{DialogButton::Ok});
    EXPECT_TRUE(ButtonsInBoxOrder({}).isEmpty());
}

// Captions are given to the buttons in box order, one by one. In the Cancel|Ok case, the single
// caption "Fine" lands on Ok, so Ok precedes Cancel in box order and Cancel keeps the toolkit's
// own text. `texts` lists only the buttons that received a caption.
TEST(QtDialogsTest, MessageBoxHasTheIconTitleCaptionsAndReturnsThePressedButton) {
    struct Case {
        MessageType type;
        QMessageBox::Icon icon;
        DialogButtons buttons;
        QStringList captions;
        QMessageBox::StandardButton press;
        // Expected caption per standard button, in box order.
        std::vector<std::pair<QMessageBox::StandardButton, QString>> texts;
        DialogButton expected;
    };
    const Case cases[] = {
        {MessageType::Confirmation,
         QMessageBox::Question,
         DialogButton::Yes | DialogButton::No,
         {"Ja", "Nein"},
         QMessageBox::No,
         {{QMessageBox::Yes, "Ja"}, {QMessageBox::No, "Nein"}},
         DialogButton::No},
        // Captions run out: the rest keep the toolkit's text.
        {MessageType::Warning,
         QMessageBox::Warning,
         DialogButton::Cancel | DialogButton::Ok,
         {"Fine"},
         QMessageBox::Cancel,
         {{QMessageBox::Ok, "Fine"}},
         DialogButton::Cancel},
        {MessageType::Error,
         QMessageBox::Critical,
         DialogButton::Ok,
         {"OK"},
         QMessageBox::Ok,
         {{QMessageBox::Ok, "OK"}},
         DialogButton::Ok},
        {MessageType::Information,
         QMessageBox::Information,
         DialogButton::Ok,
         {},
         QMessageBox::Ok,
         {},
         DialogButton::Ok},
        {MessageType::None, QMessageBox::NoIcon, DialogButton::Ok, {}, QMessageBox::Ok, {}, DialogButton::Ok},
    };
    // One QtDialogs serves every case, so a box left open or any state carried over between calls
    // would show up in later cases.
    QtDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        bool checked = false;
        // Capturing `c` and `checked` by reference is fine here: ShowMessage blocks until the
        // lambda clicks a button, so both are still alive when it runs.
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Title");
            EXPECT_EQ(box->text(), "Body");
            EXPECT_EQ(box->icon(), c.icon);
            // Only the count is compared. The checks below look at the caption of each button that
            // received one.
            EXPECT_EQ(box->buttons().size(), ButtonsInBoxOrder(c.buttons).size());
            for (const auto& [button, text] : c.texts) {
                ASSERT_NE(box->button(button), nullptr);
                EXPECT_EQ(box->button(button)->text(), text);
            }
            checked = true;
            // Clicking ends the box's loop. ShowMessage then maps the pressed StandardButton back
            // to the DialogButton that the case expects.
            box->button(c.press)->click();
        });
        EXPECT_EQ(dialogs.ShowMessage(nullptr, "Body", c.type, c.buttons, "Title", c.captions), c.expected);
        // Proves the callback actually ran, so that the expectations inside it were not skipped.
        EXPECT_TRUE(checked);
    }
}

// In a Yes/No confirmation, No is the default button. Return presses the default button and Escape
// the escape button, and both end up answering No.
TEST(QtDialogsTest, EnterOrEscOnAQuestionAnswersNo) {
    QtDialogs dialogs;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        WhenModal([key](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            QTest::keyClick(box, key);
        });
        EXPECT_EQ(dialogs.ShowMessage(nullptr, "Delete everything?", MessageType::Confirmation,
                                      DialogButton::Yes | DialogButton::No, "Confirmation", {"Yes", "No"}),
                  DialogButton::No);
    }
}

TEST(QtDialogsTest, SaveDialogAddsTheExtensionAndAsksBeforeOverwriting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtDialogs dialogs;
    // The filter is given in pipe form and must reach the dialog converted, as checked inside the
    // callback. "html" is the extension added to a name typed without one. The start folder is the
    // temporary directory.
    const FileDialogOptions options{"Save answer", "HTML File (*.html)|*.html", "html", dir.path(), {}};

    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Save answer");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"HTML File (*.html)"});
        dialog->selectFile("answer");
        // accept is public in QDialog but protected in QFileDialog. It is virtual, so calling it
        // through the base pointer still runs QFileDialog's override, which appends the extension
        // and asks about overwriting.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, protected there
    });
    // The bare name "answer" plus the default extension gives "answer.html" inside the start
    // folder.
    EXPECT_EQ(dialogs.SaveFile(nullptr, options), QDir(dir.path()).filePath("answer.html"));

    // Creates an empty old.html, so the second save picks a file that already exists.
    QFile existing(QDir(dir.path()).filePath("old.html"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    bool asked = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile("old.html");
        // The overwrite question is modal inside accept(): answer it No, then give up.
        WhenModal([&](QWidget* question) {
            auto* box = qobject_cast<QMessageBox*>(question);
            ASSERT_NE(box, nullptr);
            asked = true;
            box->button(QMessageBox::No)->click();
        });
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, protected there
        // After No, the file dialog is still open. reject closes it, so SaveFile returns an empty
        // path.
        dialog->reject();
    });
    EXPECT_EQ(dialogs.SaveFile(nullptr, options), "");
    EXPECT_TRUE(asked);
}

// The find dialog is modeless: ShowFind returns at once, and each Find Next press calls the
// handler with the current text and match-case state.
TEST(QtDialogsTest, FindDialogOffersMatchCaseAndReportsEachFindNext) {
    QtDialogs dialogs;
    QWidget window;
    window.show();
    std::vector<FindRequest> requests;
    dialogs.ShowFind(&window, "abc", [&](const FindRequest& request) { requests.push_back(request); });
    ASSERT_TRUE(dialogs.IsFindOpen());
    QWidget* find = dialogs.FindDialogWidget();
    ASSERT_NE(find, nullptr);
    // The test finds the parts by object name, so these names are part of what is tested.
    EXPECT_EQ(find->objectName(), "FindDialog1");
    EXPECT_FALSE(find->isModal());
    auto* text = find->findChild<QLineEdit*>("FindText");
    auto* matchCase = find->findChild<QCheckBox*>("FindMatchCase");
    auto* findNext = find->findChild<QPushButton*>("FindNextButton");
    ASSERT_TRUE(text && matchCase && findNext);
    EXPECT_EQ(text->text(), "abc");
    // Only match case: no whole-word or direction choice.
    EXPECT_EQ(find->findChildren<QCheckBox*>().size(), 1);

    // The first press uses the text given to ShowFind, with match case still off.
    findNext->click();
    matchCase->setChecked(true);
    text->setText("ABC");
    findNext->click();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "abc");
    EXPECT_FALSE(requests[0].matchCase);
    EXPECT_EQ(requests[1].text, "ABC");
    EXPECT_TRUE(requests[1].matchCase);

    text->clear();
    // Clearing the text disables Find Next, so an empty search can't be requested.
    EXPECT_FALSE(findNext->isEnabled());

    // Showing it again reuses the open dialog with the new text.
    dialogs.ShowFind(&window, "again", [&](const FindRequest& request) { requests.push_back(request); });
    // The same widget pointer shows no second dialog was created. The text is replaced with the
    // new one.
    EXPECT_EQ(dialogs.FindDialogWidget(), find);
    EXPECT_EQ(text->text(), "again");

    dialogs.CloseFind();
    EXPECT_FALSE(dialogs.IsFindOpen());
}

TEST(CurrentDialogsTest, FreeFunctionsGoToTheCurrentInstance) {
    {
        RecordingDialogs recording;
        EXPECT_EQ(&CurrentDialogs(), &recording);
        // A plain message has no title of its own. It takes the application title, is of type
        // None, offers only Ok and answers Ok without a queued button.
        SetApplicationTitle("ORVANTE - Askwell");
        ShowPlainMessage("Please select a model to delete.");
        recording.QueueButton(DialogButton::No);
        EXPECT_EQ(ShowMessageDialog("Restart Application?", MessageType::Confirmation,
                                    DialogButton::Yes | DialogButton::No, "Confirmation", {"Yes", "No"}),
                  DialogButton::No);
        // Clears the global title so later tests don't inherit it.
        SetApplicationTitle({});

        ASSERT_EQ(recording.Calls().size(), 2u);
        const auto& plain = recording.Calls()[0];
        EXPECT_EQ(plain.kind, DialogKind::Message);
        EXPECT_EQ(plain.type, MessageType::None);
        EXPECT_EQ(plain.buttons, DialogButtons(DialogButton::Ok));
        EXPECT_EQ(plain.title, "ORVANTE - Askwell");
        EXPECT_EQ(plain.answer, DialogButton::Ok);
        const auto& question = recording.Calls()[1];
        EXPECT_EQ(question.text, "Restart Application?");
        EXPECT_EQ(question.type, MessageType::Confirmation);
        EXPECT_EQ(question.captions, (QStringList{"Yes", "No"}));
    }
    // Once the recording instance is destroyed, the free functions go back to the Qt-backed
    // dialogs.
    EXPECT_NE(dynamic_cast<QtDialogs*>(&CurrentDialogs()), nullptr);
}

TEST(RecordingDialogsTest, AnswersFileAndFolderDialogsFromTheQueue) {
    RecordingDialogs recording;
    // Paths are used in queue order whatever the dialog kind. An empty path is returned as is, as
    // a cancelled dialog would give.
    recording.QueuePath("/tmp/a.txt");
    recording.QueuePath("");
    recording.QueuePath("/tmp/logs");
    EXPECT_EQ(CurrentDialogs().OpenFile(nullptr, {"", "Text File (*.txt)|*.txt", "txt", "", ""}),
              "/tmp/a.txt");
    EXPECT_EQ(CurrentDialogs().SaveFile(nullptr, {"", "PNG File (*.png)|*.png", "png", "", ""}), "");
    EXPECT_EQ(CurrentDialogs().PickFolder(nullptr, {"Select folder:", "Select", "/tmp"}), "/tmp/logs");

    ASSERT_EQ(recording.Calls().size(), 3u);
    EXPECT_EQ(recording.Calls()[0].kind, DialogKind::OpenFile);
    EXPECT_EQ(recording.Calls()[0].file.defaultExtension, "txt");
    EXPECT_EQ(recording.Calls()[1].kind, DialogKind::SaveFile);
    EXPECT_EQ(recording.Calls()[1].file.filter, "PNG File (*.png)|*.png");
    EXPECT_EQ(recording.Calls()[2].kind, DialogKind::Folder);
    EXPECT_EQ(recording.Calls()[2].folder.acceptCaption, "Select");
    // CallsOf filters the recorded calls by kind, keeping their order.
    EXPECT_EQ(recording.CallsOf(DialogKind::SaveFile).size(), 1u);
}

TEST(RecordingDialogsTest, FailsOnUnansweredOrMismatchedDialogs) {
    // Each block must produce exactly one nonfatal failure whose message contains the given text.
    // An unanswered dialog fails and returns None or an empty path.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs recording;
            EXPECT_EQ(ShowMessageDialog("Delete?", MessageType::Confirmation,
                                        DialogButton::Yes | DialogButton::No, "Confirmation"),
                      DialogButton::None);
        },
        "unexpected message box");
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs recording;
            EXPECT_EQ(CurrentDialogs().OpenFile(nullptr, {}), "");
        },
        "unexpected open dialog");
    // A queued Cancel can't answer an Ok-only box, so the call fails and returns None.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs recording;
            recording.QueueButton(DialogButton::Cancel);
            EXPECT_EQ(ShowMessageDialog("x", MessageType::Warning, DialogButton::Ok, "Warning"),
                      DialogButton::None);
        },
        "is not in the box");
    // Nothing is asked here, so the leftover path can only be reported when the recording is
    // destroyed at the end of the block.
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs recording;
            recording.QueuePath("/never/asked");
        },
        "answers left unused");
    EXPECT_NONFATAL_FAILURE(
        {
            RecordingDialogs recording;
            recording.PressFindNext("abc");
        },
        "find dialog is closed");
}

// The handler closes the find dialog from inside itself when it sees "last". After that second
// press the dialog counts as closed. The second argument of PressFindNext sets match case and is
// off when left out.
TEST(RecordingDialogsTest, FindNextReachesTheWindowsHandlerUntilClosed) {
    RecordingDialogs recording;
    std::vector<FindRequest> requests;
    CurrentDialogs().ShowFind(nullptr, "selected", [&](const FindRequest& request) {
        requests.push_back(request);
        if (request.text == "last")
            CurrentDialogs().CloseFind();
    });
    EXPECT_TRUE(recording.IsFindOpen());
    EXPECT_EQ(recording.FindText(), "selected");
    recording.PressFindNext("abc", true);
    recording.PressFindNext("last");
    EXPECT_FALSE(recording.IsFindOpen());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].matchCase);
    EXPECT_FALSE(requests[1].matchCase);
}

} // namespace
} // namespace askwell
