// A chat round trip against a local TLS fake provider, side by side with curl sending the same request
// to the same server. Each sample is a fresh process on both sides, so both pay for the connection and
// the TLS handshake; the second request of our process shows that the connection is kept and reused.
//
//   measure_round_trip [--runs N]     prints FIGURE lines (needs curl on the PATH)
//   measure_round_trip --child URL CA  (internal) two requests in this process, their times in ms

#include "requests/chat_request.h"
#include "support/fake_server.h"
#include "support/figure.h"

#include "platform/file_util.h"
#include "platform/http_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using askwell::bench::Median;
using askwell::bench::PrintFigure;
using Clock = std::chrono::steady_clock;

// A short exchange, as most chat turns are: the request and the answer are each about a kilobyte.
constexpr const char* kPrompt =
    "Explain in two short paragraphs what a TCP connection pool is for, and why an HTTP client keeps "
    "connections open between requests to the same host. Mention TLS session set-up costs.";

std::string AnswerJson() {
    std::string content;
    while (content.size() < 900)
        content += "A connection pool keeps established connections open so that later requests skip the "
                   "TCP and TLS handshakes.\\n";
    return R"({"id":"chatcmpl-bench","object":"chat.completion","created":1767225600,"model":"gpt-4o-2024-08-06",)"
           R"("choices":[{"index":0,"message":{"role":"assistant","content":")" +
           content +
           R"(","refusal":null},"logprobs":null,"finish_reason":"stop"}],)"
           R"("usage":{"prompt_tokens":41,"completion_tokens":212,"total_tokens":253}})";
}

askwell::ChatExchange BuildExchange(const std::string& origin, askwell::ChatRequestContext& context) {
    context.apiUrl = origin + "/v1/chat/completions";
    context.hosts.openAiApiDomain = "127.0.0.1";
    const askwell::ChatRequestInput input{"sk-bench-0123456789abcdef", "gpt-4o", "1024", "0.7",
                                          askwell::JsonEscape(kPrompt)};
    return askwell::ChatExchange(input, context, {});
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One SEND as the window makes it, minus the window: build the body, post it, read the answer.
double TimedRequest(const std::string& origin, const std::filesystem::path& caFile) {
    const Clock::time_point start = Clock::now();
    askwell::ChatRequestContext context;
    context.caFile = caFile;
    const askwell::ChatAnswer answer = BuildExchange(origin, context).Send();
    if (answer.Failed() || answer.status != 200)
        throw std::runtime_error("request failed: " + answer.failure);
    if (answer.response.FResponse.empty())
        throw std::runtime_error("empty answer");
    return MillisecondsSince(start);
}

int Child(const std::string& origin, const std::string& caFile) {
    // The window warms the HTTP layer up right after it is shown, long before anyone can press SEND;
    // curl's own figure likewise starts after its global set-up.
    askwell::HttpClient::WarmUp();
    const double first = TimedRequest(origin, caFile);
    const double second = TimedRequest(origin, caFile);
    std::printf("%.3f %.3f\n", first, second);
    return 0;
}

std::string Run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Parent(int runs) {
    askwell::test::FakeServer server(askwell::test::FakeServer::Mode::Tls);
    server.Reply(200, AnswerJson());
    askwell::test::TempDir temp;

    // curl gets byte for byte the request our client sends: the same headers and body.
    askwell::ChatRequestContext context;
    const askwell::ChatExchange exchange = BuildExchange(server.Origin(), context);
    const askwell::ChatRequest& request = exchange.Request();
    askwell::WriteFileAtomic(temp / "body.json", request.body);
    std::string curl = "curl -sS --http1.1 -o /dev/null --cacert " + Quoted(server.CaFile().string()) +
                       " --data-binary @" + Quoted((temp / "body.json").string());
    for (const askwell::HttpHeader& header : request.headers)
        curl += " -H " + Quoted(header.name + ": " + header.value);
    const std::string format = " -w '%{time_total} %{num_connects}\\n' " + Quoted(request.url);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    std::vector<double> curlFirst, curlSecond, oursFirst, oursSecond, oursConnections, curlConnections;
    for (int run = 0; run < runs; ++run) {
        // curl: two transfers in one process (--next), the second on the kept connection.
        size_t before = server.ConnectionCount();
        std::istringstream curlOut(Run(curl + format + " --next" + curl.substr(4) + format));
        double total = 0, connects = 0;
        curlOut >> total >> connects;
        curlFirst.push_back(total * 1000.0);
        curlOut >> total >> connects;
        curlSecond.push_back(total * 1000.0);
        curlConnections.push_back(static_cast<double>(server.ConnectionCount() - before));

        before = server.ConnectionCount();
        std::istringstream oursOut(Run(Quoted(self) + " --child " + Quoted(server.Origin()) + " " +
                                       Quoted(server.CaFile().string())));
        double first = 0, second = 0;
        oursOut >> first >> second;
        oursFirst.push_back(first);
        oursSecond.push_back(second);
        oursConnections.push_back(static_cast<double>(server.ConnectionCount() - before));
    }
    std::printf("%d runs of two requests each; each run is a fresh process\n", runs);
    PrintFigure("roundtrip.curl", Median(curlFirst), "ms");
    PrintFigure("roundtrip.askwell", Median(oursFirst), "ms");
    PrintFigure("roundtrip.curl_second", Median(curlSecond), "ms");
    PrintFigure("roundtrip.askwell_second", Median(oursSecond), "ms");
    // TLS connections (each with its handshake) the server accepted for the two requests of a process.
    PrintFigure("handshakes.curl", Median(curlConnections), "count");
    PrintFigure("handshakes.askwell", Median(oursConnections), "count");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "--child")
            return Child(args[1], args[2]);
        int runs = 15;
        if (args.size() == 2 && args[0] == "--runs")
            runs = std::max(1, std::atoi(args[1].c_str()));
        else if (!args.empty())
            throw std::runtime_error("usage: measure_round_trip [--runs N]");
        return Parent(runs);
    } catch (const std::exception& error) {
        std::cerr << "measure_round_trip: " << error.what() << "\n";
        return 1;
    }
}
