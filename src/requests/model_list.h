#pragma once

#include "config/model_store.h"
#include "platform/http_client.h"
#include "requests/service_hosts.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// What the "API Settings" page gives a model-list request.
struct ModelListRequest {
    std::string apiKey; // sent as typed, untrimmed
    int32_t connectionTimeoutSeconds = kDefaultConnectionTimeout;
    int32_t responseTimeoutSeconds = kDefaultResponseTimeout;
    std::filesystem::path caFile;              // trust anchors instead of the system's (tests)
    const std::atomic<bool>* cancel = nullptr; // set by another thread to abort the request
};

// One GET of a model list, ready to send.
struct ModelListGet {
    std::string url;
    HttpHeaders headers;
    int64_t connectTimeoutMs = 0;
    int64_t responseTimeoutMs = 0;
};

// One URL the refresh button tries, and whether its failure is shown.
struct ModelListAttempt {
    std::string url;
    bool showErrors = true;

    bool operator==(const ModelListAttempt&) const = default;
};

struct ModelListResult {
    bool obtained = false;           // the models replace the model field's drop-down list
    std::vector<std::string> models; // in the provider's order
    std::string warning;             // for a "Warning" box (the API URL is blank); focus EditApiUrl
    std::string errorText;           // why nothing was obtained: the body or the failure's message
    bool showError = false;          // errorText goes into an "ERROR" box
};

// The preset origins of the model store, from the service hosts.
PresetOrigins PresetOriginsFrom(const ServiceHosts& hosts);

// Scheme, "://", host and, when the URL names one, ":" and the port; user information, path, query
// and fragment are dropped. Throws askwell::Error for text without a scheme and a host.
std::string GetBaseURL(std::string_view url);

// The non-empty "name" values of a {"models": [{"name": ...}]} answer; empty for anything else.
std::vector<std::string> ParseModelNames(std::string_view body);

// Every "id" value of a {"data": [{"id": ...}]} answer; empty when the body is no JSON or has no
// "data" array. Throws askwell::Error when the body is JSON but no object or nests deeper than 512
// levels, and when an element of "data" has no "id" (Member "id" not found).
std::vector<std::string> ParseModelIds(std::string_view body);

// Headers of a model-list GET by the provider the URL names: Anthropic's key and version header,
// Google's key header, or a bearer key; "Content-Type" always.
HttpHeaders ModelListHeaders(std::string_view url, const std::string& apiKey, const ServiceHosts& hosts);

ModelListGet BuildModelListGet(std::string url, const ModelListRequest& request, const ServiceHosts& hosts);

// The URLs the refresh button asks, in order, for the API URL field's text: the provider's fixed
// list, or for any other server its "/v1/models" (failure not shown) and then its "/api/tags".
// Throws askwell::Error when the text is no URL GetBaseURL can read.
std::vector<ModelListAttempt> ModelListAttempts(std::string_view apiUrlField, const ServiceHosts& hosts);

// Reads an answer: names first, identifiers second; neither gives the body as the error text.
ModelListResult ReadModelListAnswer(const HttpResponse& response, bool hataGoster);

// GETs one model list and reads it. Never throws.
ModelListResult ModelListesiAlmayiDene(const std::string& myEndPointURL, bool hataGoster,
                                       const ModelListRequest& request, const ServiceHosts& hosts);

// What the refresh button does with the API URL field's text, up to filling the drop-down list.
// Never throws.
ModelListResult FetchModelList(std::string_view apiUrlField, const ModelListRequest& request,
                               const ServiceHosts& hosts);

// "List API Models": OpenAI's model list with the configuration's key, whatever its URL. The body
// is shown as it came, whatever the status. Never throws.
HttpResponse ListApiModels(const ModelListRequest& request, const ServiceHosts& hosts);

} // namespace askwell
