// The answer views of the Chat page: the text box and the rendered page, switching between them,
// finding, saving, the page zoom, the font sizes by Ctrl + wheel, the height split and the links.
#include "ui/qt_text.h"
#include "ui/window/main_window.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/markdown.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/url_form.h"
#include "ui/views/answer_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace askwell {

namespace {

constexpr int kMinFontPoints = 6;
// Scintilla leaves indicators 8 and up to the container.
constexpr int kLinkIndicator = 8;
constexpr double kMinZoomFactor = 0.25;
constexpr double kMaxZoomFactor = 5.0;

// Rounds halves to even, as the stored proportions and zoom are rounded.
int RoundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// Point size of a font that may have been given in pixels (the text boxes' default is).
int FontPoints(const QFont& font, const QWidget* widget) {
    if (font.pointSize() > 0) {
        return font.pointSize();
    }
    return RoundHalfEven(font.pixelSize() * 72.0 / std::max(1, widget->logicalDpiY()));
}

// Web addresses in the text views; trailing punctuation belongs to the sentence, not the address.
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(
        R"((?:https?://|www\.)[^\s<>"'`]+[^\s<>"'`.,;:!?)\]}])", QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The editor's own UTF-8 bytes, without a copy; valid until its text changes.
std::string_view EditorBytes(QsciScintilla* editor) {
    const auto* bytes =
        reinterpret_cast<const char*>(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const auto length = static_cast<size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

// Marks the web addresses within bytes [start, end) of the editor's text, a range of whole lines
// (an address never spans a line break).
void MarkLinks(QsciScintilla* editor, long start, long end) {
    editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kLinkIndicator);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, start, end - start);
    const std::string_view bytes = EditorBytes(editor).substr(static_cast<size_t>(start),
                                                              static_cast<size_t>(end - start));
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Character positions of the matches become byte positions as the text is walked once.
    long bytePosition = start;
    qsizetype charPosition = 0;
    const auto advance = [&](qsizetype to) {
        for (; charPosition < to; ++charPosition) {
            const char16_t c = text[charPosition].unicode();
            bytePosition += c < 0x80 ? 1 : c < 0x800 || QChar::isSurrogate(c) ? 2 : 3;
        }
    };
    QRegularExpressionMatchIterator matches = LinkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        advance(match.capturedStart());
        const long matchStart = bytePosition;
        advance(match.capturedEnd());
        editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, matchStart, bytePosition - matchStart);
    }
}

// Marks an editor's links a moment after its text stops changing, so typing in a long log stays
// quick; only the lines changed since the last marking are looked at again, a slice at a time, so
// that a long answer added to the log never holds the window up.
class LinkMarker : public QObject {
public:
    static constexpr const char* kName = "LinkMarker";

    explicit LinkMarker(QsciScintilla* editor) : QObject(editor), m_editor(editor) {
        setObjectName(kName);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &LinkMarker::MarkChanged);
        connect(editor, &QsciScintillaBase::SCN_MODIFIED, this,
                [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                    if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                        Changed(position, (type & QsciScintillaBase::SC_MOD_INSERTTEXT) ? length : 0);
                });
    }

    void MarkAll() {
        m_timer.stop();
        Reset();
        MarkLinks(m_editor, 0, m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    }

private:
    // The text before m_head and the last m_tail bytes are as they were at the last marking.
    void Changed(long position, long inserted) {
        const long length = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        m_head = std::min(m_head, position);
        m_tail = std::min(m_tail, std::max(0L, length - position - inserted));
        m_timer.start(kQuietMs);
    }

    void MarkChanged() {
        const long length = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const long head = std::min(m_head, length);
        const long end = std::max(head, length - std::min(m_tail, length));
        Reset();
        const long start =
            Send(QsciScintillaBase::SCI_POSITIONFROMLINE, Send(QsciScintillaBase::SCI_LINEFROMPOSITION, head));
        const long lastLine = Send(QsciScintillaBase::SCI_LINEFROMPOSITION, end);
        const long stop = Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, lastLine);
        long sliceLine = lastLine;
        if (stop - start > kSliceBytes)
            sliceLine = std::min(lastLine, Send(QsciScintillaBase::SCI_LINEFROMPOSITION, start + kSliceBytes));
        MarkLinks(m_editor, start, Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, sliceLine));
        if (sliceLine < lastLine) {
            m_head = Send(QsciScintillaBase::SCI_POSITIONFROMLINE, sliceLine + 1);
            m_tail = length - stop;
            m_timer.start(0);
        }
    }

    long Send(unsigned int message, long argument) const {
        return m_editor->SendScintilla(message, static_cast<unsigned long>(argument));
    }

    void Reset() {
        m_head = std::numeric_limits<long>::max();
        m_tail = std::numeric_limits<long>::max();
    }

    static constexpr int kQuietMs = 150;
    static constexpr long kSliceBytes = 64 * 1024;

    QsciScintilla* m_editor;
    QTimer m_timer;
    long m_head = std::numeric_limits<long>::max();
    long m_tail = std::numeric_limits<long>::max();
};

// Calls a handler for Ctrl + wheel over one widget; the handler says whether it took the event.
class CtrlWheelFilter : public QObject {
public:
    CtrlWheelFilter(QObject* parent, std::function<void(bool forward)> onWheel)
        : QObject(parent), m_onWheel(std::move(onWheel)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int delta = wheel->angleDelta().y();
            if ((wheel->modifiers() & Qt::ControlModifier) && delta != 0) {
                m_onWheel(delta > 0);
                wheel->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_onWheel;
};

// Esc in the page's find field closes the find bar.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QObject* parent, QWidget* bar) : QObject(parent), m_bar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_bar->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_bar;
};

} // namespace

void TAppForm::ConnectView() {
    connect(ViewasMarkdown1, &QAction::triggered, this, [this] {
        // The command toggles the item itself, from the state it had before the click.
        ViewasMarkdown1->setChecked(!ViewasMarkdown1->isChecked());
        ViewasMarkdown1Click();
    });
    connect(ShowRawJSON1, &QAction::triggered, this, [this] {
        ShowRawJSON1->setChecked(!ShowRawJSON1->isChecked());
        ShowRawJSON1Click();
    });
    connect(Button25, &QToolButton::clicked, this, &TAppForm::Button25Click);
    connect(Button21, &QToolButton::clicked, this, &TAppForm::Button21Click);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TAppForm::Splitter1Moved);

    auto* promptWheel = new CtrlWheelFilter(this, [this](bool forward) { ChangeFontSize(Memo1, forward); });
    Memo1->installEventFilter(promptWheel);
    Memo1->viewport()->installEventFilter(promptWheel);
    auto* answerWheel = new CtrlWheelFilter(this, [this](bool forward) { ChangeFontSize(SynEditChat, forward); });
    SynEditChat->installEventFilter(answerWheel);
    SynEditChat->viewport()->installEventFilter(answerWheel);

    SetUpEditorView(SynEditChat);
}

void TAppForm::SetUpEditorView(QsciScintilla* editor) {
    // The editor sizes its text by points only; a font given in pixels would draw at a tiny default.
    QFont font = editor->font();
    if (font.pointSize() <= 0) {
        font.setPointSize(FontPoints(font, editor));
        editor->setFont(font);
    }
    // The horizontal bar follows the widest line shown, not Scintilla's fixed 2000 pixels.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kLinkIndicator, QsciScintillaBase::INDIC_PLAIN);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETHOVERSTYLE, kLinkIndicator,
                          QsciScintillaBase::INDIC_FULLBOX);
    // Scintilla's own caret, gutter and link colours are made for a light background; take the
    // palette's instead, so that they stay visible in a dark one.
    const QPalette colours = editor->palette();
    editor->setCaretForegroundColor(colours.color(QPalette::Text));
    editor->setMarginsBackgroundColor(colours.color(QPalette::Window));
    editor->setMarginsForegroundColor(colours.color(QPalette::WindowText));
    QColor link = colours.color(QPalette::Link);
    editor->setIndicatorForegroundColor(link, kLinkIndicator);
    link.setAlpha(60);
    editor->setIndicatorHoverForegroundColor(link, kLinkIndicator);
    editor->setIndicatorHoverStyle(QsciScintilla::FullBoxIndicator, kLinkIndicator);
    new LinkMarker(editor);
    connect(editor, &QsciScintilla::indicatorReleased, this,
            [this, editor](int line, int index, Qt::KeyboardModifiers state) {
                if (state == Qt::NoModifier && !editor->hasSelectedText()) {
                    OpenLinkAt(editor, line, index);
                }
            });
}

QUrl TAppForm::PageFileUrl() const {
    return QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(m_dataFolder / "temp.html")));
}

void TAppForm::ChatMemoGoster(const QString& answer) {
    const std::string bytes = answer.toStdString();
    ShowAnswerText(bytes);
}

void TAppForm::ShowAnswerText(std::string_view answer, bool jsonText) {
    if (!IsValidUtf8(answer)) {
        // Broken sequences become U+FFFD on the way through QString, as everywhere else.
        const QString valid = QString::fromUtf8(answer.data(), static_cast<qsizetype>(answer.size()));
        ShowAnswerText(valid.toStdString(), jsonText);
        return;
    }
    // The text box keeps CR LF line ends, so the page, the log and a saved page get the same text.
    // An answer may be megabytes: it goes into the box as UTF-8, and the page is made from the box's
    // own bytes.
    const std::string text =
        jsonText ? WithLineBreaks(UnescapeAngleBrackets(answer), "\r\n") : WithLineBreaks(answer, "\r\n");
    const bool readOnly = SynEditChat->isReadOnly();
    SynEditChat->setReadOnly(false);
    SynEditChat->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL); // widened again as drawn
    SynEditChat->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.c_str());
    SynEditChat->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    SynEditChat->setReadOnly(readOnly);
    SynEditChat->setCursorPosition(0, 0);
    HighlightLinks(SynEditChat);

    try {
        // The page is the user's conversation.
        MarkdownToHtml(EditorBytes(SynEditChat), m_dataFolder / "temp.html", /*ownerOnly=*/true);
    } catch (const Error& error) {
        ShowMessageDialog(QString::fromStdString(error.what()), MessageType::Error, DialogButton::Ok,
                          ApplicationTitle());
        return;
    }
    ShowPage(PageFileUrl());
}

void TAppForm::ShowPage(const QUrl& url) {
    if (!m_answerView) {
        m_pendingPage = url; // the view is made after the first paint and loads it then
        return;
    }
    if (m_pageCover != nullptr) {
        m_pageCover->hide();
    }
    m_shownPage = url;
    m_answerView->Load(url);
}

bool TAppForm::SetAsidePage() {
    if (!m_answerView || m_shownPage != PageFileUrl()) {
        return false;
    }
    QWidget* view = m_answerView->Widget();
    if (view->isVisible()) {
        if (m_pageCover == nullptr) {
            m_pageCover = new QLabel(view->parentWidget());
            m_pageCover->setObjectName("PageCover");
        }
        m_pageCover->setPixmap(view->grab());
        m_pageCover->setGeometry(view->geometry());
        m_pageCover->show();
        m_pageCover->raise();
    }
    m_shownPage = QUrl("about:blank");
    m_answerView->Load(m_shownPage);
    return true;
}

void TAppForm::ShowRawJSON1Click() {
    const bool on = !ShowRawJSON1->isChecked();
    ShowRawJSON1->setChecked(on);
    m_settings->SetShowRawJSON(on);
}

void TAppForm::ViewasMarkdown1Click() {
    if (ViewasMarkdown1->isChecked()) {
        if (CurrentDialogs().IsFindOpen()) {
            CurrentDialogs().CloseFind();
        }
        SynEditChat->setVisible(false);
        PanelBrowser->setVisible(true);
        ViewasMarkdown1->setChecked(false);
        m_settings->SetViewAsMarkdown(false);
    } else {
        if (m_browserFindBar != nullptr) {
            m_browserFindBar->hide();
        }
        PanelBrowser->setVisible(false);
        SynEditChat->setVisible(true);
        // Text set while the box was hidden is laid out at this size only now, which scrolls it a
        // line or more; a caret at the start means the reader has not moved since it came.
        if (SynEditChat->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) == 0)
            SynEditChat->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0UL);
        ViewasMarkdown1->setChecked(true);
        m_settings->SetViewAsMarkdown(true);
    }
}

void TAppForm::Button25Click() {
    if (!SynEditChat->isVisibleTo(Panel16)) {
        if (m_browserFindBar != nullptr) {
            m_browserFindBar->show();
            m_browserFindText->setFocus();
            m_browserFindText->selectAll();
        }
        return;
    }
    CurrentDialogs().ShowFind(this, SynEditChat->selectedText(),
                              [this](const FindRequest& request) { FindInChatText(request); });
}

void TAppForm::FindInChatText(const FindRequest& request) {
    const QString text = SynEditChat->text();
    const QByteArray bytes = text.toUtf8();
    const long selectionEnd = SynEditChat->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    const qsizetype from = QString::fromUtf8(bytes.left(selectionEnd)).size();
    // Case-folded comparison keeps match positions in step with the text, which upper-casing
    // both texts would not do for letters that grow (ß).
    const qsizetype found =
        request.text.isEmpty()
            ? -1
            : text.indexOf(request.text, from, request.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    if (found < 0) {
        ShowMessageDialog(Tr("Text not found!"), MessageType::Warning, DialogButton::Ok, Tr("Find"));
        SynEditChat->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
        return;
    }
    const long start = text.left(found).toUtf8().size();
    const long end = start + request.text.toUtf8().size();
    SynEditChat->setFocus();
    SynEditChat->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
    SynEditChat->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void TAppForm::Button21Click() {
    FileDialogOptions options;
    options.filter = "HTML File (*.html)|*.html";
    options.defaultExtension = "html";
    const QString path = CurrentDialogs().SaveFile(this, options);
    if (path.isEmpty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        MarkdownToHtml(EditorBytes(SynEditChat), Utf8ToPath(path.toStdString()));
    } catch (const Error& error) {
        QApplication::restoreOverrideCursor();
        ShowMessageDialog(QString::fromStdString(error.what()), MessageType::Error, DialogButton::Ok,
                          ApplicationTitle());
        return;
    }
    QApplication::restoreOverrideCursor();
}

int TAppForm::GetBrowserZoom() const {
    if (!m_answerView || !m_pageLoaded) {
        return kDefaultBrowserZoom;
    }
    return RoundHalfEven(m_answerView->ZoomFactor() * 100.0);
}

bool TAppForm::SetBrowserZoom(int percent) {
    if (!m_answerView || percent <= 0) {
        return false;
    }
    m_answerView->SetZoomFactor(std::clamp(percent / 100.0, kMinZoomFactor, kMaxZoomFactor));
    return true;
}

void TAppForm::StoreBrowserZoom() {
    try {
        // Until the stored zoom has reached the view, the view's zoom is not the user's: keep the stored one.
        m_settings->SetBrowserZoom(m_zoomApplied ? GetBrowserZoom() : m_settings->BrowserZoom());
    } catch (const Error&) {
        // Storing the zoom is a convenience; closing goes on.
    }
}

void TAppForm::BuildHtmlView() {
    AnswerViewSetup setup;
    setup.parent = PanelBrowser;
    setup.owner = this;
    setup.pageUrl = PageFileUrl();
    setup.linkIntercepted = [this](const QUrl& url) { OpenUrlForm(url); };
    setup.loadFinished = [this](bool ok) {
        if (!ok) {
            return;
        }
        m_pageLoaded = true;
        if (!m_zoomApplied) {
            m_zoomApplied = SetBrowserZoom(m_settings->BrowserZoom());
        }
    };
    QString error;
    m_answerView = MakeAnswerView(setup, &error);
    if (!m_answerView) {
        // The text view still shows every answer; a broken installation costs only the rendering.
        qWarning("%s", qPrintable(error));
        return;
    }
    WebBrowser1 = m_answerView->View();
    QWidget* view = m_answerView->Widget();
    view->setObjectName("WebBrowser1");
    // A file dropped on the view goes to the window (the attachment), never into the view.
    view->setAcceptDrops(false);
    view->setContextMenuPolicy(Qt::NoContextMenu);

    // The page's own find bar, under the page.
    m_browserFindBar = new QWidget(PanelBrowser);
    m_browserFindBar->setObjectName("BrowserFindBar");
    auto* bar = new QHBoxLayout(m_browserFindBar);
    bar->setContentsMargins(2, 2, 2, 2);
    m_browserFindText = new QLineEdit(m_browserFindBar);
    m_browserFindText->setObjectName("BrowserFindText");
    m_browserFindText->setClearButtonEnabled(true);
    auto* previous = new QToolButton(m_browserFindBar);
    previous->setObjectName("BrowserFindPrevious");
    previous->setArrowType(Qt::UpArrow);
    auto* next = new QToolButton(m_browserFindBar);
    next->setObjectName("BrowserFindNext");
    next->setArrowType(Qt::DownArrow);
    auto* matchCase = new QCheckBox("Match case", m_browserFindBar);
    matchCase->setObjectName("BrowserFindCase");
    auto* closeBar = new QToolButton(m_browserFindBar);
    closeBar->setObjectName("BrowserFindClose");
    closeBar->setText(QString::fromUtf8("\u00d7"));
    bar->addWidget(m_browserFindText, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(matchCase);
    bar->addWidget(closeBar);
    m_browserFindBar->hide();

    const auto find = [this, matchCase](bool backward) {
        m_answerView->FindText(m_browserFindText->text(), matchCase->isChecked(), backward);
    };
    connect(m_browserFindText, &QLineEdit::returnPressed, this, [find] { find(false); });
    connect(m_browserFindText, &QLineEdit::textChanged, this, [find] { find(false); });
    connect(next, &QToolButton::clicked, this, [find] { find(false); });
    connect(previous, &QToolButton::clicked, this, [find] { find(true); });
    connect(closeBar, &QToolButton::clicked, m_browserFindBar, &QWidget::hide);
    m_browserFindText->installEventFilter(new EscapeFilter(m_browserFindText, m_browserFindBar));

    PanelBrowser->layout()->addWidget(view);
    PanelBrowser->layout()->addWidget(m_browserFindBar);
    const QUrl pending = m_pendingPage.isValid() ? m_pendingPage : QUrl("about:blank");
    m_pendingPage = QUrl();
    ShowPage(pending);
}

void TAppForm::OpenUrlForm(const QUrl& url) {
    auto* form = new TFormURL(url, m_environment.openUrl, this);
    form->setWindowFlag(Qt::Window);
    form->show();
    form->ButtonYes->setFocus();
}

void TAppForm::ChangeFontSize(QWidget* box, bool forward) {
    QFont font = box->font();
    int points = FontPoints(font, box);
    if (forward) {
        ++points;
    } else if (points > kMinFontPoints) {
        --points;
    }
    font.setPointSize(points);
    if (box == SynEditChat) {
        SynEditChat->setFont(font);
    } else {
        box->setFont(font);
    }
    try {
        if (box == Memo1) {
            m_settings->SetChatInputFontSize(points);
        } else {
            m_settings->SetChatOutputFontSize(points);
        }
    } catch (const Error&) {
        // The new size stays for this run even when it cannot be stored.
    }
}

void TAppForm::ResizeChatBox() {
    if (!m_settings) {
        return; // a resize during construction, before the settings are open
    }
    const int percent = m_settings->ChatBoxPercentClamped();
    const int pageHeight = TabSheet2->height();
    const int inputHeight = RoundHalfEven(pageHeight / (100.0 / percent));
    Splitter1->setSizes({inputHeight, std::max(0, pageHeight - inputHeight - Splitter1->handleWidth())});
}

void TAppForm::Splitter1Moved() {
    const int pageHeight = TabSheet2->height();
    if (pageHeight <= 0) {
        return;
    }
    try {
        m_settings->SetChatBoxPercent(RoundHalfEven(Splitter1->sizes().value(0) * 100.0 / pageHeight));
    } catch (const Error&) {
        // The split is a convenience; a failure to store it is not worth a box.
    }
}

void TAppForm::HighlightLinks(QsciScintilla* editor) {
    // The marker has no meta-object of its own; its name finds it.
    if (auto* marker = editor->findChild<QObject*>(LinkMarker::kName, Qt::FindDirectChildrenOnly))
        static_cast<LinkMarker*>(marker)->MarkAll();
    else
        MarkLinks(editor, 0, editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

void TAppForm::OpenLinkAt(QsciScintilla* editor, int line, int index) {
    const long position = editor->positionFromLineIndex(line, index);
    const long start = editor->SendScintilla(QsciScintillaBase::SCI_INDICATORSTART, kLinkIndicator, position);
    const long end = editor->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, kLinkIndicator, position);
    if (end <= start) {
        return;
    }
    QString address = editor->text(static_cast<int>(start), static_cast<int>(end));
    if (address.startsWith("www.", Qt::CaseInsensitive)) {
        address.prepend("http://");
    }
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (m_environment.openUrl && url.isValid() && (scheme == "http" || scheme == "https")) {
        m_environment.openUrl(url);
    }
}

} // namespace askwell
