/*
 * Checks the transcription helpers against a fake server: the table from file ending to MIME type,
 * the code taken from a language entry, the built-in language list, and TranscribeAudio, which
 * reads a file, posts it as a multipart form and turns the reply into a transcript or an error.
 * Each TranscribeAudio case builds its own FakeServer and queues one reply. It then inspects the
 * last recorded request and the TranscriptionResult. A missing file must fail before any request
 * is made.
 */
#include "requests/transcription_request.h"

#include "media_test_support.h"
#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace askwell {
namespace {

using test::FakeReply;
using test::FakeServer;
using test::ReceivedPart;

// Compared with OwnHeaders of every request in SendsModelFileAndLanguage, so the request must set
// exactly these two headers, whatever file, model or language is sent.
const test::HeaderList kMultipartHeaders = {{"Authorization", "Bearer sk-test"},
                                            {"Content-Type", "multipart/form-data; boundary=..."}};

// Matching uses the text after the last dot, ignoring case, and only in the final path component.
// So the v1.2 directory gives nothing, while x.wav/take.mp3 gives the mp3 type. Unknown endings, a
// trailing dot, a double extension and the empty name all give an empty string.
TEST(Transcription, MimeTypeForFile) {
    struct Case {
        std::string_view name;
        std::string_view type;
    };
    const Case cases[] = {
        {"talk.mp3", "audio/mpeg"},
        {"Talk.MP3", "audio/mpeg"},
        {"a.mpga", "audio/mpeg"},
        {"a.mp4", "video/mp4"},
        {"a.M4A", "audio/mp4"},
        {"a.mpeg", "video/mpeg"},
        {"a.wav", "audio/wav"},
        {"a.webm", "video/webm"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.bmp", "image/bmp"},
        {"a.tif", "image/tiff"},
        {"a.tiff", "image/tiff"},
        {"notes.ogg", ""},
        {"README", ""},
        {"trailing.", ""},
        {"/home/u/v1.2/talk", ""},
        {"/home/u/x.wav/take.mp3", "audio/mpeg"},
        {"archive.mp3.gz", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MimeTypeForFile(c.name), c.type);
    }
}

// The code comes from the first [ that is later closed by ]. A lone ] before it is skipped and
// later bracket pairs are ignored. An unclosed [ gives an empty result, and so do empty brackets.
TEST(Transcription, LanguageCodeOf) {
    struct Case {
        std::string_view entry;
        std::string_view code;
    };
    const Case cases[] = {
        {"English [en]", "en"},
        {"Chinese (Literary) [lzh]", "lzh"},
        {"Uzbek (Latin [uz]", "uz"},
        {"a ] b [c] [d]", "c"},
        {"No code", ""},
        {"Open [only", ""},
        {"Empty []", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(LanguageCodeOf(c.entry), c.code);
    }
}

// Every one of the 101 entries must yield a code of at least two characters, and no code may
// repeat. kDefaultTranscriptionLanguage is an index into this list that must point at English.
TEST(Transcription, LanguageListGivesACodeForEveryEntry) {
    const auto languages = TranscriptionLanguages();
    ASSERT_EQ(languages.size(), 101u);
    EXPECT_EQ(languages[kDefaultTranscriptionLanguage], "English [en]");
    EXPECT_EQ(languages.front(), "Afrikaans [af]");
    EXPECT_EQ(languages.back(), "Zulu [zu]");
    std::set<std::string> codes;
    for (std::string_view entry : languages) {
        SCOPED_TRACE(entry);
        const std::string code = LanguageCodeOf(entry);
        EXPECT_GE(code.size(), 2u);
        EXPECT_TRUE(codes.insert(code).second) << "code given twice";
    }
}

TEST(Transcription, SendsModelFileAndLanguage) {
    test::TempDir dir;
    // The length argument keeps the embedded NUL. The 17 bytes also hold CR LF and a boundary
    // look-alike, so the file must reach the server byte for byte, neither cut at the NUL nor
    // split as a part boundary.
    const std::string audio("ID3\x04\0\0\r\n--boundary?\xFF", 17);
    WriteFileAtomic(dir / "Talk.MP3", audio);
    WriteFileAtomic(dir / "notes.ogg", audio);
    struct Case {
        const char* file;
        std::string model;
        std::string language;
        std::vector<ReceivedPart> parts;
    };
    // Parts are expected in the order model, file, language. An empty language sends no language
    // part, and an ending with no MIME type, such as .ogg, is sent as application/octet-stream.
    const Case cases[] = {
        {"Talk.MP3",
         "gpt-transcribe",
         "",
         {test::TextPart("model", "gpt-transcribe"),
          test::FilePart("file", "Talk.MP3", "audio/mpeg", audio)}},
        {"Talk.MP3",
         "whisper-1",
         "lzh",
         {test::TextPart("model", "whisper-1"), test::FilePart("file", "Talk.MP3", "audio/mpeg", audio),
          test::TextPart("language", "lzh")}},
        {"notes.ogg",
         "gpt-4o-transcribe-diarize",
         "uz",
         {test::TextPart("model", "gpt-4o-transcribe-diarize"),
          test::FilePart("file", "notes.ogg", "application/octet-stream", audio),
          test::TextPart("language", "uz")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (" " + c.language));
        FakeServer server;
        server.Reply(200, R"({"text": "Hello."})");
        const TranscriptionResult result =
            TranscribeAudio(test::FakeContext(server, dir), dir / c.file, c.model, c.language);
        EXPECT_FALSE(result.showError) << result.errorText;
        EXPECT_EQ(result.transcript, "Hello.");
        const test::RecordedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/audio/transcriptions");
        EXPECT_EQ(test::OwnHeaders(request), kMultipartHeaders);
        EXPECT_EQ(test::ParseMultipart(request), c.parts);
    }
}

// A 200 reply must carry a JSON string member named text, and an empty string counts as a valid
// transcript. A non-2xx status puts the raw reply body into errorText unchanged.
TEST(Transcription, ReadsTheTextOrReportsTheFailure) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string transcript;
        std::string error; // "~x": a text containing x; empty: no box
    };
    const Case cases[] = {
        {"text",
         {200, "{\"text\": \"Line one\\nline two \\u00e7\", \"usage\": {\"seconds\": 3}}"},
         "Line one\nline two \xC3\xA7",
         ""},
        {"empty text", {200, R"({"text": ""})"}, "", ""},
        {"no text member", {200, R"({"segments": []})"}, "", "Member \"text\" not found"},
        {"text not a text", {200, R"({"text": 7})"}, "", "Member \"text\" is not a text"},
        {"no JSON", {200, "Hello."}, "", "~parse error"},
        {"error status",
         {413, "{\"error\": {\"message\": \"Maximum content size limit exceeded\"}}"},
         "",
         "{\"error\": {\"message\": \"Maximum content size limit exceeded\"}}"},
    };
    test::TempDir dir;
    WriteFileAtomic(dir / "talk.mp3", "ID3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        server.Push(c.reply);
        const TranscriptionResult result =
            TranscribeAudio(test::FakeContext(server, dir), dir / "talk.mp3", "whisper-1", "");
        EXPECT_EQ(result.transcript, c.transcript);
        EXPECT_EQ(result.showError, !c.error.empty());
        // A leading tilde asks only for a substring, used where the exact parser message is not
        // fixed.
        if (c.error.starts_with("~")) {
            EXPECT_NE(result.errorText.find(c.error.substr(1)), std::string::npos) << result.errorText;
        } else {
            EXPECT_EQ(result.errorText, c.error);
        }
    }
}

// The file is never written, so TranscribeAudio must name it in errorText and leave the server
// untouched.
TEST(Transcription, AMissingFileFailsWithoutARequest) {
    test::TempDir dir;
    FakeServer server;
    const TranscriptionResult result =
        TranscribeAudio(test::FakeContext(server, dir), dir / "gone.wav", "whisper-1", "en");
    EXPECT_TRUE(result.showError);
    EXPECT_NE(result.errorText.find("gone.wav"), std::string::npos) << result.errorText;
    EXPECT_TRUE(result.transcript.empty());
    EXPECT_EQ(server.RequestCount(), 0u);
}

} // namespace
} // namespace askwell
