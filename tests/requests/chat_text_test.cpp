/*
 * Tests the text helpers behind chat requests: JSON escaping, joining conversation messages,
 * pulling answer text out of streamed lines and content blocks, Base64 of files, host and dialect
 * choice from the URL, picture type from leading bytes, and the time-outs and headers of a built
 * request. Each test feeds a table of inputs through one routine and compares exact outputs, with
 * SCOPED_TRACE naming the failing row. Fixtures are read from the test data folder, and files are
 * written into a fresh temporary directory.
 */
#include "platform/error.h"
#include "platform/file_util.h"
#include "requests/chat_request.h"
#include "requests/service_hosts.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

// Reads a fixture from the chat subfolder of the compile-time test data path, so the native chat
// and messages cases run on recorded answers rather than inline strings.
std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

// Only the seven JSON short escapes and the other bytes below 0x20 change; a literal backslash
// followed by n becomes two escaped characters, so escaping is never undone or applied twice.
TEST(JsonEscape, EscapesEveryControlCharacterAndCopiesEverythingElse) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"tab\there \"quoted\" 1", "tab\\there \\\"quoted\\\" 1"},
        {"\b\t\n\f\r\"\\", "\\b\\t\\n\\f\\r\\\"\\\\"},
        {"line 1\r\nline 2", "line 1\\r\\nline 2"},
        // The other control characters get \u00XX: the text stays a valid JSON string.
        {std::string("\0\x01\x07\x0b\x0e\x1b\x1f", 7), "\\u0000\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f"},
        // DEL, slash and non-ASCII bytes pass unchanged.
        {"\x7f/z", "\x7f/z"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\\n", "\\\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JsonEscape(c.in), c.out);
    }
}

// A comma goes only between messages, never before the first, and an empty object or empty content
// is still appended as its own element.
TEST(ConversationEkle, JoinsMessagesWithCommas) {
    std::string conversation;
    ConversationEkle(conversation, R"({"role": "user", "content": "a"})");
    EXPECT_EQ(conversation, R"({"role": "user", "content": "a"})");
    ConversationEkle(conversation, R"({"role": "assistant", "content": ""})");
    ConversationEkle(conversation, "{}");
    EXPECT_EQ(conversation, R"({"role": "user", "content": "a"},{"role": "assistant", "content": ""},{})");
}

// Only the content inside each line's message object counts, and pieces are joined without
// trimming. CR, LF and CR LF all split lines, and parsing stops at the first line that is not
// valid JSON, so text from later lines is dropped.
TEST(ExtractStreamedContent, JoinsTheMessageContentOfEachLine) {
    const std::string a = R"({"message":{"role":"assistant","content":"a"},"done":false})";
    const std::string b = R"({"message":{"role":"assistant","content":"b"},"done":true})";
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"native chat answer", Fixture("native_chat.ndjson"), "Hello\nthere <b>"},
        {"only the message's content", R"({"content":"a","x":{"content":"b"},"message":{"content":"c"}})",
         "c"},
        {"CR splits", a + "\r" + b, "ab"},
        {"LF splits", a + "\n" + b, "ab"},
        {"CR LF splits", a + "\r\n" + b + "\r\n", "ab"},
        {"every escape decoded", R"({"message":{"content":"say \"hi\"\n\t\u00e9\\ \ud83d\ude00"}})",
         "say \"hi\"\n\t\xC3\xA9\\ \xF0\x9F\x98\x80"},
        {"pieces not trimmed",
         R"({"message":{"content":" a "}})"
         "\n"
         R"({"message":{"content":"\n"}})",
         " a \n"},
        {"the first line that is no JSON ends the text", a + "\n{\"message\":{\"content\":\"x\"\n" + b, "a"},
        {"empty input", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractStreamedContent(c.raw), c.expected);
    }
}

// A block counts only if it is an object whose type is exactly the lowercase "text" and which has
// a text member; any root that is not an object with a content array yields an empty string
// instead of an error.
TEST(ExtractContentBlocksText, JoinsTextBlocksOnly) {
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"thinking, text, text", Fixture("messages.json"), "Hello! How can I help you today?"},
        {"not JSON", "event: message_start", ""},
        {"array", R"([{"type":"text","text":"a"}])", ""},
        {"string", R"("text")", ""},
        {"content not an array", R"({"content":"hello"})", ""},
        {"no content", R"({"type":"message"})", ""},
        {"odd blocks skipped",
         R"({"content":[1,"text",{"type":"text"},{"text":"no type"},{"type":"Text","text":"case"},)"
         R"({"type":"tool_use","text":"x"},{"type":"text","text":"kept"}]})",
         "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractContentBlocksText(c.raw), c.expected);
    }
}

// Worked sizes: the 8 signature bytes are two 3-byte groups (8 characters) plus a 2-byte remainder
// (4 characters with one '='), giving 12 characters; 3000 bytes are 1000 groups, giving exactly
// 4000 characters with no line breaks.
TEST(FileToBase64, EncodesTheWholeFileOnOneLine) {
    test::TempDir dir;
    WriteFileAtomic(dir / "sig.png", "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(FileToBase64(dir / "sig.png"), "iVBORw0KGgo=");
    WriteFileAtomic(dir / "empty.png", "");
    EXPECT_EQ(FileToBase64(dir / "empty.png"), "");
    // Long enough that a line-wrapping encoder would break it.
    WriteFileAtomic(dir / "big.bin", std::string(3000, 'x'));
    const std::string encoded = FileToBase64(dir / "big.bin");
    EXPECT_EQ(encoded.size(), 4000u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

// A missing file and a file that exists but fails on read must both throw Error, rather than
// return an empty or partial encoding.
TEST(FileToBase64, ThrowsWhenTheFileCannotBeRead) {
    test::TempDir dir;
    EXPECT_THROW(FileToBase64(dir / "missing.png"), Error);
    // A regular file whose read fails even for root.
    EXPECT_THROW(FileToBase64("/proc/self/mem"), Error);
}

// The URL is lower-cased before it is compared with anthropicApiDomain, so a custom domain such as
// a local address can be recognised, and an empty domain recognises nothing, not even the standard
// host.
TEST(ServiceHosts, AnthropicHostTestLowerCasesTheUrl) {
    const ServiceHosts standard;
    ServiceHosts fake;
    fake.anthropicApiDomain = "127.0.0.1";
    ServiceHosts none;
    none.anthropicApiDomain = "";
    struct Case {
        const char* url;
        const ServiceHosts& hosts;
        bool anthropic;
    } cases[] = {
        {"https://api.anthropic.com/v1/messages", standard, true},
        {"HTTPS://API.ANTHROPIC.COM/v1/messages", standard, true},
        {"https://api.openai.com/v1/chat/completions", standard, false},
        {"http://127.0.0.1:8080/v1/messages", standard, false},
        {"http://127.0.0.1:8080/v1/messages", fake, true},
        {"https://api.anthropic.com/v1/messages", none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsAnthropicHost(c.url, c.hosts), c.anthropic);
    }
}

// The dialect comes from an exact, case-sensitive match on the path's ending: a trailing slash or
// upper-case letters fall through to ChatCompletions, and any path ending in /completions that is
// not /chat/completions is the legacy dialect.
TEST(ChooseChatDialect, TheUrlAloneDecides) {
    const struct {
        const char* url;
        ChatDialect dialect;
    } cases[] = {
        {"http://localhost:11434/api/chat", ChatDialect::NativeChat},
        {"https://api.anthropic.com/v1/messages", ChatDialect::Messages},
        {"https://api.openai.com/v1/responses", ChatDialect::Responses},
        {"https://api.openai.com/v1/responses/", ChatDialect::ChatCompletions},
        {"https://api.openai.com/v1/completions", ChatDialect::LegacyCompletions},
        {"http://localhost:1234/completions", ChatDialect::LegacyCompletions},
        {"https://api.openai.com/v1/chat/completions", ChatDialect::ChatCompletions},
        {"https://generativelanguage.example/v1beta/openai/chat/completions", ChatDialect::ChatCompletions},
        {"https://api.openai.com/v1/completions/", ChatDialect::ChatCompletions},
        {"https://api.openai.com/v1/COMPLETIONS", ChatDialect::ChatCompletions},
        {"http://localhost:11434/API/CHAT", ChatDialect::ChatCompletions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ChooseChatDialect(c.url), c.dialect);
    }
}

// A signature counts only when it is complete, so a truncated PNG signature gives an empty type; a
// RIFF container counts only when WEBP follows it, and other known formats give an empty type.
TEST(PictureMediaType, FromTheFirstBytes) {
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n....", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"GIF89a..", "image/gif"},
        {"GIF87a..", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {std::string("RIFF\x10\0\0\0WAVE", 12), ""},
        {"BM......", ""},
        {"ID3\x04", ""},
        {"\x89PNG", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PictureMediaType(c.bytes), c.type);
    }
}

// 999999999 seconds is 999999999000 ms, which fits only in a 64-bit field, so this catches a
// 32-bit overflow in the conversion; headers are checked in order, not as a set.
TEST(BuildChatRequest, TimeOutsAndHeadersAsBuilt) {
    ChatRequestContext context;
    context.apiUrl = "http://127.0.0.1:9/v1/chat/completions";
    context.connectionTimeoutSeconds = 999999999;
    context.responseTimeoutSeconds = 1;
    const ChatRequest request = BuildChatRequest({"", "gpt-4o", "10", "", "Hi"}, context, {});
    EXPECT_EQ(request.connectTimeoutMs, int64_t{999999999000});
    EXPECT_EQ(request.responseTimeoutMs, 1000);
    // An empty key still sends the scheme and its blank.
    const HttpHeaders expected = {{"Authorization", "Bearer "}, {"Content-Type", "application/json"}};
    ASSERT_EQ(request.headers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(request.headers[i].name, expected[i].name);
        EXPECT_EQ(request.headers[i].value, expected[i].value);
    }
}

} // namespace
} // namespace askwell
