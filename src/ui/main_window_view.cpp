// The answer views of the Chat page: the text box and the rendered page, switching between them,
// finding, saving, the page zoom, the font sizes by Ctrl + wheel, the height split and the links.
#include "ui/main_window.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "requests/markdown.h"
#include "ui/answer_page.h"
#include "ui/dialogs.h"
#include "ui/url_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>

namespace askwell {

namespace {

constexpr int kMinFontPoints = 6;
// Scintilla leaves indicators 8 and up to the container.
constexpr int kLinkIndicator = 8;
constexpr double kMinZoomFactor = 0.25;
constexpr double kMaxZoomFactor = 5.0;

QString Tr(const char* text) {
    return QString::fromStdString(TranslateText(text));
}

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

    for (QsciScintilla* editor : {SynEditChat, SynEditLog}) {
        // The editor sizes its text by points only; a font given in pixels would draw at a tiny default.
        QFont font = editor->font();
        if (font.pointSize() <= 0) {
            font.setPointSize(FontPoints(font, editor));
            editor->setFont(font);
            if (editor == SynEditLog) {
                editor->setMarginsFont(font);
            }
        }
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
        // Links are marked again a moment after the text stops changing, so typing in a long log stays quick.
        auto* relink = new QTimer(editor);
        relink->setSingleShot(true);
        relink->setInterval(150);
        connect(relink, &QTimer::timeout, editor, [this, editor] { HighlightLinks(editor); });
        connect(editor, &QsciScintilla::textChanged, relink, qOverload<>(&QTimer::start));
        connect(editor, &QsciScintilla::indicatorReleased, this,
                [this, editor](int line, int index, Qt::KeyboardModifiers state) {
                    if (state == Qt::NoModifier && !editor->hasSelectedText()) {
                        OpenLinkAt(editor, line, index);
                    }
                });
    }
}

QUrl TAppForm::PageFileUrl() const {
    return QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(m_dataFolder / "temp.html")));
}

void TAppForm::ChatMemoGoster(const QString& answer) {
    // The text box keeps CR LF line ends, so the page, the log and a saved page get the same text.
    QString text = QString::fromStdString(UnescapeAngleBrackets(answer.toStdString()));
    text.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    SynEditChat->setText(text);
    SynEditChat->setCursorPosition(0, 0);
    HighlightLinks(SynEditChat);

    try {
        MarkdownToHtml(SynEditChat->text().toStdString(), m_dataFolder / "temp.html");
    } catch (const Error& error) {
        ShowMessageDialog(QString::fromStdString(error.what()), MessageType::Error, DialogButton::Ok,
                          ApplicationTitle());
        return;
    }
    ShowPage(PageFileUrl());
}

void TAppForm::ShowPage(const QUrl& url) {
    if (WebBrowser1 == nullptr) {
        m_pendingPage = url; // the view is made after the first show and loads it then
        return;
    }
    WebBrowser1->setUrl(url);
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
        MarkdownToHtml(SynEditChat->text().toStdString(), Utf8ToPath(path.toStdString()));
    } catch (const Error& error) {
        QApplication::restoreOverrideCursor();
        ShowMessageDialog(QString::fromStdString(error.what()), MessageType::Error, DialogButton::Ok,
                          ApplicationTitle());
        return;
    }
    QApplication::restoreOverrideCursor();
}

int TAppForm::GetBrowserZoom() const {
    if (WebBrowser1 == nullptr || !m_pageLoaded) {
        return kDefaultBrowserZoom;
    }
    return RoundHalfEven(WebBrowser1->zoomFactor() * 100.0);
}

bool TAppForm::SetBrowserZoom(int percent) {
    if (WebBrowser1 == nullptr || percent <= 0) {
        return false;
    }
    WebBrowser1->setZoomFactor(std::clamp(percent / 100.0, kMinZoomFactor, kMaxZoomFactor));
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
    m_answerInterceptor = new AnswerRequestInterceptor(this);
    m_answerInterceptor->SetPageUrl(PageFileUrl());
    m_answerProfile = MakeAnswerProfile(this, m_answerInterceptor);

    WebBrowser1 = new QWebEngineView(PanelBrowser);
    // The view goes before the profile when the window is destroyed, and takes its page with it.
    m_answerPage = new AnswerPage(m_answerProfile, WebBrowser1);
    m_answerPage->SetPageUrl(PageFileUrl());
    connect(m_answerPage, &AnswerPage::linkIntercepted, this, &TAppForm::OpenUrlForm);
    WebBrowser1->setObjectName("WebBrowser1");
    // A file dropped on the view goes to the window (the attachment), never into the view.
    WebBrowser1->setAcceptDrops(false);
    WebBrowser1->setContextMenuPolicy(Qt::NoContextMenu);
    WebBrowser1->setPage(m_answerPage);
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!ok) {
            return;
        }
        m_pageLoaded = true;
        if (!m_zoomApplied) {
            m_zoomApplied = SetBrowserZoom(m_settings->BrowserZoom());
        }
    });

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
        QWebEnginePage::FindFlags flags;
        if (matchCase->isChecked()) {
            flags |= QWebEnginePage::FindCaseSensitively;
        }
        if (backward) {
            flags |= QWebEnginePage::FindBackward;
        }
        WebBrowser1->findText(m_browserFindText->text(), flags);
    };
    connect(m_browserFindText, &QLineEdit::returnPressed, this, [find] { find(false); });
    connect(m_browserFindText, &QLineEdit::textChanged, this, [find] { find(false); });
    connect(next, &QToolButton::clicked, this, [find] { find(false); });
    connect(previous, &QToolButton::clicked, this, [find] { find(true); });
    connect(closeBar, &QToolButton::clicked, m_browserFindBar, &QWidget::hide);
    m_browserFindText->installEventFilter(new EscapeFilter(m_browserFindText, m_browserFindBar));

    PanelBrowser->layout()->addWidget(WebBrowser1);
    PanelBrowser->layout()->addWidget(m_browserFindBar);
    WebBrowser1->setUrl(m_pendingPage.isValid() ? m_pendingPage : QUrl("about:blank"));
    m_pendingPage = QUrl();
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
    const QString text = editor->text();
    editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kLinkIndicator);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0L,
                          editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    long bytePosition = 0;
    qsizetype charPosition = 0;
    QRegularExpressionMatchIterator matches = LinkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bytePosition += QStringView(text).mid(charPosition, match.capturedStart() - charPosition).toUtf8().size();
        const long length = match.capturedView().toUtf8().size();
        editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, bytePosition, length);
        bytePosition += length;
        charPosition = match.capturedEnd();
    }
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
