/*
 * Builds, sends and reads the image window's picture requests, and handles the files around them.
 * GenerateImage, CreateImageVariation and EditImage each hand PictureRequest a sender;
 * PictureRequest removes temp.png in the data folder, sends, and on a 200 answer StorePicture
 * reads the body with PictureAnswerReader, then downloads the "url" or decodes the "b64_json" into
 * temp.png. Before a variation or edit, the check functions test the chosen file's existence, size
 * and PNG facts, and PrepareVariationImage writes the RGB copy. CopyToImageFolder then copies a
 * received picture under a free name.
 */
#include "requests/image_request.h"

#include "requests/json_reader.h"

#include "platform/base64.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/png.h"
#include "platform/text_util.h"

#include <exception>
#include <system_error>

namespace askwell {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kGptImage2Sizes = {
    "3840x2160", "2160x3840", "2048x2048", "2048x1152", "1536x1024", "1024x1536", "1024x1024"};
constexpr std::array<std::string_view, 3> kGptImage1Sizes = {"1536x1024", "1024x1536", "1024x1024"};
constexpr std::array<std::string_view, 3> kDallE3Sizes = {"1792x1024", "1024x1792", "1024x1024"};
constexpr std::array<std::string_view, 3> kDallE2Sizes = {"1024x1024", "512x512", "256x256"};

// Item is the name shown and model the identifier sent; the sendsBackground flags agree with
// SendsBackground, so gpt-image-1-mini shares gpt-image-1's sizes but sends no background.
constexpr std::array<ImageModelRule, 5> kImageModelRules = {{
    {"gpt-image-2", "gpt-image-2", kGptImage2Sizes, true},
    {"gpt-image-1", "gpt-image-1", kGptImage1Sizes, true},
    {"gpt-image-1-mini", "gpt-image-1-mini", kGptImage1Sizes, false},
    {"DALL·E 3", "dall-e-3", kDallE3Sizes, false},
    {"DALL·E 2", "dall-e-2", kDallE2Sizes, false},
}};

// A member of "data"[0] that is read as a text.
struct TextMember {
    // Records whether the member appeared and with what kind; text is filled only when that kind
    // is a string.
    SeenValue seen;
    std::string text; // when it is a JSON string

    bool IsText() const { return seen.Is(JsonKind::String); }
};

// The "url" and "b64_json" of the first element of "data".
class PictureAnswerReader : public AnswerReader {
public:
    PictureAnswerReader() : AnswerReader({"data"}) {}

    // The first element of "data", which must be an object; an empty array fails with `emptyMessage`.
    void CheckFirstElement(std::string_view emptyMessage) const {
        // The checks run from the most basic fault outward: no "data", "data" not an array, an
        // empty array, then a first element that is not an object.
        if (!m_data.seen)
            throw Error("Member \"data\" not found");
        if (m_data.kind != JsonKind::Array)
            throw Error("Member \"data\" is not an array");
        if (!m_first.seen)
            throw Error(std::string(emptyMessage));
        if (m_first.kind != JsonKind::Object)
            throw Error("Element 0 of \"data\" is not an object");
    }

    TextMember& Url() { return m_url; }
    TextMember& Base64() { return m_base64; }

private:
    void Reset() override {
        // All four are cleared so nothing from an earlier read survives into the next.
        m_data = m_first = {};
        Forget(m_url);
        Forget(m_base64);
    }

    void OnValue(JsonKind kind) override {
        // A repeated "data" member discards everything seen under the earlier one, and a new
        // element 0 forgets its url and b64_json, so the last occurrence wins.
        if (At({"data"})) {
            m_data = {true, kind};
            m_first = {};
            Forget(m_url);
            Forget(m_base64);
        } else if (At({"data", 0})) {
            m_first = {true, kind};
            Forget(m_url);
            Forget(m_base64);
        } else if (At({"data", 0, "url"})) {
            Take(m_url, kind);
        } else if (At({"data", 0, "b64_json"})) {
            Take(m_base64, kind);
        }
    }

    // Forgetting first matters for a repeated member: "url": "a" followed by "url": 5 leaves the
    // kind a number and no text, so IsText is false.
    void Take(TextMember& member, JsonKind kind) {
        Forget(member);
        member.seen = {true, kind};
        if (kind == JsonKind::String)
            Capture(member.text);
    }

    SeenValue m_data, m_first;
    TextMember m_url, m_base64;
};

bool EntryExists(const fs::path& path) {
    std::error_code ec;
    // symlink_status makes a dangling symlink count as taken; an error yields a status that
    // exists() rejects, so the entry reads as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

// Downloads the picture from its address, or decodes its Base64 data.
void StorePicture(const MediaRequestContext& context, const std::string& body, const fs::path& target) {
    const ImageSource source = ReadPictureAnswer(body);
    if (!source.url.empty())
        DownloadToFile(source.url, target, context);
    else
        Base64ToFile(source.base64, target);
}

// Sends one picture request and, for a 200 answer, writes the picture it brings.
template <typename Send> MediaResult PictureRequest(const MediaRequestContext& context, Send send) {
    const fs::path target = context.dataFolder / kTempPng;
    return ExchangeMedia<MediaResult>(
        [&] {
            // The removal comes before sending, so a failed request cannot leave an older temp.png
            // behind to be taken for the new picture.
            RemoveTempFile(target);
            return send();
        },
        [&](const std::string& body, MediaResult& result) {
            StorePicture(context, body, target);
            result.file = target;
        });
}

// Steps shared by both checks; the picture's facts when they pass.
std::string CheckFileAndLoad(const fs::path& path, PngInfo& info) {
    // The first failing step's message is returned and info is left untouched; only an empty
    // result means info holds the loaded PNG facts.
    if (!FileExists(path))
        return std::string(kFileNotFound);
    if (!IsUnder4MB(path))
        return std::string(kFileTooLarge);
    try {
        info = LoadPngInfo(path);
    } catch (const std::exception&) {
        return std::string(kPngLoadError);
    }
    return {};
}

} // namespace

std::span<const ImageModelRule> ImageModelRules() {
    return kImageModelRules;
}

bool SendsBackground(std::string_view model) {
    return model == "gpt-image-2" || model == "gpt-image-1";
}

std::string ImageGenerationBody(std::string_view model, std::string_view size, std::string_view escapedPrompt,
                                std::string_view background) {
    std::string body = "{\"prompt\": \"";
    body += escapedPrompt;
    body += "\", \"model\": \"";
    body += model;
    body += "\", \"n\": 1, \"size\": \"";
    body += size;
    // Without a background the size value is closed by the quote below; for dall-e-3 the body ends
    // "size": "1024x1024"}.
    if (SendsBackground(model)) {
        body += "\", \"background\": \"";
        body += background;
    }
    body += "\"";
    body += "}";
    return body;
}

ImageSource ReadPictureAnswer(std::string_view body) {
    PictureAnswerReader reader;
    ReadObjectAnswer(body, reader);
    reader.CheckFirstElement(kNoImageData);
    ImageSource source;
    // The URL is preferred; one that trims to nothing falls through to the Base64 data.
    if (TextMember& url = reader.Url(); url.IsText()) {
        TrimInPlace(url.text);
        if (!url.text.empty()) {
            source.url = std::move(url.text);
            return source;
        }
    }
    if (TextMember& base64 = reader.Base64(); base64.IsText() && !base64.text.empty()) {
        source.base64 = std::move(base64.text);
        return source;
    }
    // Reached when neither member is a usable string, such as a numeric url with an empty
    // b64_json.
    throw Error(std::string(kNoUsableImageData));
}

std::vector<MultipartPart> VariationParts(std::string_view size, const fs::path& image) {
    return {
        MultipartPart::Text("n", "1"),
        MultipartPart::Text("size", std::string(size)),
        MultipartPart::File("image", image, PathToUtf8(image.filename()), "image/png"),
    };
}

std::vector<MultipartPart> EditParts(std::string_view size, const fs::path& image, std::string_view prompt) {
    return {
        MultipartPart::Text("n", "1"),
        MultipartPart::Text("size", std::string(size)),
        MultipartPart::Text("prompt", std::string(prompt)),
        MultipartPart::File("image", image, PathToUtf8(image.filename()), "image/png"),
    };
}

void DownloadToFile(const std::string& url, const fs::path& file, const MediaRequestContext& context) {
    const HttpResponse response = GetMediaToFile(context, url, file);
    if (response.Failed())
        throw Error(response.error);
}

void Base64ToFile(std::string_view base64, const fs::path& file) {
    WriteFileAtomic(file, Base64Decode(base64), /*ownerOnly=*/true);
}

fs::path UniqueFileName(const fs::path& path) {
    // For example, when image.png and image (2).png both exist, the loop below returns image
    // (3).png.
    if (!EntryExists(path))
        return path;
    const fs::path folder = path.parent_path();
    const std::string stem = PathToUtf8(path.stem());
    const std::string extension = PathToUtf8(path.extension());
    // The loop has no bound; it ends only at the first name that is not taken.
    for (unsigned long n = 2;; ++n) {
        fs::path candidate = folder / Utf8ToPath(stem + " (" + std::to_string(n) + ")" + extension);
        if (!EntryExists(candidate))
            return candidate;
    }
}

fs::path CopyToImageFolder(const fs::path& picture, const fs::path& folder) {
    if (folder.empty())
        return {};
    try {
        const std::string bytes = ReadFileBytes(picture);
        // Another program may take the free name between the look and the creation: that is a
        // retry, never an overwrite. The picture appears whole or not at all.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Each attempt looks for the free name again, since a competing creation may have
            // taken the previous one; after 100 lost races the function gives up with an empty
            // path.
            const fs::path target = UniqueFileName(folder / "image.png");
            if (CreateNewFile(target, bytes))
                return target;
        }
    } catch (const std::exception&) {
    }
    return {};
}

MediaResult GenerateImage(const MediaRequestContext& context, std::string_view model, std::string_view size,
                          std::string_view escapedPrompt, std::string_view background) {
    return PictureRequest(context, [&] {
        return PostMediaJson(context, kImageGenerationsPath,
                             ImageGenerationBody(model, size, escapedPrompt, background));
    });
}

MediaResult CreateImageVariation(const MediaRequestContext& context, std::string_view size,
                                 const fs::path& image) {
    return PictureRequest(context, [&] {
        return PostMediaMultipart(context, kImageVariationsPath, VariationParts(size, image));
    });
}

MediaResult EditImage(const MediaRequestContext& context, std::string_view size, const fs::path& image,
                      std::string_view prompt) {
    return PictureRequest(context, [&] {
        return PostMediaMultipart(context, kImageEditsPath, EditParts(size, image, prompt));
    });
}

bool IsUnder4MB(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return false;
    // A folder passes this size test; CheckFileAndLoad relies on FileExists, tested first, to
    // judge whether the entry is a usable file.
    if (!fs::is_regular_file(status))
        return true; // a folder's entry carries no size
    const uintmax_t size = fs::file_size(path, ec);
    // The limit is strict: a file of exactly 4194304 bytes fails.
    return !ec && size < kImageFileLimit;
}

std::string CheckVariationImage(const fs::path& path) {
    PngInfo info;
    std::string message = CheckFileAndLoad(path, info);
    // A variation needs only a square picture; transparency is asked only for edits.
    if (message.empty() && info.width != info.height)
        message = kImageNotSquare;
    return message;
}

std::string CheckEditImage(const fs::path& path) {
    PngInfo info;
    std::string message = CheckFileAndLoad(path, info);
    if (!message.empty())
        return message;
    if (info.width != info.height)
        message = kImageNotSquare;
    if (!info.HasTransparency())
        message = kImageNotTransparent; // replaces the square message: the later test wins
    return message;
}

fs::path PrepareVariationImage(const fs::path& dataFolder, const fs::path& image) {
    const fs::path rgb = dataFolder / kTempRgbPng;
    // Both temp files go first, so a conversion that throws leaves neither an old RGB copy nor an
    // old result behind.
    RemoveTempFile(rgb);
    RemoveTempFile(dataFolder / kTempPng);
    ConvertToRgbPng(image, rgb);
    return rgb;
}

} // namespace askwell
