#include "requests/model_list.h"

#include "platform/error.h"
#include "platform/text_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace askwell {

namespace {

using nlohmann::json;

constexpr std::string_view kAnthropicVersion = "2023-06-01";

long ClampMs(int64_t ms) {
    return static_cast<long>(std::clamp<int64_t>(ms, 0, LONG_MAX));
}

[[noreturn]] void ThrowInvalidUrl(std::string_view url) {
    throw Error("\"" + std::string(url) + "\" is not a valid URL");
}

// A JSON string, or a number's text: the forms in which providers send names and identifiers.
std::optional<std::string> ValueText(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return std::nullopt;
}

bool AllBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return Trim(line).empty(); });
}

HttpResponse Send(const ModelListGet& get, const ModelListRequest& request) {
    HttpClient client(ClampMs(get.connectTimeoutMs), ClampMs(get.responseTimeoutMs));
    client.SetCancelFlag(request.cancel);
    if (!request.caFile.empty())
        client.SetCaFile(request.caFile);
    return client.Get(get.url, get.headers);
}

} // namespace

PresetOrigins PresetOriginsFrom(const ServiceHosts& hosts) {
    return PresetOrigins{hosts.openAiOrigin, hosts.geminiOrigin, hosts.anthropicOrigin};
}

std::string GetBaseURL(std::string_view url) {
    const std::optional<UrlAuthority> parts = SplitUrlAuthority(url);
    if (!parts)
        ThrowInvalidUrl(url);
    std::string base(parts->scheme);
    base += "://";
    base += parts->host;
    if (!parts->port.empty()) {
        base += ':';
        base += parts->port;
    }
    return base;
}

std::vector<std::string> ParseModelNames(std::string_view body) {
    std::vector<std::string> names;
    const json answer = json::parse(body, nullptr, false);
    if (!answer.is_object())
        return names;
    const auto models = answer.find("models");
    if (models == answer.end() || !models->is_array())
        return names;
    for (const json& model : *models) {
        if (!model.is_object())
            continue;
        const auto name = model.find("name");
        if (name == model.end())
            continue;
        if (std::optional<std::string> text = ValueText(*name); text && !text->empty())
            names.push_back(std::move(*text));
    }
    return names;
}

std::vector<std::string> ParseModelIds(std::string_view body) {
    std::vector<std::string> ids;
    const json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded())
        return ids;
    if (!answer.is_object())
        throw Error("The model list is not a JSON object");
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array())
        return ids;
    for (const json& model : *data) {
        const auto id = model.is_object() ? model.find("id") : model.end();
        if (!model.is_object() || id == model.end() || id->is_null())
            throw Error("Member \"id\" not found");
        std::optional<std::string> text = ValueText(*id);
        if (!text)
            throw Error("Member \"id\" is not a text");
        ids.push_back(std::move(*text));
    }
    return ids;
}

HttpHeaders ModelListHeaders(std::string_view url, const std::string& apiKey, const ServiceHosts& hosts) {
    HttpHeaders headers;
    switch (ProviderOfHost(url, hosts)) {
    case ApiProvider::Anthropic:
        headers.push_back({"x-api-key", apiKey});
        headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
        break;
    case ApiProvider::Google:
        headers.push_back({"x-goog-api-key", apiKey});
        break;
    case ApiProvider::OpenAi:
    case ApiProvider::Other:
        headers.push_back({"Authorization", "Bearer " + apiKey});
        break;
    }
    headers.push_back({"Content-Type", "application/json"});
    return headers;
}

ModelListGet BuildModelListGet(std::string url, const ModelListRequest& request, const ServiceHosts& hosts) {
    ModelListGet get;
    get.headers = ModelListHeaders(url, request.apiKey, hosts);
    get.url = std::move(url);
    get.connectTimeoutMs = int64_t{request.connectionTimeoutSeconds} * 1000;
    get.responseTimeoutMs = int64_t{request.responseTimeoutSeconds} * 1000;
    return get;
}

std::vector<ModelListAttempt> ModelListAttempts(std::string_view apiUrlField, const ServiceHosts& hosts) {
    // The key goes with the list request, so the list is asked from the provider whose host the
    // configuration names, and from no other.
    switch (ProviderOfHost(apiUrlField, hosts)) {
    case ApiProvider::OpenAi:
        return {{hosts.openAiOrigin + "/v1/models", true}};
    case ApiProvider::Anthropic:
        return {{hosts.anthropicOrigin + "/v1/models", true}};
    case ApiProvider::Google:
        return {{hosts.geminiOrigin + "/v1beta/models", true}};
    case ApiProvider::Other:
        break;
    }
    // Local servers speak either the OpenAI-compatible list or Ollama's own; the first miss is
    // expected and stays quiet.
    const std::string base = GetBaseURL(apiUrlField);
    return {{base + "/v1/models", false}, {base + "/api/tags", true}};
}

ModelListResult ReadModelListAnswer(const HttpResponse& response, bool hataGoster) {
    ModelListResult result;
    if (response.Failed()) {
        result.errorText = response.error;
    } else {
        try {
            std::vector<std::string> models = ParseModelNames(response.body);
            if (AllBlank(models))
                models = ParseModelIds(response.body);
            if (!AllBlank(models)) {
                result.obtained = true;
                result.models = std::move(models);
                return result;
            }
            result.errorText = response.body;
        } catch (const Error& e) {
            result.errorText = e.what();
        }
    }
    result.showError = hataGoster;
    return result;
}

ModelListResult ModelListesiAlmayiDene(const std::string& myEndPointURL, bool hataGoster,
                                       const ModelListRequest& request, const ServiceHosts& hosts) {
    const ModelListGet get = BuildModelListGet(myEndPointURL, request, hosts);
    return ReadModelListAnswer(Send(get, request), hataGoster);
}

ModelListResult FetchModelList(std::string_view apiUrlField, const ModelListRequest& request,
                               const ServiceHosts& hosts) {
    ModelListResult result;
    if (Trim(apiUrlField).empty()) {
        result.warning = kEnterApiUrlWarning;
        return result;
    }
    std::vector<ModelListAttempt> attempts;
    try {
        attempts = ModelListAttempts(apiUrlField, hosts);
    } catch (const Error& e) {
        result.errorText = e.what();
        result.showError = true;
        return result;
    }
    for (const ModelListAttempt& attempt : attempts) {
        result = ModelListesiAlmayiDene(attempt.url, attempt.showErrors, request, hosts);
        if (result.obtained || (request.cancel && request.cancel->load()))
            break;
    }
    return result;
}

HttpResponse ListApiModels(const ModelListRequest& request, const ServiceHosts& hosts) {
    ModelListGet get;
    get.url = hosts.openAiOrigin + "/v1/models";
    get.headers = {{"Authorization", "Bearer " + request.apiKey}, {"Content-Type", "application/json"}};
    get.connectTimeoutMs = int64_t{request.connectionTimeoutSeconds} * 1000;
    get.responseTimeoutMs = int64_t{request.responseTimeoutSeconds} * 1000;
    return Send(get, request);
}

} // namespace askwell
