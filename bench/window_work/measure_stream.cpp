// Streamed answers in the real window: how long a piece takes from the fake provider's socket to the
// text view's paint, how much of the window thread a 1 MB answer in 5,000 pieces takes against the
// same answer sent whole, and how fast the window repaints while a stream comes in.
#include "window_work/window_bench.h"

#include "support/figure.h"
#include "support/realistic_answer.h"

#include <QAction>
#include <QLabel>
#include <QWebEngineView>

#include <Qsci/qsciscintilla.h>

#include <ctime>

namespace askwell::bench {

namespace {

// One chat completion chunk event carrying `text`.
std::string Event(std::string_view text) {
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + JsonEscape(text) + "\"}}]}\n\n";
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> samples, double share) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

// Notes every paint of the text view with the length of the text it then held.
class TextPaints : public QObject {
public:
    explicit TextPaints(QsciScintilla* view) : m_view(view) { m_view->viewport()->installEventFilter(this); }
    ~TextPaints() override { m_view->viewport()->removeEventFilter(this); }
    TextPaints(const TextPaints&) = delete;
    TextPaints& operator=(const TextPaints&) = delete;

    std::vector<std::pair<Clock::time_point, long>> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paints.emplace_back(Clock::now(), m_view->length());
        return QObject::eventFilter(watched, event);
    }

private:
    QsciScintilla* m_view;
};

// Pieces of equal length, one event each and one server write each, with a pause between.
void MeasureLatency(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    TAppForm& form = sandbox.Start({"StreamAnswers=ON", "ViewAsMarkdown=ON", "MaintainConversationFlow=OFF"});
    auto* text = Part<QsciScintilla>(form, "SynEditChat");
    constexpr int kPieces = 120;
    std::vector<std::string> events;
    for (int i = 0; i < kPieces; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "piece %04d of the streamed answer, a line.\n", i);
        events.push_back(Event(piece));
    }
    const long pieceLength =
        static_cast<long>(std::string_view("piece 0000 of the streamed answer, a line.\r\n").size());
    std::string body;
    for (const std::string& event : events)
        body += event;
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        test::FakeReply reply;
        reply.body = body + "data: [DONE]\n\n";
        reply.contentType = "text/event-stream";
        reply.chunkSize = events[0].size();
        reply.chunkDelay = std::chrono::milliseconds(25);
        server.Push(reply);
        TextPaints paints(text);
        sandbox.Send();
        const std::vector<Clock::time_point> sent = server.PiecesSentAt();
        // The last piece's line end is trimmed at the end; the pieces before it are each on screen
        // at the first paint that holds them.
        for (size_t i = 0; i + 1 < sent.size() && i + 1 < static_cast<size_t>(kPieces); ++i) {
            const long needed = static_cast<long>(i + 1) * pieceLength;
            for (const auto& [at, length] : paints.paints) {
                if (length >= needed && at >= sent[i]) {
                    latencies.push_back(Ms(at - sent[i]));
                    break;
                }
            }
        }
    }
    std::printf("stream latency: %zu pieces seen painted\n", latencies.size());
    PrintFigure("stream.latency.median", Median(latencies), "ms");
    PrintFigure("stream.latency.p95", Percentile(latencies, 0.95), "ms");
}

// The same 1 MB answer, whole and in 5,000 pieces over a few seconds, with the rendered page on view.
void MeasureWindowThread(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    TAppForm& form = sandbox.Start({"MaintainConversationFlow=OFF"}, 1, true);
    if (!WaitFor([&] { return Part<QWebEngineView>(form, "WebBrowser1") != nullptr; }, 10000))
        std::fprintf(stderr, "the HTML view was not made\n");
    auto* option = Part<QAction>(form, "StreamAnswers1");
    const std::string markdown = RealisticAnswer(1 << 20);
    constexpr size_t kPieces = 5000;
    std::string stream;
    for (size_t at = 0, n = 0; at < markdown.size(); ++n) {
        size_t end = std::min(markdown.size(), markdown.size() * (n + 1) / kPieces);
        while (end < markdown.size() && (static_cast<unsigned char>(markdown[end]) & 0xC0) == 0x80)
            ++end;
        stream += Event(std::string_view(markdown).substr(at, end - at));
        at = end;
    }
    stream += "data: [DONE]\n\n";
    const auto trickled = [](std::string body, size_t pieces, bool streamed) {
        test::FakeReply reply;
        reply.contentType = streamed ? "text/event-stream" : "application/json";
        reply.chunkSize = body.size() / pieces + 1;
        reply.chunkDelay = std::chrono::milliseconds(1);
        reply.body = std::move(body);
        return reply;
    };
    const auto measure = [&](bool streamed, const std::string& body, RepaintProbe* probe) {
        if (option->isChecked() != streamed)
            option->trigger();
        std::vector<double> samples;
        for (int run = 0; run < runs + 1; ++run) {
            WaitFor([] { return false; }, 1000); // the engine at rest, as before a user's next answer
            server.Push(trickled(body, kPieces, streamed));
            const double start = ThreadCpuMs();
            sandbox.Send();
            if (run > 0 && !probe)
                samples.push_back(ThreadCpuMs() - start);
        }
        return samples;
    };
    const std::vector<double> whole = measure(false, ChatAnswerJson(markdown), nullptr);
    const std::vector<double> streamed = measure(true, stream, nullptr);
    std::printf("window thread for a 1 MB answer: whole %.1f ms, in %zu pieces %.1f ms (medians)\n",
                Median(whole), kPieces, Median(streamed));
    PrintFigure("stream.cpu.whole", Median(whole), "ms");
    PrintFigure("stream.cpu.streamed", Median(streamed), "ms");
    PrintFigure("stream.cpu.ratio", Median(streamed) / std::max(Median(whole), 1e-3), "x");

    // With the page on view, its set-aside picture and its frames count as well.
    RepaintProbe probe(Part<QLabel>(form, "StatusPanel2"), form);
    measure(true, stream, &probe);
    const std::vector<double>& during = probe.DuringRequest();
    PrintFigure("stream.repaint.page_max",
                during.empty() ? 0 : *std::max_element(during.begin(), during.end()), "ms");
}

// The repaint measure of a whole answer (repaint in measure_window_work.cpp), with the answer streamed.
void MeasureRepaint(int runs) {
    test::FakeServer server(test::FakeServer::Mode::Tls);
    Sandbox sandbox(server);
    TAppForm& form = sandbox.Start({"MaintainConversationFlow=ON", "StreamAnswers=ON"});
    RepaintProbe probe(Part<QLabel>(form, "StatusPanel2"), form);
    const std::string markdown = RealisticAnswer(1 << 20);
    std::string stream;
    for (size_t at = 0; at < markdown.size(); at += 200)
        stream += Event(std::string_view(markdown).substr(at, 200));
    for (int run = 0; run < runs; ++run) {
        test::FakeReply reply;
        reply.body = stream + "data: [DONE]\n\n";
        reply.contentType = "text/event-stream";
        reply.delayBeforeHeaders = std::chrono::milliseconds(500);
        reply.chunkSize = 16 * 1024;
        reply.chunkDelay = std::chrono::milliseconds(15);
        server.Push(reply);
        sandbox.Send();
        WaitFor([] { return false; }, 100);
    }
    const std::vector<double>& during = probe.DuringRequest();
    PrintFigure("stream.repaint.max", during.empty() ? 0 : *std::max_element(during.begin(), during.end()),
                "ms");
    PrintFigure("stream.repaint.median", Median(during), "ms");
}

} // namespace

void MeasureStream(int runs) {
    MeasureLatency(std::max(1, runs / 3));
    // Five samples a mode: the median of two moved the ratio by a fifth from one run to the next.
    MeasureWindowThread(std::max(1, runs - 2));
    MeasureRepaint(3);
}

} // namespace askwell::bench
