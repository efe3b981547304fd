/*
 * Builds and sends the text-to-speech request and stores its audio. SpeechBody assembles the JSON
 * by concatenation, and CreateSpeech hands ExchangeMedia one callback that sends the body and
 * another that writes a successful answer's body to temp.mp3 in the data folder.
 */
#include "requests/speech_request.h"

#include "platform/file_util.h"
#include "platform/text_util.h"

namespace askwell {

std::string SpeechValue(std::string_view item) {
    return AsciiLower(item);
}

std::string SpeechBody(std::string_view model, std::string_view voice, std::string_view escapedText) {
    std::string body = "{\"input\": \"";
    body += escapedText;
    body += "\", \"model\": \"";
    body += model;
    body += "\", \"voice\": \"";
    body += voice;
    body += "\"";
    body += "}";
    return body;
}

MediaResult CreateSpeech(const MediaRequestContext& context, std::string_view model, std::string_view voice,
                         std::string_view escapedText) {
    const std::filesystem::path target = context.dataFolder / kTempMp3;
    return ExchangeMedia<MediaResult>(
        [&] {
            // The earlier file goes before the request is sent, so one that then fails leaves no
            // earlier audio in temp.mp3.
            RemoveTempFile(target);
            return PostMediaJson(context, kSpeechPath, SpeechBody(model, voice, escapedText));
        },
        [&](const std::string& body, MediaResult& result) {
            WriteFileAtomic(target, body, /*ownerOnly=*/true);
            result.file = target;
        });
}

} // namespace askwell
