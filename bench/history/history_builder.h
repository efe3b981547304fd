#pragma once

// The conversation history at the size of years of use, shared by the measures of the store and of
// the History page: made-up words with Zipf's frequencies, conversations of one to five exchanges,
// each a short prompt and a long answer.
#include "history/history_store.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace askwell::bench {

// Words as chats have them: a vocabulary of made-up words used with Zipf's frequencies, some with
// accents, so that common words match nearly everything and rare ones almost nothing.
class Words {
public:
    explicit Words(std::mt19937& random) : m_random(random) {
        const char* syllables[] = {"ka",  "lo",  "mi", "ne", "sta", "ri", "po", "tu",  "ver", "an", "gel",
                                   "com", "pre", "sé", "ür", "da",  "fi", "on", "tra", "bu",  "el", "ix"};
        std::vector<double> weights;
        for (int rank = 1; rank <= 30'000; ++rank) {
            std::string word;
            for (int n = rank; n > 0 || word.size() < 2; n /= 22)
                word += syllables[n % 22];
            m_words.push_back(word);
            weights.push_back(1.0 / rank);
        }
        m_pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }
    const std::string& Word(size_t rank) const { return m_words[rank]; }
    std::string Text(size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            text += m_words[m_pick(m_random)];
            text += (m_random() % 12 == 0) ? ".\n" : " ";
        }
        return text;
    }

private:
    std::mt19937& m_random;
    std::vector<std::string> m_words;
    std::discrete_distribution<size_t> m_pick;
};

struct BuiltHistory {
    bool ok = false;
    uint64_t text = 0; // bytes of prompts, answers and behaviour texts
    std::vector<double> recordMs;
    int64_t lastTimeMs = 0;
    size_t promptBytes = 0;
    size_t answerBytes = 0;
};

// Fills the store with `conversations` conversations holding about `megabytes` of text (printing
// progress); `halfway` runs once half of them are in and may open the store again.
inline BuiltHistory FillHistory(HistoryOpenResult& opened, Words& words, std::mt19937& random,
                                double megabytes, int conversations,
                                const std::function<void(uint64_t text)>& halfway = {}) {
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    BuiltHistory built;
    // Three exchanges a conversation on average, each a short prompt and a long answer.
    const double perExchange = megabytes * 1024 * 1024 / (conversations * 3.0);
    built.promptBytes = static_cast<size_t>(perExchange * 0.1);
    built.answerBytes = static_cast<size_t>(perExchange * 0.9);
    const char* configurations[] = {"GPT", "Claude", "Gemini", "Ollama"};
    int64_t time = 1'700'000'000'000;
    const auto began = Clock::now();
    for (int c = 0; c < conversations; ++c) {
        HistoryGrouping grouping{0, false, true};
        std::string state;
        for (int x = 0, count = 1 + static_cast<int>(random() % 5); x < count; ++x) {
            HistoryExchange e;
            e.timeMs = time += 60'000;
            e.configuration = configurations[c % 4];
            e.host = "api.example";
            e.model = "model-" + std::to_string(c % 7);
            e.behavior = "You are a helpful assistant.";
            e.prompt = words.Text(built.promptBytes);
            e.answer = words.Text(built.answerBytes);
            e.promptTokens = std::to_string(e.prompt.size() / 4);
            e.completionTokens = std::to_string(e.answer.size() / 4);
            e.elapsedMs = 2000;
            // As the chat state grows: the turns so far as message objects.
            state += (state.empty() ? "" : ",") + std::string(R"({"role":"user","content":")") + e.prompt +
                     R"("},{"role":"assistant","content":")" + e.answer + "\"}";
            e.chatConversation = state;
            const auto start = Clock::now();
            const HistoryRecordResult recorded = opened.store->Record(e, grouping);
            built.recordMs.push_back(msSince(start));
            if (!recorded.Ok()) {
                std::fprintf(stderr, "%s\n", recorded.error.c_str());
                return built;
            }
            grouping.conversationId = recorded.conversationId;
            // The text an exchange keeps: what the user wrote and what came back.
            built.text += e.prompt.size() + e.answer.size() + e.behavior.size();
        }
        if (c + 1 == conversations / 2 && halfway)
            halfway(built.text);
        if ((c + 1) % 1000 == 0)
            std::fprintf(stderr, "built %d of %d conversations, %.0f MB of text, %.0f s\n", c + 1,
                         conversations, static_cast<double>(built.text) / 1048576.0, msSince(began) / 1000);
    }
    built.lastTimeMs = time;
    built.ok = true;
    return built;
}

} // namespace askwell::bench
