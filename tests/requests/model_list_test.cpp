/*
 * Tests the model list code from URL parsing up to live fetches. GetBaseURL, ProviderOfHost and
 * IsLocalOrPrivateHost are checked on tables of URLs, including ones that URL parsers read
 * differently. ReadModelListAnswer, ParseModelNames and ParseModelIds are checked on answer
 * bodies, and ModelListAttempts and BuildModelListGet on the list URLs and headers chosen for each
 * provider. The ModelListFetch fixture then runs FetchModelList and ListApiModels against a fake
 * server. ServiceHosts redirects the provider origins to that server, and the tests count the
 * requests it recorded.
 */
#include "platform/error.h"
#include "platform/text_util.h"
#include "requests/model_list.h"
#include "requests/service_hosts.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Models = std::vector<std::string>;

// Flattens HttpHeaders into name and value pairs so they compare directly against the Headers
// tables.
Headers ToPairs(const HttpHeaders& headers) {
    Headers pairs;
    for (const auto& header : headers)
        pairs.emplace_back(header.name, header.value);
    return pairs;
}

// The headers the model list sets, in the order the server saw them.
Headers OwnHeaders(const test::RecordedRequest& request) {
    Headers own;
    // Names are matched without regard to case but kept as sent. Any other header the server
    // recorded is dropped, so the comparison ignores it.
    for (const auto& [name, value] : request.headers) {
        const std::string lower = AsciiLower(name);
        if (lower == "authorization" || lower == "x-api-key" || lower == "anthropic-version" ||
            lower == "x-goog-api-key" || lower == "content-type")
            own.emplace_back(name, value);
    }
    return own;
}

// The Bearer form sent to OpenAI and also to any host not recognised as a provider, local servers
// included.
const Headers kBearer = {{"Authorization", "Bearer sk-1"}, {"Content-Type", "application/json"}};

TEST(ModelList, GetBaseURL) {
    // Only scheme, host and port survive, with their case as typed. User info up to the last @ is
    // dropped, colons inside a query or fragment are not ports, an empty port leaves no colon, and
    // trailing blanks are ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:11434/v1/chat/completions", "http://127.0.0.1:11434"},
        {"https://api.openai.com/v1/models?limit=5#top", "https://api.openai.com"},
        {"http://user:p@ss@host.lan:8080/path", "http://host.lan:8080"},
        {"http://host?x=1:2", "http://host"},
        {"http://host#a:1", "http://host"},
        {"HTTPS://Host.Example:443", "HTTPS://Host.Example:443"},
        {"http://[::1]:1234/v1", "http://[::1]:1234"},
        {"http://[::1]/v1", "http://[::1]"},
        {"http://host:/v1", "http://host"},
        {"http://127.0.0.1:1234/v1/chat/completions  ", "http://127.0.0.1:1234"},
    };
    for (const auto& [url, base] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(GetBaseURL(url), base);
    }
    // Every input here throws Error: no scheme, a leading blank, an empty host, a port with a
    // letter, or an unclosed or trailed IPv6 bracket.
    for (const char* bad :
         {"", "127.0.0.1:11434/v1", "http://", "http:///v1", "http://user@/v1", "://host", "1http://host",
          " http://host", "http://host:12a/", "http://[::1/v1", "http://[::1]x/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(GetBaseURL(bad), Error);
    }
}

// A list of `count` entries and the models it gives: long lists are read in two passes.
std::string LongList(const char* member, const char* field, int count, Models& models) {
    // The expected names are pushed in the same loop that writes the JSON, so the two cannot
    // drift. For example, count 2 with field id gives "data":[{"id":"m0"},{"id":"m1"}] and adds m0
    // and m1 to models.
    std::string list = std::string("\"") + member + "\":[";
    for (int i = 0; i < count; ++i) {
        models.push_back("m" + std::to_string(i));
        list += std::string(i ? "," : "") + "{\"" + field + "\":\"" + models.back() + "\"}";
    }
    return list + "]";
}

TEST(ModelList, AnswerShapes) {
    Models manyNames, manyIds, unused;
    const std::string longNames = "{" + LongList("models", "name", 5000, manyNames) + "}";
    // A blank names list comes first, so the reader must fall back to the 5000 ids.
    const std::string longIds = R"({"models":[{"name":" "}],)" + LongList("data", "id", 5000, manyIds) + "}";
    // A valid 5000-id list followed by a repeated data member holding a bare number. Since the
    // last repeated member counts, the expected result is a failure.
    const std::string longIdsFailing =
        "{" + LongList("data", "id", 5000, unused) + R"(,"data":[{"id":"a"},7]})";
    // The table pins the rules. Names from models win over ids from data. Empty, null and non-text
    // names are skipped, but numbers print as text, with 7e0 becoming 7.0. Empty ids are kept
    // beside real ones, yet a list of only empty ids counts as nothing found. When nothing is
    // found, the raw body becomes the error text unless the reader has its own message.
    struct Case {
        const char* what;
        long status;
        std::string body;
        Models models = {};         // obtained when not empty
        std::string errorText = {}; // otherwise
        std::string transportError = {};
    } cases[] = {
        {"names",
         200,
         R"({"models":[{"name":"gemma4:e2b"},{"name":"qwen3.5:2b"}]})",
         {"gemma4:e2b", "qwen3.5:2b"}},
        {"names win over ids", 200, R"({"data":[{"id":"i"}],"models":[{"name":"n"}]})", {"n"}},
        {"empty, missing, null and numeric names",
         200,
         R"({"models":[{"name":""},{"model":"m"},{"name":null},{"name":"x"},{"name":7},"s"]})",
         {"x", "7"}},
        {"blank names give way to ids", 200, R"({"models":[{"name":" "}],"data":[{"id":"a"}]})", {"a"}},
        {"of a repeated name the last counts",
         200,
         R"({"models":[{"name":"a"}],"data":[{"id":"b","id":{}}],"models":[{"name":" ","name":"c"}]})",
         {"c"}},
        {"blank names of the last list give way",
         200,
         R"({"models":[{"name":"a"}],"models":[{"name":" "}],"data":[{"id":7e0}]})",
         {"7.0"}},
        {"ids", 200, R"({"object":"list","data":[{"id":"a","object":"model"},{"id":"b"}]})", {"a", "b"}},
        {"ids come as they are",
         200,
         R"({"data":[{"id":""},{"id":"models/gemini-2.5-flash"}]})",
         {"", "models/gemini-2.5-flash"}},
        {"only empty ids", 200, R"({"data":[{"id":""}]})", {}, R"({"data":[{"id":""}]})"},
        {"error body",
         401,
         R"({"error":{"message":"Incorrect API key provided"}})",
         {},
         R"({"error":{"message":"Incorrect API key provided"}})"},
        {"not JSON", 404, "404 page not found", {}, "404 page not found"},
        {"empty body", 200, "", {}, ""},
        {"lists of the wrong kind",
         200,
         R"({"models":"x","data":{"id":"a"}})",
         {},
         R"({"models":"x","data":{"id":"a"}})"},
        {"id missing", 200, R"({"data":[{"id":"a"},{"name":"b"}]})", {}, "Member \"id\" not found"},
        {"id null", 200, R"({"data":[{"id":null}]})", {}, "Member \"id\" not found"},
        {"element not an object", 200, R"({"data":["a"]})", {}, "Member \"id\" not found"},
        {"id an object", 200, R"({"data":[{"id":{}}]})", {}, "Member \"id\" is not a text"},
        {"array", 200, R"([{"id":"a"}])", {}, "The model list is not a JSON object"},
        {"string", 200, R"("a")", {}, "The model list is not a JSON object"},
        {"transport failure", 0, "", {}, "Couldn't connect to server", "Couldn't connect to server"},
        {"a long list of names", 200, longNames, manyNames},
        {"a long list of ids", 200, longIds, manyIds},
        {"a long list, then a failing one", 200, longIdsFailing, {}, "Member \"id\" not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs with the flag on and off. The flag changes only showError, which is set
        // just when no models came back and the flag is true.
        for (const bool hataGoster : {true, false}) {
            HttpResponse response;
            response.status = c.status;
            response.body = c.body;
            response.error = c.transportError;
            const ModelListResult result = ReadModelListAnswer(response, hataGoster);
            // obtained follows whether the list is non-empty, not whether the request succeeded.
            EXPECT_EQ(result.obtained, !c.models.empty());
            EXPECT_EQ(result.models, c.models);
            EXPECT_EQ(result.errorText, c.errorText);
            EXPECT_EQ(result.showError, hataGoster && c.models.empty());
        }
    }
}

TEST(ModelList, OnlyTheIdentifierReaderFailsLoudly) {
    // ParseModelNames gives an empty list for a non-object or a missing models member.
    // ParseModelIds throws only when the body is JSON but not an object; unreadable text or a
    // missing data member still give an empty list.
    EXPECT_EQ(ParseModelNames(R"([{"name":"a"}])"), Models{});
    EXPECT_EQ(ParseModelNames(R"({"data":[{"name":"a"}]})"), Models{});
    EXPECT_THROW(ParseModelIds(R"([{"id":"a"}])"), Error);
    EXPECT_EQ(ParseModelIds("not json"), Models{});
    EXPECT_EQ(ParseModelIds(R"({"models":[{"name":"a"}]})"), Models{});
}

TEST(ModelList, UrlsAndHeadersPerProvider) {
    // Anthropic gets the key in x-api-key plus a version header, and Google in x-goog-api-key.
    const Headers anthropic = {
        {"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    const Headers google = {{"x-goog-api-key", "sk-1"}, {"Content-Type", "application/json"}};
    struct Case {
        std::string apiUrl;
        std::vector<ModelListAttempt> attempts;
        Headers headers; // of every attempt
    } cases[] = {
        {"https://api.openai.com/v1/chat/completions", {{"https://api.openai.com/v1/models", true}}, kBearer},
        {" HTTPS://API.OPENAI.COM/v1/responses ", {{"https://api.openai.com/v1/models", true}}, kBearer},
        {"https://api.anthropic.com/v1/messages", {{"https://api.anthropic.com/v1/models", true}}, anthropic},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
         {{"https://generativelanguage.googleapis.com/v1beta/models", true}},
         google},
        {"http://127.0.0.1:11434/v1/chat/completions",
         {{"http://127.0.0.1:11434/v1/models", false}, {"http://127.0.0.1:11434/api/tags", true}},
         kBearer},
        {"http://LocalHost:1234/v1/chat/completions",
         {{"http://LocalHost:1234/v1/models", false}, {"http://LocalHost:1234/api/tags", true}},
         kBearer},
        // Only the host names the provider: any other server gets the key for its own list.
        {"https://proxy.lan/openai.com/anthropic.com",
         {{"https://proxy.lan/v1/models", false}, {"https://proxy.lan/api/tags", true}},
         kBearer},
        {"https://api.anthropic.com.proxy.lan/googleapis.com",
         {{"https://api.anthropic.com.proxy.lan/v1/models", false},
          {"https://api.anthropic.com.proxy.lan/api/tags", true}},
         kBearer},
    };
    // Default ServiceHosts carry the public provider hosts these rows expect.
    const ServiceHosts hosts;
    ModelListRequest request;
    request.apiKey = "sk-1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apiUrl);
        // Known providers get one attempt at their own models path, rewritten from the host's
        // canonical origin even when the URL was typed in upper case. Other servers get /v1/models
        // and then /api/tags with the host kept as typed, and in these rows the flag is true only
        // on the last attempt.
        const std::vector<ModelListAttempt> attempts = ModelListAttempts(c.apiUrl, hosts);
        EXPECT_EQ(attempts, c.attempts);
        for (const ModelListAttempt& attempt : attempts)
            EXPECT_EQ(ToPairs(BuildModelListGet(attempt.url, request, hosts).headers), c.headers);
    }
    // Other servers' base URL comes from the text as typed, blanks included.
    EXPECT_THROW(ModelListAttempts(" http://127.0.0.1:1234/v1", hosts), Error);
}

TEST(ProviderOfHost, TheHostAloneDecides) {
    const ServiceHosts standard;
    // Clearing the OpenAI domain makes even the real OpenAI URL fall to Other, so an empty domain
    // matches no host.
    ServiceHosts noOpenAi;
    noOpenAi.openAiApiDomain = "";
    // Matching ignores case, surrounding blanks, user info, a trailing dot and the port. It
    // accepts the domain itself or a dot-separated subdomain, and refuses a host embedded in a
    // longer name, the path or the query.
    struct Case {
        const char* url;
        ApiProvider provider;
        const ServiceHosts& hosts;
    } cases[] = {
        {"https://api.openai.com/v1/chat/completions", ApiProvider::OpenAi, standard},
        {" HTTPS://API.OpenAI.COM/v1/responses ", ApiProvider::OpenAi, standard},
        {"https://openai.com/v1", ApiProvider::OpenAi, standard},
        {"https://api.openai.com.:443/v1", ApiProvider::OpenAi, standard},
        {"https://user@api.openai.com/v1", ApiProvider::OpenAi, standard},
        {"https://api.anthropic.com/v1/messages", ApiProvider::Anthropic, standard},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", ApiProvider::Google,
         standard},
        // The domain elsewhere in the URL, or in a longer name, is someone else's server.
        {"https://evil.example/openai.com/v1", ApiProvider::Other, standard},
        {"https://evil.example/v1?host=api.openai.com", ApiProvider::Other, standard},
        {"https://api.openai.com.evil.example/v1", ApiProvider::Other, standard},
        {"https://notopenai.com/v1", ApiProvider::Other, standard},
        {"https://api.openai.com@evil.example/v1", ApiProvider::Other, standard},
        {"https://proxy.lan/anthropic.com/googleapis.com", ApiProvider::Other, standard},
        // Hosts that URL parsers read differently are nobody's.
        {"https://evil.example\\@api.openai.com/v1", ApiProvider::Other, standard},
        {"https://a@evil.example@api.openai.com/v1", ApiProvider::Other, standard},
        {"https://api%2Eopenai.com/v1", ApiProvider::Other, standard},
        {"api.openai.com/v1", ApiProvider::Other, standard},
        {"", ApiProvider::Other, standard},
        {"http://127.0.0.1:11434/api/chat", ApiProvider::Other, standard},
        {"http://[::1]:1234/v1", ApiProvider::Other, standard},
        {"https://api.openai.com/v1", ApiProvider::Other, noOpenAi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ProviderOfHost(c.url, c.hosts), c.provider);
    }
}

TEST(LocalOrPrivateHost, ThisMachineAndPrivateNetworksOnly) {
    // The rows bound the accepted ranges: localhost and .localhost names, 127, 10, 172.16 through
    // 172.31 but not 172.32, 192.168 but not 192.169, and 169.254. IPv6 loopback counts in short
    // and full form, as do the fd and fe80 examples and IPv4-mapped private addresses. Short, hex
    // and out-of-range IPv4 forms, malformed IPv6, and hosts parsers split differently are all
    // rejected.
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://localhost:11434/api/chat", true},
        {" HTTP://LocalHost.:1234/v1 ", true},
        {"http://box.localhost/v1", true},
        {"http://127.0.0.1:1234/v1/chat/completions", true},
        {"http://127.8.9.10/v1", true},
        {"http://10.1.2.3:8080/v1", true},
        {"http://172.16.0.1/v1", true},
        {"http://172.31.255.255/v1", true},
        {"http://192.168.1.20:1234/v1", true},
        {"http://169.254.3.4/v1", true},
        {"http://[::1]:11434/api/chat", true},
        {"http://[0:0:0:0:0:0:0:1]/v1", true},
        {"http://[fd12:3456::7]/v1", true},
        {"http://[FE80::1]/v1", true},
        {"http://[::ffff:192.168.0.9]/v1", true},
        {"http://user@127.0.0.1/v1", true},
        // Everything else is someone else's server, and so is anything read two ways.
        {"https://api.openai.com/v1/chat/completions", false},
        {"http://172.32.0.1/v1", false},
        {"http://192.169.0.1/v1", false},
        {"http://8.8.8.8/v1", false},
        {"http://127.0.0.1.evil.example/v1", false},
        {"http://localhost.evil.example/v1", false},
        {"http://evil.example/localhost", false},
        {"http://127.1/v1", false},
        {"http://0x7f.0.0.1/v1", false},
        {"http://256.0.0.1/v1", false},
        {"http://[2001:db8::1]/v1", false},
        {"http://[::ffff:8.8.8.8]/v1", false},
        {"http://[::1::2]/v1", false},
        {"http://evil.example\\@127.0.0.1/v1", false},
        {"http://a@evil.example@127.0.0.1/v1", false},
        {"localhost:1234/v1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsLocalOrPrivateHost(c.url), c.local);
    }
}

TEST(ModelList, KeyAndTimeoutsAsGiven) {
    // Checks that the key reaches the header untouched, blanks included, and that seconds become
    // milliseconds without clamping. 999999999 s gives 999999999000 ms, which does not fit in 32
    // bits, and 1 s gives 1000 ms.
    ModelListRequest request;
    request.apiKey = " sk 1 ";
    request.connectionTimeoutSeconds = 999999999;
    request.responseTimeoutSeconds = 1;
    const ModelListGet get = BuildModelListGet("http://h/v1/models", request, ServiceHosts{});
    EXPECT_EQ(get.headers.front().value, "Bearer  sk 1 ");
    EXPECT_EQ(get.connectTimeoutMs, 999999999000);
    EXPECT_EQ(get.responseTimeoutMs, 1000);
}

TEST(ModelList, PresetOriginsComeFromTheServiceHosts) {
    // PresetOriginsFrom turns the default hosts into the origins the six presets are built on;
    // only the first four API URLs are pinned here.
    const std::vector<TModelConfig> presets = DefaultModelConfigs(PresetOriginsFrom(ServiceHosts{}));
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets[0].APIURL, "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(presets[1].APIURL, "https://api.openai.com/v1/responses");
    EXPECT_EQ(presets[2].APIURL, "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions");
    EXPECT_EQ(presets[3].APIURL, "https://api.anthropic.com/v1/messages");
}

class ModelListFetch : public testing::Test {
protected:
    // A fixed key and fixed timeouts shared by every fetch test. gtest builds a fresh fixture, and
    // so a fresh fake server, for each TEST_F.
    ModelListRequest Request() const {
        ModelListRequest request;
        request.apiKey = "sk-1";
        request.connectionTimeoutSeconds = 5;
        request.responseTimeoutSeconds = 10;
        return request;
    }

    test::FakeServer m_server;
};

TEST_F(ModelListFetch, LocalServerTriesTheCompatibleListSilentlyThenOllamaTags) {
    // Replies are consumed in order: the 404 answers the /v1/models attempt, and the Ollama-style
    // body answers /api/tags.
    m_server.Reply(404, "404 page not found", "text/plain");
    m_server.Reply(200, R"({"models":[{"name":"gemma4:e2b","size":1},{"name":"qwen3.5:2b"}]})");
    // Empty braces give default ServiceHosts. The fake server's loopback origin is no known
    // provider, so both attempts go to it.
    const ModelListResult result = FetchModelList(m_server.Origin() + "/v1/chat/completions", Request(), {});
    EXPECT_TRUE(result.obtained);
    EXPECT_EQ(result.models, (Models{"gemma4:e2b", "qwen3.5:2b"}));
    // The first attempt's 404 stays hidden because the second attempt succeeded.
    EXPECT_FALSE(result.showError);
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/api/tags");
    for (const auto& request : requests)
        EXPECT_EQ(OwnHeaders(request), kBearer);
}

TEST_F(ModelListFetch, OnlyTheSecondFailureIsShown) {
    // With both attempts failing, only the last body becomes the error text.
    m_server.Reply(404, "first");
    m_server.Reply(404, "second");
    const ModelListResult result = FetchModelList(m_server.Origin() + "/v1/chat/completions", Request(), {});
    EXPECT_FALSE(result.obtained);
    EXPECT_TRUE(result.showError);
    EXPECT_EQ(result.errorText, "second");
    EXPECT_EQ(m_server.RequestCount(), 2u);
}

TEST_F(ModelListFetch, LmStudioIdentifiers) {
    // An id list on the first attempt ends the search, so no /api/tags request follows.
    m_server.Reply(200,
                   R"({"object":"list","data":[{"id":"a","object":"model"},{"id":"b","object":"model"}]})");
    const ModelListResult result = FetchModelList(m_server.Origin() + "/v1/chat/completions", Request(), {});
    EXPECT_TRUE(result.obtained);
    EXPECT_EQ(result.models, (Models{"a", "b"}));
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
}

TEST_F(ModelListFetch, IdentifierWithoutIdIsShown) {
    // Both queued replies have an entry without an id, and the shown text is the reader's message
    // rather than either body.
    m_server.Reply(200, R"({"data":[{"id":"a"},{"object":"model"}]})");
    m_server.Reply(200, R"({"data":[{"object":"model"}]})");
    const ModelListResult result = FetchModelList(m_server.Origin() + "/v1", Request(), {});
    EXPECT_TRUE(result.showError);
    EXPECT_EQ(result.errorText, "Member \"id\" not found");
}

TEST_F(ModelListFetch, ProvidersAreReachedThroughTheirInjectedOrigins) {
    // Each provider's origin is pointed at the fake server. The OpenAI row still types the public
    // domain, in mixed case, and is redirected.
    ServiceHosts openAi;
    openAi.openAiOrigin = m_server.Origin();
    // The headers follow the list URL, so the fake server's address stands in for the domain.
    ServiceHosts anthropic;
    anthropic.anthropicOrigin = m_server.Origin();
    anthropic.anthropicApiDomain = "127.0.0.1";
    ServiceHosts gemini;
    gemini.geminiOrigin = m_server.Origin();
    gemini.googleApisDomain = "127.0.0.1";
    struct Case {
        std::string apiUrl;
        ServiceHosts hosts;
        std::string target;
        Headers headers;
    } cases[] = {
        {"https://Api.OpenAI.com/v1/chat/completions", openAi, "/v1/models", kBearer},
        {m_server.Origin() + "/v1/messages",
         anthropic,
         "/v1/models",
         {{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}}},
        {m_server.Origin() + "/v1beta/openai/chat/completions",
         gemini,
         "/v1beta/models",
         {{"x-goog-api-key", "sk-1"}, {"Content-Type", "application/json"}}},
    };
    // This one reply answers all three fetches; each row checks that it added exactly one request.
    m_server.Reply(200, R"({"data":[{"id":"m"}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apiUrl);
        const size_t before = m_server.RequestCount();
        const ModelListResult result = FetchModelList(c.apiUrl, Request(), c.hosts);
        EXPECT_EQ(result.models, Models{"m"});
        ASSERT_EQ(m_server.RequestCount(), before + 1);
        EXPECT_EQ(m_server.LastRequest().target, c.target);
        EXPECT_EQ(OwnHeaders(m_server.LastRequest()), c.headers);
    }
}

TEST_F(ModelListFetch, BlankUrlAsksForOneAndSendsNothing) {
    // A URL of only blanks gives a warning, not an error, and nothing is sent.
    const ModelListResult result = FetchModelList(" \t", Request(), {});
    EXPECT_EQ(result.warning, "Please enter API URL!");
    EXPECT_FALSE(result.obtained);
    EXPECT_FALSE(result.showError);
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(ModelListFetch, UnreadableUrlAndNoServerAreShown) {
    // An unparseable URL is quoted in the error text. A port with no listener gives a transfer
    // failure whose text only has to be non-empty.
    ModelListResult result = FetchModelList("http://", Request(), {});
    EXPECT_TRUE(result.showError);
    EXPECT_EQ(result.errorText, "\"http://\" is not a valid URL");

    result = FetchModelList("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/v1", Request(), {});
    EXPECT_FALSE(result.obtained);
    EXPECT_TRUE(result.showError);
    EXPECT_FALSE(result.errorText.empty());
}

TEST_F(ModelListFetch, ListApiModelsAsksOpenAiWithTheKeyAndReturnsTheBody) {
    // ListApiModels hands back the raw response: a 401 with its body is not Failed.
    const std::string body = R"({"error":{"message":"Incorrect API key provided: sk-1"}})";
    m_server.Reply(401, body);
    ServiceHosts hosts;
    hosts.openAiOrigin = m_server.Origin();
    const HttpResponse response = ListApiModels(Request(), hosts);
    EXPECT_FALSE(response.Failed());
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(m_server.LastRequest().method, "GET");
    EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
    EXPECT_EQ(OwnHeaders(m_server.LastRequest()), kBearer);

    // The same call against a port with no listener returns a Failed response.
    hosts.openAiOrigin = "http://127.0.0.1:" + std::to_string(test::UnusedPort());
    EXPECT_TRUE(ListApiModels(Request(), hosts).Failed());
}

} // namespace
} // namespace askwell
