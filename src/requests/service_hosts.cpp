/*
 * Classifies where a URL goes. SplitUrlAuthority and UnambiguousHost extract and lower-case the
 * host once, rejecting text that URL parsers could split differently. ProviderOfHost then matches
 * that host against the domains held in ServiceHosts, and IsLocalOrPrivateHost parses it as a
 * bracketed IPv6 or dotted IPv4 literal and tests the address ranges. Any URL UnambiguousHost
 * rejects counts as neither local nor a provider's. IsAnthropicHost skips all parsing and searches
 * the whole lower-cased URL. No state is shared; each function works only on its arguments.
 */
#include "requests/service_hosts.h"

#include "platform/text_util.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace askwell {

namespace {

// The first character of a scheme must be a letter; later ones may also be digits, '+', '-' or
// '.', so "svn+ssh" passes and "1http" fails.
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
    // Only lower-case letters are accepted because the host arrives lower-cased from
    // UnambiguousHost; brackets fail, so an IPv6 literal never belongs to a provider.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' || c == '-';
    });
}

// True when `host` is `domain` or lies under it.
bool IsInDomain(std::string_view host, std::string_view domain) {
    // An empty domain matches nothing, so blanking a ServiceHosts domain turns that provider's
    // match off instead of matching every host.
    if (domain.empty())
        return false;
    // The dot check makes "api.openai.com" match "openai.com" while "evilopenai.com", whose
    // character before the suffix is 'l', does not.
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// The four numbers of a plain dotted IPv4 address ("10.0.0.5"), nothing for any other form.
std::optional<std::array<int, 4>> ParseIpv4(std::string_view text) {
    std::array<int, 4> parts{};
    for (size_t i = 0; i < 4; ++i) {
        // The first three parts end at the next dot and the fourth runs to the end, so "1.2.3"
        // fails for want of a third dot and "1.2.3.4.5" fails on the '.' inside the fourth part.
        const size_t end = i < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0 || end > 3)
            return std::nullopt;
        int value = 0;
        for (char c : text.substr(0, end)) {
            if (!IsDigit(c))
                return std::nullopt;
            // At most three digits keep the value under 1000, so it cannot overflow; leading zeros
            // read as decimal, "010" gives 10.
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return std::nullopt;
        parts[i] = value;
        // The dot after each of the first three parts is skipped as well.
        text.remove_prefix(i < 3 ? end + 1 : end);
    }
    return parts;
}

// Loopback 127/8, 10/8, 172.16 to 172.31, 192.168/16 and link-local 169.254/16.
bool IsLocalOrPrivateIpv4(const std::array<int, 4>& a) {
    return a[0] == 127 || a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
           (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

// The eight groups of an IPv6 address (with "::" and a dotted IPv4 tail), nothing when malformed.
std::optional<std::array<uint16_t, 8>> ParseIpv6(std::string_view text) {
    std::vector<uint16_t> head;
    std::vector<uint16_t> tail;
    // Only the first "::" splits; a second one leaves an empty group in the tail, which parse
    // rejects.
    const size_t gap = text.find("::");
    const auto parse = [](std::string_view part, std::vector<uint16_t>& groups, bool lastMayBeIpv4) {
        while (!part.empty()) {
            const size_t colon = part.find(':');
            const std::string_view group = part.substr(0, colon);
            if (colon == std::string_view::npos && lastMayBeIpv4 &&
                group.find('.') != std::string_view::npos) {
                const std::optional<std::array<int, 4>> v4 = ParseIpv4(group);
                if (!v4)
                    return false;
                groups.push_back(static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]));
                groups.push_back(static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]));
                return true;
            }
            if (group.empty() || group.size() > 4)
                return false;
            unsigned value = 0;
            for (char c : group) {
                // Only lower-case hex digits count; this is enough because callers lower-case the
                // host first.
                const int digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
                if (digit < 0)
                    return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            groups.push_back(static_cast<uint16_t>(value));
            if (colon == std::string_view::npos)
                break;
            part.remove_prefix(colon + 1);
            // A trailing colon, as in "1:2:", leaves nothing to read and fails.
            if (part.empty())
                return false;
        }
        return true;
    };
    // Without "::" exactly eight groups are needed; with it head and tail may hold at most seven
    // together, since "::" stands for at least one zero group. For "::1" head is empty and tail is
    // {1}.
    if (gap == std::string_view::npos) {
        if (!parse(text, head, true) || head.size() != 8)
            return std::nullopt;
    } else if (!parse(text.substr(0, gap), head, false) || !parse(text.substr(gap + 2), tail, true) ||
               head.size() + tail.size() > 7) {
        return std::nullopt;
    }
    std::array<uint16_t, 8> groups{};
    std::copy(head.begin(), head.end(), groups.begin());
    // The tail goes to the end of the array and the zeros between fill the gap: "fe80::1" becomes
    // fe80,0,0,0,0,0,0,1.
    std::copy(tail.begin(), tail.end(), groups.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return groups;
}

bool IsLocalOrPrivateIpv6(const std::array<uint16_t, 8>& g) {
    const bool zeroHead = std::all_of(g.begin(), g.begin() + 5, [](uint16_t v) { return v == 0; });
    if (zeroHead && g[5] == 0 && g[6] == 0 && g[7] == 1) // ::1
        return true;
    // Each of the last two groups splits into two bytes, so ::ffff:c0a8:1 is tested as
    // 192.168.0.1.
    if (zeroHead && g[5] == 0xffff) // an IPv4 address written as IPv6
        return IsLocalOrPrivateIpv4({g[6] >> 8, g[6] & 0xff, g[7] >> 8, g[7] & 0xff});
    // The masks test fc00::/7 and fe80::/10.
    return (g[0] & 0xfe00) == 0xfc00 || (g[0] & 0xffc0) == 0xfe80; // unique-local, link-local
}

// The lower-cased host of a URL, without a trailing root dot; nothing when URL parsers could read
// the host differently (a backslash or a second "@" before it).
std::optional<std::string> UnambiguousHost(std::string_view url) {
    // The trimmed copy is kept alive because every view in `parts` points into it.
    const std::string trimmed = Trim(url);
    const std::optional<UrlAuthority> parts = SplitUrlAuthority(trimmed);
    if (!parts)
        return std::nullopt;
    // The host's offset in `trimmed` marks the text before it: the scheme, "://" and any user
    // information.
    const std::string_view beforeHost =
        std::string_view(trimmed).substr(0, static_cast<size_t>(parts->host.data() - trimmed.data()));
    if (beforeHost.find('\\') != std::string_view::npos ||
        std::count(beforeHost.begin(), beforeHost.end(), '@') > 1)
        return std::nullopt;
    std::string host = AsciiLower(parts->host);
    // "localhost." and "localhost" are then compared alike.
    if (host.ends_with('.')) // the root of the name space, the same host
        host.pop_back();
    return host;
}

} // namespace

bool IsLocalOrPrivateHost(std::string_view url) {
    const std::optional<std::string> host = UnambiguousHost(url);
    if (!host)
        return false;
    if (host->starts_with('[')) {
        const std::optional<std::array<uint16_t, 8>> v6 =
            ParseIpv6(std::string_view(*host).substr(1, host->size() - 2));
        return v6 && IsLocalOrPrivateIpv6(*v6);
    }
    if (*host == "localhost" || host->ends_with(".localhost"))
        return true;
    // Names are not resolved: any other name is neither local nor private.
    const std::optional<std::array<int, 4>> v4 = ParseIpv4(*host);
    return v4 && IsLocalOrPrivateIpv4(*v4);
}

bool IsAnthropicHost(std::string_view apiUrl, const ServiceHosts& hosts) {
    // An empty domain would match every URL and send the key in the wrong header.
    if (hosts.anthropicApiDomain.empty())
        return false;
    // The domain is matched against the lower-cased URL, so it must itself be lower case to match.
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
    // The authority ends at the first '/', '?' or '#'.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information is dropped up to the last '@'.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    UrlAuthority parts{url.substr(0, schemeEnd), authority, {}};
    if (authority.starts_with('[')) { // an IPv6 address keeps its brackets
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        // After ']' only a port introduced by ':' may follow.
        if (!after.empty() && after[0] != ':')
            return std::nullopt;
        if (!after.empty())
            parts.port = after.substr(1);
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        parts.host = authority.substr(0, colon);
        parts.port = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", passes the digit check.
    if (parts.host.empty() || !std::all_of(parts.port.begin(), parts.port.end(), IsDigit))
        return std::nullopt;
    return parts;
}

ApiProvider ProviderOfHost(std::string_view url, const ServiceHosts& hosts) {
    const std::optional<std::string> host = UnambiguousHost(url);
    if (!host || !IsPlainHostName(*host))
        return ApiProvider::Other;
    // The first matching domain wins, OpenAI's before Anthropic's before Google's.
    if (IsInDomain(*host, hosts.openAiApiDomain))
        return ApiProvider::OpenAi;
    if (IsInDomain(*host, hosts.anthropicApiDomain))
        return ApiProvider::Anthropic;
    if (IsInDomain(*host, hosts.googleApisDomain))
        return ApiProvider::Google;
    return ApiProvider::Other;
}

} // namespace askwell
