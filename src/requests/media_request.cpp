/*
 * Sends the picture, speech and transcription requests of the media pages and reads the status of
 * their answers. Each of the three senders builds its own HttpClient from a MediaRequestContext.
 * It turns the second-based time-outs into clamped milliseconds and applies the cancel flag and
 * optional CA file before it posts to the context's OpenAI origin plus a path, or downloads a URL
 * into a file. ReadMediaStatus then turns the HttpResponse into a MediaOutcome, and ErrorBoxText
 * picks the text of the error box. RemoveTempFile runs before a request so that a leftover file
 * cannot pass for a fresh result.
 */
#include "requests/media_request.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "requests/request_cancel.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace askwell {

namespace {

// Widens to 64 bits before multiplying, so int32 input cannot overflow; e.g. 30 gives 30000 and -5
// gives 0, and the upper clamp keeps the result representable where long is 32 bits.
long SecondsToMs(int32_t seconds) {
    return static_cast<long>(std::clamp<int64_t>(int64_t{seconds} * 1000, 0, LONG_MAX));
}

void Configure(HttpClient& client, const MediaRequestContext& context) {
    client.SetCancelFlag(context.cancel);
    // An empty caFile leaves the client's default trust anchors in place.
    if (!context.caFile.empty())
        client.SetCaFile(context.caFile);
}

} // namespace

HttpHeaders JsonRequestHeaders(const std::string& apiKey) {
    return {{"Authorization", "Bearer " + apiKey}, {"Content-Type", "application/json"}};
}

HttpHeaders MultipartRequestHeaders(const std::string& apiKey) {
    return {{"Authorization", "Bearer " + apiKey}};
}

HttpResponse PostMediaJson(const MediaRequestContext& context, std::string_view path,
                           const std::string& body) {
    HttpClient client(SecondsToMs(context.connectionTimeoutSeconds),
                      SecondsToMs(context.responseTimeoutSeconds));
    Configure(client, context);
    return client.PostText(context.openAiOrigin + std::string(path), JsonRequestHeaders(context.apiKey),
                           body);
}

HttpResponse PostMediaMultipart(const MediaRequestContext& context, std::string_view path,
                                const std::vector<MultipartPart>& parts) {
    HttpClient client(SecondsToMs(context.connectionTimeoutSeconds),
                      SecondsToMs(context.responseTimeoutSeconds));
    Configure(client, context);
    return client.PostMultipart(context.openAiOrigin + std::string(path),
                                MultipartRequestHeaders(context.apiKey), parts);
}

HttpResponse GetMediaToFile(const MediaRequestContext& context, const std::string& url,
                            const std::filesystem::path& file) {
    HttpClient client(SecondsToMs(context.connectionTimeoutSeconds),
                      SecondsToMs(context.responseTimeoutSeconds));
    Configure(client, context);
    // No headers are passed because the URL can be any host, so the API key never goes with it;
    // ownerOnly limits the written file to its owner.
    return client.GetToFile(url, {}, file, /*ownerOnly=*/true);
}

MediaOutcome ReadMediaStatus(const HttpResponse& response) {
    MediaOutcome outcome;
    outcome.status = response.status;
    // Transport failures are checked first, so their message is shown rather than any body.
    if (response.Failed()) {
        outcome.showError = true;
        outcome.errorText = response.error;
    } else if (response.status != 200) {
        outcome.showError = true;
        outcome.errorText = response.body;
    }
    return outcome;
}

std::string ErrorBoxText(const MediaOutcome& outcome, bool cancelled) {
    // A cancellation overrides whatever error text the outcome carries.
    return cancelled ? std::string(kRequestCancelledText) : outcome.errorText;
}

void RemoveTempFile(const std::filesystem::path& file) {
    // The error_code overload does not throw; removing a file that does not exist sets no error,
    // so only a real failure becomes an askwell::Error naming the path in UTF-8.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec)
        throw Error("Cannot delete file \"" + PathToUtf8(file) + "\": " + ec.message());
}

} // namespace askwell
