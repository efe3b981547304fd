#include "requests/service_hosts.h"

#include "platform/text_util.h"

namespace askwell {

bool IsAnthropicHost(std::string_view apiUrl, const ServiceHosts& hosts) {
    // An empty domain would match every URL and send the key in the wrong header.
    if (hosts.anthropicApiDomain.empty())
        return false;
    return AsciiLower(apiUrl).find(hosts.anthropicApiDomain) != std::string::npos;
}

bool IsOpenAiHost(std::string_view apiUrl, const ServiceHosts& hosts) {
    return !hosts.openAiApiDomain.empty() &&
           AsciiLower(apiUrl).find(hosts.openAiApiDomain) != std::string::npos;
}

bool IsGoogleApisHost(std::string_view apiUrl, const ServiceHosts& hosts) {
    return !hosts.googleApisDomain.empty() &&
           AsciiLower(apiUrl).find(hosts.googleApisDomain) != std::string::npos;
}

} // namespace askwell
