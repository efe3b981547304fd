// The History page's conversation in view and its buttons: Reopen, Export..., Delete and Delete All.
#include "ui/pages/history_page.h"

#include "history/history_store.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "requests/markdown.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/url_form.h"
#include "ui/page_host.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/views/answer_view.h"
#include "ui/app_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>

#include <string>
#include <system_error>

namespace askwell {

namespace {

constexpr const char* kMarkdownFilter = "Markdown File (*.md)|*.md|Any File (*.*)|*.*";
// The file the view shows: a conversation of the history, the user's alone like the answer's page.
constexpr const char* kPageFileName = "temp_history.html";

int UtcOffsetMinutes() {
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// "Plan a trip 2026-12-14.md": the title without what a file name cannot hold, and the row's date.
QString ExportFileName(QString title, int64_t timeMs) {
    for (QChar& c : title)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = ' ';
    title = title.simplified();
    while (title.startsWith('.'))
        title.remove(0, 1);
    if (title.size() > 80)
        title = title.left(80).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Conversation");
    return title + ' ' + QDateTime::fromMSecsSinceEpoch(timeMs).toString("yyyy-MM-dd") + ".md";
}

} // namespace

QUrl HistoryPage::PageFileUrl() const {
    return QUrl::fromLocalFile(FromUtf8(PathToUtf8(m_host.DataFolder() / kPageFileName)));
}

// The answers' own view, with its rules: no script, nothing from the network, links only after the
// user's click and the Open URL window.
bool HistoryPage::MakeView() {
    if (m_view || m_viewTried || !m_host.Environment().createHtmlView)
        return m_view != nullptr;
    m_viewTried = true;
    AnswerViewSetup setup;
    setup.parent = m_viewPanel;
    setup.owner = window();
    setup.pageUrl = PageFileUrl();
    setup.linkIntercepted = [this](const QUrl& url) {
        auto* form = new TFormURL(url, m_host.Environment().openUrl, window());
        form->setWindowFlag(Qt::Window);
        form->show();
    };
    QString error;
    m_view = MakeAnswerView(setup, &error);
    if (!m_view) {
        // The text stays in view; a broken installation costs only the rendering.
        qWarning("%s", qPrintable(error));
        return false;
    }
    QWidget* view = m_view->Widget();
    view->setObjectName("HistoryBrowser");
    view->setAcceptDrops(false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    m_viewPanel->layout()->addWidget(view);
    m_text->hide();
    return true;
}

void HistoryPage::ShowConversation(int64_t conversationId) {
    HistoryStore* store = m_host.History().Store();
    if (!store)
        return;
    const HistoryResult<std::string> markdown = store->ExportMarkdown(conversationId, UtcOffsetMinutes());
    if (!markdown.Ok()) {
        m_status->setText(FromUtf8(markdown.error));
        return;
    }
    m_shown = conversationId;
    m_text->setPlainText(FromUtf8(markdown.value));
    if (!MakeView())
        return;
    try {
        MarkdownToHtml(markdown.value, m_host.DataFolder() / kPageFileName, /*ownerOnly=*/true);
    } catch (const Error& error) {
        m_status->setText(FromUtf8(error.what()));
        return;
    }
    m_view->Load(PageFileUrl());
}

void HistoryPage::ClearConversation() {
    m_shown = 0;
    m_text->clear();
    // A deleted conversation leaves no copy behind in the page file.
    std::error_code ignored;
    std::filesystem::remove(m_host.DataFolder() / kPageFileName, ignored);
    if (m_view)
        m_view->Load(QUrl("about:blank"));
}

void HistoryPage::ReopenSelected() {
    const int64_t conversationId = SelectedConversation();
    HistoryStore* store = m_host.History().Store();
    if (conversationId == 0 || !store)
        return;
    const HistoryResult<std::vector<StoredExchange>> exchanges = store->Exchanges(conversationId);
    if (!exchanges.Ok() || exchanges.value.empty()) {
        m_status->setText(FromUtf8(exchanges.error));
        return;
    }
    emit Reopened(conversationId, exchanges.value.back().exchange);
}

void HistoryPage::ExportSelected() {
    const int64_t conversationId = SelectedConversation();
    HistoryStore* store = m_host.History().Store();
    if (conversationId == 0 || !store)
        return;
    const QListWidgetItem* row = m_list->currentItem();
    FileDialogOptions options;
    options.filter = kMarkdownFilter;
    options.defaultExtension = "md";
    options.initialFolder = m_exportFolder.isEmpty() ? QDir::homePath() : m_exportFolder;
    options.fileName = ExportFileName(row->text(), row->data(kHistoryTimeRole).toLongLong());
    // The user's words: the file is theirs alone, as the log and the saved pages are.
    const QString written = SaveToChosenFile(this, options, /*ownerOnly=*/true, [&] {
        HistoryResult<std::string> markdown = store->ExportMarkdown(conversationId, UtcOffsetMinutes());
        if (!markdown.Ok())
            throw Error(markdown.error);
        return std::move(markdown.value);
    });
    if (!written.isEmpty())
        m_exportFolder = QFileInfo(written).absolutePath();
}

void HistoryPage::DeleteSelected() {
    const int64_t conversationId = SelectedConversation();
    if (conversationId == 0 || !AskYesNo(Tr("Delete this conversation from the history?")))
        return;
    m_host.History().DeleteConversation(conversationId);
}

void HistoryPage::DeleteEverything() {
    if (!AskYesNo(Tr("Delete every conversation in the history?")))
        return;
    m_host.History().DeleteAll();
}

} // namespace askwell
