// The history under faults: damaged, read-only, locked and full files, kills while writing, file
// rights, and schema upgrades. Whatever happens, no call throws and chatting goes on.
#include "history/history_schema.h"
#include "history/history_store.h"

#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "support/file_faults.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace askwell {
namespace {

namespace fs = std::filesystem;

// Exchange n of a run, its text sized so that a cut file or a mix of two exchanges shows.
HistoryExchange ExchangeOf(int n) {
    // Worked example: exchange 54 gets an answer of (54 % 53) * 40 + 1 = 41 characters, each one
    // 'c' because 54 % 26 = 2. Lengths run from 1 to 2081.
    HistoryExchange e;
    e.timeMs = 1'796'428'800'000 + n;
    e.configuration = "GPT";
    e.model = "model";
    e.prompt = "exchange " + std::to_string(n);
    e.answer = std::string(static_cast<size_t>(n % 53) * 40 + 1, static_cast<char>('a' + n % 26));
    e.chatConversation = "state " + std::to_string(n);
    return e;
}

// Each test gets a fresh temporary folder that holds history.db.
class HistoryFaults : public testing::Test {
protected:
    fs::path File() const { return m_dir / "history.db"; }
    // Fails the test without stopping it when the store does not open, or when it opens with a
    // notice; the pointer returned can then be null.
    std::unique_ptr<HistoryStore> OpenStore() {
        HistoryOpenResult opened = HistoryStore::Open(File());
        EXPECT_TRUE(opened.store) << opened.error;
        EXPECT_TRUE(opened.notice.empty()) << opened.notice;
        return std::move(opened.store);
    }
    // Fills a store with `count` exchanges and closes it.
    void Fill(int count) {
        auto store = OpenStore();
        // Each Record gets the conversation id returned by the one before, starting from 0.
        int64_t conversation = 0;
        for (int n = 0; n < count; ++n)
            conversation = store->Record(ExchangeOf(n), {conversation, false, true}).conversationId;
    }
    // The numbers of the exchanges a store holds, each checked whole.
    std::set<int> Held(HistoryStore& store) {
        std::set<int> held;
        // Walks every conversation and every exchange in it.
        for (const HistoryConversation& c : store.Conversations({{}, {}, {}, 1'000'000, 0}).value)
            for (const StoredExchange& stored : store.Exchanges(c.id).value) {
                // The prompt is the word exchange and a space, 9 characters, so the rest is the
                // number. Comparing with ExchangeOf of that number checks every field, which
                // catches a cut answer or one mixed with another exchange's.
                const int n = std::stoi(stored.exchange.prompt.substr(9));
                EXPECT_EQ(stored.exchange, ExchangeOf(n));
                held.insert(n);
            }
        return held;
    }

    test::TempDir m_dir;
};

TEST_F(HistoryFaults, ADamagedFileIsKeptAsideAndANewStoreStarted) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& goodStore)> damage;
    };
    const Case cases[] = {
        {"garbage", [](const std::string&) { return std::string(5000, '\x5a') + "not a database"; }},
        {"cut in half", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        {"cut in the header", [](const std::string& good) { return good.substr(0, 60); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder first, so each case's damaged file is kept aside under the first
        // backup name.
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            fs::remove(entry.path());
        Fill(40);
        const std::string damaged = c.damage(ReadFileBytes(File()));
        WriteFileAtomic(File(), damaged, true);

        // Opening the damaged file still yields a store: the bad file is moved to the first backup
        // name with its bytes unchanged, the notice names that backup, and the new store starts
        // empty but can record.
        HistoryOpenResult opened = HistoryStore::Open(File());
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(opened.keptAside, BackupName(File(), 1));
        EXPECT_NE(opened.notice.find(PathToUtf8(BackupName(File(), 1))), std::string::npos) << opened.notice;
        EXPECT_EQ(ReadFileBytes(opened.keptAside), damaged);
        EXPECT_TRUE(Held(*opened.store).empty());
        EXPECT_TRUE(opened.store->Record(ExchangeOf(7), {}).Ok());
        opened.store.reset();

        // Told once: the next start finds the new store as it was left.
        auto again = OpenStore();
        EXPECT_EQ(Held(*again), std::set<int>{7});
    }
}

TEST_F(HistoryFaults, AReadOnlyFileGivesErrorsAndStaysAsItWas) {
    // Runs without root rights, because root would ignore the read-only mode. Either outcome
    // passes: Open fails with an error text, or it opens and then Record fails with conversation
    // id 0 while reading still works. In both cases nothing is kept aside, no notice is given, and
    // the file's bytes stay the same.
    const bool ok = test::RunWithoutRootRights(m_dir.Path(), [&] {
        Fill(3);
        fs::permissions(File(), fs::perms::owner_read);
        const std::string before = ReadFileBytes(File());
        HistoryOpenResult opened = HistoryStore::Open(File());
        bool good = opened.keptAside.empty() && opened.notice.empty();
        if (opened.store) {
            const HistoryRecordResult recorded = opened.store->Record(ExchangeOf(4), {});
            std::cerr << "record: " << recorded.error << "\n";
            good = good && !recorded.Ok() && recorded.conversationId == 0;
            // All three prompts begin with exchange, so searching for it finds each of them.
            good = good && opened.store->Search({"exchange", {}}).value.size() == 3;
        } else {
            std::cerr << "open: " << opened.error << "\n";
            good = good && !opened.error.empty();
        }
        opened.store.reset();
        return good && ReadFileBytes(File()) == before;
    });
    EXPECT_TRUE(ok);
}

TEST_F(HistoryFaults, ALockedFileLosesTheExchangeFromTheHistoryOnly) {
    auto store = OpenStore();
    ASSERT_TRUE(store->Record(ExchangeOf(1), {}).Ok());
    // A second SQLite connection to the same file holds an exclusive transaction, so the store
    // cannot write.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const HistoryRecordResult locked = store->Record(ExchangeOf(2), {});
    EXPECT_FALSE(locked.Ok());
    // The error names both the lock and the file.
    EXPECT_NE(locked.error.find("locked"), std::string::npos) << locked.error;
    EXPECT_NE(locked.error.find("history.db"), std::string::npos) << locked.error;

    // Once the other connection rolls back, recording works again; only exchange 2 is missing.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store->Record(ExchangeOf(3), {}).Ok());
    EXPECT_EQ(Held(*store), (std::set<int>{1, 3}));
}

TEST_F(HistoryFaults, AFullDiskLosesTheExchangeFromTheHistoryOnly) {
    Fill(2);
    // A 256 KiB file-size limit; the 2 MiB answer cannot fit, so Record must fail and return
    // rather than throw.
    const int code = test::RunWithFileSizeLimit(256 * 1024, [&] {
        HistoryOpenResult opened = HistoryStore::Open(File());
        if (!opened.store)
            return 2;
        HistoryExchange big = ExchangeOf(3);
        big.answer = std::string(2 << 20, 'x');
        const HistoryRecordResult recorded = opened.store->Record(big, {});
        std::cerr << recorded.error << "\n";
        return recorded.Ok() ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "1: the exchange was kept; 2: no store; -1: it threw";
    // After the limit is lifted, the file still opens cleanly with exchanges 0 and 1, and new
    // records succeed.
    auto store = OpenStore();
    EXPECT_EQ(Held(*store), (std::set<int>{0, 1}));
    EXPECT_TRUE(store->Record(ExchangeOf(4), {}).Ok());
}

TEST_F(HistoryFaults, TheFileItsLogAndIndexAreTheOwnersAlone) {
    // With the umask cleared, new files get whatever mode the code requests, so the 0600 checks
    // show the store sets owner-only rights itself; the old umask is restored afterwards.
    const mode_t umask = ::umask(0);
    {
        auto store = OpenStore();
        ASSERT_TRUE(store->Record(ExchangeOf(1), {}).Ok());
        // The database and the -wal and -shm files kept beside it while the store is open.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(test::ModeOf(fs::path(File()) += suffix), 0600u) << suffix;
    }
    ::umask(umask);
    // Opening also narrows a file whose rights were widened.
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    auto store = OpenStore();
    EXPECT_EQ(test::ModeOf(File()), 0600u);
}

// A kill at any point of a Record, then the next start: the store opens and holds every exchange
// whose Record returned before the kill, each whole.
TEST_F(HistoryFaults, KillDuringRecordsLosesNothingThatWasRecorded) {
    constexpr int kKills = 60;
    // A fixed seed gives the same kill times on every run.
    std::mt19937 random(20261213);
    std::set<int> recorded;
    int next = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int start = next;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child records from start onward and writes each number to the pipe only after its
        // Record returned Ok, so every number read is an exchange the store reported as recorded.
        if (child == 0) {
            ::close(pipe[0]);
            HistoryOpenResult opened = HistoryStore::Open(File());
            int64_t conversation = 0;
            for (int n = start; opened.store; ++n) {
                const HistoryRecordResult result =
                    opened.store->Record(ExchangeOf(n), {conversation, false, true});
                if (!result.Ok())
                    break;
                conversation = result.conversationId;
                if (::write(pipe[1], &n, sizeof n) != sizeof n)
                    break;
            }
            // std::_Exit leaves without running exit handlers or destructors in the forked copy of
            // the test process. Reaching it means recording stopped by itself, which the signal
            // check below catches.
            std::_Exit(1);
        }
        ::close(pipe[1]);
        // Waits a random 0 to 39,999 microseconds, so the kills land at different points of a
        // Record.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the recording child ended by itself";
        int n = 0;
        // With the child dead and the parent's write end closed, read returns 0 after the last
        // number written, which ends the loop.
        while (::read(pipe[0], &n, sizeof n) == sizeof n) {
            recorded.insert(n);
            next = n + 1;
        }
        ::close(pipe[0]);

        // After the kill the file must open without a notice, so it was not treated as damaged,
        // and it must hold every number the pipe reported.
        HistoryOpenResult opened = HistoryStore::Open(File());
        ASSERT_TRUE(opened.store) << opened.error;
        ASSERT_TRUE(opened.notice.empty()) << opened.notice;
        const std::set<int> held = Held(*opened.store);
        ASSERT_TRUE(std::includes(held.begin(), held.end(), recorded.begin(), recorded.end()))
            << "after kill " << kill;
        // An exchange committed just before the kill, whose number never reached the pipe.
        for (const int extra : held)
            next = std::max(next, extra + 1);
    }
    // Prints how many exchanges the kills left recorded.
    std::cout << "[ figures  ] " << kKills << " kills, " << recorded.size() << " exchanges recorded\n";
    EXPECT_GT(recorded.size(), 0u);
}

TEST_F(HistoryFaults, SchemaStepsRunOnceEachAndAFailedStepChangesNothing) {
    Fill(2);
    // Opens the database directly, so migrations can run without a store.
    sql::Database db = sql::Database::Open(File().string(), false);
    std::vector<SchemaStep> steps(HistorySchemaSteps().begin(), HistorySchemaSteps().end());
    const int first = steps.back().version;
    // Appends a step after the real ones that adds a column with default 5; the two filled
    // exchanges then sum to 10.
    steps.push_back({first + 1, "ALTER TABLE exchanges ADD COLUMN rating INTEGER NOT NULL DEFAULT 5"});
    EXPECT_EQ(MigrateSchema(db, steps), MigrationOutcome::Migrated);
    EXPECT_EQ(db.QueryInteger("PRAGMA user_version"), first + 1);
    EXPECT_EQ(db.QueryInteger("SELECT sum(rating) FROM exchanges"), 10);
    // A second run finds the version current and runs no step again.
    EXPECT_EQ(MigrateSchema(db, steps), MigrationOutcome::Current);

    // A step whose second statement fails. The throw must leave user_version and the schema as
    // they were, so the table made by the first statement is gone too.
    steps.push_back({first + 2, "CREATE TABLE half(a); CREATE TABLE broken(;"});
    EXPECT_THROW(MigrateSchema(db, steps), sql::SqlError);
    EXPECT_EQ(db.QueryInteger("PRAGMA user_version"), first + 1);
    EXPECT_EQ(db.QueryInteger("SELECT count(*) FROM sqlite_schema WHERE name = 'half'"), 0);

    // A file of a later release is left alone: no store, and nothing kept aside.
    db.Execute("PRAGMA user_version = 99");
    // Open refuses the file and keeps nothing aside, and the two rows stay as they were.
    HistoryOpenResult opened = HistoryStore::Open(File());
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.error.find("newer version"), std::string::npos) << opened.error;
    EXPECT_TRUE(opened.keptAside.empty());
    EXPECT_EQ(db.QueryInteger("SELECT count(*) FROM exchanges"), 2);
}

} // namespace
} // namespace askwell
