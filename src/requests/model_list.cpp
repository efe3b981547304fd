/*
 * Builds, sends and reads the model-list requests behind the refresh and "List API Models"
 * buttons. FetchModelList rejects a blank URL and asks ModelListAttempts which URLs to try. For
 * each URL it calls ModelListesiAlmayiDene, which builds the GET with provider-specific headers,
 * sends it through a fresh HttpClient and hands the response to ReadModelListAnswer. The loop
 * stops at the first list obtained or once the cancel flag is set. The answer is parsed in a
 * single walk by ModelListReader, which takes the "models" names unless all are blank and
 * otherwise the "data" ids; ParseModelNames and ParseModelIds run the same reader and keep only
 * one of the two lists.
 */
#include "requests/model_list.h"

#include "platform/error.h"
#include "platform/text_util.h"
#include "requests/json_reader.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace askwell {

namespace {

// Sent as the "anthropic-version" header on Anthropic list requests.
constexpr std::string_view kAnthropicVersion = "2023-06-01";

// The millisecond value is already 64-bit here; negatives become 0 and the top is capped at
// LONG_MAX.
long ClampMs(int64_t ms) {
    return static_cast<long>(std::clamp<int64_t>(ms, 0, LONG_MAX));
}

[[noreturn]] void ThrowInvalidUrl(std::string_view url) {
    throw Error("\"" + std::string(url) + "\" is not a valid URL");
}

// The names of {"models": [{"name": ...}]} and the identifiers of {"data": [{"id": ...}]}, both
// in one walk. A name or identifier counts as a JSON string or a number's text, the forms in which
// providers send them. An entry costs more than the few bytes of answer that make it, so a list
// that grows long is only counted, and a second pass keeps the list needed at its exact length
// instead of growing it by copying.
class ModelListReader : public AnswerReader {
public:
    // Names keeps only "models" names and Ids only "data" ids. NamesUnlessBlank collects both in
    // the first pass, and once a second pass runs it keeps names if any was non-blank and ids
    // otherwise.
    enum class Keep { Names, Ids, NamesUnlessBlank };

    explicit ModelListReader(Keep keep) : AnswerReader({"models", "data"}), m_keep(keep) {}

    // Empty when "models" is no array.
    std::vector<std::string> TakeNames() { return std::move(m_names); }

    // Empty when "data" is no array; throws askwell::Error at the first element without a usable "id".
    std::vector<std::string> TakeIds() {
        // The id error is held until the ids are taken, so a bad "data" element does not stop the
        // names from being read in the same walk.
        if (!m_idError.empty())
            throw Error(m_idError);
        return std::move(m_ids);
    }

    // Whether every name is blank (none included).
    bool NamesBlank() const { return !m_nonBlankName; }

private:
    // Past this many counted entries the reader stops collecting and asks for a second pass; e.g.
    // the 4097th name triggers it.
    static constexpr size_t kShortList = 4096;

    // Counts, the non-blank flag and counting mode are kept when InSecondPass() holds, because the
    // second pass needs them to reserve exact capacity and to choose between names and ids.
    void Reset() override {
        m_models = m_data = {};
        m_names = {};
        m_ids = {};
        m_idError.clear();
        Forget(m_item);
        if (!InSecondPass()) {
            m_nameCount = m_idCount = 0;
            m_nonBlankName = false;
            m_onlyCounting = false;
        }
    }

    // In the first pass a list is kept unless only counting. In the second pass under
    // NamesUnlessBlank, names are kept only if a non-blank one was seen and ids exactly when none
    // was, so just one list is built; e.g. names "" and " " leave m_nonBlankName false and the ids
    // are kept.
    bool KeepsNames() const {
        if (m_keep == Keep::Ids)
            return false;
        return InSecondPass() ? m_keep == Keep::Names || m_nonBlankName : !m_onlyCounting;
    }
    bool KeepsIds() const {
        if (m_keep == Keep::Names)
            return false;
        return InSecondPass() ? m_keep == Keep::Ids || !m_nonBlankName : !m_onlyCounting;
    }

    // A repeated "models" or "data" member restarts its list and its count, so the last occurrence
    // wins.
    void OnValue(JsonKind kind) override {
        if (At({"models"})) {
            m_models = {true, kind};
            m_names = {};
            if (!InSecondPass()) {
                m_nameCount = 0;
                m_nonBlankName = false;
            } else if (KeepsNames()) {
                // The first pass counted exactly the names EndName accepts, so this reserve avoids
                // reallocation.
                m_names.reserve(m_nameCount);
            }
        } else if (At({"data"})) {
            m_data = {true, kind};
            m_ids = {};
            m_idError.clear();
            if (!InSecondPass())
                m_idCount = 0;
            else if (KeepsIds())
                m_ids.reserve(m_idCount);
        } else if (At({"models", kEachElement})) {
            Forget(m_item);
        } else if (At({"data", kEachElement})) {
            Forget(m_item);
            // A non-object element cannot hold an "id", and OnEnd ignores non-objects, so it is
            // reported here.
            if (kind != JsonKind::Object)
                FailId("Member \"id\" not found");
        } else if (At({"models", kEachElement, "name"}) || At({"data", kEachElement, "id"})) {
            // A later "name" or "id" in the same element replaces the earlier one; non-text values
            // are recorded in seen but their text is not captured.
            Forget(m_item.text);
            m_item.seen = {true, kind};
            if (IsText(kind))
                Capture(m_item.text);
        }
    }

    void OnEnd(JsonKind kind) override {
        // Only an object element's end completes an entry; arrays and scalars ending at these
        // paths are ignored.
        if (kind != JsonKind::Object)
            return;
        if (At({"models", kEachElement}))
            EndName();
        else if (At({"data", kEachElement}))
            EndId();
    }

    static bool IsText(JsonKind kind) { return kind == JsonKind::String || kind == JsonKind::Number; }

    void EndName() {
        // Missing, non-text and empty names are skipped without error; a whitespace-only name is
        // still kept but does not set m_nonBlankName.
        if (!m_item.seen.seen || !IsText(m_item.seen.kind) || m_item.text.empty())
            return;
        if (!InSecondPass()) {
            m_nonBlankName = m_nonBlankName || !TrimView(m_item.text).empty();
            Counted(++m_nameCount);
        }
        if (KeepsNames())
            m_names.push_back(std::move(m_item.text));
    }

    void EndId() {
        // Unlike names, a missing, null or non-text id is an error rather than being skipped.
        if (!m_item.seen.seen || m_item.seen.kind == JsonKind::Null)
            FailId("Member \"id\" not found");
        else if (!IsText(m_item.seen.kind))
            FailId("Member \"id\" is not a text");
        // After the first id error no further ids are collected, though the walk goes on for the
        // names.
        if (!m_idError.empty())
            return;
        // Counting only in the first pass keeps the second pass from counting again and
        // re-triggering Counted.
        if (!InSecondPass())
            Counted(++m_idCount);
        if (KeepsIds())
            m_ids.push_back(std::move(m_item.text));
    }

    void Counted(size_t entries) {
        // Fires once, because of the m_onlyCounting check. Forget releases what was collected so
        // far, since the second pass rebuilds the list at its counted size.
        if (entries <= kShortList || m_onlyCounting)
            return;
        m_onlyCounting = true;
        Forget(m_names);
        Forget(m_ids);
        RequestSecondPass();
    }

    // The first element that fails is the one reported.
    void FailId(std::string_view message) {
        if (m_idError.empty())
            m_idError = message;
    }

    struct Item {
        SeenValue seen; // its "name" or "id"
        std::string text;
    };

    const Keep m_keep;
    SeenValue m_models, m_data;
    std::vector<std::string> m_names, m_ids;
    std::string m_idError;
    Item m_item;
    size_t m_nameCount = 0; // in the first pass
    size_t m_idCount = 0;
    bool m_nonBlankName = false;
    bool m_onlyCounting = false;
};

// An empty list also counts as all blank, so an answer with no models obtains nothing.
bool AllBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return TrimView(line).empty(); });
}

// A new client for each request carries the clamped time-outs, the cancel flag and the optional CA
// file; Get's response is returned as it is.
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
    ModelListReader reader(ModelListReader::Keep::Names);
    // A read status other than Read, or a root that is not an object, gives an empty list rather
    // than an error.
    if (reader.Read(body) != AnswerStatus::Read || reader.RootKind() != JsonKind::Object)
        return {};
    return reader.TakeNames();
}

namespace {

// The identifiers of an answer read as far as its names; the checks of ParseModelIds.
std::vector<std::string> IdsOf(ModelListReader& reader, AnswerStatus status) {
    // Non-JSON gives an empty list, while too-deep JSON, a non-object root or a held id error
    // throw; ReadModelListAnswer turns those throws into error text.
    if (status == AnswerStatus::NotJson)
        return {};
    if (status == AnswerStatus::TooDeep)
        throw Error(std::string(kAnswerTooDeep));
    if (reader.RootKind() != JsonKind::Object)
        throw Error("The model list is not a JSON object");
    return reader.TakeIds();
}

} // namespace

std::vector<std::string> ParseModelIds(std::string_view body) {
    ModelListReader reader(ModelListReader::Keep::Ids);
    const AnswerStatus status = reader.Read(body);
    return IdsOf(reader, status);
}

// Any host outside the three named providers gets the bearer header; Content-Type is appended
// after the key header for every provider.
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

// The headers are computed before url is moved into get, because ModelListHeaders still reads it.
// Seconds are widened before the ×1000, and Send does the clamping.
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

// Only a list with at least one non-blank entry counts as obtained, and that path returns early
// with showError false. An empty or all-blank list reports the raw body, and hataGoster then
// decides whether the box is shown.
ModelListResult ReadModelListAnswer(const HttpResponse& response, bool hataGoster) {
    ModelListResult result;
    if (response.Failed()) {
        result.errorText = response.error;
    } else {
        try {
            // Names first, identifiers when every name is blank: one walk keeps the list needed.
            ModelListReader reader(ModelListReader::Keep::NamesUnlessBlank);
            const AnswerStatus status = reader.Read(response.body);
            std::vector<std::string> models;
            // Names win only for a JSON object with at least one non-blank name; otherwise IdsOf
            // applies the id checks, which may throw.
            if (status == AnswerStatus::Read && reader.RootKind() == JsonKind::Object && !reader.NamesBlank())
                models = reader.TakeNames();
            else
                models = IdsOf(reader, status);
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
    // A blank URL gives only a warning, with showError left false.
    if (Trim(apiUrlField).empty()) {
        result.warning = kEnterApiUrlWarning;
        return result;
    }
    std::vector<ModelListAttempt> attempts;
    try {
        // GetBaseURL's error for an unreadable URL is always shown, whatever the attempts' flags.
        attempts = ModelListAttempts(apiUrlField, hosts);
    } catch (const Error& e) {
        result.errorText = e.what();
        result.showError = true;
        return result;
    }
    for (const ModelListAttempt& attempt : attempts) {
        result = ModelListesiAlmayiDene(attempt.url, attempt.showErrors, request, hosts);
        // Each attempt overwrites result, so when every attempt fails the last one's error is
        // reported and a local server's quiet /v1/models miss is replaced by the /api/tags
        // outcome; a set cancel flag stops further attempts.
        if (result.obtained || (request.cancel && request.cancel->load()))
            break;
    }
    return result;
}

// Bypasses ModelListHeaders: always OpenAI bearer headers to the OpenAI origin, and the response
// goes back unread.
HttpResponse ListApiModels(const ModelListRequest& request, const ServiceHosts& hosts) {
    ModelListGet get;
    get.url = hosts.openAiOrigin + "/v1/models";
    get.headers = {{"Authorization", "Bearer " + request.apiKey}, {"Content-Type", "application/json"}};
    get.connectTimeoutMs = int64_t{request.connectionTimeoutSeconds} * 1000;
    get.responseTimeoutMs = int64_t{request.responseTimeoutSeconds} * 1000;
    return Send(get, request);
}

} // namespace askwell
