// Throughput of the streamed answer readers: a long answer of each protocol, fed in slices the
// size of network packets, at two sizes to show the time grows linearly with the answer.
//
//   measure_stream_reader [--runs N] [--only PROTOCOL]
#include "requests/stream_reader.h"
#include "support/figure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace askwell;
using bench::Median;
using bench::PrintFigure;
using Clock = std::chrono::steady_clock;

// The stream is cut every 1500 bytes whatever its content, so events straddle slice boundaries.
constexpr size_t kSlice = 1500;
constexpr double kMegabyte = 1024.0 * 1024.0;

// About `bytes` of events, each carrying a piece of text of a few words with the escapes and wide
// characters answers have.
std::string Stream(StreamProtocol protocol, size_t bytes) {
    // Holds JSON escapes, which reach the reader as backslash sequences, and raw multi-byte UTF-8
    // bytes.
    const std::string piece = " words and caf\\u00e9 \xE2\x82\xAC \\\"quoted\\\"\\n";
    std::string event;
    std::string last;
    // Each case sets an event repeated to the size and a closing event that ends the stream.
    switch (protocol) {
    case StreamProtocol::ChatCompletions:
        event =
            R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"content":")" +
            piece + R"("},"logprobs":null,"finish_reason":null}]})" + "\n\n";
        last = "data: [DONE]\n\n";
        break;
    case StreamProtocol::LegacyCompletions:
        event =
            R"(data: {"id":"cmpl-1","object":"text_completion","created":1,"model":"m","choices":[{"text":")" +
            piece + R"(","index":0,"logprobs":null,"finish_reason":null}]})" + "\n\n";
        last = "data: [DONE]\n\n";
        break;
    case StreamProtocol::Responses:
        event =
            "event: response.output_text.delta\n"
            R"(data: {"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")" +
            piece + R"(","sequence_number":7})" + "\n\n";
        last = "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"status\":"
               "\"completed\",\"usage\":{\"input_tokens\":1,\"output_tokens\":2,\"total_tokens\":3}}}\n\n";
        break;
    case StreamProtocol::Messages:
        event = "event: content_block_delta\n"
                R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                piece + R"("}})" + "\n\n";
        last = "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
        break;
    // Newline-delimited JSON: no "event:" or "data:" lines, and one newline per object.
    case StreamProtocol::NativeChat:
        event =
            R"({"model":"m","created_at":"2025-08-04T08:52:19.385406455-07:00","message":{"role":"assistant","content":")" +
            piece + R"("},"done":false})" + "\n";
        last = "{\"message\":{\"content\":\"\"},\"done\":true}\n";
        break;
    }
    std::string out;
    out.reserve(bytes + event.size() + last.size());
    // Stops at the first whole event past `bytes`, so the stream overshoots by less than one event
    // before `last` is added.
    while (out.size() < bytes)
        out += event;
    return out + last;
}

// Seconds to read the stream once, slice by slice; exits when the reader does not read it all.
double ReadOnce(StreamProtocol protocol, const std::string& stream) {
    // Creating the reader counts in the time.
    const auto start = Clock::now();
    const auto reader = MakeStreamReader(protocol);
    size_t text = 0;
    // substr clamps the last slice: a 1,048,700-byte stream is fed as 699 slices of 1500 bytes and
    // one of 200.
    for (size_t at = 0; at < stream.size(); at += kSlice)
        text += reader->Feed(std::string_view(stream).substr(at, kSlice)).text.size();
    // Finish reads whatever the last Feed left held back.
    text += reader->Finish().text.size();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Checked after the clock stops, so the check stays out of the figure; a reader that did not
    // end, failed or gave no text ends the program with 1.
    if (!reader->Ended() || reader->Failed() || text == 0) {
        std::fprintf(stderr, "the reader did not read the whole stream\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = 5;
    std::string_view only; // one protocol alone, for a profiler
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string_view(argv[i]) == "--only")
            only = argv[i + 1];
    }
    const struct {
        StreamProtocol protocol;
        const char* name;
    } protocols[] = {
        {StreamProtocol::ChatCompletions, "chat_completions"},
        {StreamProtocol::LegacyCompletions, "completions"},
        {StreamProtocol::Responses, "responses"},
        {StreamProtocol::Messages, "messages"},
        {StreamProtocol::NativeChat, "native_chat"},
    };
    // 1 MiB and 16 MiB.
    constexpr size_t kSmall = 1 << 20, kLarge = 16 << 20;
    double slowest = 0, worstGrowth = 0;
    for (const auto& p : protocols) {
        if (!only.empty() && only != p.name)
            continue;
        const std::string small = Stream(p.protocol, kSmall);
        const std::string large = Stream(p.protocol, kLarge);
        std::vector<double> smallTimes, largeTimes;
        for (int run = 0; run < runs; ++run) {
            smallTimes.push_back(ReadOnce(p.protocol, small));
            largeTimes.push_back(ReadOnce(p.protocol, large));
        }
        // Seconds per MiB from the actual stream size, which includes the overshoot and the
        // closing event.
        const double smallPerMb = Median(smallTimes) / (static_cast<double>(small.size()) / kMegabyte);
        const double largePerMb = Median(largeTimes) / (static_cast<double>(large.size()) / kMegabyte);
        const double throughput = 1.0 / largePerMb;
        // Near 1 means the time grows linearly: 0.010 s per MB at 16 MB against 0.008 at 1 MB
        // gives 1.25.
        const double growth = largePerMb / smallPerMb;
        std::printf("%-16s %7.1f MB/s at 16 MB, %7.1f MB/s at 1 MB (time per MB %.2f×)\n", p.name, throughput,
                    1.0 / smallPerMb, growth);
        PrintFigure(std::string("stream_reader.") + p.name, throughput, "MB/s");
        // 0 marks no protocol measured yet; if --only names no protocol, both summary figures
        // print as 0.
        if (slowest == 0 || throughput < slowest)
            slowest = throughput;
        worstGrowth = std::max(worstGrowth, growth);
    }
    PrintFigure("stream_reader.slowest", slowest, "MB/s");
    PrintFigure("stream_reader.growth", worstGrowth, "x");
    return 0;
}
