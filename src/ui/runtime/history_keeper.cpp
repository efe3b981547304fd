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
    : QObject(parent), m_file(std::move(file)) {
    // The replies come on the writer's thread; they are taken on the window's. Those still on their
    // way when the keeper goes are dropped with it.
    m_writer = std::make_unique<HistoryWriter>(m_file, [this](HistoryWriteReply reply) {
        QMetaObject::invokeMethod(
            this, [this, reply = std::move(reply)] { Replied(reply); }, Qt::QueuedConnection);
    });
}

HistoryKeeper::~HistoryKeeper() {
    // What the writer was handed is kept before the window goes.
    m_writer.reset();
}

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

void HistoryKeeper::Record(HistoryExchange exchange, const HistoryGrouping& grouping) {
    if (!m_enabled) {
        m_writer->ForgetLast();
        return;
    }
    // The window opens the file first, so that a damaged one is kept aside once, here, and never
    // by both connections at the same time.
    Store();
    ++m_waiting;
    m_writer->Record(std::move(exchange), grouping);
}

void HistoryKeeper::DeleteConversation(int64_t conversationId) {
    if (!Store())
        return;
    ++m_waiting;
    m_writer->DeleteConversation(conversationId);
}

void HistoryKeeper::DeleteAll() {
    if (!Store())
        return;
    ++m_waiting;
    m_writer->DeleteAll();
}

void HistoryKeeper::Replied(const HistoryWriteReply& reply) {
    --m_waiting;
    if (!reply.openNotice.empty())
        TellUser(reply.openNotice);
    if (!reply.openError.empty())
        TellOnce(Failure::Open, reply.openError);
    if (!reply.notice.empty())
        TellUser(reply.notice);
    if (reply.deleted) {
        if (!reply.error.empty())
            ShowErrorBox(FromUtf8(reply.error));
    } else if (!reply.error.empty()) {
        TellOnce(Failure::Record, reply.error);
    }
    if (reply.changed)
        emit Changed(reply.deleted);
}

void HistoryKeeper::TellOnce(Failure kind, const std::string& text) {
    bool& told = m_told[static_cast<int>(kind)];
    if (told)
        return;
    told = true;
    TellUser(text);
}

} // namespace askwell
