#pragma once

#include "history/history_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// "2026-12-13 23:36:01 UTC", or with the offset ("+01:00") when the offset is not zero.
std::string FormatHistoryTime(int64_t timeMs, int utcOffsetMinutes);

// The Markdown with every ATX heading outside fenced code `levels` deeper ("# A" → "### A" for 2),
// at most level 6: an answer's own headings nest under the exchange's.
std::string ShiftedHeadings(std::string_view markdown, int levels);

// A conversation as a Markdown document: a heading with its title, what it ran with, then each
// exchange in order with its prompt (quoted, so that its own Markdown cannot break the document's
// outline), attachment, answer (Markdown as the model wrote it, its headings under the exchange's),
// tokens and time.
std::string ConversationMarkdown(const HistoryConversation& conversation,
                                 const std::vector<StoredExchange>& exchanges, int utcOffsetMinutes);

} // namespace askwell
