#pragma once

#include "requests/media_request.h"

#include <array>
#include <string>
#include <string_view>

namespace askwell {

inline constexpr std::string_view kTempMp3 = "temp.mp3";
inline constexpr std::string_view kSpeechPath = "/v1/audio/speech";
// The text box's line at start.
inline constexpr std::string_view kSpeechDefaultText = "Write something here...";

// The lists of the "Text to Speech" page; item 0 of each is selected at start. What is sent is the
// item lower-cased (SpeechValue).
inline constexpr std::array<std::string_view, 3> kSpeechModels = {"gpt-4o-mini-tts", "TTS-1", "TTS-1-HD"};
inline constexpr std::array<std::string_view, 13> kSpeechVoices = {
    "Alloy", "Ash",  "Ballad", "Cedar", "Coral",   "Echo", "Fable",
    "Marin", "Nova", "Onyx",   "Sage",  "Shimmer", "Verse"};

// A model or voice item as sent: ASCII letters lower-cased.
std::string SpeechValue(std::string_view item);

// The speech body; the text arrives JsonEscape'd, the model and voice are inserted as they are.
std::string SpeechBody(std::string_view model, std::string_view voice, std::string_view escapedText);

// Removes temp.mp3 in the data folder, POSTs the text and writes a 200 answer's body to temp.mp3
// byte for byte, atomically. Never throws.
MediaResult CreateSpeech(const MediaRequestContext& context, std::string_view model, std::string_view voice,
                         std::string_view escapedText);

} // namespace askwell
