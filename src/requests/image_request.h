#pragma once

#include "platform/http_client.h"
#include "requests/media_request.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kTempPng = "temp.png";
inline constexpr std::string_view kTempRgbPng = "temp-rgb.png";

// The "Create Image" prompt box's text when the window is first shown.
inline constexpr std::string_view kImageDefaultPrompt = "A teddy bear on a skateboard in Paris";

inline constexpr std::string_view kImageGenerationsPath = "/v1/images/generations";
inline constexpr std::string_view kImageVariationsPath = "/v1/images/variations";
inline constexpr std::string_view kImageEditsPath = "/v1/images/edits";

inline constexpr std::string_view kNoImageData = "No image data returned.";
inline constexpr std::string_view kNoUsableImageData = "No usable image data (url or b64_json) found.";

inline constexpr std::string_view kFileNotFound = "File not found!";
inline constexpr std::string_view kFileTooLarge = "File must be smaller than 4MB!";
inline constexpr std::string_view kPngLoadError = "PNG load error!";
inline constexpr std::string_view kImageNotSquare = "Image must be square!";
inline constexpr std::string_view kImageNotTransparent = "Image does not have a transparent channel!";

// A picture sent for variation or editing must be smaller than this.
inline constexpr uint64_t kImageFileLimit = 4194304;

// One item of the "Create Image" model list: the model identifier sent and the sizes offered.
struct ImageModelRule {
    std::string_view item;
    std::string_view model;
    std::span<const std::string_view> sizes;
    bool sendsBackground = false;
};

// The model list in its order; item 0 is selected at start.
std::span<const ImageModelRule> ImageModelRules();

inline constexpr std::array<std::string_view, 3> kImageBackgrounds = {"auto", "transparent", "opaque"};
// The size lists of the variation and edit pages.
inline constexpr std::array<std::string_view, 3> kImageEditSizes = {"1024x1024", "512x512", "256x256"};

// Only "gpt-image-2" and "gpt-image-1" take a background; the rule goes by the identifier sent.
bool SendsBackground(std::string_view model);

// The generations body; the prompt arrives JsonEscape'd, the other texts are inserted as they are.
std::string ImageGenerationBody(std::string_view model, std::string_view size, std::string_view escapedPrompt,
                                std::string_view background);

// Where the picture of a generations answer is: a download address (trimmed) or Base64 data.
struct ImageSource {
    std::string url;
    std::string base64;
};

// Reads a 200 answer of the generations, variations or edits endpoint: the first element of "data",
// its non-blank "url" before its non-empty "b64_json". Throws askwell::Error with the reader's
// message or one of the two fixed messages.
ImageSource ReadPictureAnswer(std::string_view body);

// Multipart parts in the order sent: "n", "size", ("prompt",) and the picture under its own name.
std::vector<MultipartPart> VariationParts(std::string_view size, const std::filesystem::path& image);
std::vector<MultipartPart> EditParts(std::string_view size, const std::filesystem::path& image,
                                     std::string_view prompt);

// GETs the URL into the file (written atomically) with the context's time-outs and no headers;
// any body that arrives is written, whatever its status. Throws askwell::Error on a transport failure.
void DownloadToFile(const std::string& url, const std::filesystem::path& file,
                    const MediaRequestContext& context);

// Decodes standard Base64 and writes the bytes to the file, atomically. Throws askwell::Error.
void Base64ToFile(std::string_view base64, const std::filesystem::path& file);

// The path itself when nothing of that name exists, else the first free "name (n).ext", n = 2, 3, ...
std::filesystem::path UniqueFileName(const std::filesystem::path& path);

// The automatic copy of a received picture: copies it byte for byte into the folder as image.png,
// or the first free "image (n).png", never replacing a file. Returns the path written, or an empty
// path when the folder is empty or the copy failed (which the window does not report).
std::filesystem::path CopyToImageFolder(const std::filesystem::path& picture,
                                        const std::filesystem::path& folder);

// The three requests remove temp.png in the data folder first; it exists afterwards only when a
// picture arrived. Never throw.
MediaResult GenerateImage(const MediaRequestContext& context, std::string_view model, std::string_view size,
                          std::string_view escapedPrompt, std::string_view background);
MediaResult CreateImageVariation(const MediaRequestContext& context, std::string_view size,
                                 const std::filesystem::path& image);
// The prompt is sent unchanged; an empty one is sent as an empty field.
MediaResult EditImage(const MediaRequestContext& context, std::string_view size,
                      const std::filesystem::path& image, std::string_view prompt);

// True when the file's directory entry exists and its size is below 4 MiB; the file is not read.
bool IsUnder4MB(const std::filesystem::path& path);

// Empty when the picture may be sent, else the message for the "WARNING" box.
std::string CheckVariationImage(const std::filesystem::path& path);
std::string CheckEditImage(const std::filesystem::path& path);

// Removes temp-rgb.png and temp.png from the data folder, then writes the chosen picture as
// temp-rgb.png, an opaque RGB PNG. Returns its path. Throws askwell::Error.
std::filesystem::path PrepareVariationImage(const std::filesystem::path& dataFolder,
                                            const std::filesystem::path& image);

} // namespace askwell
