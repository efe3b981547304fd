/*
 * Exercises CreateSpeech against a FakeServer that records the request and plays back a scripted
 * reply, with a temporary folder as the data folder. The tests cover the JSON body and headers
 * sent, and how model and voice menu items become request values through SpeechValue. They also
 * cover writing the returned audio to temp.mp3 in that folder. Finally, they check how a cut
 * connection, an error status or an unusable folder turns into an error text.
 */
#include "requests/speech_request.h"

#include "media_test_support.h"
#include "platform/file_util.h"
#include "requests/chat_request.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

using test::FakeReply;
using test::FakeServer;

// The headers the speech request must carry as OwnHeaders reports them: a bearer key and a JSON
// content type, in this order.
const test::HeaderList kJsonHeaders = {{"Authorization", "Bearer sk-test"},
                                       {"Content-Type", "application/json"}};

TEST(CreateSpeech, SendsTheLowerCasedModelAndVoice) {
    struct Case {
        std::string_view modelItem;
        std::string_view voiceItem;
        std::string text; // as typed; JsonEscape'd before the call
        std::string body;
    };
    // The second case holds a quote, a backslash, CR LF and a two-byte UTF-8 character. The body
    // must show them JSON-escaped, and parsing the body back must give the text as typed.
    const Case cases[] = {
        {"TTS-1-HD", "Shimmer", "Write something here...",
         R"({"input": "Write something here...", "model": "tts-1-hd", "voice": "shimmer"})"},
        {"gpt-4o-mini-tts", "Alloy", "She said \"no\"\\\r\nThen \xC3\xA7",
         R"({"input": "She said \"no\"\\\r\nThen )"
         "\xC3\xA7"
         R"(", "model": "gpt-4o-mini-tts", "voice": "alloy"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelItem);
        test::TempDir dir;
        FakeServer server;
        // A three-byte reply is enough here, since only the request is under test.
        server.Reply(200, "ID3", "audio/mpeg");
        const MediaResult result = CreateSpeech(test::FakeContext(server, dir), SpeechValue(c.modelItem),
                                                SpeechValue(c.voiceItem), JsonEscape(c.text));
        EXPECT_FALSE(result.showError) << result.errorText;
        const test::RecordedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/audio/speech");
        EXPECT_EQ(test::OwnHeaders(request), kJsonHeaders);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(nlohmann::json::parse(request.body).at("input"), c.text);
    }
}

TEST(CreateSpeech, ValuesSentAreTheItemsLowerCased) {
    std::string models;
    for (std::string_view item : kSpeechModels)
        models += SpeechValue(item) + " ";
    // SpeechValue lower-cases each item, so the two lists map to exactly these values in this
    // order.
    EXPECT_EQ(models, "gpt-4o-mini-tts tts-1 tts-1-hd ");
    std::string voices;
    for (std::string_view item : kSpeechVoices)
        voices += SpeechValue(item) + " ";
    EXPECT_EQ(voices, "alloy ash ballad cedar coral echo fable marin nova onyx sage shimmer verse ");
}

TEST(CreateSpeech, WritesTheAnswerOrReportsIt) {
    // More than two chunks of 1 MiB, with bytes that text handling would damage.
    std::string audio;
    // 2621440 is 2.5 MiB, and adding 7 keeps the size off a whole number of chunks. Because 131 is
    // odd, i * 131 % 256 runs through all 256 byte values, including zero and bytes that are
    // invalid as UTF-8.
    for (int i = 0; audio.size() < 2621440 + 7; ++i)
        audio += static_cast<char>(i * 131 % 256);

    FakeReply whole;
    whole.body = audio;
    whole.contentType = "audio/mpeg";
    FakeReply cut = whole;
    // The same reply, but the connection drops after 100000 body bytes, well before the end.
    cut.cutAfterBodyBytes = 100000;
    FakeReply refused;
    refused.status = 400;
    // The expected error text is this whole body as received, not just the message inside it.
    refused.body = R"({"error": {"message": "[{'type': 'enum', 'loc': ('body', 'voice')}]"}})";

    struct Case {
        const char* name;
        FakeReply reply;
        bool written;
        std::string error; // "*": any text
    };
    const Case cases[] = {
        {"whole answer", whole, true, ""},
        {"connection cut", cut, false, "*"},
        {"error status", refused, false, refused.body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeServer server;
        server.Push(c.reply);
        // A file from an earlier answer is put in place first. In the failing cases temp.mp3 must
        // not exist afterwards, so the old contents are gone rather than kept.
        WriteFileAtomic(dir / "temp.mp3", "the previous answer");
        const MediaResult result = CreateSpeech(test::FakeContext(server, dir), "tts-1", "alloy", "hello");

        EXPECT_EQ(FileExists(dir / "temp.mp3"), c.written);
        if (c.written) {
            // Compared byte for byte, so any text conversion or lost chunk fails the check.
            EXPECT_TRUE(ReadFileBytes(dir / "temp.mp3") == audio);
            EXPECT_EQ(result.file, dir / "temp.mp3");
        }
        EXPECT_EQ(result.showError, !c.error.empty());
        if (c.error == "*") {
            EXPECT_FALSE(result.errorText.empty());
        } else {
            EXPECT_EQ(result.errorText, c.error);
        }
    }
}

TEST(CreateSpeech, AFolderThatCannotTakeTheFileIsReported) {
    test::TempDir dir;
    FakeServer server;
    server.Reply(200, "ID3", "audio/mpeg");
    MediaRequestContext context = test::FakeContext(server, dir);
    // The data folder does not exist, so writing temp.mp3 fails even though the server answered
    // 200.
    context.dataFolder = dir / "missing";
    const MediaResult result = CreateSpeech(context, "tts-1", "alloy", "hello");
    EXPECT_TRUE(result.showError);
    EXPECT_NE(result.errorText.find("temp.mp3"), std::string::npos) << result.errorText;
    EXPECT_TRUE(result.file.empty());
}

} // namespace
} // namespace askwell
