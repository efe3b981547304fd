/*
 * Turns a conversation and its stored exchanges into one Markdown document: a level-1 title, a
 * short list of facts, then one level-2 section per exchange, numbered from 1. Behaviour and
 * prompt text are quoted line by line. The answer is copied with its ATX headings pushed down two
 * levels so they nest under the exchange heading. Lines inside fenced code blocks are left
 * untouched, so a "#" in code is not taken for a heading. Times come from FormatHistoryTime, which
 * turns epoch milliseconds plus a fixed offset in minutes into text.
 */
#include "history_markdown.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace askwell {

namespace {

// Every line behind "> ", empty lines too, so the quote holds together.
std::string Quoted(const std::string& text) {
    std::string quoted = "> ";
    for (const char c : text) {
        // CR is dropped so CR LF text quotes the same as LF text.
        if (c == '\r')
            continue;
        quoted += c;
        // Example: "a\n\nb" gives "> a\n> \n> b\n", the empty line keeping its "> ".
        if (c == '\n')
            quoted += "> ";
    }
    return quoted + "\n";
}

// A path with a backquote of its own needs a longer fence.
std::string CodeSpan(const std::string& text) {
    // Example: a`b gives "`` a`b ``". The spaces keep a backquote at either end of the text from
    // joining the fence.
    return text.find('`') == std::string::npos ? "`" + text + "`" : "`` " + text + " ``";
}

std::string Tokens(const StoredExchange& stored) {
    const HistoryExchange& e = stored.exchange;
    std::string text;
    // Empty counts are skipped and the rest joined by ", ". Only a total of "30" gives "total 30".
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

// The fence a line opens or closes: its character and length, or {0, 0}.
std::pair<char, size_t> FenceOf(std::string_view line) {
    size_t at = 0;
    // Up to three leading spaces are allowed, as in CommonMark; four would make an indented code
    // line instead.
    while (at < line.size() && at < 3 && line[at] == ' ')
        ++at;
    if (at >= line.size() || (line[at] != '`' && line[at] != '~'))
        return {0, 0};
    const char mark = line[at];
    size_t length = 0;
    while (at + length < line.size() && line[at + length] == mark)
        ++length;
    // Example: "  ````js" gives {'`', 4}, while "``" gives {0, 0}.
    return length >= 3 ? std::pair{mark, length} : std::pair{char{0}, size_t{0}};
}

// Where an ATX heading's marks start and how many there are, or {npos, 0}.
std::pair<size_t, size_t> HeadingMarks(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && at < 3 && line[at] == ' ')
        ++at;
    size_t count = 0;
    while (at + count < line.size() && line[at + count] == '#')
        ++count;
    const size_t after = at + count;
    // The marks must be followed by a blank, CR or the line end. So "#tag" is not a heading, nor
    // is a run of seven marks.
    const bool ends =
        after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '\r';
    if (count == 0 || count > 6 || !ends)
        return {std::string_view::npos, 0};
    return {at, count};
}

} // namespace

std::string ShiftedHeadings(std::string_view markdown, int levels) {
    std::string out;
    out.reserve(markdown.size() + 64);
    // Holds the fence of the code block the scan is inside, or {0, 0} outside one.
    std::pair<char, size_t> openFence{0, 0};
    for (size_t start = 0; start < markdown.size();) {
        // find gives npos for a last line without a newline; min turns that into the text's end.
        const size_t end = std::min(markdown.find('\n', start), markdown.size());
        const std::string_view line = markdown.substr(start, end - start);
        const std::pair<char, size_t> fence = FenceOf(line);
        if (openFence.first == 0 && fence.first != 0) {
            openFence = fence;
        } else if (openFence.first != 0) {
            // A block closes only on a line of the same character, at least as long as the opening
            // run, with nothing else but blanks or CR. A shorter run, or one followed by other
            // text, stays inside.
            if (fence.first == openFence.first && fence.second >= openFence.second &&
                line.find_first_not_of(std::string(1, fence.first) + " \t\r") == std::string_view::npos)
                openFence = {0, 0};
        } else if (const auto [at, count] = HeadingMarks(line); at != std::string_view::npos) {
            // Example with levels 2: "## Setup" becomes "#### Setup", and "##### x" would reach 7
            // so it is capped at 6. A negative levels counts as 0.
            const size_t shifted = std::min<size_t>(6, count + static_cast<size_t>(std::max(0, levels)));
            out.append(line.substr(0, at));
            out.append(shifted, '#');
            out.append(line.substr(at + count));
            // The newline is copied only when the line had one, so a text without a final newline
            // gets none added.
            out.append(markdown.substr(end, end < markdown.size() ? 1 : 0));
            start = end + 1;
            continue;
        }
        // Fence lines, code inside blocks and ordinary lines are copied unchanged with their
        // newline.
        out.append(markdown.substr(start, std::min(markdown.size(), end + 1) - start));
        start = end + 1;
    }
    return out;
}

std::string FormatHistoryTime(int64_t timeMs, int utcOffsetMinutes) {
    using namespace std::chrono;
    // The offset is added before the split into date and clock so the shown day is the local one.
    // floor keeps times before 1970 on the right day.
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
    // Example: offset -330 gives " -05:30", since 330 / 60 = 5 and 330 % 60 = 30. Zero was already
    // written as " UTC" rather than " +00:00".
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
    // Numbers count from 1 in the order the exchanges are given; nothing here sorts them.
    int number = 0;
    for (const StoredExchange& stored : exchanges) {
        const HistoryExchange& e = stored.exchange;
        md += "\n## " + std::to_string(++number) + ". " + FormatHistoryTime(e.timeMs, utcOffsetMinutes) +
              "\n\n";
        // Host and configuration parts are left out when empty, giving "Model x at h (c)" or just
        // "Model x".
        md += "Model " + e.model + (e.host.empty() ? "" : " at " + e.host) +
              (e.configuration.empty() ? "" : " (" + e.configuration + ")") + "\n\n";
        if (!e.behavior.empty())
            md += "**Behaviour**\n\n" + Quoted(e.behavior) + "\n";
        md += "**Prompt**\n\n" + Quoted(e.prompt) + "\n";
        if (!e.attachment.empty())
            md += "**Attachment:** " + CodeSpan(e.attachment) + "\n\n";
        // Under "## N." an answer's own headings start at level 3.
        md += "**Answer**\n\n" + ShiftedHeadings(e.answer, 2) + (e.answer.ends_with('\n') ? "" : "\n");
        if (e.failed)
            md += "\n*The request failed.*\n";
        if (e.stopped)
            md += "\n*The answer was stopped.*\n";
        std::string facts = Tokens(stored);
        // Example: tokens "10", "" and "30" with 1200 ms give "*Tokens: prompt 10, total 30;
        // elapsed 1200 ms*". With no counts, only the elapsed part remains.
        facts = (facts.empty() ? "" : "Tokens: " + facts + "; ") + "elapsed " + std::to_string(e.elapsedMs) +
                " ms";
        md += "\n*" + facts + "*\n";
    }
    return md;
}

} // namespace askwell
