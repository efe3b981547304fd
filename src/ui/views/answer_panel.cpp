// The answer views of the Chat page: the text box and the rendered page, switching between them,
// finding, saving, and the text view's font size by Ctrl + wheel.
#include "ui/views/answer_panel.h"

#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/markdown.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/page_host.h"
#include "ui/qt_text.h"
#include "ui/views/answer_view.h"
#include "ui/views/link_marker.h"
#include "ui/views/text_editor.h"
#include "ui/app_environment.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <string>

namespace askwell {

AnswerPanel::AnswerPanel(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("Panel16");
    // Find/save strip | HTML view | plain-text view (hidden at start).
    auto* answer = new QHBoxLayout(this);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(0);
    tools->addStretch(1);
    m_findButton = MakeIconButton(this, "Button25", "search", "Find");
    m_saveButton = MakeIconButton(this, "Button21", "save48", "Save");
    tools->addWidget(m_findButton);
    tools->addWidget(m_saveButton);
    answer->addLayout(tools);

    m_browserPanel = new QWidget(this);
    m_browserPanel->setObjectName("PanelBrowser");
    // Blank like an empty page until the HTML view, made after the first show, covers it.
    m_browserPanel->setAutoFillBackground(true);
    QPalette browserPalette = m_browserPanel->palette();
    browserPalette.setColor(QPalette::Window, browserPalette.color(QPalette::Base));
    m_browserPanel->setPalette(browserPalette);
    auto* browserLayout = new QVBoxLayout(m_browserPanel);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    answer->addWidget(m_browserPanel, 1);

    m_textView = new QsciScintilla(this);
    m_textView->setObjectName("SynEditChat");
    m_textView->setVisible(false);
    answer->addWidget(m_textView, 1);
    SetUpEditor(m_textView);
    // Chat text view: no gutter, no wrap, read-only.
    m_textView->setMarginWidth(0, 0);
    m_textView->setWrapMode(QsciScintilla::WrapNone);
    m_textView->setReadOnly(true);

    m_textMenu = new QMenu(this);
    m_textMenu->setObjectName("PopupMenu4");
    QAction* copy = m_textMenu->addAction("Copy");
    copy->setObjectName("MenuItem2");
    QAction* selectAll = m_textMenu->addAction("Select All");
    selectAll->setObjectName("MenuItem6");
    connect(copy, &QAction::triggered, this, &AnswerPanel::Copy);
    connect(selectAll, &QAction::triggered, this, &AnswerPanel::SelectAll);
    m_textView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_textView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_textMenu->popup(m_textView->mapToGlobal(at)); });

    connect(m_findButton, &QToolButton::clicked, this, &AnswerPanel::Button25Click);
    connect(m_saveButton, &QToolButton::clicked, this, &AnswerPanel::Button21Click);
    OnCtrlWheel(m_textView, this, [this](bool forward) { ChangeFontSize(forward); });
    SetUpEditorView(m_textView, host.Environment().openUrl);
}

AnswerPanel::~AnswerPanel() = default;

QUrl AnswerPanel::PageFileUrl() const {
    return QUrl::fromLocalFile(FromUtf8(PathToUtf8(m_host.DataFolder() / "temp.html")));
}

void AnswerPanel::ShowAnswerText(std::string_view answer, bool jsonText) {
    if (!IsValidUtf8(answer)) {
        // Broken sequences become U+FFFD on the way through QString, as everywhere else.
        ShowAnswerText(Utf8(FromUtf8(answer)), jsonText);
        return;
    }
    // An answer may be megabytes: it goes into the box as UTF-8, with CR LF line ends, and the page is
    // made from the box's own bytes, so that the page, the log and a saved page get the same text.
    m_textView->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL); // widened again as drawn
    std::string unescaped;
    if (jsonText)
        unescaped = UnescapeAngleBrackets(answer);
    SetEditorText(m_textView, jsonText ? std::string_view(unescaped) : answer);
    m_textView->setCursorPosition(0, 0);
    HighlightLinks(m_textView);

    try {
        // The page is the user's conversation.
        WriteFileAtomic(m_host.DataFolder() / "temp.html",
                        HtmlPageAround(PageFragment(EditorBytes(m_textView))),
                        /*ownerOnly=*/true);
    } catch (const Error& error) {
        ShowMessageDialog(FromUtf8(error.what()), MessageType::Error, DialogButton::Ok, ApplicationTitle());
        return;
    }
    ShowPage(PageFileUrl());
}

std::string AnswerPanel::PageFragment(std::string_view text) {
    const size_t shown = PageTextLength(text);
    std::string fragment = MarkdownToHtmlFragment(text.substr(0, shown));
    if (shown < text.size()) {
        const auto megabytes = [](size_t bytes) {
            return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
        };
        const QString notice = Tr(kPageTextLimitNotice).arg(megabytes(shown), megabytes(text.size()));
        fragment += MarkdownToHtmlFragment("---\n\n**" + Utf8(notice) + "**\n");
    }
    return fragment;
}

void AnswerPanel::Clear() {
    const bool readOnly = m_textView->isReadOnly();
    m_textView->setReadOnly(false);
    m_textView->clear();
    m_textView->setReadOnly(readOnly);
    ShowPage(QUrl("about:blank"));
}

void AnswerPanel::ShowPage(const QUrl& url) {
    if (!m_answerView) {
        m_pendingPage = url; // the view is made after the first paint and loads it then
        return;
    }
    if (m_pageCover != nullptr) {
        m_pageCover->hide();
    }
    m_shownPage = url;
    ++m_loadsUnderWay;
    m_answerView->Load(url);
}

void AnswerPanel::ShowAnswerPage() {
    ShowPage(PageFileUrl());
}

bool AnswerPanel::SetAsidePage() {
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
    ++m_loadsUnderWay;
    m_answerView->Load(m_shownPage);
    return true;
}

void AnswerPanel::ShowTextView(bool text) {
    if (!text) {
        if (CurrentDialogs().IsFindOpen()) {
            CurrentDialogs().CloseFind();
        }
        m_textView->setVisible(false);
        m_browserPanel->setVisible(true);
        return;
    }
    if (m_browserFindBar != nullptr) {
        m_browserFindBar->hide();
    }
    m_browserPanel->setVisible(false);
    m_textView->setVisible(true);
    // Text set while the box was hidden is laid out at this size only now, which scrolls it a
    // line or more; a caret at the start means the reader has not moved since it came.
    if (m_textView->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) == 0)
        m_textView->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0UL);
}

std::string_view AnswerPanel::TextBytes() const {
    return EditorBytes(m_textView);
}

QString AnswerPanel::Text() const {
    return m_textView->text();
}

void AnswerPanel::Copy() {
    m_textView->copy();
}

void AnswerPanel::SelectAll() {
    m_textView->selectAll();
}

void AnswerPanel::Button25Click() {
    if (!m_textView->isVisibleTo(this)) {
        if (m_browserFindBar != nullptr) {
            m_browserFindBar->show();
            m_browserFindText->setFocus();
            m_browserFindText->selectAll();
        }
        return;
    }
    CurrentDialogs().ShowFind(window(), m_textView->selectedText(),
                              [this](const FindRequest& request) { FindInChatText(request); });
}

void AnswerPanel::FindInChatText(const FindRequest& request) {
    const QString text = m_textView->text();
    const QByteArray bytes = text.toUtf8();
    const long selectionEnd = m_textView->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    const qsizetype from = QString::fromUtf8(bytes.left(selectionEnd)).size();
    // Case-folded comparison keeps match positions in step with the text, which upper-casing
    // both texts would not do for letters that grow (ß).
    const qsizetype found =
        request.text.isEmpty()
            ? -1
            : text.indexOf(request.text, from, request.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    if (found < 0) {
        ShowMessageDialog(Tr("Text not found!"), MessageType::Warning, DialogButton::Ok, Tr("Find"));
        m_textView->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
        return;
    }
    const long start = text.left(found).toUtf8().size();
    const long end = start + request.text.toUtf8().size();
    m_textView->setFocus();
    m_textView->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
    m_textView->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void AnswerPanel::Button21Click() {
    FileDialogOptions options;
    options.filter = "HTML File (*.html)|*.html";
    options.defaultExtension = "html";
    const QString path = CurrentDialogs().SaveFile(window(), options);
    if (path.isEmpty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        MarkdownToHtml(EditorBytes(m_textView), Utf8ToPath(path.toStdString()));
    } catch (const Error& error) {
        QApplication::restoreOverrideCursor();
        ShowMessageDialog(FromUtf8(error.what()), MessageType::Error, DialogButton::Ok, ApplicationTitle());
        return;
    }
    QApplication::restoreOverrideCursor();
}

void AnswerPanel::ApplyStoredFontSize() {
    if (const std::optional<int> points = m_host.AppSettings().ChatOutputFontSize(); points && *points > 0) {
        QFont font = m_textView->font();
        font.setPointSize(*points);
        m_textView->setFont(font);
    }
}

void AnswerPanel::ChangeFontSize(bool forward) {
    const int points = StepFontSize(m_textView, forward);
    try {
        m_host.AppSettings().SetChatOutputFontSize(points);
    } catch (const Error&) {
        // The new size stays for this run even when it cannot be stored.
    }
}

} // namespace askwell
