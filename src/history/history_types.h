#pragma once

#include "platform/shared_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace askwell {

// One SEND of the chat page as the history keeps it. Times are milliseconds since 1970-01-01 UTC.
// No API key is ever part of it.
struct HistoryExchange {
    int64_t timeMs = 0;
    std::string configuration; // the configuration's name
    std::string host;          // the host of the configuration's URL
    std::string model;
    std::string behavior; // the behaviour text, empty when none was sent
    std::string prompt;
    std::string attachment; // as typed: empty, a web address or a file path
    std::string answer;
    // The providers' number texts, or empty.
    std::string promptTokens;
    std::string completionTokens;
    std::string totalTokens;
    int64_t elapsedMs = 0;
    bool failed = false;
    bool stopped = false;
    // The chat state after the exchange, what the next SEND continues from (ChatState's two texts).
    std::string chatSystemMessage;
    SharedText chatConversation; // shared with the chat page, not copied

    bool operator==(const HistoryExchange&) const = default;
};

// An exchange read back, with where it lives.
struct StoredExchange {
    int64_t id = 0;
    int64_t conversationId = 0;
    HistoryExchange exchange;
};

// What the chat page knows at a SEND about the conversation it continues.
struct HistoryGrouping {
    int64_t conversationId =
        0;                   // the conversation the last recorded (or reopened) exchange belongs to; 0: none
    bool newSession = false; // "New Session" was chosen since
    bool maintainConversation = false;
};

struct HistoryConversation {
    int64_t id = 0;
    std::string title; // the first prompt's first line
    std::string configuration;
    int64_t startedMs = 0;
    int64_t updatedMs = 0; // the time of its last exchange
    int64_t exchangeCount = 0;
};

// Which conversations or exchanges to list: those of one configuration, of a time range (both ends
// included), a page of them.
struct HistoryFilter {
    std::optional<std::string> configuration;
    std::optional<int64_t> fromMs;
    std::optional<int64_t> toMs;
    int64_t limit = 50;
    int64_t offset = 0;
};

struct HistorySearch {
    std::string text; // as typed; never query syntax
    HistoryFilter filter;
};

// An exchange that matches, with a piece of the field that matched best.
struct HistoryHit {
    int64_t exchangeId = 0;
    int64_t conversationId = 0;
    int64_t timeMs = 0;
    std::string configuration;
    std::string model;
    std::string title; // of the conversation
    std::string snippet;
    // Byte ranges [begin, end) of the snippet that match the typed words.
    std::vector<std::pair<size_t, size_t>> highlights;
};

// A value, or the text that says why there is none.
template <typename T> struct HistoryResult {
    T value{};
    std::string error;
    bool Ok() const { return error.empty(); }
};

// The conversation an exchange went into, or why it was not kept. notice, when set, tells the user
// once that a damaged store was kept aside and a new one started.
struct HistoryRecordResult {
    int64_t conversationId = 0;
    std::string error;
    std::string notice;
    bool Ok() const { return error.empty(); }
};

} // namespace askwell
