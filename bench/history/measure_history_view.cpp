// The History page opening on a history of years of use (10,000 conversations, about 100 MB of
// text): from the switch to its tab in a new window to its first page of conversations listed and
// painted, the store opened on the way. The store is built once (printing progress); each run is a
// new window. Run it under an X display (scripts/bench starts Xvfb).
//
//   measure_history_view [--megabytes N] [--conversations N] [--runs N]
#include "history/history_builder.h"
#include "support/figure.h"
#include "window_work/window_bench.h"

#include <QListWidget>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace askwell {
namespace {

using namespace bench;

// Milliseconds from the switch to the History tab to the list painted with its first page; a
// negative value when it never was.
double OpenHistoryPage(TAppForm& form) {
    auto* tabs = Part<QTabWidget>(form, "PageControl2");
    QWidget* page = Part<QWidget>(form, "TabSheetHistory");
    auto* list = Part<QListWidget>(form, "HistoryList");
    if (!tabs || !page || !list)
        return -1;
    ViewPaintWatch watch(list);
    qApp->installEventFilter(&watch);
    watch.Arm();
    const Clock::time_point start = Clock::now();
    tabs->setCurrentWidget(page);
    const bool painted = WaitFor([&] { return watch.Painted() && list->count() > 0; }, 10000);
    qApp->removeEventFilter(&watch);
    return painted ? Ms(watch.PaintedAt() - start) : -1;
}

} // namespace
} // namespace askwell

int main(int argc, char* argv[]) {
    using namespace askwell;
    using namespace askwell::bench;
    double megabytes = 100;
    int conversations = 10'000;
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--conversations") == 0)
            conversations = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    PrintingDialogs dialogs;
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    {
        std::mt19937 random(20261213);
        Words words(random);
        HistoryOpenResult opened = HistoryStore::Open(sandbox.Bin() / std::string(HistoryStore::kFileName));
        if (!opened.store) {
            std::fprintf(stderr, "%s\n", opened.error.c_str());
            return 1;
        }
        const BuiltHistory built = FillHistory(opened, words, random, megabytes, conversations);
        if (!built.ok)
            return 1;
        std::printf("store: %d conversations, %.1f MB of text\n", conversations,
                    static_cast<double>(built.text) / 1048576.0);
    }
    PrintLoad("at start");
    std::vector<double> opens;
    for (int run = 0; run < runs; ++run) {
        TAppForm& form = sandbox.Start({});
        // The page is made with the parts the first paint does not show.
        WaitFor([&] { return Part<QWidget>(form, "TabSheetHistory") != nullptr; }, 10000);
        const double ms = OpenHistoryPage(form);
        if (ms < 0) {
            std::fprintf(stderr, "the History page did not list its conversations\n");
            return 1;
        }
        std::printf("run %d: %.1f ms\n", run + 1, ms);
        opens.push_back(ms);
    }
    PrintLoad("at end");
    PrintFigure("history.view_open", Median(opens), "ms");
    return 0;
}
