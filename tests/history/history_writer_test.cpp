// The history's writer: its jobs run on a thread of their own in the order asked for. These tests
// also run under ThreadSanitizer.
#include "history/history_store.h"
#include "history/history_writer.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;

HistoryExchange Exchange(int n) {
    HistoryExchange e;
    e.timeMs = 1'796'428'800'000 + n;
    e.configuration = "GPT";
    e.model = "model-1";
    e.prompt = "prompt " + std::to_string(n);
    e.answer = std::string(1000, static_cast<char>('a' + n % 26));
    return e;
}

// The replies, as the window takes them: on another thread than the one that asked.
class Replies {
public:
    std::function<void(HistoryWriteReply)> Sink() {
        return [this](HistoryWriteReply reply) {
            const std::lock_guard lock(m_mutex);
            m_replies.push_back(std::move(reply));
            m_changed.notify_all();
        };
    }
    std::vector<HistoryWriteReply> WaitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(
            m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_replies.size() >= count; }));
        return m_replies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HistoryWriteReply> m_replies;
};

class HistoryWriterTest : public testing::Test {
protected:
    fs::path File() const { return m_dir / "history.db"; }
    std::vector<HistoryConversation> Conversations() {
        HistoryOpenResult opened = HistoryStore::Open(File());
        EXPECT_TRUE(opened.store) << opened.error;
        return opened.store ? opened.store->Conversations({}).value : std::vector<HistoryConversation>{};
    }

    test::TempDir m_dir;
    Replies m_replies;
};

TEST_F(HistoryWriterTest, KeepsEveryExchangeInOrderAndWhatWasHandedOverBeforeItGoes) {
    {
        HistoryWriter writer(File(), m_replies.Sink());
        for (int n = 0; n < 40; ++n)
            writer.Record(Exchange(n), {HistoryWriter::kLastRecorded, false, true});
        // Gone at once: the exchanges still waiting are kept first.
    }
    const std::vector<HistoryWriteReply> replies = m_replies.WaitFor(40);
    ASSERT_EQ(replies.size(), 40u);
    for (const HistoryWriteReply& reply : replies) {
        EXPECT_TRUE(reply.changed);
        EXPECT_FALSE(reply.deleted);
        EXPECT_EQ(reply.error + reply.openError + reply.notice + reply.openNotice, "");
    }
    const std::vector<HistoryConversation> kept = Conversations();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].exchangeCount, 40);
    EXPECT_EQ(kept[0].title, "prompt 0");
}

// A delete asked for after a SEND deletes what that SEND kept, and the next exchange begins anew.
TEST_F(HistoryWriterTest, DeletesComeAfterTheRecordsAskedForBefore) {
    HistoryWriter writer(File(), m_replies.Sink());
    writer.Record(Exchange(1), {});
    writer.Record(Exchange(2), {HistoryWriter::kLastRecorded, false, true});
    writer.DeleteAll();
    writer.Record(Exchange(3), {HistoryWriter::kLastRecorded, false, true});
    // Not kept: what comes after begins another conversation.
    writer.ForgetLast();
    writer.Record(Exchange(4), {HistoryWriter::kLastRecorded, false, true});
    const std::vector<HistoryWriteReply> replies = m_replies.WaitFor(5);
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_TRUE(replies[2].deleted);
    EXPECT_EQ(replies[2].error, "");

    std::vector<HistoryConversation> kept = Conversations();
    ASSERT_EQ(kept.size(), 2u);
    for (const HistoryConversation& conversation : kept)
        EXPECT_EQ(conversation.exchangeCount, 1);
    writer.DeleteConversation(kept[0].id);
    ASSERT_EQ(m_replies.WaitFor(6).size(), 6u);
    EXPECT_EQ(Conversations().size(), 1u);
}

// Every job replies, with why it failed, when the file cannot be opened.
TEST_F(HistoryWriterTest, AFileThatCannotBeOpenedGetsAReplyForEachJob) {
    fs::create_directory(File()); // a folder where the file should be
    HistoryWriter writer(File(), m_replies.Sink());
    writer.Record(Exchange(1), {});
    writer.DeleteAll();
    const std::vector<HistoryWriteReply> replies = m_replies.WaitFor(2);
    ASSERT_EQ(replies.size(), 2u);
    for (const HistoryWriteReply& reply : replies) {
        EXPECT_NE(reply.openError.find("cannot be opened"), std::string::npos) << reply.openError;
        EXPECT_FALSE(reply.changed);
    }
    EXPECT_TRUE(replies[1].deleted);
}

} // namespace
} // namespace askwell
