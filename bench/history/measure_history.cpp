// The conversation history at the size of years of use: 10,000 conversations holding about 100 MB of
// text. Builds the store once in a temporary folder (printing progress), then measures a search's
// first page as the user types, the conversation list's first page, the cost of recording one more
// exchange, and the store's size per byte of text at half and at full size.
//
//   measure_history [--megabytes N] [--conversations N]
#include "history/history_store.h"
#include "support/figure.h"
#include "support/file_helpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace askwell;
using bench::Median;
using bench::PrintFigure;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Words as chats have them: a vocabulary of made-up words used with Zipf's frequencies, some with
// accents, so that common words match nearly everything and rare ones almost nothing.
class Words {
public:
    explicit Words(std::mt19937& random) : m_random(random) {
        const char* syllables[] = {"ka",  "lo",  "mi", "ne", "sta", "ri", "po", "tu",  "ver", "an", "gel",
                                   "com", "pre", "sé", "ür", "da",  "fi", "on", "tra", "bu",  "el", "ix"};
        std::vector<double> weights;
        for (int rank = 1; rank <= 30'000; ++rank) {
            std::string word;
            for (int n = rank; n > 0 || word.size() < 2; n /= 22)
                word += syllables[n % 22];
            m_words.push_back(word);
            weights.push_back(1.0 / rank);
        }
        m_pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }
    const std::string& Word(size_t rank) const { return m_words[rank]; }
    std::string Text(size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            text += m_words[m_pick(m_random)];
            text += (m_random() % 12 == 0) ? ".\n" : " ";
        }
        return text;
    }

private:
    std::mt19937& m_random;
    std::vector<std::string> m_words;
    std::discrete_distribution<size_t> m_pick;
};

// The store's size as it stays on disk between runs: closed, its log copied into the file. The store
// is opened again for the rest.
uint64_t ClosedSize(HistoryOpenResult& opened) {
    const std::filesystem::path file = opened.store->File();
    opened.store.reset();
    const uint64_t size = std::filesystem::file_size(file);
    opened = HistoryStore::Open(file);
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        std::exit(1);
    }
    return size;
}

// The text an exchange keeps: what the user wrote and what came back.
uint64_t TextBytes(const HistoryExchange& e) {
    return e.prompt.size() + e.answer.size() + e.behavior.size();
}

} // namespace

int main(int argc, char** argv) {
    double megabytes = 100;
    int conversations = 10'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--conversations") == 0)
            conversations = std::atoi(argv[i + 1]);
    }
    std::mt19937 random(20261213);
    Words words(random);
    test::TempDir dir;
    const std::filesystem::path file = dir / std::string(HistoryStore::kFileName);
    HistoryOpenResult opened = HistoryStore::Open(file);
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        return 1;
    }

    // Three exchanges a conversation on average, each a short prompt and a long answer.
    const double perExchange = megabytes * 1024 * 1024 / (conversations * 3.0);
    const size_t promptBytes = static_cast<size_t>(perExchange * 0.1);
    const size_t answerBytes = static_cast<size_t>(perExchange * 0.9);
    const char* configurations[] = {"GPT", "Claude", "Gemini", "Ollama"};
    uint64_t text = 0;
    double bytesPerTextHalf = 0;
    std::vector<double> recordMs;
    int64_t time = 1'700'000'000'000;
    const auto built = Clock::now();
    for (int c = 0; c < conversations; ++c) {
        HistoryGrouping grouping{0, false, true};
        std::string state;
        for (int x = 0, count = 1 + static_cast<int>(random() % 5); x < count; ++x) {
            HistoryExchange e;
            e.timeMs = time += 60'000;
            e.configuration = configurations[c % 4];
            e.host = "api.example";
            e.model = "model-" + std::to_string(c % 7);
            e.behavior = "You are a helpful assistant.";
            e.prompt = words.Text(promptBytes);
            e.answer = words.Text(answerBytes);
            e.promptTokens = std::to_string(e.prompt.size() / 4);
            e.completionTokens = std::to_string(e.answer.size() / 4);
            e.elapsedMs = 2000;
            // As the chat state grows: the turns so far as message objects.
            state += (state.empty() ? "" : ",") + std::string(R"({"role":"user","content":")") + e.prompt +
                     R"("},{"role":"assistant","content":")" + e.answer + "\"}";
            e.chatConversation = state;
            const auto start = Clock::now();
            const HistoryRecordResult recorded = opened.store->Record(e, grouping);
            recordMs.push_back(MsSince(start));
            if (!recorded.Ok()) {
                std::fprintf(stderr, "%s\n", recorded.error.c_str());
                return 1;
            }
            grouping.conversationId = recorded.conversationId;
            text += TextBytes(e);
        }
        if (c + 1 == conversations / 2)
            bytesPerTextHalf = static_cast<double>(ClosedSize(opened)) / static_cast<double>(text);
        if ((c + 1) % 1000 == 0)
            std::fprintf(stderr, "built %d of %d conversations, %.0f MB of text, %.0f s\n", c + 1,
                         conversations, static_cast<double>(text) / 1048576.0, MsSince(built) / 1000);
    }
    const uint64_t closedSize = ClosedSize(opened);
    const double bytesPerTextFull = static_cast<double>(closedSize) / static_cast<double>(text);
    std::printf("store: %d conversations, %zu exchanges, %.1f MB of text, %.1f MB on disk\n", conversations,
                recordMs.size(), static_cast<double>(text) / 1048576.0,
                static_cast<double>(closedSize) / 1048576.0);

    // Recording into the full store.
    std::vector<double> lateRecords;
    HistoryGrouping grouping{0, false, true};
    for (int n = 0; n < 200; ++n) {
        HistoryExchange e;
        e.timeMs = time += 60'000;
        e.configuration = "GPT";
        e.prompt = words.Text(promptBytes);
        e.answer = words.Text(answerBytes);
        const auto start = Clock::now();
        grouping.conversationId = opened.store->Record(e, grouping).conversationId;
        lateRecords.push_back(MsSince(start));
    }

    // Typing: every prefix of a few words, from very common to rare, one and two words.
    const std::vector<std::string> typed = {words.Word(0),
                                            words.Word(3),
                                            words.Word(40),
                                            words.Word(2000),
                                            words.Word(29'000),
                                            words.Word(1) + " " + words.Word(500),
                                            "zzzz nothing",
                                            "sé",
                                            "ür"};
    std::vector<double> searches;
    double slowest = 0;
    std::string slowestText;
    for (const std::string& whole : typed) {
        for (size_t length = 1; length <= whole.size(); ++length) {
            const std::string text = whole.substr(0, length);
            if (text.back() == ' ')
                continue;
            std::vector<double> runs;
            for (int run = 0; run < 5; ++run) {
                const auto start = Clock::now();
                const auto hits = opened.store->Search({text, {}});
                runs.push_back(MsSince(start));
                if (!hits.Ok()) {
                    std::fprintf(stderr, "%s\n", hits.error.c_str());
                    return 1;
                }
            }
            const double median = Median(runs);
            std::printf("search \"%s\": %.2f ms\n", text.c_str(), median);
            searches.push_back(median);
            if (median > slowest) {
                slowest = median;
                slowestText = text;
            }
        }
    }
    std::printf("search: %zu typed texts, slowest \"%s\" %.1f ms\n", searches.size(), slowestText.c_str(),
                slowest);

    std::vector<double> lists, filtered;
    for (int run = 0; run < 50; ++run) {
        auto start = Clock::now();
        opened.store->Conversations({});
        lists.push_back(MsSince(start));
        start = Clock::now();
        opened.store->Conversations({std::string("Claude"), time - 400LL * 86'400'000, time, 50, 0});
        filtered.push_back(MsSince(start));
    }

    PrintFigure("history.search", Median(searches), "ms");
    PrintFigure("history.search_slowest", slowest, "ms");
    PrintFigure("history.list", Median(lists), "ms");
    PrintFigure("history.list_filtered", Median(filtered), "ms");
    PrintFigure("history.record", Median(lateRecords), "ms");
    PrintFigure("history.record_build", Median(recordMs), "ms");
    PrintFigure("history.bytes_per_text_half", bytesPerTextHalf, "B/B");
    PrintFigure("history.bytes_per_text_full", bytesPerTextFull, "B/B");
    PrintFigure("history.text", static_cast<double>(text) / 1048576.0, "MB");
    return 0;
}
