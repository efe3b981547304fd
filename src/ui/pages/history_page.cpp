// The History page's controls and its list: the search box, the configuration and time filters, and
// the conversations or the exchanges that match, with the matched words marked.
#include "ui/pages/history_page.h"

#include "history/history_query.h"
#include "history/history_store.h"
#include "platform/tr_later.h"
#include "ui/page_host.h"
#include "ui/pages/page_controls.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/views/answer_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace askwell {

namespace {

// Long enough for a word typed at a normal pace to be one search.
constexpr int kTypingPauseMs = 150;
// A day in milliseconds, 86,400,000. The 7- and 30-day filters subtract multiples of it from now.
constexpr int64_t kDayMs = 24 * 60 * 60 * 1000;
// A page of the list: the newest conversations or hits; the next comes as the list is scrolled.
constexpr int64_t kListedRows = 100;
// The padding is applied on every side of a row, both in paint and in sizeHint.
constexpr int kRowMargin = 3;

// These texts are only marked for translation here; Tr translates them when the note is shown.
constexpr const char* kNoConversationsYet =
    TrLater("No conversations yet: what you send on the Chat page is kept here.");
constexpr const char* kHistoryIsOff = TrLater("Nothing is kept while Options > Chat > Keep History is off.");
constexpr const char* kNothingMatches =
    TrLater("Nothing matches. Try other words, or All Configurations and Any Time.");

// The order matches the items of m_dates, because CurrentFilter casts the combo's current index to
// this type.
enum class Period { AnyTime, Today, LastWeek, LastMonth };

// The time is shown in local time, to the minute.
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
    // The row shows one line of it: the words just before the first match lead, so that the match is
    // in sight.
    constexpr size_t kLead = 24;
    // The snippet is cut only when the first match starts more than 32 bytes in (kLead + 8) and
    // lies inside the snippet; otherwise it is shown from the start.
    if (!hit.highlights.empty() && hit.highlights.front().first > kLead + 8 &&
        hit.highlights.front().first <= snippet.size()) {
        // For example, a first match at byte 100 starts the cut at 76. The loop then steps past
        // UTF-8 continuation bytes (10xxxxxx), so the cut never splits a character.
        at = hit.highlights.front().first - kLead;
        while (at < snippet.size() && (static_cast<unsigned char>(snippet[at]) & 0xC0) == 0x80)
            ++at;
        // If a space lies between the cut and the match, the text starts just after it, so no half
        // word leads. For example, a space at byte 80 moves the cut to 81. With no space, find
        // returns npos, which fails the test.
        if (const size_t space = snippet.find(' ', at); space < hit.highlights.front().first)
            at = space + 1;
        html = QStringLiteral("\u2026");
    }
    for (const auto& [begin, end] : hit.highlights) {
        // Ranges are expected in order. Any range starting before the current position
        // (overlapping an earlier one, or cut away by the lead) is skipped, as is one that is
        // reversed or runs past the end.
        if (begin < at || end < begin || end > snippet.size())
            continue;
        html += piece(at, begin) + "<span style=\"background-color:#ffe37a;color:#000000\">" +
                piece(begin, end) + "</span>";
        at = end;
    }
    html += piece(at, snippet.size());
    // Line breaks become spaces, because the delegate draws the snippet as a single unwrapped
    // line.
    html.replace('\n', ' ');
    return html;
}

// A row as one block: the title in bold over the date, time and configuration (and for a hit the words
// around the match), each cut to the list's width with "…": the list never scrolls sideways, and a
// long title never pushes the date out of its row.
class HistoryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // With the text cleared, the style draws only the row's background, selection and focus;
        // the lines are drawn by hand below.
        item.text.clear();
        const QWidget* widget = item.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget); // background and selection

        const bool selected = item.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                                 : QPalette::Inactive;
        const QColor text = item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row the dim colour becomes the highlighted-text colour, so the detail line
        // stays readable on the selection.
        const QColor dim = selected ? text : item.palette.color(group, QPalette::PlaceholderText);
        const QRect area = item.rect.adjusted(kRowMargin, kRowMargin, -kRowMargin, -kRowMargin);
        const QFont bold = Bold(item.font);
        const QFontMetrics boldMetrics(bold);
        const QFontMetrics metrics(item.font);

        painter->save();
        // Clipping to the row keeps the unwrapped snippet from drawing into neighbouring rows.
        painter->setClipRect(item.rect);
        QRect line(area.left(), area.top(), area.width(), boldMetrics.height());
        painter->setFont(bold);
        painter->setPen(text);
        painter->drawText(
            line, Qt::AlignLeft | Qt::AlignVCenter,
            boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        // The detail line starts one pixel below the bold title and uses the normal font's height.
        line = QRect(area.left(), line.bottom() + 1, area.width(), metrics.height());
        painter->setFont(item.font);
        painter->setPen(dim);
        painter->drawText(
            line, Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(index.data(kHistoryDetailRole).toString(), Qt::ElideRight, area.width()));
        const QString snippet = index.data(kHistorySnippetRole).toString();
        if (!snippet.isEmpty()) {
            // The snippet is rich text, so it is laid out by a QTextDocument with no margin and no
            // wrapping, and painted at the third line's position.
            QTextDocument document;
            document.setDefaultFont(item.font);
            document.setDocumentMargin(0);
            QTextOption noWrap;
            noWrap.setWrapMode(QTextOption::NoWrap);
            document.setDefaultTextOption(noWrap);
            document.setHtml(snippet);
            painter->translate(area.left(), line.bottom() + 1);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette.setColor(QPalette::Text, text);
            // The clip is one line high and the list's width: a long snippet is cut off at the
            // edge rather than elided.
            context.clip = QRectF(0, 0, area.width(), metrics.height());
            document.documentLayout()->draw(painter, context);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The title uses the bold font's height; the detail line, plus the snippet line when
        // present, use the normal font's height each.
        const int lines = index.data(kHistorySnippetRole).toString().isEmpty() ? 1 : 2;
        // As wide as anything: the row takes the list's width, and nothing scrolls sideways.
        return {1, QFontMetrics(Bold(option.font)).height() + lines * QFontMetrics(option.font).height() +
                       2 * kRowMargin};
    }

private:
    static QFont Bold(QFont font) {
        font.setBold(true);
        return font;
    }
};

// The configuration is appended after a middle dot only when it is not empty.
QString RowDetail(int64_t timeMs, const std::string& configuration) {
    return configuration.empty() ? RowTime(timeMs)
                                 : RowTime(timeMs) + QStringLiteral(" \u00B7 ") + FromUtf8(configuration);
}

QListWidgetItem* NewRow(QListWidget* list, int64_t conversationId, const std::string& title, int64_t timeMs,
                        const std::string& configuration) {
    // The full title also becomes the tooltip, since the delegate may elide it in the row.
    auto* item = new QListWidgetItem(FromUtf8(title), list);
    // The conversation id and time are kept in item roles; selection, reselection after Refresh
    // and SelectionChanged all work by this id.
    item->setData(kHistoryIdRole, QVariant::fromValue<qlonglong>(conversationId));
    item->setData(kHistoryTimeRole, QVariant::fromValue<qlonglong>(timeMs));
    item->setData(kHistoryDetailRole, RowDetail(timeMs, configuration));
    item->setToolTip(FromUtf8(title));
    return item;
}

} // namespace

HistoryPage::HistoryPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("TabSheetHistory");
    BuildControls();
    m_searchTimer = new QTimer(this);
    m_searchTimer->setObjectName("HistorySearchTimer");
    // Each keystroke restarts the single-shot timer, so a search runs once, 150 ms after the last
    // change.
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kTypingPauseMs);
    connect(m_searchTimer, &QTimer::timeout, this, &HistoryPage::Refresh);
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    // activated fires only on the user's choice, so the setCurrentIndex in FillConfigurations does
    // not trigger a refresh.
    connect(m_configurations, &QComboBox::activated, this, &HistoryPage::Refresh);
    connect(m_dates, &QComboBox::activated, this, &HistoryPage::Refresh);
    connect(m_list, &QListWidget::currentRowChanged, this, &HistoryPage::SelectionChanged);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = m_list->verticalScrollBar();
        // Once the scroll position comes within one viewport height of the bottom, the next page
        // of rows is fetched.
        if (value >= bar->maximum() - m_list->viewport()->height())
            ListMore();
    });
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
    // Item 0, "All Configurations", is permanent: FillConfigurations keeps it, and CurrentFilter
    // treats index 0 as no filter.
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
    m_list->setItemDelegate(new HistoryRowDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Thousands of rows stay quick: every row of a listing has the same height.
    m_list->setUniformItemSizes(true);
    // The note is a child of the list's viewport, laid out to fill it centred, so it shows in
    // place of the rows.
    m_emptyNote = new QLabel(m_list->viewport());
    m_emptyNote->setObjectName("HistoryEmptyNote");
    m_emptyNote->setWordWrap(true);
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setForegroundRole(QPalette::PlaceholderText);
    auto* noteLayout = new QVBoxLayout(m_list->viewport());
    noteLayout->addWidget(m_emptyNote);
    m_emptyNote->hide();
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
    // With nothing selected yet, this greys the per-conversation buttons.
    SelectionChanged();
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The configuration names are reloaded on every show, and a listing marked stale by
    // StoreChanged while hidden is rebuilt.
    FillConfigurations();
    if (m_stale)
        Refresh();
}

void HistoryPage::FillConfigurations() {
    // The choice is kept by name. If that configuration is gone, findText gives -1, and the combo
    // falls back to index 0 (All Configurations).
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
        // "Today" starts at local midnight. The 7- and 30-day choices are rolling spans back from
        // now, not calendar days.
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
    // A pending typed search is stopped, since this refresh already reads the current text.
    m_searchTimer->stop();
    m_stale = false;
    const int64_t selected = SelectedConversation();
    {
        // Emptying the list selects nothing on the way: the pane follows the list once it is filled.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
    }
    m_status->clear();
    // ListPage returns true only when a full page came back, so more rows may exist. An error or a
    // short page marks the listing complete.
    m_listedAll = !ListPage(CurrentFilter());
    // The previously selected conversation is reselected silently by id. SelectionChanged below
    // then updates the pane once, clearing it if the conversation is no longer listed.
    for (int row = 0; row < m_list->count() && selected != 0; ++row) {
        if (m_list->item(row)->data(kHistoryIdRole).toLongLong() == selected) {
            const QSignalBlocker quiet(m_list);
            m_list->setCurrentRow(row);
            break;
        }
    }
    ShowEmptyNote();
    SelectionChanged();
}

void HistoryPage::ListMore() {
    // Nothing more is fetched once everything is listed, while a typed search is about to rebuild
    // the list, or when the list is empty.
    if (m_listedAll || m_searchTimer->isActive() || m_list->count() == 0)
        return;
    HistoryFilter filter = CurrentFilter();
    // The rows already shown are the offset of the next page.
    filter.offset = m_list->count();
    m_listedAll = !ListPage(filter);
}

bool HistoryPage::Searching() const {
    // Typed text counts as a search only when it produces a non-empty full-text query; otherwise
    // the conversation list is shown.
    return !FtsQueryFromTyped(Utf8(m_search->text())).empty();
}

bool HistoryPage::ListPage(const HistoryFilter& filter) {
    return Searching() ? ListHits(filter) : ListConversations(filter);
}

bool HistoryPage::ListConversations(const HistoryFilter& filter) {
    HistoryStore* store = m_host.History().Store();
    if (!store)
        return false;
    const auto listed = store->Conversations(filter);
    if (!listed.Ok()) {
        m_status->setText(FromUtf8(listed.error));
        return false;
    }
    for (const HistoryConversation& conversation : listed.value)
        NewRow(m_list, conversation.id, conversation.title, conversation.updatedMs,
               conversation.configuration);
    // Exactly a full page may mean more rows; if there are none, the next ListMore fetches an
    // empty page and marks the listing complete.
    return static_cast<int64_t>(listed.value.size()) >= filter.limit;
}

bool HistoryPage::ListHits(const HistoryFilter& filter) {
    HistoryStore* store = m_host.History().Store();
    if (!store)
        return false;
    // The search gets the text as typed, not the derived query, along with the current filter.
    const auto hits = store->Search({Utf8(m_search->text()), filter});
    if (!hits.Ok()) {
        m_status->setText(FromUtf8(hits.error));
        return false;
    }
    for (const HistoryHit& hit : hits.value) {
        QListWidgetItem* item = NewRow(m_list, hit.conversationId, hit.title, hit.timeMs, hit.configuration);
        item->setData(kHistorySnippetRole, MarkedSnippet(hit));
    }
    return static_cast<int64_t>(hits.value.size()) >= filter.limit;
}

void HistoryPage::ShowEmptyNote() {
    // The note stays hidden while rows are listed or an error is shown in the status label.
    if (m_list->count() > 0 || !m_status->text().isEmpty()) {
        m_emptyNote->hide();
        return;
    }
    // Any active search, configuration or period means the filters hid everything. Otherwise the
    // list is empty because nothing was kept yet, or because keeping history is off.
    const bool filtered = Searching() || m_configurations->currentIndex() > 0 || m_dates->currentIndex() > 0;
    m_emptyNote->setText(filtered ? Tr(kNothingMatches)
                                  : Tr(m_host.History().Enabled() ? kNoConversationsYet : kHistoryIsOff));
    m_emptyNote->show();
}

int64_t HistoryPage::SelectedConversation() const {
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(kHistoryIdRole).toLongLong() : 0;
}

void HistoryPage::SelectionChanged() {
    // m_shown is the conversation the pane currently holds, with 0 meaning none; comparing it to
    // the selection avoids reloading the same one.
    const int64_t selected = SelectedConversation();
    for (QPushButton* button : {m_reopen, m_export, m_delete})
        button->setEnabled(selected != 0);
    // The pane shows the selected conversation or nothing: never one the list no longer holds, with its
    // buttons greyed.
    if (selected == 0 && m_shown != 0)
        ClearConversation();
    else if (selected != 0 && selected != m_shown)
        ShowConversation(selected);
}

void HistoryPage::StoreChanged(bool deleted) {
    // After a deletion, the pane is cleared only if its conversation has no exchanges left, or if
    // the store is gone.
    if (deleted && m_shown != 0) {
        HistoryStore* store = m_host.History().Store();
        if (!store || store->Exchanges(m_shown).value.empty())
            ClearConversation();
    } else if (!deleted) {
        // The conversation in view may have grown: it is shown again when the list comes back.
        m_shown = 0;
    }
    // A visible page is rebuilt at once. A hidden one is only marked stale and is rebuilt by
    // showEvent.
    if (isVisible())
        Refresh();
    else
        m_stale = true;
}

} // namespace askwell
