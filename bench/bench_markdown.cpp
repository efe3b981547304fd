// Markdown rendering of answers: our renderer against md4c's own HTML renderer on the same parser,
// and inputs built to provoke super-linear work, at several sizes (equal bytes per second = linear).

#include "requests/markdown.h"
#include "support/realistic_answer.h"

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using askwell::bench::RealisticAnswer;

constexpr size_t kMegabyte = 1 << 20;

std::string Repeat(std::string_view piece, size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

std::string NestedBrackets(size_t size) {
    const size_t half = size / 2;
    return std::string(half, '[') + std::string(size - half, ']');
}

std::string EmphasisRuns(size_t size) {
    return Repeat("*a **a ***a _b __b ___b ", size);
}

// Unmatched backtick runs of many different lengths: each closing candidate must be looked up.
std::string BacktickRuns(size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (size_t length = 1; text.size() < size; length = length % 40 + 1)
        text += std::string(length, '`') + "x ";
    return text;
}

std::string TablePipes(size_t size) {
    std::string text = "| a | b |\n|---|---|\n";
    return text + Repeat(std::string(200, '|') + "\n", size - text.size());
}

void RenderOurs(benchmark::State& state, const std::string& input) {
    for (auto _ : state)
        benchmark::DoNotOptimize(askwell::MarkdownToHtmlFragment(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void RenderMd4c(benchmark::State& state, const std::string& input) {
    constexpr unsigned kFlags =
        MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_TASKLISTS;
    for (auto _ : state) {
        std::string out;
        out.reserve(input.size() + input.size() / 4 + 64);
        md_html(
            input.data(), static_cast<MD_SIZE>(input.size()),
            [](const MD_CHAR* text, MD_SIZE size, void* target) {
                static_cast<std::string*>(target)->append(text, size);
            },
            &out, kFlags, MD_HTML_FLAG_XHTML);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_RealisticOurs(benchmark::State& state) {
    RenderOurs(state, RealisticAnswer(kMegabyte));
}
void BM_RealisticMd4cHtml(benchmark::State& state) {
    RenderMd4c(state, RealisticAnswer(kMegabyte));
}

// The whole page as written to disk: the fragment plus the frame and CR LF line ends.
void BM_RealisticPage(benchmark::State& state) {
    const std::string input = RealisticAnswer(kMegabyte);
    for (auto _ : state)
        benchmark::DoNotOptimize(askwell::MarkdownToHtmlPage(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_NestedBrackets(benchmark::State& state) {
    RenderOurs(state, NestedBrackets(static_cast<size_t>(state.range(0))));
}
void BM_EmphasisRuns(benchmark::State& state) {
    RenderOurs(state, EmphasisRuns(static_cast<size_t>(state.range(0))));
}
void BM_BacktickRuns(benchmark::State& state) {
    RenderOurs(state, BacktickRuns(static_cast<size_t>(state.range(0))));
}
void BM_TablePipes(benchmark::State& state) {
    RenderOurs(state, TablePipes(static_cast<size_t>(state.range(0))));
}

// 1 MB against 2 MB shows linearity; 256 KB shows the step in md4c's own cost for nested brackets
// past about 400 000 pairs, linear on either side of it.
void ThreeSizes(benchmark::internal::Benchmark* family) {
    family->Arg(kMegabyte / 4)->Arg(kMegabyte)->Arg(2 * kMegabyte)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_RealisticOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticMd4cHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedBrackets)->Apply(ThreeSizes);
BENCHMARK(BM_EmphasisRuns)->Apply(ThreeSizes);
BENCHMARK(BM_BacktickRuns)->Apply(ThreeSizes);
BENCHMARK(BM_TablePipes)->Apply(ThreeSizes);
