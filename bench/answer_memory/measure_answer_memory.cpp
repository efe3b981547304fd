// Peak memory and CPU time of every reader of provider answers, on hostile answers of a given size:
// arrays of millions of tiny values in the member that is shown and beside it, numbers whose text
// grows when written again, objects of many tiny members, many small blocks or items, huge strings
// and a deep nesting. Each case runs in a child process of its own, so that a crash is a result and
// one case's memory cannot hide in another's. Memory is what the call adds to what was there before
// it (the answer itself, which the HTTP layer holds anyway): the peak resident size (VmHWM), and
// the peak of the bytes allocated through operator new, where capacity not yet touched counts too.
//
//   measure_answer_memory [--size MB]   prints a table and FIGURE lines (default 32 MB answers)

#include "support/figure.h"

#include "platform/error.h"
#include "platform/http_client.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "requests/model_list.h"
#include "requests/stream_reader.h"
#include "requests/transcription_request.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

size_t g_live = 0;
size_t g_peak = 0;

void* Allocate(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    g_live += malloc_usable_size(block);
    g_peak = std::max(g_peak, g_live);
    return block;
}

void Release(void* block) noexcept {
    if (block == nullptr)
        return;
    g_live -= malloc_usable_size(block);
    std::free(block);
}

} // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t) noexcept {
    Release(block);
}

namespace {

using namespace askwell;

constexpr size_t kDeepLevels = 100000;

// "[v,v,v,...]" of about `size` bytes.
std::string Repeated(std::string_view open, std::string_view unit, std::string_view close, size_t size) {
    std::string text;
    text.reserve(size + unit.size() + 16);
    text += open;
    while (text.size() < size) {
        if (text.size() > open.size())
            text += ',';
        text += unit;
    }
    text += close;
    return text;
}

std::string TinyValues(size_t size) {
    return Repeated("[", "0", "]", size);
}

// 1e14 is written back as 100000000000000.0: the most a number's text grows.
std::string GrowingNumbers(size_t size) {
    return Repeated("[", "1e14", "]", size);
}

std::string TinyMembers(size_t size) {
    std::string text = "{";
    text.reserve(size + 32);
    for (size_t i = 0; text.size() < size; ++i) {
        if (i > 0)
            text += ',';
        text += "\"" + std::to_string(i) + "\":0";
    }
    text += '}';
    return text;
}

std::string HugeString(size_t size) {
    return "\"" + std::string(size, 'a') + "\"";
}

// Nestings of 100,000 levels side by side, up to the size.
std::string Deep(size_t size) {
    return Repeated("[", std::string(kDeepLevels, '[') + std::string(kDeepLevels, ']'), "]", size);
}

// The answer of a reader with `value` put where the reader looks (the "@" of the form).
std::string Shown(std::string_view form, const std::string& value) {
    const size_t at = form.find('@');
    return std::string(form.substr(0, at)) + value + std::string(form.substr(at + 1));
}

// The same answer with `value` in a member of its own before the shown ones.
std::string Beside(std::string_view form, const std::string& value) {
    return "{\"x\":" + value + "," + Shown(form.substr(1), "\"a\"");
}

struct Reader {
    const char* name;
    const char* group; // the figure it counts towards
    std::string_view form;
    std::function<std::string(std::string& body)> read; // what came out, briefly
};

std::string Outcome(size_t shown, const std::string& failure = {}) {
    if (!failure.empty())
        return "failed: " + failure.substr(0, 60);
    return "read " + std::to_string(shown) + " bytes";
}

std::string ReadChat(std::string_view body, ChatDialect dialect) {
    const ChatAnswer answer = ReadChatAnswer(200, body, false, dialect);
    return Outcome(answer.response.FResponse.size() + answer.response.FPromptTokens.size(), answer.failure);
}

template <typename Read> std::string Throwing(Read read) {
    try {
        return Outcome(read().size());
    } catch (const std::exception& e) {
        return Outcome(0, e.what());
    }
}

// Takes the answer over as the HTTP layer hands it, without a copy.
std::string ReadModels(std::string& body) {
    HttpResponse response;
    response.status = 200;
    response.body = std::move(body);
    const ModelListResult result = ReadModelListAnswer(response, true);
    if (!result.obtained)
        return Outcome(0, result.errorText);
    return "read " + std::to_string(result.models.size()) + " models";
}

// A streamed answer as the exchange reads it: the body in 16 KB slices through the stream reader, then
// its end. `failed`: the transfer stopped before the body's end (its last line unfinished).
std::string ReadStreamed(std::string& body, bool failed) {
    HttpResponse http;
    http.status = 200;
    http.contentType = "text/event-stream";
    http.body = std::move(body);
    if (failed)
        http.error = "The answer is larger than 64 MB; the transfer was stopped";
    const std::unique_ptr<StreamReader> reader = MakeChatStreamReader(ChatDialect::ChatCompletions);
    std::string text, error;
    constexpr size_t kSlice = 16 * 1024;
    for (size_t at = 0; at < http.body.size(); at += kSlice) {
        StreamUpdate update = reader->Feed(std::string_view(http.body).substr(at, kSlice));
        if (text.empty())
            text = std::move(update.text); // as the exchange takes it
        else
            text += update.text;
        if (error.empty())
            error = std::move(update.error);
    }
    const ChatAnswer answer =
        ReadChatStream(http, *reader, std::move(text), std::move(error), false, ChatDialect::ChatCompletions);
    return Outcome(answer.response.FResponse.size(), failed ? std::string() : answer.failure);
}

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"chat completions", "chat",
         R"({"choices":[{"message":{"role":"assistant","content":@}}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
         [](std::string& body) { return ReadChat(body, ChatDialect::ChatCompletions); }},
        {"chat completions, usage", "chat",
         R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":@}})",
         [](std::string& body) { return ReadChat(body, ChatDialect::ChatCompletions); }},
        {"legacy completions", "chat", R"({"choices":[{"text":@}]})",
         [](std::string& body) { return ReadChat(body, ChatDialect::LegacyCompletions); }},
        {"responses", "chat",
         R"({"output":[{"type":"message","content":[{"type":"output_text","text":@}]}]})",
         [](std::string& body) { return ReadChat(body, ChatDialect::Responses); }},
        {"messages", "chat", R"({"content":[{"type":"text","text":@}]})",
         [](std::string& body) { return ReadChat(body, ChatDialect::Messages); }},
        {"native chat", "chat", R"({"message":{"role":"assistant","content":@},"done":true,"eval_count":1})",
         [](std::string& body) { return ReadChat(body, ChatDialect::NativeChat); }},
        {"content blocks", "chat", R"({"content":[{"type":"text","text":@}]})",
         [](std::string& body) { return Outcome(ExtractContentBlocksText(body).size()); }},
        {"model names", "model_list", R"({"models":[{"name":@}]})", ReadModels},
        {"model ids", "model_list", R"({"data":[{"id":@}]})", ReadModels},
        {"picture", "picture", R"({"data":[{"url":@}]})",
         [](std::string& body) { return Throwing([&] { return ReadPictureAnswer(body).url; }); }},
        {"picture data", "picture", R"({"data":[{"b64_json":@}]})",
         [](std::string& body) { return Throwing([&] { return ReadPictureAnswer(body).base64; }); }},
        {"transcript", "transcript", R"({"text":@})",
         [](std::string& body) { return Throwing([&] { return ReadTranscript(body); }); }},
        {"streamed chat", "chat",
         "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":@}}]}\n\ndata: [DONE]\n\n",
         [](std::string& body) { return ReadStreamed(body, false); }},
        // One event of the answer's size, cut by the transfer limit before its line ended.
        {"streamed chat, cut", "chat", "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":@}}]}",
         [](std::string& body) { return ReadStreamed(body, true); }},
    };
    return readers;
}

struct Case {
    std::string reader;
    std::string name;
    std::function<std::string(size_t size)> body;
};

std::vector<Case> Cases() {
    struct Value {
        const char* name;
        std::string (*make)(size_t);
    };
    const Value shownValues[] = {
        {"tiny values", TinyValues},   {"growing numbers", GrowingNumbers},
        {"tiny members", TinyMembers}, {"huge string", HugeString},
        {"deep nesting", Deep},
    };
    std::vector<Case> cases;
    for (const Reader& reader : Readers()) {
        const std::string_view form = reader.form;
        for (const Value& value : shownValues)
            cases.push_back({reader.name, std::string(value.name) + " shown",
                             [form, value](size_t size) { return Shown(form, value.make(size)); }});
        if (form.starts_with('{')) // not the streams: their events are objects of their own
            cases.push_back({reader.name, "tiny values beside",
                             [form](size_t size) { return Beside(form, TinyValues(size)); }});
    }
    // Many elements where the reader walks them.
    cases.push_back({"chat completions", "many choices", [](size_t size) {
                         return Repeated(R"({"choices":[)", R"({"message":{"content":"a"}})", "]}", size);
                     }});
    cases.push_back({"responses", "many items", [](size_t size) {
                         return Repeated(R"({"output":[)", R"({"type":"reasoning","content":[{"text":"a"}]})",
                                         R"(,{"type":"message","content":[{"text":"a"}]}]})", size);
                     }});
    for (const char* reader : {"messages", "content blocks"})
        cases.push_back({reader, "many small blocks", [](size_t size) {
                             return Repeated(R"({"content":[)", R"({"type":"text","text":"a"})", "]}", size);
                         }});
    cases.push_back({"messages", "a few huge blocks", [](size_t size) {
                         const std::string block = R"({"type":"text","text":)" + HugeString(size / 3) + "}";
                         return R"({"content":[)" + block + "," + block + "," + block + "]}";
                     }});
    // Millions of short lines, each read on its own, and one piece of text from each.
    cases.push_back({"native chat", "many lines", [](size_t size) {
                         const std::string_view line = "{\"message\":{\"content\":\"a\"},\"done\":false}\n";
                         std::string text;
                         text.reserve(size + line.size());
                         while (text.size() < size)
                             text += line;
                         return text;
                     }});
    cases.push_back({"model names", "many models",
                     [](size_t size) { return Repeated(R"({"models":[)", R"({"name":"a"})", "]}", size); }});
    cases.push_back({"model ids", "many models",
                     [](size_t size) { return Repeated(R"({"data":[)", R"({"id":0})", "]}", size); }});
    return cases;
}

const Reader& FindReader(const std::string& name) {
    for (const Reader& reader : Readers())
        if (reader.name == name)
            return reader;
    std::abort();
}

// A "Vm..." figure of this process, in bytes.
size_t ProcessFigure(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        std::abort();
    char line[256];
    size_t kilobytes = 0;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
            kilobytes = std::strtoul(line + keyLength + 1, nullptr, 10);
    std::fclose(status);
    return kilobytes * 1024;
}

// Sets the peak resident size (VmHWM) back to the present one.
void ResetResidentPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr || std::fputs("5", clear) < 0 || std::fclose(clear) != 0)
        std::abort();
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Measure {
    bool crashed = false;
    double ratio = 0;     // peak resident bytes added, over the answer's size
    double heapRatio = 0; // peak heap bytes added, over the answer's size
    double cpuMs = 0;
    size_t answerSize = 0;
    std::string outcome;
};

// Runs one case in a child process.
Measure Run(const Case& c, size_t size) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string body = c.body(size);
        const size_t answerSize = body.size();
        const Reader& reader = FindReader(c.reader);
        ResetResidentPeak();
        const size_t resident = ProcessFigure("VmRSS");
        const size_t before = g_live;
        g_peak = g_live;
        const double start = CpuSeconds();
        const std::string outcome = reader.read(body);
        const double cpu = CpuSeconds() - start;
        const size_t heapPeak = g_peak - before;
        const size_t residentPeak = ProcessFigure("VmHWM") - resident;
        char line[512];
        const int length = std::snprintf(line, sizeof line, "%zu %zu %zu %.3f %s", answerSize, residentPeak,
                                         heapPeak, cpu * 1000.0, outcome.c_str());
        if (write(pipeEnds[1], line, static_cast<size_t>(length)) != length)
            _exit(2);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Measure measure;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        measure.crashed = true;
        measure.outcome =
            WIFSIGNALED(status) ? "crashed: " + std::string(strsignal(WTERMSIG(status))) : "crashed";
        return measure;
    }
    size_t answer = 0, resident = 0, heap = 0;
    int consumed = 0;
    std::sscanf(text.c_str(), "%zu %zu %zu %lf %n", &answer, &resident, &heap, &measure.cpuMs, &consumed);
    measure.answerSize = answer;
    measure.ratio = static_cast<double>(resident) / static_cast<double>(answer);
    measure.heapRatio = static_cast<double>(heap) / static_cast<double>(answer);
    measure.outcome = text.substr(static_cast<size_t>(consumed));
    return measure;
}

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = 32;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: measure_answer_memory [--size MB]\n");
            return 2;
        }
    }
    const size_t size = megabytes << 20;
    std::map<std::string, double> worst, worstHeap;
    double worstCpuMsPerMb = 0;
    int crashes = 0;
    std::printf("%-24s %-20s %9s %9s %9s  %s\n", "reader", "answer", "resident", "heap", "CPU ms", "outcome");
    for (const Case& c : Cases()) {
        const Measure m = Run(c, size);
        std::printf("%-24s %-20s %8.2fx %8.2fx %9.1f  %s\n", c.reader.c_str(), c.name.c_str(), m.ratio,
                    m.heapRatio, m.cpuMs, m.outcome.c_str());
        std::fflush(stdout);
        if (m.crashed) {
            ++crashes;
            continue;
        }
        const std::string group = FindReader(c.reader).group;
        worst[group] = std::max(worst[group], m.ratio);
        worstHeap[group] = std::max(worstHeap[group], m.heapRatio);
        worstCpuMsPerMb =
            std::max(worstCpuMsPerMb, m.cpuMs / (static_cast<double>(m.answerSize) / 1048576.0));
    }
    for (const auto& [group, ratio] : worst)
        askwell::bench::PrintFigure("answer_memory." + group, ratio, "x");
    for (const auto& [group, ratio] : worstHeap)
        askwell::bench::PrintFigure("answer_heap." + group, ratio, "x");
    askwell::bench::PrintFigure("answer_memory.crashes", crashes, "cases");
    askwell::bench::PrintFigure("answer_memory.size", static_cast<double>(megabytes), "MB");
    askwell::bench::PrintFigure("answer_cpu.worst", worstCpuMsPerMb, "ms/MB");
    return 0;
}
