#include "history_markdown.h"

#include <chrono>
#include <cstdio>

namespace askwell {

namespace {

// Every line behind "> ", empty lines too, so the quote holds together.
std::string Quoted(const std::string& text) {
    std::string quoted = "> ";
    for (const char c : text) {
        if (c == '\r')
            continue;
        quoted += c;
        if (c == '\n')
            quoted += "> ";
    }
    return quoted + "\n";
}

// A path with a backquote of its own needs a longer fence.
std::string CodeSpan(const std::string& text) {
    return text.find('`') == std::string::npos ? "`" + text + "`" : "`` " + text + " ``";
}

std::string Tokens(const StoredExchange& stored) {
    const HistoryExchange& e = stored.exchange;
    std::string text;
    const auto add = [&](const char* name, const std::string& value) {
        if (value.empty())
            return;
        text += text.empty() ? "" : ", ";
        text += name + value;
    };
    add("prompt ", e.promptTokens);
    add("completion ", e.completionTokens);
    add("total ", e.totalTokens);
    return text;
}

} // namespace

std::string FormatHistoryTime(int64_t timeMs, int utcOffsetMinutes) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(timeMs) + minutes(utcOffsetMinutes)};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time - day));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string result = text;
    if (utcOffsetMinutes == 0)
        return result + " UTC";
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    std::snprintf(text, sizeof text, " %c%02d:%02d", utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return result + text;
}

std::string ConversationMarkdown(const HistoryConversation& conversation,
                                 const std::vector<StoredExchange>& exchanges, int utcOffsetMinutes) {
    std::string md =
        "# " + (conversation.title.empty() ? std::string("Conversation") : conversation.title) + "\n\n";
    md += "- Configuration: " + conversation.configuration + "\n";
    md += "- Started: " + FormatHistoryTime(conversation.startedMs, utcOffsetMinutes) + "\n";
    md += "- Exchanges: " + std::to_string(exchanges.size()) + "\n";
    int number = 0;
    for (const StoredExchange& stored : exchanges) {
        const HistoryExchange& e = stored.exchange;
        md += "\n## " + std::to_string(++number) + ". " + FormatHistoryTime(e.timeMs, utcOffsetMinutes) +
              "\n\n";
        md += "Model " + e.model + (e.host.empty() ? "" : " at " + e.host) + "\n\n";
        if (!e.behavior.empty())
            md += "**Behaviour**\n\n" + Quoted(e.behavior) + "\n";
        md += "**Prompt**\n\n" + Quoted(e.prompt) + "\n";
        if (!e.attachment.empty())
            md += "**Attachment:** " + CodeSpan(e.attachment) + "\n\n";
        md += "**Answer**\n\n" + e.answer + (e.answer.ends_with('\n') ? "" : "\n");
        if (e.failed)
            md += "\n*The request failed.*\n";
        if (e.stopped)
            md += "\n*The answer was stopped.*\n";
        std::string facts = Tokens(stored);
        facts = (facts.empty() ? "" : "Tokens: " + facts + "; ") + "elapsed " + std::to_string(e.elapsedMs) +
                " ms";
        md += "\n*" + facts + "*\n";
    }
    return md;
}

} // namespace askwell
