#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace askwell {

// Where the providers live. Every request routine takes its host knowledge from here, so tests
// can point a provider at a fake server on 127.0.0.1 instead of patching code.
struct ServiceHosts {
    // Lower-case text whose presence in an API URL marks Anthropic's API (its headers differ).
    std::string anthropicApiDomain = "anthropic.com";
    // The domains of OpenAI's API and Google's APIs: a URL whose host is one of them, or lies
    // under it, belongs to that provider (the model lists and the key of OpenAI requests follow it).
    std::string openAiApiDomain = "openai.com";
    std::string googleApisDomain = "googleapis.com";

    std::string openAiOrigin = "https://api.openai.com";
    // Where "Get API Key" sends the user: the account pages, not the API host.
    std::string openAiAccountOrigin = "https://platform.openai.com";
    std::string anthropicOrigin = "https://api.anthropic.com";
    std::string geminiOrigin = "https://generativelanguage.googleapis.com";
    std::string ollamaOrigin = "http://localhost:11434";
    std::string lmStudioOrigin = "http://localhost:1234";
};

// True when the lower-cased URL contains the Anthropic API domain anywhere. It only picks the
// header a chat request carries its key in; the request still goes to the URL's own host.
bool IsAnthropicHost(std::string_view apiUrl, const ServiceHosts& hosts);

// The parts of an absolute URL that say where it goes, as written; user information, path, query
// and fragment are left out. An IPv6 host keeps its brackets; the port is empty when none is named.
struct UrlAuthority {
    std::string_view scheme;
    std::string_view host;
    std::string_view port;
};
// Nothing for text without a scheme and a host, or with a port that is no number.
std::optional<UrlAuthority> SplitUrlAuthority(std::string_view url);

// Whose API a URL's host belongs to, by the host alone: a provider's domain anywhere else in the
// URL (a path, a query, a user name, a longer host name) does not count.
enum class ApiProvider { OpenAi, Anthropic, Google, Other };
ApiProvider ProviderOfHost(std::string_view url, const ServiceHosts& hosts);

// True when the URL's host is this machine (localhost, a loopback address) or an address of a
// private network (10/8, 172.16/12, 192.168/16, link-local, IPv6 unique-local): a server the user
// runs there needs no key from a provider. Only the plain dotted IPv4 form counts as an address.
bool IsLocalOrPrivateHost(std::string_view url);

} // namespace askwell
