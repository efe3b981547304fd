/*
 * Google Benchmark measures of the chat request code: JSON escaping of text, pulling streamed
 * content out of native chat lines, building a request body from a kept conversation, and reading
 * whole provider answers in three dialects. Each benchmark builds its input once, outside the
 * timed loop, and reports bytes processed per iteration. Three of the four also declare linear
 * complexity over range(0), so the fitted curve shows whether cost grows faster than size.
 */
#include "requests/chat_request.h"
#include "support/realistic_answer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace askwell {
namespace {

// Prose with the characters that need escaping spread through it, as in a pasted code answer.
std::string SampleText(size_t size) {
    // Holds quotes, a tab, backslashes, non-ASCII UTF-8 sequences and a CR LF, so the escaper
    // meets every kind of character it must rewrite.
    static constexpr std::string_view kLine =
        "The \"quick\" brown fox\tjumps over C:\\path\\to\\file \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 42.\r\n";
    std::string text;
    text.reserve(size + kLine.size());
    while (text.size() < size)
        text.append(kLine);
    // Trims the last repeat so the text is exactly `size` bytes, which can leave it ending partway
    // through a line.
    text.resize(size);
    return text;
}

// Newline-delimited chunk objects, each with "done":false and a numbered content ending in an
// escaped newline, like a native chat stream.
std::string NativeChatLines(size_t size) {
    std::string raw;
    raw.reserve(size + 256);
    // The size is checked before each line, so the text ends on a whole line and passes `size` by
    // at most one line; the 256 extra bytes reserved cover that.
    for (int i = 0; raw.size() < size; ++i) {
        raw += R"({"model":"gemma4:e2b","created_at":"2025-08-04T08:52:19.385406455-07:00",)";
        raw += R"("message":{"role":"assistant","content":"token )" + std::to_string(i) +
               R"(\n"},"done":false})";
        raw += '\n';
    }
    return raw;
}

void BM_JsonEscape(benchmark::State& state) {
    const std::string text = SampleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonEscape(text));
    // range(0) is the exact input size here because SampleText resizes to it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_JsonEscape)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ExtractStreamedContent(benchmark::State& state) {
    const std::string raw = NativeChatLines(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractStreamedContent(raw));
    // Uses the real size rather than range(0), since the lines overshoot it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExtractStreamedContent)
    ->Arg(10 << 20)
    ->Arg(40 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A kept conversation of range(0) messages plus the new prompt, built into a request body.
void BM_BuildChatBody(benchmark::State& state) {
    const std::string answer = JsonEscape(SampleText(600));
    ChatState chat;
    // Even indexes are user turns and odd ones assistant turns, so the kept conversation
    // alternates and starts with the user; the long answer is escaped once and reused.
    for (int64_t i = 0; i < state.range(0); ++i) {
        const bool user = i % 2 == 0;
        ConversationEkle(chat.Conversation.Edit(), std::string(R"({"role": ")") +
                                                       (user ? "user" : "assistant") + R"(", "content": ")" +
                                                       (user ? "Tell me more." : answer) + R"("})");
    }
    ChatRequestContext context;
    context.apiUrl = "https://api.openai.com/v1/chat/completions";
    context.maintainConversation = true;
    const ChatRequestInput input{"sk-bench", "gpt-4o", "4096", "0.7", JsonEscape(SampleText(2000))};
    size_t bodySize = 0;
    for (auto _ : state) {
        ChatRequest request = BuildChatRequest(input, context, chat);
        // Keeps the size of the last body built, for the throughput figure after the loop.
        bodySize = request.body.size();
        benchmark::DoNotOptimize(request);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bodySize));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildChatBody)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

// A provider's answer around a Markdown text of range(0) bytes, in the dialect of range(1): the
// answer as it arrives, with the ids, roles, stop reasons and counts beside the text.
std::string ChatAnswerBody(size_t textSize, ChatDialect dialect) {
    // Escaped first so the text can sit between the quotes of each template below.
    const std::string text = JsonEscape(bench::RealisticAnswer(textSize));
    switch (dialect) {
    case ChatDialect::Responses:
        return R"({"id":"resp_1","object":"response","status":"completed","model":"gpt-5-mini",)"
               R"("output":[{"id":"rs_1","type":"reasoning","summary":[]},{"id":"msg_1","type":"message",)"
               R"("status":"completed","content":[{"type":"output_text","annotations":[],"text":")" +
               text + R"("}],"role":"assistant"}],"usage":{"input_tokens":36,"output_tokens":87}})";
    case ChatDialect::Messages:
        return R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-6",)"
               R"("content":[{"type":"thinking","thinking":"Let me see."},{"type":"text","text":")" +
               text + R"("}],"stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":6}})";
    // ChatCompletions, and any other dialect, gets the chat completions shape.
    default:
        return R"({"id":"chatcmpl-1","object":"chat.completion","created":1767225600,"model":"gpt-4o",)"
               R"("choices":[{"index":0,"message":{"role":"assistant","content":")" +
               text +
               R"(","refusal":null},"logprobs":null,"finish_reason":"stop"}],)"
               R"("usage":{"prompt_tokens":41,"completion_tokens":212,"total_tokens":253}})";
    }
}

void BM_ReadChatAnswer(benchmark::State& state) {
    // range(1) carries the dialect as the integer it was cast to in ArgsProduct.
    const auto dialect = static_cast<ChatDialect>(state.range(1));
    const std::string body = ChatAnswerBody(static_cast<size_t>(state.range(0)), dialect);
    for (auto _ : state) {
        ChatAnswer answer = ReadChatAnswer(200, body, false, dialect);
        // A failure or an empty text marks the run as an error, so a reader that gives up early
        // cannot show as fast.
        if (!answer.failure.empty() || answer.response.FResponse.empty())
            state.SkipWithError("the answer did not read");
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
// Two text sizes, 2 KB and 1 MB, crossed with three dialects, give six runs.
BENCHMARK(BM_ReadChatAnswer)
    ->ArgsProduct({{2 << 10, 1 << 20},
                   {static_cast<int64_t>(ChatDialect::ChatCompletions),
                    static_cast<int64_t>(ChatDialect::Responses),
                    static_cast<int64_t>(ChatDialect::Messages)}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace askwell
