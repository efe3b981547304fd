#include "ui/runtime/history_keeper.h"

#include "history/history_store.h"
#include "platform/file_util.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"

#include <QCoreApplication>

#include <utility>

namespace askwell {

namespace {

void TellUser(const std::string& text) {
    ShowMessageDialog(FromUtf8(text), MessageType::Warning, DialogButton::Ok, ApplicationTitle());
}

} // namespace

HistoryKeeper::HistoryKeeper(std::filesystem::path file, QObject* parent)
    : QObject(parent), m_file(std::move(file)) {
    m_writer.setMaxThreadCount(1);
}

HistoryKeeper::~HistoryKeeper() {
    m_writer.waitForDone();
}

HistoryStore* HistoryKeeper::Store() {
    // Both connections never open the file at once: a damaged file is kept aside only once.
    Settle();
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

void HistoryKeeper::Record(HistoryExchange exchange, const HistoryGrouping& grouping) {
    if (!m_enabled) {
        // What is sent while nothing is kept belongs to no kept conversation.
        m_writer.start([this] { m_lastConversation = 0; });
        return;
    }
    // Moved, not copied: a long answer and its conversation run to megabytes.
    m_writer.start([this, exchange = std::move(exchange), group = grouping]() mutable {
        if (group.conversationId == kLastRecorded)
            group.conversationId = m_lastConversation;
        HistoryOpenResult opened;
        if (!m_writeStore) {
            opened = HistoryStore::Open(m_file);
            m_writeStore = std::move(opened.store);
        }
        HistoryRecordResult recorded;
        if (m_writeStore)
            recorded = m_writeStore->Record(exchange, group);
        m_lastConversation = m_writeStore && recorded.Ok() ? recorded.conversationId : 0;
        const bool kept = m_writeStore && recorded.Ok();
        QMetaObject::invokeMethod(
            this,
            [this, openNotice = std::move(opened.notice), openError = std::move(opened.error),
             recorded = std::move(recorded), kept] {
                if (!openNotice.empty())
                    TellUser(openNotice);
                if (!openError.empty())
                    TellOnce(Failure::Open, openError);
                if (!recorded.notice.empty())
                    TellUser(recorded.notice);
                if (!recorded.error.empty())
                    TellOnce(Failure::Record, recorded.error);
                if (kept)
                    emit Changed(false);
            },
            Qt::QueuedConnection);
    });
}

void HistoryKeeper::Settle() {
    m_writer.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

std::string HistoryKeeper::DeleteConversation(int64_t conversationId) {
    HistoryStore* store = Store();
    if (!store)
        return {};
    std::string error = store->DeleteConversation(conversationId);
    if (m_lastConversation == conversationId)
        m_lastConversation = 0;
    emit Changed(true);
    return error;
}

std::string HistoryKeeper::DeleteAll() {
    HistoryStore* store = Store();
    if (!store)
        return {};
    std::string error = store->DeleteAll();
    m_lastConversation = 0;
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
