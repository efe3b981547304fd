#include "requests/service_hosts.h"

#include "platform/text_util.h"

#include <algorithm>

namespace askwell {

namespace {

bool IsSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Letters, digits, dots and hyphens: anything else in a host name (a backslash, a percent sign, a
// second "@") is read differently by different URL parsers, so no provider is trusted with it.
bool IsPlainHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' || c == '-';
    });
}

// True when `host` is `domain` or lies under it.
bool IsInDomain(std::string_view host, std::string_view domain) {
    if (domain.empty())
        return false;
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

} // namespace

bool IsAnthropicHost(std::string_view apiUrl, const ServiceHosts& hosts) {
    // An empty domain would match every URL and send the key in the wrong header.
    if (hosts.anthropicApiDomain.empty())
        return false;
    return AsciiLower(apiUrl).find(hosts.anthropicApiDomain) != std::string::npos;
}

std::optional<UrlAuthority> SplitUrlAuthority(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    for (size_t i = 0; i < schemeEnd; ++i)
        if (!IsSchemeChar(url[i], i == 0))
            return std::nullopt;
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    UrlAuthority parts{url.substr(0, schemeEnd), authority, {}};
    if (authority.starts_with('[')) { // an IPv6 address keeps its brackets
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':')
            return std::nullopt;
        if (!after.empty())
            parts.port = after.substr(1);
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        parts.host = authority.substr(0, colon);
        parts.port = authority.substr(colon + 1);
    }
    if (parts.host.empty() || !std::all_of(parts.port.begin(), parts.port.end(), IsDigit))
        return std::nullopt;
    return parts;
}

ApiProvider ProviderOfHost(std::string_view url, const ServiceHosts& hosts) {
    const std::string trimmed = Trim(url);
    const std::optional<UrlAuthority> parts = SplitUrlAuthority(trimmed);
    if (!parts)
        return ApiProvider::Other;
    // Only a user name without a second "@" or a backslash leaves the host unambiguous.
    const std::string_view beforeHost =
        std::string_view(trimmed).substr(0, parts->host.data() - trimmed.data());
    if (beforeHost.find('\\') != std::string_view::npos ||
        std::count(beforeHost.begin(), beforeHost.end(), '@') > 1)
        return ApiProvider::Other;
    std::string host = AsciiLower(parts->host);
    if (host.ends_with('.')) // the root of the name space, the same host
        host.pop_back();
    if (!IsPlainHostName(host))
        return ApiProvider::Other;
    if (IsInDomain(host, hosts.openAiApiDomain))
        return ApiProvider::OpenAi;
    if (IsInDomain(host, hosts.anthropicApiDomain))
        return ApiProvider::Anthropic;
    if (IsInDomain(host, hosts.googleApisDomain))
        return ApiProvider::Google;
    return ApiProvider::Other;
}

} // namespace askwell
