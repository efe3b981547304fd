#pragma once

#include "platform/http_client.h"
#include "requests/media_request.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kTranscriptionsPath = "/v1/audio/transcriptions";

// The model list of the "Speech to Text" page; item 0 is selected at start and items are sent unchanged.
inline constexpr std::array<std::string_view, 5> kTranscriptionModels = {
    "gpt-transcribe", "whisper-1", "gpt-4o-transcribe", "gpt-4o-transcribe-diarize",
    "gpt-4o-mini-transcribe"};

// The 101 entries of the language list, "Name [code]", in list order.
std::span<const std::string_view> TranscriptionLanguages();
// "English [en]", selected at every start.
inline constexpr size_t kDefaultTranscriptionLanguage = 21;

// Content type by the file name's extension (compared lower-cased); empty for any other or none.
std::string MimeTypeForFile(std::string_view fileName);

// The text between the first "[" and the first "]" after it; empty when either is missing.
std::string LanguageCodeOf(std::string_view entry);

// "model", the file under its own name, and "language" only when the code is not empty. A file
// whose type the table cannot name goes as application/octet-stream.
std::vector<MultipartPart> TranscriptionParts(const std::filesystem::path& audioFile, std::string_view model,
                                              std::string_view languageCode);

// The "text" member of a 200 answer. Throws askwell::Error when the answer has none.
std::string ReadTranscript(std::string_view body);

struct TranscriptionResult : MediaOutcome {
    std::string transcript; // empty after any failure
};

// Sends the audio file for transcription; an empty language code leaves the language to the
// service. Never throws.
TranscriptionResult TranscribeAudio(const MediaRequestContext& context,
                                    const std::filesystem::path& audioFile, std::string_view model,
                                    std::string_view languageCode);

} // namespace askwell
