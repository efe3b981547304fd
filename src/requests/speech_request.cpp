#include "requests/speech_request.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <exception>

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
    MediaResult result;
    const std::filesystem::path target = context.dataFolder / kTempMp3;
    try {
        RemoveTempFile(target);
        const HttpResponse response =
            PostMediaJson(context, kSpeechPath, SpeechBody(model, voice, escapedText));
        result.status = response.status;
        if (response.Failed())
            throw Error(response.error);
        if (response.status != 200) {
            result.showError = true;
            result.errorText = response.body;
            return result;
        }
        WriteFileAtomic(target, response.body, /*ownerOnly=*/true);
        result.file = target;
    } catch (const std::exception& e) {
        result.showError = true;
        result.errorText = e.what();
    }
    return result;
}

} // namespace askwell
