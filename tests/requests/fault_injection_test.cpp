// What a broken network or a hostile server can do to a request, one row per fault, driven through
// the real chat and picture routines: no crash, no hang past the time-outs, a message the user can
// act on, no key in any text, and nothing already saved touched.
#include "platform/base64.h"
#include "platform/file_util.h"
#include "platform/png.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "requests/markdown.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;

// The key that ExpectNoKey searches for in every failure and answer text.
constexpr const char* kApiKey = "sk-fault-Zq8XJ3vR5tW1yB7n";
// Short time-outs keep the stalled and trickling rows fast; the one-second response time-out
// produces the 1000 ms in the stall message.
constexpr int32_t kConnectSeconds = 2;
constexpr int32_t kResponseSeconds = 1;
// A bound far above the time-outs of any row: a request still running then has hung.
constexpr auto kHangBound = 30s;

// A minimal chat completions answer whose content, Hello, is what a successful row must return.
const std::string kChatAnswer = R"({"choices":[{"message":{"role":"assistant","content":"Hello"}}]})";

// Builds a 1x1 RGB PNG and wraps its Base64 in b64_json; a successful picture row checks that the
// saved file's width is 1.
std::string PictureAnswer() {
    PngImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = std::string("\x10\x20\x30", 3);
    return R"({"data":[{"b64_json":")" + Base64Encode(EncodePng(image)) + R"("}]})";
}

// The servers of one row. The chat request goes first, the picture request second; each gets the
// row's reply around its own success body.
struct Servers {
    // Both servers exist in every row, so rows that never use one still construct it, and the
    // plain server's request count can be checked after an https row.
    FakeServer plain{FakeServer::Mode::Plain};
    FakeServer tls{FakeServer::Mode::Tls};
};

// An empty caFile leaves certificate checks to the system's trust anchors.
struct Target {
    std::string origin;
    std::filesystem::path caFile;
};

// The same arrange function serves the chat and the picture request; the success body passed in
// differs, so one fault is applied to both kinds of answer.
struct FaultCase {
    const char* name;
    // Scripts the servers for a request whose good answer is `body`; returns where to send it.
    std::function<Target(Servers&, const std::string& body)> arrange;
    // Part of the text the user sees; empty: the request succeeds.
    std::string chatMessage;
    std::string pictureMessage;
    // The plain server must see no request (a key must not travel in clear text).
    bool plainServerUntouched = false;
};

// A reply with the fake server's default status and content type and the given body.
FakeReply Ok(const std::string& body) {
    FakeReply reply;
    reply.body = body;
    return reply;
}

// Queues one reply on the plain server and targets that server with no custom CA.
Target Plain(Servers& s, FakeReply reply) {
    s.plain.Push(std::move(reply));
    return {s.plain.Origin(), {}};
}

// 307 keeps the method and body across the hop, and the empty content type sends a redirect with
// no body type.
FakeReply RedirectTo(const std::string& location) {
    FakeReply reply;
    reply.status = 307;
    reply.contentType = "";
    reply.headers = {{"Location", location}};
    return reply;
}

// Held in a function-local static so the vector is built once and outlives the parameter generator
// that reads it.
const std::vector<FaultCase>& Cases() {
    static const std::vector<FaultCase> cases = {
        {"connection refused",
         [](Servers&, const std::string&) {
             // Nothing listens on this port, so the connect fails at once instead of waiting for
             // the connect time-out.
             return Target{"http://127.0.0.1:" + std::to_string(test::UnusedPort()), {}};
         },
         "Couldn't connect to server", "Couldn't connect to server"},
        {"reset before the headers",
         [](Servers& s, const std::string&) {
             FakeReply reply;
             reply.cutBeforeHeaders = true;
             reply.resetOnCut = true;
             return Plain(s, reply);
         },
         "Connection reset by peer", "Connection reset by peer"},
        {"reset in the middle of the body",
         [](Servers& s, const std::string& body) {
             FakeReply reply = Ok(body);
             // Cuts the connection at half the body, so the client has headers and part of a body
             // and must report the reset, not parse a truncated answer.
             reply.cutAfterBodyBytes = static_cast<long>(body.size() / 2);
             reply.resetOnCut = true;
             return Plain(s, reply);
         },
         "Connection reset by peer", "Connection reset by peer"},
        {"a 100 MB body",
         [](Servers& s, const std::string& body) {
             FakeReply reply = Ok(body);
             // 100 << 20 is 104857600 bytes, well over the 64 MB cap, so the transfer must be
             // stopped partway rather than read whole.
             reply.fillerBytes = size_t{100} << 20;
             return Plain(s, reply);
         },
         "The answer is larger than 64 MB; the transfer was stopped",
         "The answer is larger than 64 MB; the transfer was stopped"},
        {"a body that trickles for longer than the response time-out",
         [](Servers& s, const std::string& body) {
             // Four pieces, each well within the time-out, together well beyond it.
             FakeReply reply = Ok(body);
             // Divides the body into at most four chunks: a 100-byte body gives 26-byte chunks,
             // and three of them (78 bytes) leave a fourth. At 600 ms per chunk the total passes
             // one second, but no gap does, so a time-out that counts idle time lets this succeed.
             reply.chunkSize = body.size() / 4 + 1;
             reply.chunkDelay = 600ms;
             return Plain(s, reply);
         },
         "", ""},
        {"a body that stops after the headers",
         [](Servers& s, const std::string& body) {
             FakeReply reply = Ok(body);
             // Headers arrive and then nothing does, so only the response time-out can end this
             // request.
             reply.stallAfterHeaders = true;
             return Plain(s, reply);
         },
         "Response time-out: no data received for 1000 ms",
         "Response time-out: no data received for 1000 ms"},
        {"invalid UTF-8 in the answer",
         [](Servers& s, const std::string&) {
             // Bad bytes sit in both the chat content and the picture URL, so each routine meets
             // them whichever member it reads.
             return Plain(s, Ok("{\"choices\":[{\"message\":{\"content\":\"bad \xC3\x28 \xFF\"}}],"
                                "\"data\":[{\"url\":\"\xFE\"}]}"));
         },
         "invalid string: ill-formed UTF-8 byte", "invalid string: ill-formed UTF-8 byte"},
        {"a NUL byte in the answer",
         [](Servers& s, const std::string&) {
             return Plain(s,
                          Ok(std::string("{\"choices\":[{\"message\":{\"content\":\"a") + '\0' + "b\"}}]}"));
         },
         "syntax error while parsing value", "syntax error while parsing value"},
        {"a number too large for a double",
         [](Servers& s, const std::string&) {
             // The overflowing number is in a member neither routine reads, yet the whole parse
             // must fail.
             return Plain(s,
                          Ok(R"({"choices":[{"message":{"content":"hi"}}],"data":[{"url":"x"}],"n":3e999})"));
         },
         "number overflow parsing '3e999'", "number overflow parsing '3e999'"},
        {"a 200 with an HTML error page",
         [](Servers& s, const std::string&) {
             // A 200 status with a non-JSON body must surface the parser's message, not be taken
             // as an empty answer.
             FakeReply reply =
                 Ok("<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>");
             reply.contentType = "text/html";
             return Plain(s, reply);
         },
         "syntax error while parsing value - invalid literal; last read: '<'",
         "syntax error while parsing value - invalid literal; last read: '<'"},
        {"a redirect chain",
         [](Servers& s, const std::string& body) {
             // Three hops that end in the good answer, which must be followed to success.
             s.plain.Push(RedirectTo(s.plain.Origin() + "/hop/1"));
             s.plain.Push(RedirectTo(s.plain.Origin() + "/hop/2"));
             s.plain.Push(RedirectTo(s.plain.Origin() + "/hop/3"));
             return Plain(s, Ok(body));
         },
         "", ""},
        {"an endless redirect loop",
         [](Servers& s, const std::string&) { return Plain(s, RedirectTo(s.plain.Origin() + "/again")); },
         "Number of redirects hit maximum amount", "Number of redirects hit maximum amount"},
        {"a redirect from https to http",
         [](Servers& s, const std::string& body) {
             s.plain.Push(Ok(body));
             // The TLS server redirects to the plain server; the row's last field requires that
             // the plain server never receives the request, since it would carry the key in clear
             // text.
             s.tls.Push(RedirectTo(s.plain.Origin() + "/v1/chat/completions"));
             return Target{s.tls.Origin(), s.tls.CaFile()};
         },
         "Redirect refused: the https address sent the request on to a plain http address",
         "Redirect refused: the https address sent the request on to a plain http address", true},
        {"a redirect to another host",
         [](Servers& s, const std::string&) {
             return Plain(s, RedirectTo("http://localhost:" + std::to_string(s.plain.Port()) + "/v1/moved"));
         },
         "sent the request on to http://localhost:", "sent the request on to http://localhost:"},
        {"a certificate nobody vouches for",
         [](Servers& s, const std::string& body) {
             s.tls.Push(Ok(body));
             return Target{s.tls.Origin(), {}}; // the system's trust anchors do not know it
         },
         "SSL certificate problem", "SSL certificate problem"},
        {"a host name that does not resolve",
         [](Servers&, const std::string&) {
             // The .invalid top-level domain is reserved and never resolves.
             return Target{"https://askwell-fault.invalid", {}};
         },
         "esolv", "esolv"}, // "Couldn't resolve host name" or "Resolving timed out", by the resolver
    };
    return cases;
}

// Each row runs as a chat and a picture test with a fresh temporary data folder.
class FaultInjection : public testing::TestWithParam<FaultCase> {
protected:
    // The files are written before any request, so ExpectSavedFilesKept can compare bytes
    // afterwards.
    void SetUp() override {
        ::setenv("no_proxy", "*", 1); // a proxy from the environment must not see these requests
        // What the user already has in the data folder; no fault may touch it.
        WriteFileAtomic(m_dir / "models.json", "[{\"name\": \"kept\"}]", true);
        WriteFileAtomic(m_dir / "settings.ini", "[Settings]\r\nLastModel=kept\r\n", true);
        WriteFileAtomic(m_dir / "2026-12-13.txt", "> an earlier prompt\r\n");
    }

    void ExpectSavedFilesKept() const {
        EXPECT_EQ(ReadFileBytes(m_dir / "models.json"), "[{\"name\": \"kept\"}]");
        EXPECT_EQ(ReadFileBytes(m_dir / "settings.ini"), "[Settings]\r\nLastModel=kept\r\n");
        EXPECT_EQ(ReadFileBytes(m_dir / "2026-12-13.txt"), "> an earlier prompt\r\n");
    }

    // The key's tail is checked alone as well, so a partly masked or truncated key still counts as
    // a leak.
    static void ExpectNoKey(const std::string& text) {
        EXPECT_EQ(text.find(kApiKey), std::string::npos) << text;
        EXPECT_EQ(text.find("Zq8XJ3vR5tW1yB7n"), std::string::npos) << text;
    }

    test::TempDir m_dir;
};

// Sends a chat request with an existing conversation through the row's fault and checks the time
// bound, the result or message, the conversation, the absence of the key and the saved files.
TEST_P(FaultInjection, ChatRequest) {
    const FaultCase& c = GetParam();
    Servers servers;
    const Target target = c.arrange(servers, kChatAnswer);

    ChatRequestInput input{kApiKey, "gpt-4o", "100", "0.1", "Hi"};
    ChatRequestContext context;
    context.apiUrl = target.origin + "/v1/chat/completions";
    context.maintainConversation = true;
    context.connectionTimeoutSeconds = kConnectSeconds;
    context.responseTimeoutSeconds = kResponseSeconds;
    context.caFile = target.caFile;
    // The earlier turn must still begin the conversation after a failed request, so a fault cannot
    // wipe the history.
    const std::string earlier = R"({"role": "user", "content": "earlier"})";

    const auto start = std::chrono::steady_clock::now();
    const ChatResult result = SendChatRequest(input, context, ChatState{"", earlier});
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Measured around the whole call, redirects included, so a retry loop that ignores the
    // time-outs is also caught.
    EXPECT_LT(elapsed, kHangBound);
    if (c.chatMessage.empty()) {
        EXPECT_FALSE(result.Failed()) << result.failure;
        EXPECT_EQ(result.response.FResponse, "Hello");
    } else {
        ASSERT_TRUE(result.Failed());
        EXPECT_NE(result.failure.find(c.chatMessage), std::string::npos) << result.failure;
        // A failed request must leave no partial answer text behind.
        EXPECT_TRUE(result.response.FResponse.empty());
    }
    // The conversation so far survives whatever happened to this request.
    EXPECT_TRUE(StartsWith(result.state.Conversation.str(), earlier)) << result.state.Conversation;
    ExpectNoKey(result.failure);
    ExpectNoKey(result.response.FResponse);
    if (c.plainServerUntouched) {
        EXPECT_EQ(servers.plain.RequestCount(), 0u);
    }
    ExpectSavedFilesKept();
}

// Runs the row's fault through picture generation, whose origin and CA come from the target in the
// same way as the chat URL.
TEST_P(FaultInjection, PictureRequest) {
    const FaultCase& c = GetParam();
    Servers servers;
    const Target target = c.arrange(servers, PictureAnswer());

    MediaRequestContext context;
    context.apiKey = kApiKey;
    context.connectionTimeoutSeconds = kConnectSeconds;
    context.responseTimeoutSeconds = kResponseSeconds;
    context.dataFolder = m_dir.Path();
    context.openAiOrigin = target.origin;
    context.caFile = target.caFile;

    const auto start = std::chrono::steady_clock::now();
    const MediaResult result = GenerateImage(context, "dall-e-3", "1024x1024", "A bear", "auto");
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, kHangBound);
    if (c.pictureMessage.empty()) {
        EXPECT_FALSE(result.showError) << result.errorText;
        // A successful picture is saved as temp.png in the data folder and must decode as the 1x1
        // image.
        ASSERT_EQ(result.file, m_dir / "temp.png");
        EXPECT_EQ(LoadPngInfo(result.file).width, 1u);
    } else {
        EXPECT_TRUE(result.showError);
        EXPECT_NE(result.errorText.find(c.pictureMessage), std::string::npos) << result.errorText;
        EXPECT_TRUE(result.file.empty());
        // A failure must leave no temp.png, not even a partly written one.
        EXPECT_FALSE(FileExists(m_dir / "temp.png"));
    }
    ExpectNoKey(result.errorText);
    if (c.plainServerUntouched) {
        EXPECT_EQ(servers.plain.RequestCount(), 0u);
    }
    ExpectSavedFilesKept();
}

// The answer view's Markdown of an answer that ends inside a link destination: nothing after the
// answer's last byte may be read, whatever lies there in memory.
TEST(HostileAnswer, MarkdownStopsAtTheAnswersEnd) {
    // The answer ends inside a link destination; the parenthesis that would close it lies just
    // past the view's end.
    const std::string answer = "[a](ja''''\x90<scri\x90p";
    const std::string followedByParenthesis = answer + ")more";
    // If the converter read past the view it would close the link and take in more; equality with
    // converting the answer alone shows it did not.
    const std::string html =
        MarkdownToHtmlFragment(std::string_view(followedByParenthesis).substr(0, answer.size()));
    EXPECT_EQ(html, MarkdownToHtmlFragment(answer));
    EXPECT_EQ(html.find("more"), std::string::npos) << html;
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// of the row name becomes an underscore.
std::string CaseName(const testing::TestParamInfo<FaultCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// One chat test and one picture test per row of Cases().
INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, testing::ValuesIn(Cases()), CaseName);

} // namespace
} // namespace askwell
