/*
 * Chooses which OpenAI key a request may carry: the selected configuration's own key when its URL
 * is on the OpenAI host, otherwise the first other configuration there with a non-blank key,
 * otherwise none.
 */
#include "requests/openai_key.h"

#include "platform/text_util.h"

namespace askwell {

OpenAiKeyChoice ChooseOpenAiKey(std::string_view selectedApiUrl, const std::vector<TModelConfig>& configs,
                                const ServiceHosts& hosts) {
    OpenAiKeyChoice choice;
    // Selected leaves apiKey empty; the key field is used as it stands.
    if (ProviderOfHost(selectedApiUrl, hosts) == ApiProvider::OpenAi) {
        choice.source = OpenAiKeyChoice::Source::Selected;
        return choice;
    }
    for (const TModelConfig& config : configs) {
        std::string key = Trim(config.APIKey);
        // Keys are trimmed before the blank check, so a whitespace-only key is skipped and a
        // chosen key has no surrounding spaces.
        if (key.empty() || ProviderOfHost(config.APIURL, hosts) != ApiProvider::OpenAi)
            continue;
        choice.source = OpenAiKeyChoice::Source::Other;
        choice.apiKey = std::move(key);
        return choice;
    }
    return choice;
}

} // namespace askwell
