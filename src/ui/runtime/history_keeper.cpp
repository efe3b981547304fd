#include "ui/runtime/history_keeper.h"

#include "history/history_store.h"
#include "platform/file_util.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"

#include <utility>

namespace askwell {

namespace {

void TellUser(const std::string& text) {
    ShowMessageDialog(FromUtf8(text), MessageType::Warning, DialogButton::Ok, ApplicationTitle());
}

} // namespace

HistoryKeeper::HistoryKeeper(std::filesystem::path file, QObject* parent)
    : QObject(parent), m_file(std::move(file)) {}

HistoryKeeper::~HistoryKeeper() = default;

HistoryStore* HistoryKeeper::Store() {
    if (m_store)
        return m_store.get();
    // Looking at the history with keeping off must not leave an empty file behind.
    if (!m_enabled && !FileExists(m_file))
        return nullptr;
    HistoryOpenResult opened = HistoryStore::Open(m_file);
    if (!opened.notice.empty())
        TellUser(opened.notice);
    if (!opened.store)
        TellOnce(Failure::Open, opened.error);
    m_store = std::move(opened.store);
    return m_store.get();
}

int64_t HistoryKeeper::Record(const HistoryExchange& exchange, const HistoryGrouping& grouping) {
    if (!m_enabled)
        return 0;
    HistoryStore* store = Store();
    if (!store)
        return 0;
    const HistoryRecordResult recorded = store->Record(exchange, grouping);
    if (!recorded.notice.empty())
        TellUser(recorded.notice);
    if (!recorded.Ok())
        TellOnce(Failure::Record, recorded.error);
    else
        emit Changed(false);
    return recorded.conversationId;
}

std::string HistoryKeeper::DeleteConversation(int64_t conversationId) {
    HistoryStore* store = Store();
    if (!store)
        return {};
    std::string error = store->DeleteConversation(conversationId);
    emit Changed(true);
    return error;
}

std::string HistoryKeeper::DeleteAll() {
    HistoryStore* store = Store();
    if (!store)
        return {};
    std::string error = store->DeleteAll();
    emit Changed(true);
    return error;
}

void HistoryKeeper::TellOnce(Failure kind, const std::string& text) {
    bool& told = m_told[static_cast<int>(kind)];
    if (told)
        return;
    told = true;
    TellUser(text);
}

} // namespace askwell
