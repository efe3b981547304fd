#pragma once

#include "config/model_store.h"
#include "platform/http_client.h"
#include "requests/service_hosts.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// What the picture and audio pages take from the "API Settings" page and the data folder. The
// requests go to the OpenAI origin whatever API URL the configuration holds.
struct MediaRequestContext {
    std::string apiKey; // sent as given
    int32_t connectionTimeoutSeconds = kDefaultConnectionTimeout;
    int32_t responseTimeoutSeconds = kDefaultResponseTimeout;
    std::filesystem::path dataFolder; // where temp.png, temp-rgb.png and temp.mp3 are written
    std::string openAiOrigin = ServiceHosts{}.openAiOrigin;
    std::filesystem::path caFile;              // trust anchors instead of the system's (tests)
    const std::atomic<bool>* cancel = nullptr; // set by another thread to abort the request
};

// How a picture, speech or transcription request ended. The window shows errorText in an "ERROR"
// box when showError is set: the body of a non-200 answer as it came (it may be empty), or the
// failure's message.
struct MediaOutcome {
    long status = 0; // status of the API answer; 0 when none arrived
    bool showError = false;
    std::string errorText;
};

// The outcome of a picture or speech request. Without a box and without a file the request simply
// brought nothing (a blank picture address on the variation and edit pages).
struct MediaResult : MediaOutcome {
    std::filesystem::path file; // the temp file written; empty when none
};

// "Authorization" with the bearer key and "Content-Type" "application/json", in that order.
HttpHeaders JsonRequestHeaders(const std::string& apiKey);

// Just "Authorization": the multipart writer sets the content type with its boundary.
HttpHeaders MultipartRequestHeaders(const std::string& apiKey);

// Each with a new HTTP client carrying the context's time-outs, cancel flag and trust anchors.
// Never throw: failures come back in HttpResponse::error.
HttpResponse PostMediaJson(const MediaRequestContext& context, std::string_view path,
                           const std::string& body);
HttpResponse PostMediaMultipart(const MediaRequestContext& context, std::string_view path,
                                const std::vector<MultipartPart>& parts);
// Any URL, no headers; the body of any status is written to the file, readable by its owner alone
// (a result file in the data folder).
HttpResponse GetMediaToFile(const MediaRequestContext& context, const std::string& url,
                            const std::filesystem::path& file);

// The status and errors of a media answer: a transport failure gives its message, any status but
// 200 its body as it came; a 200 answer shows no box and its body is the caller's to read.
MediaOutcome ReadMediaStatus(const HttpResponse& response);

// The "ERROR" box's text: errorText, or kRequestCancelledText for a request the user cancelled.
std::string ErrorBoxText(const MediaOutcome& outcome, bool cancelled);

// One media request: `send` makes it, ReadMediaStatus judges the answer, and `read` takes a 200
// answer's body into the result. Whatever `send` or `read` throw comes back as the box's text, so
// the result carries only what completed. Never throws.
template <typename Result, typename Send, typename Read> Result ExchangeMedia(Send&& send, Read&& read) {
    Result result;
    try {
        const HttpResponse response = send();
        static_cast<MediaOutcome&>(result) = ReadMediaStatus(response);
        if (!result.showError)
            read(response.body, result);
    } catch (const std::exception& e) {
        result.showError = true;
        result.errorText = e.what();
    }
    return result;
}

// Removes a temp file before a request so that its existence afterwards means success. Throws
// askwell::Error when a file is there and cannot be removed: the old one would pass for the new.
void RemoveTempFile(const std::filesystem::path& file);

} // namespace askwell
