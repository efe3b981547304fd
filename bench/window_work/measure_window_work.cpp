// The window's own work around a chat answer, on the real window under an X display: a 1 MB Markdown
// answer from its last byte to the page on screen, SEND with a long day log and a long conversation,
// typing in the API key field with many configurations, and how fast the window repaints while a
// request is out. Figures are medians of several runs (repaint.max: the worst paint seen). Run it
// under an X display (scripts/bench starts Xvfb); arguments "answer", "send", "keystroke", "repaint"
// and "stream" pick parts, none runs all.
#include "window_work/window_bench.h"

#include "requests/markdown.h"
#include "support/figure.h"
#include "support/realistic_answer.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace askwell {
namespace {

using namespace bench;

// A day's log as the program writes it: exchanges of a prompt line, an answer and an empty line.
std::string DayLog(size_t size) {
    const std::string answers = RealisticAnswer(size / 2);
    std::string log;
    log.reserve(size + 8192);
    size_t at = 0;
    for (int n = 1; log.size() < size; ++n) {
        log += "> Explain step " + std::to_string(n) + " of the set-up\r\n";
        std::string answer = answers.substr(at, 3000);
        at = (at + 3000) % (answers.size() - 3000);
        for (char c : answer) {
            if (c == '\n')
                log += "\r\n";
            else
                log += c;
        }
        log += "\r\n\r\n";
    }
    return log;
}

void MeasureAnswerPage(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    // The rendered page is shown (the HTML view, "View as Markdown" unchecked); no log file, no
    // conversation, so only the answer's own way to the screen is timed.
    TAppForm& form = sandbox.Start({"MaintainConversationFlow=OFF"}, 1, true);
    if (!WaitFor([&] { return Part<QWebEngineView>(form, "WebBrowser1") != nullptr; }, 10000)) {
        std::fprintf(stderr, "the HTML view was not made\n");
        return;
    }
    QWebEngineView* view = Part<QWebEngineView>(form, "WebBrowser1");
    bool loaded = false;
    Clock::time_point loadedAt;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) {
        loaded = ok;
        loadedAt = Clock::now();
    });
    WaitFor([&] { return loaded; }, 10000); // about:blank
    ViewPaintWatch paints(view);
    qApp->installEventFilter(&paints);

    const std::string markdown = RealisticAnswer(kMegabyte);
    const std::string body = ChatAnswerJson(markdown);
    std::printf("answer: %zu bytes of Markdown in %zu bytes of JSON\n", markdown.size(), body.size());

    std::vector<double> totals, ours, views, loads;
    int unpainted = 0;
    for (int run = 0; run < runs + 1; ++run) {
        // The engine goes on working for a while after a page is shown; each answer arrives at a
        // window at rest, as a user's next answer would.
        WaitFor([] { return false; }, 1500);
        // Each answer's first line differs, so its page can be told from the one before on screen.
        // A model takes a while to answer (a 1 MB answer, minutes); one second stands for that wait.
        test::FakeReply reply;
        reply.body = ChatAnswerJson("# Answer " + std::to_string(run) + "\n\n" + markdown);
        reply.delayBeforeHeaders = std::chrono::milliseconds(1000);
        server.Push(std::move(reply));
        const double sendMs = sandbox.Send();
        const Clock::time_point returned = Clock::now();
        // While the request ran the old page was set aside (unloaded under a picture of it); what
        // counts starts now, when the view still shows the empty page it was left on.
        const QImage before = view->grab().toImage();
        loaded = false;
        paints.Arm();
        // Shown: the first paint of the view whose picture is the new page. The engine paints the
        // first screen while it is still laying out the rest; loadFinished comes when all is laid out.
        bool shownSeen = false;
        Clock::time_point shown;
        WaitFor(
            [&] {
                if (paints.Painted()) {
                    if (view->grab().toImage() != before) {
                        shownSeen = true;
                        shown = paints.PaintedAt();
                        return true;
                    }
                    paints.Arm();
                }
                return false;
            },
            20000);
        if (!WaitFor([&] { return loaded; }, 20000)) {
            std::fprintf(stderr, "the page did not finish loading\n");
            continue;
        }
        if (!shownSeen) {
            shown = loadedAt;
            ++unpainted;
        }
        const Clock::time_point lastByte = server.LastReplySentAt();
        if (run == 0)
            continue; // warm-up: the first page load starts the renderer's work
        totals.push_back(Ms(shown - lastByte));
        ours.push_back(Ms(returned - lastByte));
        views.push_back(Ms(shown - returned));
        loads.push_back(Ms(loadedAt - lastByte));
        std::printf("  run %d: send %.1f ms, ours %.1f ms, shown %.1f ms, loadFinished %.1f ms%s\n", run,
                    sendMs, ours.back(), totals.back(), loads.back(),
                    shownSeen ? "" : " (no new picture seen)");
    }
    qApp->removeEventFilter(&paints);
    std::printf("answer page: %d of %d runs without the new page seen before loadFinished\n", unpainted,
                runs + 1);
    PrintFigure("answer_page.total", Median(totals), "ms");
    PrintFigure("answer_page.loaded", Median(loads), "ms");
    PrintFigure("answer_page.ours", Median(ours), "ms");
    PrintFigure("answer_page.view", Median(views), "ms");

    // The same page in a bare view of its own (default profile, nothing of ours around it): what the
    // engine alone takes on this machine, from the load request to the page's first screen painted.
    {
        QWebEngineView bare;
        bare.resize(view->size());
        bare.show();
        if (!QTest::qWaitForWindowExposed(&bare))
            std::fprintf(stderr, "the bare view was not exposed\n");
        bool bareLoaded = false;
        QObject::connect(&bare, &QWebEngineView::loadFinished, &bare, [&](bool ok) { bareLoaded = ok; });
        ViewPaintWatch barePaints(&bare);
        qApp->installEventFilter(&barePaints);
        std::vector<double> bareTimes;
        const QUrl page =
            QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(sandbox.Bin() / "temp.html")));
        for (int run = 0; run < 4; ++run) {
            bareLoaded = false;
            const QImage before = bare.grab().toImage();
            barePaints.Arm();
            const Clock::time_point start = Clock::now();
            bare.setUrl(run % 2 ? page : QUrl("about:blank"));
            Clock::time_point shown = start;
            WaitFor(
                [&] {
                    if (barePaints.Painted()) {
                        if (bare.grab().toImage() != before) {
                            shown = barePaints.PaintedAt();
                            return true;
                        }
                        barePaints.Arm();
                    }
                    return false;
                },
                20000);
            WaitFor([&] { return bareLoaded; }, 20000);
            if (run % 2)
                bareTimes.push_back(Ms(shown - start));
        }
        qApp->removeEventFilter(&barePaints);
        std::printf("  reference: the same temp.html in a bare view, load request to page shown: %.1f ms\n",
                    Median(bareTimes));
    }

    // Where our part goes, piece by piece, outside the window.
    std::vector<double> read, html;
    const fs::path page = sandbox.Bin() / "bench.html";
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        const ChatAnswer answer = ReadChatAnswer(200, body, false, ChatDialect::ChatCompletions);
        read.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        MarkdownToHtml(answer.response.FResponse, page);
        html.push_back(Ms(Clock::now() - start));
    }
    std::printf("  of ours: reading the answer JSON %.1f ms, Markdown to temp.html %.1f ms\n", Median(read),
                Median(html));
    std::vector<double> shows;
    const QString answer = QString::fromStdString(markdown);
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        form.ChatMemoGoster(answer);
        shows.push_back(Ms(Clock::now() - start));
        WaitFor([&] { return false; }, 200);
    }
    std::printf("  ChatMemoGoster alone: %.1f ms\n", Median(shows));
}

void MeasureSend(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    const std::string tiny = ChatAnswerJson("Sure: **done**.");
    double base = 0;
    {
        Sandbox sandbox(server);
        sandbox.Start({"LogDirectory=" + PathToUtf8(sandbox.Logs()), "MaintainConversationFlow=ON"});
        std::vector<double> samples;
        for (int run = 0; run < runs + 1; ++run) {
            server.Reply(200, tiny);
            const double ms = sandbox.Send();
            if (run > 0)
                samples.push_back(ms);
        }
        base = Median(samples);
        std::printf("send.base samples:");
        for (double ms : samples)
            std::printf(" %.1f", ms);
        std::printf("\n");
    }

    Sandbox sandbox(server);
    WriteFileAtomic(sandbox.TodaysLog(), DayLog(10 * kMegabyte));
    TAppForm& form =
        sandbox.Start({"LogDirectory=" + PathToUtf8(sandbox.Logs()), "MaintainConversationFlow=ON"});
    std::printf("day log loaded: %lld characters\n",
                static_cast<long long>(Part<QsciScintilla>(form, "SynEditLog")->length()));
    // 500 exchanges build the 1,000-message conversation; the day's file is left alone meanwhile, as
    // if they had happened before "Save Logs" was turned on.
    Part<QAction>(form, "SaveLogs1")->setChecked(false);
    const std::string shortAnswer =
        ChatAnswerJson("Here is a short answer with `code`, a [link](https://example.com/a) and a list:\n\n"
                       "- first point, explained in one sentence\n- second point\n\nAnything else?");
    server.Reply(200, shortAnswer);
    const Clock::time_point setupStart = Clock::now();
    for (int n = 0; n < 500; ++n)
        sandbox.Send("Question " + QString::number(n) + ": what does the option do here?");
    std::printf("500 building sends: %.0f ms\n", Ms(Clock::now() - setupStart));
    Part<QAction>(form, "SaveLogs1")->setChecked(true);
    size_t messages = 0;
    for (size_t at = form.Chat().Conversation.str().find("{\"role\""); at != std::string::npos;
         at = form.Chat().Conversation.str().find("{\"role\"", at + 1))
        ++messages;
    std::printf("conversation: %zu messages, %zu bytes; log %lld characters\n", messages,
                form.Chat().Conversation.size(),
                static_cast<long long>(Part<QsciScintilla>(form, "SynEditLog")->length()));

    std::vector<double> samples;
    for (int run = 0; run < runs + 1; ++run) {
        server.Reply(200, tiny);
        const double ms = sandbox.Send();
        std::printf("  loaded send %d: %.1f ms%s\n", run, ms,
                    run == 0 ? " (first save of the day, not counted)" : "");
        if (run > 0)
            samples.push_back(ms);
    }
    const double loaded = Median(samples);
    std::printf("day file: %lld bytes\n", static_cast<long long>(fs::file_size(sandbox.TodaysLog())));
    PrintFigure("send.base", base, "ms");
    PrintFigure("send.loaded", loaded, "ms");
    PrintFigure("send.added", loaded - base, "ms");
}

void MeasureKeystrokes(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    TAppForm& form = sandbox.Start({}, 100);
    form.RevealApiSettings();
    QLineEdit* key = Part<QLineEdit>(form, "EditApiKey");
    key->setFocus();
    constexpr int kKeys = 200;
    std::vector<double> perKey;
    for (int run = 0; run < runs; ++run) {
        key->end(false);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kKeys; ++i)
            QTest::keyClick(key, static_cast<char>('a' + i % 26));
        perKey.push_back(Ms(Clock::now() - start) / kKeys);
    }
    std::printf("models.json: %lld bytes\n",
                static_cast<long long>(fs::file_size(sandbox.Bin() / "models.json")));

    // The two halves of one save: rendering the file and writing it atomically.
    std::vector<double> render, write;
    const std::vector<TModelConfig> configs = form.Models().Items();
    const fs::path copy = sandbox.Bin() / "models-copy.json";
    for (int i = 0; i < 50; ++i) {
        Clock::time_point start = Clock::now();
        const std::string bytes = RenderModelsFile(configs);
        render.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        WriteFileAtomic(copy, bytes, true);
        write.push_back(Ms(Clock::now() - start));
    }
    // The same replacement by rename with no fsync at all, to show what the flushes cost.
    std::vector<double> unflushed;
    const fs::path temp = sandbox.Bin() / ".models-copy.json.tmp";
    const std::string bytes = RenderModelsFile(configs);
    for (int i = 0; i < 50; ++i) {
        const Clock::time_point start = Clock::now();
        if (FILE* out = std::fopen(temp.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
            fs::rename(temp, copy);
        }
        unflushed.push_back(Ms(Clock::now() - start));
    }
    double meanWrite = 0;
    for (double ms : write)
        meanWrite += ms / static_cast<double>(write.size());
    std::printf("  per save: render %.3f ms, atomic write with fsync median %.3f ms (mean %.3f), "
                "the same rename without fsync %.3f ms\n",
                Median(render), Median(write), meanWrite, Median(unflushed));
    PrintFigure("keystroke", Median(perKey), "ms");
}

void MeasureRepaint(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    TAppForm& form = sandbox.Start({"MaintainConversationFlow=ON"});
    RepaintProbe probe(Part<QLabel>(form, "StatusPanel2"), form);
    const std::string body = ChatAnswerJson(RealisticAnswer(kMegabyte));
    for (int run = 0; run < runs; ++run) {
        test::FakeReply reply;
        reply.body = body;
        reply.delayBeforeHeaders = std::chrono::milliseconds(500);
        reply.chunkSize = 16 * 1024; // the large answer trickles in over about a second
        reply.chunkDelay = std::chrono::milliseconds(15);
        server.Push(reply);
        sandbox.Send();
        WaitFor([] { return false; }, 100);
    }
    std::vector<double> during = probe.DuringRequest();
    double worst = 0;
    for (double ms : during)
        worst = std::max(worst, ms);
    double worstAll = 0;
    for (double ms : probe.All())
        worstAll = std::max(worstAll, ms);
    std::printf("repaint: %zu paints during requests; over the whole runs (showing the answer included) "
                "worst %.1f ms\n",
                during.size(), worstAll);
    PrintFigure("repaint.max", worst, "ms");
    PrintFigure("repaint.median", Median(during), "ms");
}

} // namespace
} // namespace askwell

int main(int argc, char* argv[]) {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    askwell::PrintingDialogs dialogs;
    const QStringList only = app.arguments().mid(1); // e.g. "send keystroke": only those parts
    const auto wanted = [&](const char* part) { return only.isEmpty() || only.contains(part); };
    constexpr int kRuns = 7;
    askwell::PrintLoad("at start");
    if (wanted("answer"))
        askwell::MeasureAnswerPage(kRuns);
    if (wanted("send"))
        askwell::MeasureSend(kRuns);
    if (wanted("keystroke"))
        askwell::MeasureKeystrokes(kRuns);
    if (wanted("repaint"))
        askwell::MeasureRepaint(3);
    if (wanted("stream"))
        askwell::bench::MeasureStream(kRuns);
    askwell::PrintLoad("at end");
    return 0;
}
