// The History page's controls and its list: the search box, the configuration and time filters, and
// the conversations or the exchanges that match, with the matched words marked.
#include "ui/pages/history_page.h"

#include "history/history_query.h"
#include "history/history_store.h"
#include "ui/pages/page_controls.h"
#include "ui/pages/page_host.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/views/answer_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace askwell {

namespace {

// Long enough for a word typed at a normal pace to be one search.
constexpr int kTypingPauseMs = 150;
constexpr int64_t kDayMs = 24 * 60 * 60 * 1000;
// A page of the list: the newest conversations or hits.
constexpr int64_t kListedRows = 100;

enum class Period { AnyTime, Today, LastWeek, LastMonth };

QString RowTime(int64_t timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString("yyyy-MM-dd HH:mm");
}

// The snippet as rich text: every part escaped, the matched ranges marked. Ranges are byte offsets
// into the UTF-8 snippet; one that does not fit is left unmarked.
QString MarkedSnippet(const HistoryHit& hit) {
    const std::string& snippet = hit.snippet;
    const auto piece = [&](size_t from, size_t to) {
        return FromUtf8(std::string_view(snippet).substr(from, to - from)).toHtmlEscaped();
    };
    QString html;
    size_t at = 0;
    for (const auto& [begin, end] : hit.highlights) {
        if (begin < at || end < begin || end > snippet.size())
            continue;
        html += piece(at, begin) + "<span style=\"background-color:#ffe37a;color:#000000\">" +
                piece(begin, end) + "</span>";
        at = end;
    }
    html += piece(at, snippet.size());
    html.replace('\n', ' ');
    return html;
}

} // namespace

HistoryPage::HistoryPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("TabSheetHistory");
    BuildControls();
    m_searchTimer = new QTimer(this);
    m_searchTimer->setObjectName("HistorySearchTimer");
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kTypingPauseMs);
    connect(m_searchTimer, &QTimer::timeout, this, &HistoryPage::Refresh);
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_configurations, &QComboBox::activated, this, &HistoryPage::Refresh);
    connect(m_dates, &QComboBox::activated, this, &HistoryPage::Refresh);
    connect(m_list, &QListWidget::currentRowChanged, this, &HistoryPage::SelectionChanged);
    connect(m_reopen, &QPushButton::clicked, this, &HistoryPage::ReopenSelected);
    connect(m_export, &QPushButton::clicked, this, &HistoryPage::ExportSelected);
    connect(m_delete, &QPushButton::clicked, this, &HistoryPage::DeleteSelected);
    connect(m_deleteAll, &QPushButton::clicked, this, &HistoryPage::DeleteEverything);
    connect(&m_host.History(), &HistoryKeeper::Changed, this, &HistoryPage::StoreChanged);
}

HistoryPage::~HistoryPage() = default;

// The search row over the list beside the conversation in view, the buttons under both.
void HistoryPage::BuildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);

    auto* filters = new QHBoxLayout;
    m_search = MakeEdit(this, "HistorySearch");
    m_search->setPlaceholderText(Tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_configurations = MakeList(this, "HistoryConfiguration", {Tr("All Configurations")});
    m_dates =
        MakeList(this, "HistoryDates", {Tr("Any Time"), Tr("Today"), Tr("Last 7 Days"), Tr("Last 30 Days")});
    filters->addWidget(m_search, 1);
    filters->addWidget(m_configurations);
    filters->addWidget(m_dates);
    page->addLayout(filters);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("HistorySplitter");
    splitter->setChildrenCollapsible(false);
    m_list = new QListWidget(splitter);
    m_list->setObjectName("HistoryList");
    m_viewPanel = new QWidget(splitter);
    m_viewPanel->setObjectName("HistoryViewPanel");
    auto* view = new QVBoxLayout(m_viewPanel);
    view->setContentsMargins(0, 0, 0, 0);
    m_text = MakeTextBox(m_viewPanel, "HistoryText");
    m_text->setReadOnly(true);
    view->addWidget(m_text);
    splitter->addWidget(m_list);
    splitter->addWidget(m_viewPanel);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 500});
    page->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    m_reopen = MakeButton(this, "HistoryReopen", Tr("Reopen"));
    m_export = MakeButton(this, "HistoryExport", Tr("Export..."));
    m_delete = MakeButton(this, "HistoryDelete", Tr("Delete"));
    m_deleteAll = MakeButton(this, "HistoryDeleteAll", Tr("Delete All"));
    m_status = new QLabel(this);
    m_status->setObjectName("HistoryStatus");
    buttons->addWidget(m_reopen);
    buttons->addWidget(m_export);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_deleteAll);
    page->addLayout(buttons);
    SelectionChanged();
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FillConfigurations();
    if (m_stale)
        Refresh();
}

void HistoryPage::FillConfigurations() {
    const QString selected =
        m_configurations->currentIndex() > 0 ? m_configurations->currentText() : QString();
    while (m_configurations->count() > 1)
        m_configurations->removeItem(1);
    for (const TModelConfig& config : m_host.Configurations())
        m_configurations->addItem(FromUtf8(config.Name));
    m_configurations->setCurrentIndex(std::max(0, m_configurations->findText(selected)));
}

HistoryFilter HistoryPage::CurrentFilter() const {
    HistoryFilter filter;
    filter.limit = kListedRows;
    if (m_configurations->currentIndex() > 0)
        filter.configuration = Utf8(m_configurations->currentText());
    const QDateTime now = QDateTime::currentDateTime();
    switch (static_cast<Period>(m_dates->currentIndex())) {
    case Period::AnyTime:
        break;
    case Period::Today:
        filter.fromMs = QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch();
        break;
    case Period::LastWeek:
        filter.fromMs = now.toMSecsSinceEpoch() - 7 * kDayMs;
        break;
    case Period::LastMonth:
        filter.fromMs = now.toMSecsSinceEpoch() - 30 * kDayMs;
        break;
    }
    return filter;
}

void HistoryPage::Refresh() {
    m_searchTimer->stop();
    m_stale = false;
    const int64_t selected = SelectedConversation();
    m_list->clear();
    m_status->clear();
    const HistoryFilter filter = CurrentFilter();
    if (FtsQueryFromTyped(Utf8(m_search->text())).empty())
        ListConversations(filter);
    else
        ListHits(filter);
    for (int row = 0; row < m_list->count() && selected != 0; ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toLongLong() == selected) {
            m_list->setCurrentRow(row);
            break;
        }
    }
    SelectionChanged();
}

void HistoryPage::ListConversations(const HistoryFilter& filter) {
    HistoryStore* store = m_host.History().Store();
    if (!store)
        return;
    const auto listed = store->Conversations(filter);
    if (!listed.Ok()) {
        m_status->setText(FromUtf8(listed.error));
        return;
    }
    for (const HistoryConversation& conversation : listed.value) {
        auto* item =
            new QListWidgetItem(FromUtf8(conversation.title) + "\n" + RowTime(conversation.updatedMs));
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(conversation.id));
        m_list->addItem(item);
    }
}

void HistoryPage::ListHits(const HistoryFilter& filter) {
    HistoryStore* store = m_host.History().Store();
    if (!store)
        return;
    const auto hits = store->Search({Utf8(m_search->text()), filter});
    if (!hits.Ok()) {
        m_status->setText(FromUtf8(hits.error));
        return;
    }
    for (const HistoryHit& hit : hits.value) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(hit.conversationId));
        auto* label = new QLabel(m_list);
        label->setObjectName("HistoryHit");
        label->setTextFormat(Qt::RichText);
        label->setText("<b>" + FromUtf8(hit.title).toHtmlEscaped() + "</b> &nbsp; " + RowTime(hit.timeMs) +
                       "<br>" + MarkedSnippet(hit));
        label->setContentsMargins(2, 2, 2, 2);
        item->setSizeHint(label->sizeHint());
        m_list->setItemWidget(item, label);
    }
}

int64_t HistoryPage::SelectedConversation() const {
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void HistoryPage::SelectionChanged() {
    const int64_t selected = SelectedConversation();
    for (QPushButton* button : {m_reopen, m_export, m_delete})
        button->setEnabled(selected != 0);
    if (selected != 0 && selected != m_shown)
        ShowConversation(selected);
}

void HistoryPage::StoreChanged(bool deleted) {
    if (deleted && m_shown != 0) {
        HistoryStore* store = m_host.History().Store();
        if (!store || store->Exchanges(m_shown).value.empty())
            ClearConversation();
    } else if (!deleted) {
        // The conversation in view may have grown: it is shown again when the list comes back.
        m_shown = 0;
    }
    if (isVisible())
        Refresh();
    else
        m_stale = true;
}

} // namespace askwell
