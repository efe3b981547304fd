/*
 * Builds the modal feedback form, a fixed-size window centred on the primary screen, and turns
 * what the user enters there into one feedback post. Two clickable panels hold a single like or
 * dislike mark. The form's event filter toggles that mark on left presses and closes the form on
 * Esc in the controls. Each edit of the message is cut back to the length limit at the spot just
 * typed. Send checks the message and e-mail, then hands the post to the RequestRunner child,
 * passing its cancel flag into the post, and reports delivery or failure in a message box; only a
 * delivery closes the form.
 */
#include "ui/dialogs/feedback_form.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "translation/translation.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <utility>

namespace askwell {

namespace {

constexpr QSize kClientSize{525, 326};
constexpr int kFormFontPixels = 11;
constexpr int kLargeFontPixels = 16;
constexpr int kTextFontPixels = 13;
constexpr int kChoiceRowHeight = 46;
constexpr int kChoicePictureSize = 32;
constexpr int kEmailRowHeight = 30;
constexpr int kEmailLabelWidth = 107;
constexpr int kButtonRowHeight = 39;
constexpr QSize kSendButtonSize{172, 33};
constexpr QSize kSendIconSize{24, 24};

// A default font at an exact pixel size, to match the fixed pixel sizes of the layout above.
QFont PixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The like and dislike choices: a raised panel in the button colour, or a lowered one in the
// selection colour while chosen. The caption label takes the panel's text colour.
void ShowChoiceLook(QFrame* panel, bool selected) {
    QPalette palette = panel->palette();
    const QPalette system = QGuiApplication::palette();
    // Colours are taken from the application palette each time, not from the panel's own, so
    // toggling back and forth always returns to the same two looks.
    palette.setColor(QPalette::Window, system.color(selected ? QPalette::Highlight : QPalette::Button));
    palette.setColor(QPalette::WindowText,
                     system.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    panel->setPalette(palette);
    panel->setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

} // namespace

// The window hints leave only a title bar and a close button, with no minimise, maximise or help
// button.
TFeedbackForm::TFeedbackForm(FeedbackFormSetup setup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_setup(std::move(setup)) {
    setObjectName("FeedbackForm");
    setModal(true);
    setFont(PixelFont(kFormFontPixels));
    // For example, the product name followed by a space and the translated "feedback".
    setWindowTitle(FromUtf8(m_setup.identity.productName) + " " + Tr("feedback"));

    // Builds one choice panel with its picture and caption, and stores the new widgets through the
    // reference arguments. Everything is parented to the form or the panel, so Qt deletes it with
    // the form.
    const auto makeChoice = [this](const char* panelName, const char* pictureName, const char* icon,
                                   std::string_view text, QFrame*& panel, QLabel*& picture,
                                   QLabel*& caption) {
        panel = new QFrame(this);
        panel->setObjectName(panelName);
        panel->setFrameShape(QFrame::Panel);
        panel->setAutoFillBackground(true);
        panel->setCursor(Qt::PointingHandCursor);
        panel->setFont(PixelFont(kLargeFontPixels));
        picture = new QLabel(panel);
        picture->setObjectName(pictureName);
        picture->setFixedSize(kChoicePictureSize, kChoicePictureSize);
        picture->setScaledContents(true);
        picture->setPixmap(AppPicture(icon, QSize(kChoicePictureSize, kChoicePictureSize)));
        caption = new QLabel(Tr(text), panel);
        caption->setObjectName(QString(panelName) + "Caption");
        caption->setAlignment(Qt::AlignCenter);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 2, 8, 2);
        row->addWidget(picture);
        row->addWidget(caption, 1);
        // The caption is drawn on the panel, so a press on it is a press on the panel.
        for (QWidget* target : std::initializer_list<QWidget*>{panel, picture, caption})
            target->installEventFilter(this);
        // Every panel starts unselected, in line with m_mark starting as None.
        ShowChoiceLook(panel, false);
    };
    // Panel4 is the like choice and Panel5 the dislike one; eventFilter routes presses by exactly
    // these members.
    makeChoice("Panel4", "Image1", "like", kLikeText, Panel4, Image1, Panel4Caption);
    makeChoice("Panel5", "Image2", "dislike", kDislikeText, Panel5, Image2, Panel5Caption);

    Label1 = new QLabel(Tr("We would really appreciate your feedback."), this);
    Label1->setObjectName("Label1");
    Label1->setFont(PixelFont(kLargeFontPixels));
    Label2 = new QLabel(Tr("What did you like or dislike?"), this);
    Label2->setObjectName("Label2");
    Label2->setFont(PixelFont(kTextFontPixels, true));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setFont(PixelFont(kTextFontPixels));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    // Records where the inserted text ends: pasting 10 characters at position 5 gives 15.
    // LimitMessageLength cuts back from this point.
    connect(Memo1->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_lastInsertEnd = position + added; });
    // Runs after every change, including the change its own cut causes, which is why it guards
    // itself with m_limiting.
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFeedbackForm::LimitMessageLength);

    Label3 = new QLabel(Tr("Include my e-mail:"), this);
    Label3->setObjectName("Label3");
    Label3->setFixedWidth(kEmailLabelWidth);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setFont(PixelFont(kTextFontPixels));
    // The line edit itself refuses input beyond kFeedbackEmailMaxLength, so this field needs no
    // cutting code.
    Edit1->setMaxLength(kFeedbackEmailMaxLength);
    Label3->setBuddy(Edit1);

    BitBtn1 = new QPushButton(AppIcon("feedback"), Tr("Send"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setFont(PixelFont(kLargeFontPixels));
    BitBtn1->setIconSize(kSendIconSize);
    BitBtn1->setFixedSize(kSendButtonSize);
    // Enter in the e-mail field does not send.
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TFeedbackForm::BitBtn1Click);

    // Lets eventFilter see Esc in these three controls.
    for (QWidget* control : std::initializer_list<QWidget*>{Memo1, Edit1, BitBtn1})
        control->installEventFilter(this);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(4);
    choices->addWidget(Panel4, 1);
    choices->addWidget(Panel5, 1);
    Panel4->setFixedHeight(kChoiceRowHeight);
    Panel5->setFixedHeight(kChoiceRowHeight);
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(Label3);
    emailRow->addWidget(Edit1, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(BitBtn1);
    // Wrapping the row in a widget is what allows its height to be fixed.
    auto* emailArea = new QWidget(this);
    emailArea->setFixedHeight(kEmailRowHeight);
    emailArea->setLayout(emailRow);
    emailRow->setContentsMargins(0, 0, 0, 0);
    auto* buttonArea = new QWidget(this);
    buttonArea->setFixedHeight(kButtonRowHeight);
    buttonArea->setLayout(buttonRow);
    buttonRow->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);
    layout->addLayout(choices);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Memo1, 1);
    layout->addWidget(emailArea);
    layout->addWidget(buttonArea);

    // The runner is a child of the form, so it is deleted with the form.
    m_runner = new RequestRunner(this, nullptr, nullptr, this);

    // The size is fixed before centring, because rect() is used to place the window and would
    // otherwise give a different size.
    setFixedSize(kClientSize);
    if (const QScreen* display = QGuiApplication::primaryScreen())
        move(display->availableGeometry().center() - rect().center());
    // Typing goes straight into the message.
    Memo1->setFocus();
}

TFeedbackForm::~TFeedbackForm() = default;

// Consumes presses on either choice, on its panel, picture or caption, and consumes Esc in the
// three input controls. Everything else goes to QDialog's own filter.
bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A double click's second press is a press too: each one flips the choice.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (watched == Panel4 || watched == Image1 || watched == Panel4Caption) {
            Image1MouseDown(button);
            // The press is consumed, so the label under the pointer does nothing further with it.
            return true;
        }
        if (watched == Panel5 || watched == Image2 || watched == Panel5Caption) {
            Image2MouseDown(button);
            return true;
        }
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (watched == Memo1 || watched == Edit1 || watched == BitBtn1)) {
        // Esc is consumed here, so it does not also reach the dialog's own key handling.
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Left press on like: Like goes back to None, and None or Dislike becomes Like, so the mark
// switches over in one press.
void TFeedbackForm::Image1MouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        SetMark(m_mark == FeedbackMark::Like ? FeedbackMark::None : FeedbackMark::Like);
}

void TFeedbackForm::Image2MouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        SetMark(m_mark == FeedbackMark::Dislike ? FeedbackMark::None : FeedbackMark::Dislike);
}

// Both panels are redrawn on every change, so at most one ever looks selected.
void TFeedbackForm::SetMark(FeedbackMark mark) {
    m_mark = mark;
    ShowChoiceLook(Panel4, mark == FeedbackMark::Like);
    ShowChoiceLook(Panel5, mark == FeedbackMark::Dislike);
}

void TFeedbackForm::LimitMessageLength() {
    // Set while this method removes text, because that removal fires textChanged and calls it
    // again.
    if (m_limiting)
        return;
    QTextDocument* document = Memo1->document();
    // characterCount includes the final paragraph separator; an empty memo gives 1, so length 0.
    const int length = document->characterCount() - 1; // without the closing paragraph mark
    const int excess = length - kFeedbackMessageMaxLength;
    if (excess <= 0)
        return;
    // Cut the tail of what was just typed or pasted, so the text around it stays as it was.
    const int end = std::clamp(m_lastInsertEnd, excess, length);
    int start = std::max(end - excess, 0);
    // If the cut would start between the two halves of a surrogate pair, one more character is
    // removed so the pair is not split.
    if (start > 0 && document->characterAt(start - 1).isHighSurrogate())
        --start;
    m_limiting = true;
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_limiting = false;
    // After the removal the cursor sits at start, so the caret lands where the text was cut.
    Memo1->setTextCursor(cursor);
}

void TFeedbackForm::BitBtn1Click() {
    // While a post is running, further clicks send nothing.
    if (m_runner->IsRunning())
        return;
    FeedbackRequest request;
    request.mark = m_mark;
    // The captions go out in their displayed, translated wording.
    request.likeCaption = Utf8(Panel4Caption->text());
    request.dislikeCaption = Utf8(Panel5Caption->text());
    // Line breaks travel as CR LF, as a message box of a Windows desktop writes them.
    QString message = Memo1->toPlainText();
    message.replace("\n", "\r\n");
    request.message = Utf8(message);
    request.email = Utf8(Edit1->text());
    request.title = m_setup.identity.windowTitle;
    request.versionText = m_setup.identity.versionText;
    request.serviceOrigin = m_setup.serviceOrigin;
    request.caFile = m_setup.caFile;
    request.timeoutMs = m_setup.timeoutMs;

    // A mark alone is never sent.
    if (Trim(request.message).empty()) {
        // A blank or whitespace-only message only beeps and returns focus to the memo.
        Memo1->setFocus();
        PlayDefaultSound();
        return;
    }
    // The e-mail is optional; only a non-blank address is checked, and a bad one gets an error box
    // and the focus.
    if (const std::string email = Trim(request.email); !email.empty() && !IsValidEmail(email)) {
        Edit1->setFocus();
        ShowMessageDialog(Tr("Invalid e-mail address!"), MessageType::Error, DialogButton::Ok, Tr("Failure"));
        return;
    }

    bool delivered = false;
    bool cancelled = false;
    try {
        // SendFeedback's post, with the runner's cancel flag so that Esc and the close box stop it
        // at once rather than at the time-out.
        auto run = m_runner->Run([&request](const std::atomic<bool>& cancel) {
            // Any exception from the post becomes false on the runner's side, so it is reported as
            // undelivered.
            try {
                const std::string answer =
                    PostForm(request.serviceOrigin + std::string(kFeedbackPath), FeedbackFields(request),
                             request.timeoutMs, {.caFile = request.caFile, .cancel = &cancel});
                // Delivered only when the service answers exactly "OK", ignoring surrounding
                // whitespace.
                return Trim(answer) == "OK";
            } catch (const std::exception&) {
                return false;
            }
        });
        // When the run never started or reports closeRequested, the method returns without showing
        // any box.
        if (!run.started || run.closeRequested)
            return;
        delivered = *run.value;
        cancelled = run.cancelled;
    } catch (const std::exception&) {
        // Anything unexpected ends as an undelivered message.
    }

    // Only a confirmed delivery closes the form, after the success box.
    if (delivered) {
        ShowMessageDialog(Tr("Your feedback is received.") + "\n\n" + Tr("Thank you!"),
                          MessageType::Information, DialogButton::Ok, Tr("Success"));
        close();
        return;
    }
    // Esc stopped the post: the user knows it did not go; everything entered stays for another try.
    if (cancelled)
        return;
    // The form stays open with everything entered, so the user can send again.
    ShowMessageDialog(Tr("Something went wrong. Your feedback could not be delivered.") + "\n\n" +
                          Tr("Please try again later."),
                      MessageType::Error, DialogButton::Ok, Tr("Failure"));
}

} // namespace askwell
