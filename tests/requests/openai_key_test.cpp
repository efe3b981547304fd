/*
 * Checks which API key ChooseOpenAiKey picks for OpenAI. A selected configuration whose URL is on
 * OpenAI's host keeps its own key field (Source::Selected, empty key). Any other selection borrows
 * a key from an OpenAI configuration in the list (Source::Other). With no key to borrow, the
 * answer is Source::None.
 */
#include "requests/openai_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace askwell {
namespace {

// Builds a configuration from NewModelConfig's defaults with only the name, URL and key set, so
// each case differs in just those three fields.
TModelConfig Config(const std::string& name, const std::string& url, const std::string& key) {
    TModelConfig config = NewModelConfig();
    config.Name = name;
    config.APIURL = url;
    config.APIKey = key;
    return config;
}

TEST(ChooseOpenAiKey, OnlyAnOpenAiConfigurationsKeyGoesToOpenAi) {
    using Source = OpenAiKeyChoice::Source;
    const TModelConfig claude = Config("Claude", "https://api.anthropic.com/v1/messages", "sk-ant");
    const TModelConfig gemini = Config("Gemini",
                                       "https://generativelanguage.googleapis.com/v1beta/openai/"
                                       "chat/completions",
                                       "AIza-gemini");
    // A key of a single space counts as no key. With this as the only OpenAI entry, as in
    // noOpenAiKey, the result is None.
    const TModelConfig keyless =
        Config("OpenAI (Completions)", "https://api.openai.com/v1/chat/completions", " ");
    // Its path contains openai.com but its host does not, and its key is never chosen, so the
    // choice goes by host and not by text anywhere in the URL.
    const TModelConfig proxy =
        Config("Proxy", "https://evil.example/openai.com/v1/chat/completions", "sk-proxy");
    // Its key comes back trimmed as "sk-openai". It is picked over second, which also has a key
    // but comes later in the list.
    const TModelConfig openAi =
        Config("OpenAI (Responses)", "https://api.openai.com/v1/responses", " sk-openai ");
    const TModelConfig second =
        Config("OpenAI 2", "https://eu.api.openai.com/v1/chat/completions", "sk-second");
    const std::vector<TModelConfig> all = {claude, gemini, keyless, proxy, openAi, second};
    const std::vector<TModelConfig> noOpenAiKey = {claude, gemini, keyless, proxy};
    struct Case {
        const char* what;
        std::string selectedUrl;
        const std::vector<TModelConfig>& configs;
        OpenAiKeyChoice expected;
    } cases[] = {
        {"an OpenAI configuration uses its own field", keyless.APIURL, all, {Source::Selected, ""}},
        {"even with no key in it", keyless.APIURL, noOpenAiKey, {Source::Selected, ""}},
        {"Anthropic", claude.APIURL, all, {Source::Other, "sk-openai"}},
        {"Gemini", gemini.APIURL, all, {Source::Other, "sk-openai"}},
        {"a local server", "http://127.0.0.1:11434/api/chat", all, {Source::Other, "sk-openai"}},
        {"a proxy naming OpenAI in its path", proxy.APIURL, all, {Source::Other, "sk-openai"}},
        {"no row selected", "", all, {Source::Other, "sk-openai"}},
        {"no OpenAI configuration has a key", claude.APIURL, noOpenAiKey, {Source::None, ""}},
        {"no configurations at all", claude.APIURL, {}, {Source::None, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ServiceHosts is passed default-built, so these expectations hold for its default hosts.
        EXPECT_EQ(ChooseOpenAiKey(c.selectedUrl, c.configs, ServiceHosts{}), c.expected);
    }
}

} // namespace
} // namespace askwell
