#pragma once

#include "history/history_types.h"

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace askwell {

class AnswerView;
class PageHost;

// What a row of the History list holds besides its title (the display text).
enum HistoryListRole {
    kHistoryIdRole = Qt::UserRole, // the conversation's id
    kHistoryTimeRole,              // milliseconds since 1970 of its last exchange, or of the hit
    kHistoryDetailRole,            // the second line: date and time, configuration
    kHistorySnippetRole,           // a hit's words around the match, as rich text
};

// The History page: the saved conversations, found by the words they hold (as they are typed) and
// filtered by configuration and time, the selected one shown as the answers are, and taken up again,
// exported, or deleted.
class HistoryPage : public QWidget {
    Q_OBJECT

public:
    HistoryPage(PageHost& host, QWidget* parent);
    ~HistoryPage() override;

    // Lists what the search box and the filters ask for: the conversations, or with words typed, the
    // exchanges that hold them, newest first.
    void Refresh();

    // The buttons (history_page_actions.cpp).
    void ReopenSelected();
    void ExportSelected();
    void DeleteSelected();
    void DeleteEverything();

signals:
    // Reopen: the conversation and its last exchange, for the chat page to take up.
    void Reopened(int64_t conversationId, const HistoryExchange& last);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    // The configuration filter's names, the selected one kept.
    void FillConfigurations();
    HistoryFilter CurrentFilter() const;
    // Words are typed: the list holds the exchanges that have them, not the conversations.
    bool Searching() const;
    // One more page of rows, of conversations or of hits; false when the store has no more.
    bool ListPage(const HistoryFilter& filter);
    bool ListConversations(const HistoryFilter& filter);
    bool ListHits(const HistoryFilter& filter);
    // The next page, once the list is scrolled near its end.
    void ListMore();
    // Says what to do when the list is empty: no conversations yet, or nothing matches.
    void ShowEmptyNote();
    int64_t SelectedConversation() const;
    void SelectionChanged();
    void StoreChanged(bool deleted);

    // The selected conversation in view (history_page_actions.cpp): its text, and its page in the
    // answers' locked-down view when the window makes one.
    void ShowConversation(int64_t conversationId);
    void ClearConversation();
    bool MakeView();
    QUrl PageFileUrl() const;

    PageHost& m_host;
    QLineEdit* m_search = nullptr;
    QComboBox* m_configurations = nullptr;
    QComboBox* m_dates = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_emptyNote = nullptr;
    bool m_listedAll = false; // the last page came: scrolling loads no more
    QWidget* m_viewPanel = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_reopen = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_deleteAll = nullptr;
    // Typing is coalesced: the list follows once the keys pause.
    QTimer* m_searchTimer = nullptr;
    std::unique_ptr<AnswerView> m_view;
    bool m_viewTried = false;
    int64_t m_shown = 0;    // the conversation in view; 0: none
    QString m_exportFolder; // where the last export went; the home folder first
    // The store changed while the page was hidden: it lists again when shown.
    bool m_stale = true;
};

} // namespace askwell
