/*
 * These tests check HttpClient against FakeServer instances listening on loopback, in plain or TLS
 * mode. Each test scripts replies on a server, sends a request through an HttpClient built with a
 * connect time-out and a response time-out in milliseconds, then checks both the HttpResponse and
 * what the server recorded: the last request, and counts of requests and connections. Failed()
 * marks a request that got no whole answer. An HTTP error status is returned as an ordinary
 * answer. The cases cover exact header and body bytes, size caps, downloads to a file, time-outs,
 * certificate trust, redirect rules for API keys, cancellation and connection reuse across clients
 * and threads.
 */
#include "platform/http_client.h"

#include "platform/file_util.h"
#include "support/fake_server.h"
#include "support/multipart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace askwell {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;
using Clock = std::chrono::steady_clock;

// Generous: the machine running the tests may be busy with other builds.
constexpr long kPatientMs = 30000;
// Used for both time-outs in the redirect-refusal test, where a wrongly followed redirect would
// otherwise wait the full 30 s.
constexpr long kFollowedInErrorMs = 3000;
// The upper bound for "ended promptly". It sits far above the 400–800 ms time-outs under test, so
// a busy machine still passes, and well below the 30 s patient limit and the 60 s server delays,
// so a time-out that never fires is caught.
constexpr auto kPromptly = 10s;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy from the environment must not see loopback test traffic.
        ::setenv("no_proxy", "*", 1);
    }
};

// Returns "name=value" for each received header whose name matches one of `names` exactly
// (case-sensitive), in the order the server received them. Comparing the result with a list
// therefore checks order and values together, and a header sent twice would show up twice.
std::vector<std::string> HeaderValues(const test::RecordedRequest& request,
                                      const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& [name, value] : request.headers)
        for (const std::string& wanted : names)
            if (name == wanted)
                found.push_back(name + "=" + value);
    return found;
}

TEST_F(HttpClientTest, PostTextSendsHeadersInOrderAndBodyBytesExactly) {
    struct Case {
        const char* label;
        std::string body;
    };
    const Case cases[] = {
        {"empty", ""},
        {"nul and non-ASCII", std::string("{\"a\":\"\0\xC3\xA9\xFF\r\n\"}", 14)},
        // Above libcurl's threshold for "Expect: 100-continue".
        {"two megabytes", std::string(2 << 20, '\x01') + std::string("\0end", 4)},
    };
    FakeServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Status 201 rather than 200 shows that the client passes on the status it got instead of
        // assuming one.
        server.Push(
            {.status = 201, .body = "{\"ok\":true}", .contentType = "application/json; charset=utf-8"});
        HttpClient client(kPatientMs, kPatientMs);
        const HttpHeaders headers = {{"x-api-key", "k1"},
                                     {"anthropic-version", "2023-06-01"},
                                     {"Authorization", "Bearer secret"},
                                     {"Content-Type", "application/json"},
                                     {"X-Empty", ""}};
        const HttpResponse response =
            client.PostText(server.Origin() + "/v1/messages?beta=1", headers, c.body);

        // An ASSERT here returns from the whole test, so the remaining cases are skipped.
        ASSERT_FALSE(response.Failed()) << response.error;
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.body, "{\"ok\":true}");
        EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
        const test::RecordedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/messages?beta=1");
        // The expected list includes "X-Empty=", so a header with an empty value must still be
        // sent, and in its place among the others.
        EXPECT_EQ(HeaderValues(request, {"x-api-key", "anthropic-version", "Authorization", "Content-Type",
                                         "X-Empty"}),
                  (std::vector<std::string>{"x-api-key=k1", "anthropic-version=2023-06-01",
                                            "Authorization=Bearer secret", "Content-Type=application/json",
                                            "X-Empty="}));
        // Empty or absent: no "Expect: 100-continue" wait, even for the 2 MB body.
        EXPECT_EQ(request.Header("Expect"), "");
        // The exact byte count, for example 0, 14 and 2,097,156 for the three cases.
        EXPECT_EQ(request.Header("Content-Length"), std::to_string(c.body.size()));
        // EXPECT_TRUE with == keeps a failing 2 MB comparison from printing both bodies; only the
        // received size is shown.
        EXPECT_TRUE(request.body == c.body) << "received " << request.body.size() << " bytes";
    }
}

TEST_F(HttpClientTest, AnAnswerOfExactlyTheSizeCapIsTakenAndOneByteMoreIsRefused) {
    // 64 << 20 is 67,108,864 bytes, the "64 MB" named in the error text.
    constexpr size_t kCap = size_t{64} << 20;
    FakeServer server;
    HttpClient client(kPatientMs, kPatientMs);
    for (const size_t size : {kCap, kCap + 1}) {
        SCOPED_TRACE(size);
        server.Reply(200, std::string(size, 'x'));
        const HttpResponse response = client.Get(server.Origin() + "/big", {});
        if (size == kCap) {
            ASSERT_FALSE(response.Failed()) << response.error;
            EXPECT_EQ(response.body.size(), kCap);
        } else {
            EXPECT_TRUE(response.Failed());
            EXPECT_NE(response.error.find("larger than 64 MB"), std::string::npos) << response.error;
        }
    }
}

TEST_F(HttpClientTest, GetReturnsErrorStatusBodyAndContentTypeAsAnAnswer) {
    FakeServer server;
    server.Reply(404, "{\"error\":{\"message\":\"no such model\"}}");
    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse response = client.Get(server.Origin() + "/v1/models", {{"Authorization", "Bearer k"}});

    // A 404 still counts as an answer: Failed() stays false and the caller reads the status and
    // the error body.
    EXPECT_FALSE(response.Failed()) << response.error;
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "{\"error\":{\"message\":\"no such model\"}}");
    EXPECT_EQ(response.contentType, "application/json");
    const test::RecordedRequest request = server.LastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/models");
    EXPECT_EQ(request.Header("Authorization"), "Bearer k");
}

TEST_F(HttpClientTest, PostFormSendsTheEncodedFieldsInOrder) {
    FakeServer server;
    server.Reply(200, "1.0.0", "text/plain");
    const std::vector<FormField> fields = {
        {"product", "Askwell"}, {"text", "a b&c=d/\xC3\xA9+%"}, {"empty", ""}, {"last", "z"}};
    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse response = client.PostForm(server.Origin() + "/check", {{"X-Client", "1"}}, fields);

    ASSERT_FALSE(response.Failed()) << response.error;
    EXPECT_EQ(response.body, "1.0.0");
    const test::RecordedRequest request = server.LastRequest();
    // Space becomes %20 (not '+'), and '&', '=', '/', '+' and '%' are escaped. The two UTF-8 bytes
    // are escaped one by one, and an empty value still gives "empty=".
    EXPECT_EQ(request.body, "product=Askwell&text=a%20b%26c%3Dd%2F%C3%A9%2B%25&empty=&last=z");
    EXPECT_EQ(request.body, HttpClient::EncodeForm(fields));
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("X-Client"), "1");
}

TEST(EncodeFormTest, KeepsOnlyUnreservedCharacters) {
    // Only letters, digits and "-._~" stay as they are. Even *'()! and the control bytes 0x01 and
    // 0x7F are escaped, and an empty name and value still give a bare "=".
    EXPECT_EQ(HttpClient::EncodeForm({{"a-._~Z9", "\x01 ~*'()!\x7F"}, {"", ""}}),
              "a-._~Z9=%01%20~%2A%27%28%29%21%7F&=");
}

TEST_F(HttpClientTest, PostMultipartSendsFieldsAndFilePartsAsGiven) {
    test::TempDir dir;
    // Bytes that could confuse a careless encoder: NUL, CR LF and a fake delimiter.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n\0\0\r\n--x\xFF", 16);
    WriteFileAtomic(dir / "source.png", picture);
    FakeServer server;
    server.Reply(200, "{\"data\":[]}");
    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse response = client.PostMultipart(
        server.Origin() + "/v1/images/edits", {{"Authorization", "Bearer k"}},
        {MultipartPart::Text("model", "dall-e-2"),
         MultipartPart::File("image", dir / "source.png", "picture-\xC3\xA9.png", "image/png"),
         MultipartPart::Text("prompt", "a cat \xE2\x98\xBA\r\nsecond line")});

    ASSERT_FALSE(response.Failed()) << response.error;
    const test::RecordedRequest request = server.LastRequest();
    // rfind with a start position of 0 is a prefix test: the Content-Type must begin with the
    // multipart type and its boundary parameter.
    EXPECT_EQ(request.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    const std::vector<test::ReceivedPart> parts = test::ParseMultipart(request);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].disposition, "form-data; name=\"model\"");
    EXPECT_EQ(parts[0].bytes, "dall-e-2");
    // The file name goes out with its raw UTF-8 bytes, not percent-escaped.
    EXPECT_EQ(parts[1].disposition, "form-data; name=\"image\"; filename=\"picture-\xC3\xA9.png\"");
    EXPECT_EQ(parts[1].contentType, "image/png");
    EXPECT_TRUE(parts[1].bytes == picture);
    EXPECT_EQ(parts[2].disposition, "form-data; name=\"prompt\"");
    // The CR LF inside a text part comes back unchanged, so the boundary handling does not split
    // on it.
    EXPECT_EQ(parts[2].bytes, "a cat \xE2\x98\xBA\r\nsecond line");
}

TEST_F(HttpClientTest, PostMultipartWithAnUnreadableFileFailsWithoutSending) {
    test::TempDir dir;
    FakeServer server;
    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse response =
        client.PostMultipart(server.Origin() + "/v1/audio/transcriptions", {},
                             {MultipartPart::Text("model", "whisper-1"),
                              MultipartPart::File("file", dir / "missing.mp3", "missing.mp3", "audio/mpeg")});

    // The missing file is caught before any connection: status stays 0, the error names the file,
    // and the server sees no request.
    EXPECT_TRUE(response.Failed());
    EXPECT_NE(response.error.find("missing.mp3"), std::string::npos) << response.error;
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpClientTest, GetToFileWritesAnyAnswerAndKeepsTheOldFileOnFailure) {
    test::TempDir dir;
    const auto target = dir / "temp.png";
    WriteFileAtomic(target, "old picture");
    const std::string picture = std::string("\x89PNG\0\xFF", 6) + std::string(100000, 'p');
    FakeServer server;
    // The first transfer stops after 5000 of the 100,006 bytes.
    server.Push({.body = picture, .contentType = "image/png", .cutAfterBodyBytes = 5000});
    server.Push({.body = picture, .contentType = "image/png"});
    server.Push({.status = 403, .body = "<Error>denied</Error>", .contentType = "application/xml"});
    HttpClient client(kPatientMs, kPatientMs);

    const HttpResponse cut = client.GetToFile(server.Origin() + "/img.png", {}, target);
    EXPECT_TRUE(cut.Failed());
    EXPECT_EQ(ReadFileBytes(target), "old picture");

    const HttpResponse whole = client.GetToFile(server.Origin() + "/img.png", {}, target);
    ASSERT_FALSE(whole.Failed()) << whole.error;
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.contentType, "image/png");
    // On success the bytes go to the file, so the response body stays empty.
    EXPECT_TRUE(whole.body.empty());
    EXPECT_TRUE(ReadFileBytes(target) == picture);

    // An error page is written too: the caller decides what the file is worth.
    const HttpResponse refused = client.GetToFile(server.Origin() + "/img.png", {}, target);
    EXPECT_FALSE(refused.Failed()) << refused.error;
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(ReadFileBytes(target), "<Error>denied</Error>");

    // Only the target itself may remain in the folder after the three downloads.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left beside the target";
}

TEST_F(HttpClientTest, ConnectionRefusedNamesTheAddress) {
    const uint16_t port = test::UnusedPort();
    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse response = client.Get("http://127.0.0.1:" + std::to_string(port) + "/v1/models", {});

    EXPECT_TRUE(response.Failed());
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error.find("Couldn't connect to server"), std::string::npos) << response.error;
    // The error carries libcurl's own message and names the port that refused.
    EXPECT_NE(response.error.find("port " + std::to_string(port)), std::string::npos) << response.error;
}

TEST_F(HttpClientTest, ServerFailuresBeforeTheAnswerEndsAreTransportFailures) {
    struct Case {
        const char* label;
        FakeReply reply;
    };
    const Case cases[] = {
        {"cut before the headers", {.cutBeforeHeaders = true}},
        {"cut inside the body", {.body = std::string(1000, 'x'), .cutAfterBodyBytes = 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeServer server;
        server.Push(c.reply);
        HttpClient client(kPatientMs, kPatientMs);
        const HttpResponse response = client.PostText(server.Origin() + "/v1/chat/completions", {}, "{}");
        EXPECT_TRUE(response.Failed());
        // Exactly one request reached the server, so a cut answer is not sent again.
        EXPECT_EQ(server.RequestCount(), 1u);
    }
}

TEST_F(HttpClientTest, ConnectTimeOutCoversTheTlsHandshake) {
    // The listener never answers, so the TLS handshake cannot finish.
    test::SilentListener listener;
    HttpClient client(400, kPatientMs);
    const auto start = Clock::now();
    const HttpResponse response =
        client.Get("https://127.0.0.1:" + std::to_string(listener.Port()) + "/", {});
    const auto elapsed = Clock::now() - start;

    EXPECT_TRUE(response.Failed());
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error.find("Timeout"), std::string::npos) << response.error;
    // The 100 ms below the 400 ms connect time-out allows for timer granularity. The upper bound
    // shows that the 30 s response time-out did not apply to the handshake.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, kPromptly);
}

TEST_F(HttpClientTest, ResponseTimeOutWhenNoByteArrives) {
    struct Case {
        const char* label;
        FakeReply reply;
    };
    const Case cases[] = {
        {"no answer at all", {.delayBeforeHeaders = 60s}},
        {"stall after the headers", {.body = "{\"never\":1}", .stallAfterHeaders = true}},
        {"stall inside the body", {.body = std::string(100, 'x'), .chunkSize = 50, .chunkDelay = 60s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeServer server;
        server.Push(c.reply);
        HttpClient client(kPatientMs, 500);
        const auto start = Clock::now();
        const HttpResponse response = client.PostText(server.Origin() + "/v1/chat/completions", {}, "{}");
        const auto elapsed = Clock::now() - start;

        EXPECT_TRUE(response.Failed());
        // The exact message the caller shows, with the configured 500 ms in it.
        EXPECT_EQ(response.error, "Response time-out: no data received for 500 ms");
        EXPECT_GE(elapsed, 450ms);
        EXPECT_LT(elapsed, kPromptly);
    }
}

TEST_F(HttpClientTest, SlowButSteadyAnswerOutlastsTheResponseTimeOut) {
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += "piece " + std::to_string(i) + ";";
    FakeServer server;
    server.Push({.body = body, .chunkSize = 8, .chunkDelay = 150ms});
    const size_t pieces = (body.size() + 7) / 8;
    HttpClient client(kPatientMs, 800);
    const auto start = Clock::now();
    const HttpResponse response = client.Get(server.Origin() + "/slow", {});
    const auto elapsed = Clock::now() - start;

    ASSERT_FALSE(response.Failed()) << response.error;
    EXPECT_EQ(response.body, body);
    // The whole transfer took well beyond the time-out.
    EXPECT_GE(elapsed, std::chrono::milliseconds(150 * pieces - 100));
    EXPECT_GT(elapsed, 800ms);
}

TEST_F(HttpClientTest, SelfSignedServerIsTrustedOnlyWithItsCertificate) {
    FakeServer server(FakeServer::Mode::Tls);
    server.Reply(200, "{\"secure\":true}");

    HttpClient untrusting(kPatientMs, kPatientMs);
    const HttpResponse refused = untrusting.Get(server.Origin() + "/v1/models", {});
    EXPECT_TRUE(refused.Failed());
    EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
    // Verification fails during the handshake, so the server never sees a request.
    EXPECT_EQ(server.RequestCount(), 0u);

    HttpClient trusting(kPatientMs, kPatientMs);
    // Trusting the server's own CA file is enough for the same self-signed server to be accepted.
    trusting.SetCaFile(server.CaFile());
    const HttpResponse accepted = trusting.Get(server.Origin() + "/v1/models", {});
    ASSERT_FALSE(accepted.Failed()) << accepted.error;
    EXPECT_EQ(accepted.body, "{\"secure\":true}");
}

TEST_F(HttpClientTest, RedirectsAreFollowedButNeverFromHttpsToHttp) {
    FakeServer plain;
    plain.Push({.status = 302, .body = "", .headers = {{"Location", "/moved"}}});
    plain.Reply(200, "{\"landed\":true}");
    FakeServer secure(FakeServer::Mode::Tls);
    secure.Push({.status = 301, .body = "", .headers = {{"Location", plain.Origin() + "/moved"}}});

    HttpClient client(kPatientMs, kPatientMs);
    const HttpResponse followed = client.Get(plain.Origin() + "/start", {});
    ASSERT_FALSE(followed.Failed()) << followed.error;
    EXPECT_EQ(followed.body, "{\"landed\":true}");
    EXPECT_EQ(plain.LastRequest().target, "/moved");

    HttpClient secureClient(kPatientMs, kPatientMs);
    secureClient.SetCaFile(secure.CaFile());
    const HttpResponse downgraded = secureClient.Get(secure.Origin() + "/start", {});
    EXPECT_TRUE(downgraded.Failed());
    EXPECT_NE(downgraded.error.find("Redirect refused"), std::string::npos) << downgraded.error;
    // Two requests, /start and /moved from the plain redirect. A third would mean the
    // https-to-http redirect was followed.
    EXPECT_EQ(plain.RequestCount(), 2u) << "the plain server was reached from https";
}

TEST_F(HttpClientTest, AKeyIsNeverRedirectedToAnotherOrigin) {
    // One header per kind of credential. Each is tried against every target below, 16 combinations
    // in all.
    const HttpHeaders keyHeaders[] = {{{"Authorization", "Bearer sk-secret"}},
                                      {{"Proxy-Authorization", "Basic c2stc2VjcmV0"}},
                                      {{"x-api-key", "sk-secret"}},
                                      {{"x-goog-api-key", "sk-secret"}}};
    FakeServer first;
    FakeServer second; // another port: another origin
    FakeServer secure(FakeServer::Mode::Tls);
    const std::string localhost = "http://localhost:" + std::to_string(first.Port());
    const std::string secureLocalhost = "https://localhost:" + std::to_string(secure.Port());
    struct Target {
        const char* label;
        FakeServer& from;
        std::string to;
        FakeServer& receiver; // the server behind `to`
    };
    const Target targets[] = {
        {"another port", first, second.Origin(), second},
        {"another host name for the same server", first, localhost, first},
        {"another host name over https", secure, secureLocalhost, secure},
        {"from http to https", first, "https://127.0.0.1:" + std::to_string(second.Port()), second},
    };
    for (const HttpHeaders& headers : keyHeaders) {
        for (const Target& t : targets) {
            SCOPED_TRACE(headers[0].name + " to " + t.label);
            t.from.Push({.status = 307, .body = "", .headers = {{"Location", t.to + "/v1/next"}}});
            const size_t received = t.receiver.RequestCount();
            const size_t connections = second.ConnectionCount();
            // Should the redirect be followed after all, the other server never answers: the time-out
            // ends it in seconds and the expectations below say what went wrong.
            HttpClient client(kFollowedInErrorMs, kFollowedInErrorMs);
            // Every client trusts the TLS server, so a refusal comes from the redirect rule and
            // not from a certificate error.
            client.SetCaFile(secure.CaFile());
            const HttpResponse response = client.PostText(t.from.Origin() + "/v1/start", headers, "{}");

            EXPECT_TRUE(response.Failed());
            EXPECT_EQ(response.error, "Redirect refused: " + t.from.Origin() + " sent the request on to " +
                                          t.to + "; the API key is only sent to the address you configured");
            // The first server saw only the request that was redirected.
            EXPECT_EQ(t.receiver.RequestCount(), &t.receiver == &t.from ? received + 1 : received);
            // The other server is not even connected to, so the key never leaves for it.
            EXPECT_EQ(second.ConnectionCount(), connections) << "not even a connection to the other server";
        }
    }
}

TEST_F(HttpClientTest, RedirectsWithinTheOriginAndKeylessOnesAreFollowed) {
    FakeServer first;
    FakeServer second;
    struct Case {
        const char* label;
        HttpHeaders headers;
        std::string location;
        FakeServer& lands;
    };
    const Case cases[] = {
        {"key, relative address", {{"x-api-key", "sk-secret"}}, "/v1/moved", first},
        {"key, the same origin written out",
         {{"Authorization", "Bearer sk-secret"}},
         "HTTP://127.0.0.1:" + std::to_string(first.Port()) + "/v1/moved",
         first},
        {"no key header", {{"Content-Type", "application/json"}}, second.Origin() + "/v1/moved", second},
        {"an empty key field's bearer",
         {{"Authorization", "Bearer "}},
         second.Origin() + "/v1/moved",
         second},
        {"an empty key header", {{"x-goog-api-key", ""}}, second.Origin() + "/v1/moved", second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        first.Push({.status = 302, .body = "", .headers = {{"Location", c.location}}});
        c.lands.Push({.status = 200, .body = "{\"landed\":true}"});
        HttpClient client(kPatientMs, kPatientMs);
        const HttpResponse response = client.Get(first.Origin() + "/v1/start", c.headers);
        ASSERT_FALSE(response.Failed()) << response.error;
        EXPECT_EQ(response.body, "{\"landed\":true}");
        EXPECT_EQ(c.lands.LastRequest().target, "/v1/moved");
        if (&c.lands == &first) {
            // Within the origin, the followed request carries the key header unchanged.
            EXPECT_EQ(first.LastRequest().Header(c.headers[0].name), c.headers[0].value);
        }
    }
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsTheRequestPromptly) {
    FakeServer server;
    server.Push({.body = "{}", .stallAfterHeaders = true});
    std::atomic<bool> cancel{false};
    HttpResponse response;
    HttpClient client(kPatientMs, kPatientMs);
    client.SetCancelFlag(&cancel);
    std::thread worker(
        [&] { response = client.PostText(server.Origin() + "/v1/chat/completions", {}, "{}"); });
    // The flag is set only once the request is at the server, so cancelling has to end a request
    // that is waiting on a stalled answer.
    const bool arrived = server.WaitForRequests(1, 20s);
    const auto cancelledAt = Clock::now();
    cancel = true;
    worker.join();
    const auto elapsed = Clock::now() - cancelledAt;

    // The ASSERT comes after join, so the test never returns with a joinable std::thread, which
    // would call std::terminate.
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(response.Failed());
    EXPECT_NE(response.error.find("cancelled"), std::string::npos) << response.error;
    EXPECT_LT(elapsed, kPromptly);

    // A flag already set stops the next request before it is sent.
    HttpClient again(kPatientMs, kPatientMs);
    // The same flag, still set, makes the second client fail before sending: the request count
    // stays at 1.
    again.SetCancelFlag(&cancel);
    EXPECT_TRUE(again.Get(server.Origin() + "/", {}).Failed());
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpClientTest, LaterClientsReuseTheConnection) {
    for (const FakeServer::Mode mode : {FakeServer::Mode::Plain, FakeServer::Mode::Tls}) {
        SCOPED_TRACE(mode == FakeServer::Mode::Tls ? "https" : "http");
        FakeServer server(mode);
        server.Reply(200, "{\"n\":1}");
        for (int i = 0; i < 3; ++i) {
            // A new client each time, yet one connection serves all three requests in both modes,
            // so open connections outlive the client that made them.
            HttpClient client(kPatientMs, kPatientMs);
            if (mode == FakeServer::Mode::Tls)
                client.SetCaFile(server.CaFile());
            const HttpResponse response = client.PostText(server.Origin() + "/v1/chat/completions", {}, "{}");
            ASSERT_FALSE(response.Failed()) << response.error;
        }
        EXPECT_EQ(server.RequestCount(), 3u);
        EXPECT_EQ(server.ConnectionCount(), 1u);
    }
}

TEST_F(HttpClientTest, ClientsOnSeveralThreadsAtOnceEachGetTheirAnswer) {
    FakeServer server;
    // The reply is sent 4 bytes every 5 ms, so the requests from the threads overlap.
    server.Push({.body = "{\"slow\":true}", .chunkSize = 4, .chunkDelay = 5ms});
    constexpr int kThreads = 4;
    constexpr int kRequests = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                HttpClient client(kPatientMs, kPatientMs);
                const std::string body = std::to_string(t) + "/" + std::to_string(i);
                // Each thread builds its own client for every request: 4 × 8 = 32 requests, all of
                // which must succeed with the full body.
                const HttpResponse response = client.PostText(server.Origin() + "/echo", {}, body);
                if (!response.Failed() && response.body == "{\"slow\":true}")
                    ++good;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good, kThreads * kRequests);
    EXPECT_EQ(server.RequestCount(), static_cast<size_t>(kThreads * kRequests));
}

} // namespace
} // namespace askwell
