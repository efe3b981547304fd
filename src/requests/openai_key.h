#pragma once

#include "config/model_store.h"
#include "requests/service_hosts.h"

#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// Whose key a request to the OpenAI API (pictures, speech, transcripts, "List API Models") carries.
// A key only ever goes to the host of the configuration it was entered for.
struct OpenAiKeyChoice {
    enum class Source {
        Selected, // the selected configuration is OpenAI's: the key in its field, as it stands
        Other,    // another configuration on the OpenAI host, whose key is in `apiKey`
        None,     // no configuration on the OpenAI host has a key: nothing may be sent
    };
    Source source = Source::None;
    std::string apiKey; // Other: that configuration's key, trimmed

    bool operator==(const OpenAiKeyChoice&) const = default;
};

// The selected configuration's key when its URL is on the OpenAI host; otherwise the key of the
// first configuration in `configs` whose URL is and whose key is not blank.
OpenAiKeyChoice ChooseOpenAiKey(std::string_view selectedApiUrl, const std::vector<TModelConfig>& configs,
                                const ServiceHosts& hosts);

} // namespace askwell
