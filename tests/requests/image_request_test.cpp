/*
 * Tests the image requests and the image file helpers. Each request test builds a temporary folder
 * and a FakeServer, passes test::FakeContext(server, dir) to GenerateImage, CreateImageVariation
 * or EditImage, and then checks two things: the requests the server recorded, and what was left in
 * the folder's temp.png. The model rule table is checked row by row against SendsBackground.
 * UniqueFileName, CopyToImageFolder and Base64ToFile are exercised on real files in temporary
 * folders.
 */
#include "requests/image_request.h"

#include "media_test_support.h"
#include "platform/base64.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::FakeServer;
using test::HeaderList;
using test::ReceivedPart;

// The explicit length of 19 keeps the embedded NUL bytes, which the C-string constructor would
// stop at. Any step that treats the picture as text or cuts it at a NUL therefore changes the
// bytes and fails the comparisons.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0picture\r\n", 19);
// Expected result of test::OwnHeaders for a JSON POST, compared as a whole list, so order and
// extra headers both matter.
const HeaderList kJsonHeaders = {{"Authorization", "Bearer sk-test"}, {"Content-Type", "application/json"}};
const HeaderList kMultipartHeaders = {{"Authorization", "Bearer sk-test"},
                                      {"Content-Type", "multipart/form-data; boundary=..."}};

// Leaves contentType at FakeReply's default, unlike Picture, so the API answers look like plain
// JSON bodies.
FakeReply Json(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The status and body can be overridden, so a case can send a 404 with the body "gone" and still
// label it image/png.
FakeReply Picture(int status = 200, std::string body = kPicture) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = "image/png";
    return reply;
}

// Returns nullopt for an absent file, so an expected std::nullopt means the file must not exist at
// all, not merely be empty.
std::optional<std::string> FileBytes(const fs::path& path) {
    if (!FileExists(path))
        return std::nullopt;
    return ReadFileBytes(path);
}

TEST(ImageModels, RuleTableGivesModelSizesAndBackground) {
    struct Expected {
        std::string_view item;
        std::string_view model;
        std::vector<std::string_view> sizes;
        bool background;
    };
    const std::vector<Expected> expected = {
        {"gpt-image-2",
         "gpt-image-2",
         {"3840x2160", "2160x3840", "2048x2048", "2048x1152", "1536x1024", "1024x1536", "1024x1024"},
         true},
        {"gpt-image-1", "gpt-image-1", {"1536x1024", "1024x1536", "1024x1024"}, true},
        {"gpt-image-1-mini", "gpt-image-1-mini", {"1536x1024", "1024x1536", "1024x1024"}, false},
        {"DALL\xC2\xB7"
         "E 3",
         "dall-e-3",
         {"1792x1024", "1024x1792", "1024x1024"},
         false},
        {"DALL\xC2\xB7"
         "E 2",
         "dall-e-2",
         {"1024x1024", "512x512", "256x256"},
         false},
    };
    const auto rules = ImageModelRules();
    // ASSERT rather than EXPECT, so that the indexing below never runs past either table when
    // their sizes differ.
    ASSERT_EQ(rules.size(), expected.size());
    for (size_t i = 0; i < rules.size(); ++i) {
        SCOPED_TRACE(expected[i].item);
        EXPECT_EQ(rules[i].item, expected[i].item);
        EXPECT_EQ(rules[i].model, expected[i].model);
        // The rule's sizes are copied into a vector of string_views so they compare with the
        // expected list element by element, in order.
        EXPECT_EQ(std::vector<std::string_view>(rules[i].sizes.begin(), rules[i].sizes.end()),
                  expected[i].sizes);
        EXPECT_EQ(rules[i].sendsBackground, expected[i].background);
        // The lookup by identifier must agree with the table's flag for every row.
        EXPECT_EQ(SendsBackground(rules[i].model), expected[i].background);
    }
    // The rule goes by the identifier sent, not the item.
    EXPECT_FALSE(SendsBackground("GPT-IMAGE-1"));
    // A prefix is not enough: this identifier begins with "gpt-image-1" yet gets false, like the
    // upper-case form above.
    EXPECT_FALSE(SendsBackground("gpt-image-1-mini"));
}

// The bodies are compared as exact strings, so key order (prompt, model, n, size, background),
// spacing and the presence of "background" all matter. The background case is chosen by the model
// rule, not by the value: gpt-image-1-mini with "transparent" sends no background field.
TEST(GenerateImage, SendsTheBodyByTheModelRule) {
    struct Case {
        std::string model;
        std::string size;
        std::string prompt; // as typed; JsonEscape'd before the call
        std::string background;
        std::string body;
    };
    const Case cases[] = {
        {"gpt-image-2", "3840x2160", "A teddy bear on a skateboard in Paris", "transparent",
         R"({"prompt": "A teddy bear on a skateboard in Paris", "model": "gpt-image-2", "n": 1, "size": "3840x2160", "background": "transparent"})"},
        {"gpt-image-1", "1024x1536", "cat", "opaque",
         R"({"prompt": "cat", "model": "gpt-image-1", "n": 1, "size": "1024x1536", "background": "opaque"})"},
        {"gpt-image-1-mini", "1024x1024", "cat", "transparent",
         R"({"prompt": "cat", "model": "gpt-image-1-mini", "n": 1, "size": "1024x1024"})"},
        {"dall-e-3", "1792x1024", "cat", "auto",
         R"({"prompt": "cat", "model": "dall-e-3", "n": 1, "size": "1792x1024"})"},
        {"dall-e-2", "256x256", "Say \"hi\" \\o/\r\n\tnext \xE2\x98\xBA", "auto",
         R"({"prompt": "Say \"hi\" \\o/\r\n\tnext )"
         "\xE2\x98\xBA"
         R"(", "model": "dall-e-2", "n": 1, "size": "256x256"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        test::TempDir dir;
        FakeServer server;
        // A b64_json answer needs no download, which is why exactly one request is expected.
        server.Reply(200, R"({"data":[{"b64_json":")" + Base64Encode(kPicture) + R"("}]})");
        const MediaResult result = GenerateImage(test::FakeContext(server, dir), c.model, c.size,
                                                 JsonEscape(c.prompt), c.background);

        EXPECT_FALSE(result.showError) << result.errorText;
        // Stops before LastRequest when no request or more than one was made.
        ASSERT_EQ(server.RequestCount(), 1u);
        const test::RecordedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/images/generations");
        EXPECT_EQ(test::OwnHeaders(request), kJsonHeaders);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(nlohmann::json::parse(request.body).at("prompt"), c.prompt) << "the prompt arrives intact";
    }
}

// One answer scenario: the replies are pushed in order, and the case states the expected temp.png,
// error box and request count.
struct AnswerCase {
    const char* name;
    std::vector<FakeReply> replies;  // the API's answer, then the download's
    std::optional<std::string> file; // temp.png afterwards
    const char* error;               // nullptr: no box; "*": any text
    // 2 when the answer gave a url that was then downloaded, otherwise 1.
    size_t requests;
};

// "{origin}" in a reply body becomes the fake server's origin.
void RunAnswerCase(const AnswerCase& c, const std::function<MediaResult(const MediaRequestContext&)>& send) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    FakeServer server;
    for (FakeReply reply : c.replies) {
        // Points the answer's url at the fake server itself; for example
        // "{origin}/files/img.png?sig=a%2Bb" becomes that server's origin followed by the path, so
        // the download is the second recorded request.
        reply.body = ReplaceAll(reply.body, "{origin}", server.Origin());
        server.Push(reply);
    }
    // An old temp.png is put in place first. A case expecting no file proves that a failed request
    // removes it rather than leaving the old bytes, and a success proves it is replaced.
    WriteFileAtomic(dir / "temp.png", "the previous picture");
    const MediaResult result = send(test::FakeContext(server, dir));

    EXPECT_EQ(FileBytes(dir / "temp.png"), c.file);
    EXPECT_EQ(result.file.empty(), !c.file.has_value());
    // nullptr requires showError to be false and leaves errorText unchecked; "*" accepts any
    // non-empty text; any other value must match exactly.
    EXPECT_EQ(result.showError, c.error != nullptr);
    if (c.error && std::string_view(c.error) == "*") {
        EXPECT_FALSE(result.errorText.empty());
    } else if (c.error) {
        EXPECT_EQ(result.errorText, c.error);
    }
    ASSERT_EQ(server.RequestCount(), c.requests);
    // The download target keeps %2B as sent in the url, so the address is requested without
    // percent-decoding; the GET must also carry none of the API request's own headers.
    if (c.requests == 2) {
        const test::RecordedRequest download = server.Requests()[1];
        EXPECT_EQ(download.method, "GET");
        EXPECT_EQ(download.target, "/files/img.png?sig=a%2Bb");
        EXPECT_TRUE(test::OwnHeaders(download).empty()) << "the download carries no key";
    }
}

// Generation, variation and edit answers are read alike: a picture's address or its Base64 data.
TEST(PictureRequests, ReadTheAnswerAlike) {
    const std::string b64 = Base64Encode(kPicture);
    // The %2B in the query is what the download target check above relies on.
    const std::string url = "{origin}/files/img.png?sig=a%2Bb";
    // Read across the cases: the url wins over b64_json and is trimmed of spaces and CR LF; a
    // blank or null url falls back to b64_json. The download's status is ignored, so a 404 body is
    // saved. An error status shows the response body verbatim, even when it is empty.
    const AnswerCase cases[] = {
        {"url, trimmed",
         {Json(200, R"({"created":1,"data":[{"url":" )" + url + R"(\r\n"}]})"), Picture()},
         kPicture,
         nullptr,
         2},
        {"url before b64_json",
         {Json(200, R"({"data":[{"url":")" + url + R"(","b64_json":")" + Base64Encode("other") + R"("}]})"),
          Picture()},
         kPicture,
         nullptr,
         2},
        {"blank url falls through to b64_json",
         {Json(200, R"({"data":[{"url":"   ","b64_json":")" + b64 + R"("}]})")},
         kPicture,
         nullptr,
         1},
        {"null url, b64_json",
         {Json(200, R"({"data":[{"url":null,"b64_json":")" + b64 + R"("}]})")},
         kPicture,
         nullptr,
         1},
        {"download status is not examined",
         {Json(200, R"({"data":[{"url":")" + url + R"("}]})"), Picture(404, "gone")},
         "gone",
         nullptr,
         2},
        {"download cut short",
         {Json(200, R"({"data":[{"url":")" + url + R"("}]})"),
          [] {
              // A reply that breaks off after 4 body bytes must end in an error and no temp.png.
              FakeReply cut = Picture();
              cut.cutAfterBodyBytes = 4;
              return cut;
          }()},
         std::nullopt,
         "*",
         2},
        {"empty data", {Json(200, R"({"data":[]})")}, std::nullopt, "No image data returned.", 1},
        {"missing data", {Json(200, R"({"created":1})")}, std::nullopt, "Member \"data\" not found", 1},
        {"data not an array",
         {Json(200, R"({"data":{"url":"x"}})")},
         std::nullopt,
         "Member \"data\" is not an array",
         1},
        {"element 0 not an object",
         {Json(200, R"({"data":["x"]})")},
         std::nullopt,
         "Element 0 of \"data\" is not an object",
         1},
        {"neither url nor b64_json",
         {Json(200, R"({"data":[{"url":" ","b64_json":"","revised_prompt":"x"}]})")},
         std::nullopt,
         "No usable image data (url or b64_json) found.",
         1},
        {"bad Base64", {Json(200, R"({"data":[{"b64_json":"!!!!"}]})")}, std::nullopt, "*", 1},
        {"no JSON", {Json(200, "<html>busy</html>")}, std::nullopt, "*", 1},
        {"error status: the body as it came",
         {Json(401, "{\n  \"error\": {\"message\": \"Incorrect API key provided\"}\n}\n")},
         std::nullopt,
         "{\n  \"error\": {\"message\": \"Incorrect API key provided\"}\n}\n",
         1},
        {"error status without a body", {Json(500, "")}, std::nullopt, "", 1},
    };
    // The source picture lives in its own folder, apart from each case's folder, so removing or
    // replacing temp.png there never touches the input file.
    test::TempDir source;
    WriteFileAtomic(source / "in.png", kPicture);
    // Every answer case is run once for each of the three request kinds, so all three must read
    // answers the same way.
    const std::pair<const char*, std::function<MediaResult(const MediaRequestContext&)>> requests[] = {
        {"generation",
         [](const MediaRequestContext& context) {
             return GenerateImage(context, "dall-e-3", "1024x1024", "cat", "auto");
         }},
        {"variation",
         [&](const MediaRequestContext& context) {
             // Captures source by reference; it outlives the loop below.
             return CreateImageVariation(context, "1024x1024", source / "in.png");
         }},
        {"edit",
         [&](const MediaRequestContext& context) {
             return EditImage(context, "1024x1024", source / "in.png", "hat");
         }},
    };
    for (const auto& [name, send] : requests) {
        SCOPED_TRACE(name);
        for (const AnswerCase& c : cases)
            RunAnswerCase(c, send);
    }
}

// Bytes with NUL and CR LF inside the file part make ParseMultipart's comparison catch truncation
// or line-end rewriting. The expected parts fix the order: n, size, prompt (edit only), then the
// image with the file's own name and image/png.
TEST(ImageVariationAndEdit, SendTheirPartsInOrder) {
    test::TempDir dir;
    // The explicit length of 14 keeps the NUL byte.
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n\0--x\r\n", 14);
    WriteFileAtomic(dir / "temp-rgb.png", bytes);
    WriteFileAtomic(dir / "my picture.png", bytes);
    struct Case {
        const char* name;
        std::function<MediaResult(const MediaRequestContext&)> send;
        std::string target;
        std::vector<ReceivedPart> parts;
    };
    const Case cases[] = {
        {"variation",
         [&](const MediaRequestContext& c) {
             return CreateImageVariation(c, "512x512", dir / "temp-rgb.png");
         },
         "/v1/images/variations",
         {test::TextPart("n", "1"), test::TextPart("size", "512x512"),
          test::FilePart("image", "temp-rgb.png", "image/png", bytes)}},
        {"edit, prompt unescaped",
         [&](const MediaRequestContext& c) {
             // Unlike GenerateImage, EditImage takes the prompt raw, and it must reach the text
             // part byte for byte, quotes, backslash and CR LF included.
             return EditImage(c, "256x256", dir / "my picture.png", "Add a \"hat\" \\ here\r\nplease");
         },
         "/v1/images/edits",
         {test::TextPart("n", "1"), test::TextPart("size", "256x256"),
          test::TextPart("prompt", "Add a \"hat\" \\ here\r\nplease"),
          test::FilePart("image", "my picture.png", "image/png", bytes)}},
        {"edit, empty prompt",
         [&](const MediaRequestContext& c) { return EditImage(c, "1024x1024", dir / "my picture.png", ""); },
         "/v1/images/edits",
         {test::TextPart("n", "1"), test::TextPart("size", "1024x1024"), test::TextPart("prompt", ""),
          test::FilePart("image", "my picture.png", "image/png", bytes)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        // A b64_json answer, so each case makes a single POST.
        server.Reply(200, R"({"data":[{"b64_json":")" + Base64Encode(kPicture) + R"("}]})");
        const MediaResult result = c.send(test::FakeContext(server, dir));
        EXPECT_FALSE(result.showError) << result.errorText;
        ASSERT_EQ(server.RequestCount(), 1u);
        const test::RecordedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(test::OwnHeaders(request), kMultipartHeaders);
        EXPECT_EQ(test::ParseMultipart(request), c.parts);
    }
}

// A missing input file must produce an error naming that file before any request reaches the
// server.
TEST(ImageVariationAndEdit, AMissingFileFailsWithoutARequest) {
    test::TempDir dir;
    FakeServer server;
    const MediaResult result =
        CreateImageVariation(test::FakeContext(server, dir), "1024x1024", dir / "gone.png");
    EXPECT_TRUE(result.showError);
    EXPECT_NE(result.errorText.find("gone.png"), std::string::npos) << result.errorText;
    EXPECT_EQ(server.RequestCount(), 0u);
}

// Numbering starts at (2) and goes before the extension; a name without an extension gets the
// suffix at its end.
TEST(ImageFiles, UniqueFileNameCountsFromTwo) {
    test::TempDir dir;
    // A free name comes back unchanged.
    EXPECT_EQ(UniqueFileName(dir / "image.png"), dir / "image.png");
    WriteFileAtomic(dir / "image.png", "1");
    EXPECT_EQ(UniqueFileName(dir / "image.png"), dir / "image (2).png");
    WriteFileAtomic(dir / "image (2).png", "2");
    fs::create_directory(dir / "image (3).png"); // any entry takes the name
    EXPECT_EQ(UniqueFileName(dir / "image.png"), dir / "image (4).png");
    WriteFileAtomic(dir / "notes", "n");
    EXPECT_EQ(UniqueFileName(dir / "notes"), dir / "notes (2)");
}

TEST(ImageFiles, CopyToImageFolderNeverReplacesAFile) {
    test::TempDir data;
    test::TempDir pictures;
    WriteFileAtomic(data / "temp.png", kPicture);
    WriteFileAtomic(pictures / "image.png", "first");
    WriteFileAtomic(pictures / "image (2).png", "second");

    // image.png and image (2).png are taken, so the copy gets image (3).png and the existing files
    // keep their contents.
    const fs::path copied = CopyToImageFolder(data / "temp.png", pictures.Path());
    EXPECT_EQ(copied, pictures / "image (3).png");
    EXPECT_EQ(FileBytes(pictures / "image (3).png"), kPicture);
    EXPECT_EQ(FileBytes(pictures / "image.png"), "first");
    EXPECT_EQ(FileBytes(pictures / "image (2).png"), "second");

    EXPECT_EQ(CopyToImageFolder(data / "temp.png", fs::path()), fs::path()) << "no folder set: no copy";
    // A folder that does not exist, or a source that does not exist, gives an empty path instead
    // of a copy.
    EXPECT_EQ(CopyToImageFolder(data / "temp.png", pictures / "missing"), fs::path());
    EXPECT_EQ(CopyToImageFolder(data / "gone.png", pictures.Path()), fs::path());
    EXPECT_FALSE(fs::exists(pictures / "image (4).png")) << "a failed copy leaves nothing behind";
}

TEST(ImageFiles, Base64ToFileReplacesTheFile) {
    test::TempDir dir;
    WriteFileAtomic(dir / "temp.png", "a much longer previous picture");
    // The old file is longer than the new bytes; the exact comparison shows nothing of its tail
    // remains.
    Base64ToFile(Base64Encode(kPicture), dir / "temp.png");
    EXPECT_EQ(FileBytes(dir / "temp.png"), kPicture);
    // Invalid Base64 throws Error and leaves the previous file as it was.
    EXPECT_THROW(Base64ToFile("not*base64", dir / "temp.png"), Error);
    EXPECT_EQ(FileBytes(dir / "temp.png"), kPicture);
}

} // namespace
} // namespace askwell
