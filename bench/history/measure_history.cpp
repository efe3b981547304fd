// The conversation history at the size of years of use: 10,000 conversations holding about 100 MB of
// text. Builds the store once in a temporary folder (printing progress), then measures a search's
// first page as the user types, the conversation list's first page, the cost of recording one more
// exchange, and the store's size per byte of text at half and at full size.
//
//   measure_history [--megabytes N] [--conversations N]
#include "history/history_builder.h"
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
using bench::BuiltHistory;
using bench::FillHistory;
using bench::Median;
using bench::PrintFigure;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the system clock during a run cannot make a sample
// negative or jump.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The store's size as it stays on disk between runs: closed, its log copied into the file. The store
// is opened again for the rest.
uint64_t ClosedSize(HistoryOpenResult& opened) {
    // The path has to be read before the reset below, because the store that reports it is
    // destroyed there.
    const std::filesystem::path file = opened.store->File();
    opened.store.reset();
    const uint64_t size = std::filesystem::file_size(file);
    // Reassigning the whole result gives callers holding `opened` a working store again; if
    // reopening fails the program exits rather than go on with a null store.
    opened = HistoryStore::Open(file);
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        std::exit(1);
    }
    return size;
}

} // namespace

int main(int argc, char** argv) {
    double megabytes = 100;
    int conversations = 10'000;
    // Arguments are read in pairs, so an unknown flag skips its value and a last flag with no
    // value is ignored; atof and atoi turn non-numbers into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--conversations") == 0)
            conversations = std::atoi(argv[i + 1]);
    }
    // A fixed seed gives the same words and the same texts on every run, so figures from different
    // runs compare.
    std::mt19937 random(20261213);
    bench::Words words(random);
    test::TempDir dir;
    const std::filesystem::path file = dir / std::string(HistoryStore::kFileName);
    HistoryOpenResult opened = HistoryStore::Open(file);
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        return 1;
    }

    double bytesPerTextHalf = 0;
    const BuiltHistory built =
        FillHistory(opened, words, random, megabytes, conversations, [&](uint64_t text) {
            // The ratio is the closed file size over the text bytes passed in: 60 MB on disk for
            // 50 MB of text gives 1.2.
            bytesPerTextHalf = static_cast<double>(ClosedSize(opened)) / static_cast<double>(text);
        });
    if (!built.ok)
        return 1;
    const uint64_t text = built.text;
    const std::vector<double>& recordMs = built.recordMs;
    const size_t promptBytes = built.promptBytes;
    const size_t answerBytes = built.answerBytes;
    int64_t time = built.lastTimeMs;
    // Measured by closing and reopening, the same way as at half size, so the two ratios compare
    // and the timings below run on a freshly opened store.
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
        // Each added exchange is one minute after the previous, starting from the build's last
        // time, so after the loop `time` is 200 minutes past it.
        e.timeMs = time += 60'000;
        e.configuration = "GPT";
        e.prompt = words.Text(promptBytes);
        e.answer = words.Text(answerBytes);
        // Only the Record call is timed; generating the prompt and answer stays outside.
        const auto start = Clock::now();
        // The conversation id each Record returns is fed back into `grouping` for the next
        // exchange.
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
        // Lengths count bytes, so "zzzz nothing" gives 12 prefixes; the one ending in a space is
        // skipped, leaving 11 searches.
        for (size_t length = 1; length <= whole.size(); ++length) {
            const std::string text = whole.substr(0, length);
            if (text.back() == ' ')
                continue;
            std::vector<double> runs;
            // The median of five runs keeps one slow run from setting the figure; any failed
            // search ends the program with 1.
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
            // The slowest is the largest median of a prefix, not the largest single run.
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
        // 400LL keeps the product in 64 bits: 400 × 86,400,000 is 34,560,000,000, past the 32-bit
        // range; the window is the 400 days up to the latest recorded time.
        opened.store->Conversations({std::string("Claude"), time - 400LL * 86'400'000, time, 50, 0});
        filtered.push_back(MsSince(start));
    }

    // The median over all prefixes, each already a median of five runs.
    PrintFigure("history.search", Median(searches), "ms");
    PrintFigure("history.search_slowest", slowest, "ms");
    PrintFigure("history.list", Median(lists), "ms");
    PrintFigure("history.list_filtered", Median(filtered), "ms");
    PrintFigure("history.record", Median(lateRecords), "ms");
    // Records made while the store was being built, set beside the 200 recorded into the full
    // store above.
    PrintFigure("history.record_build", Median(recordMs), "ms");
    PrintFigure("history.bytes_per_text_half", bytesPerTextHalf, "B/B");
    PrintFigure("history.bytes_per_text_full", bytesPerTextFull, "B/B");
    PrintFigure("history.text", static_cast<double>(text) / 1048576.0, "MB");
    return 0;
}
