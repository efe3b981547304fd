#pragma once

#include <string>
#include <string_view>

namespace askwell {

// Where the providers live. Every request routine takes its host knowledge from here, so tests
// can point a provider at a fake server on 127.0.0.1 instead of patching code.
struct ServiceHosts {
    // Lower-case text whose presence in an API URL marks Anthropic's API (its headers differ).
    std::string anthropicApiDomain = "anthropic.com";
    // Likewise for OpenAI's API and Google's APIs (the model list's URL and headers follow them).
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

// True when the lower-cased URL contains the Anthropic API domain anywhere.
bool IsAnthropicHost(std::string_view apiUrl, const ServiceHosts& hosts);
bool IsOpenAiHost(std::string_view apiUrl, const ServiceHosts& hosts);
bool IsGoogleApisHost(std::string_view apiUrl, const ServiceHosts& hosts);

} // namespace askwell
