#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace askwell {

// The answer as an HTML fragment: CommonMark with tables, strike-through, autolinks (URL, www., e-mail)
// and task lists. Raw HTML passes through, except that the "<" of an opening or closing tag of applet,
// body, frame, frameset, head, html, iframe, object or script, or of an element that would swallow the
// rest of the answer (style, textarea, title, template, noembed, noframes, noscript, plaintext, xmp),
// in any letter case, is written as "&lt;", so such a tag shows as text. Lines end with "\n". Runs in time
// linear in the input. Throws askwell::Error only when the parser cannot allocate its memory.
std::string MarkdownToHtmlFragment(std::string_view markdown);

// The complete page of the answer view: the fixed frame around the fragment, every line ended by CR LF,
// UTF-8 without a byte-order mark.
std::string MarkdownToHtmlPage(std::string_view markdown);

// The same page around a fragment that MarkdownToHtmlFragment made: MarkdownToHtmlPage(markdown) ==
// HtmlPageAround(MarkdownToHtmlFragment(markdown)).
std::string HtmlPageAround(std::string_view fragment);

// Writes MarkdownToHtmlPage(myText) to myFile, replacing it atomically (WriteFileAtomic, ownerOnly as
// there). Throws askwell::Error.
void MarkdownToHtml(std::string_view myText, const std::filesystem::path& myFile, bool ownerOnly = false);

// How much of a Markdown text that is still growing has settled: the length up to the start of the
// last complete line that follows a blank line outside a fenced code block and starts a block of its
// own (not indented). The blocks before it render the same whatever follows, near enough for a
// preview; `from` is an earlier result for the same text, where the search resumes.
size_t SettledMarkdownLength(std::string_view markdown, size_t from = 0);

// Every "\u003c" replaced with "<", then every "\u003e" with ">" (exact six-character sequences).
std::string UnescapeAngleBrackets(std::string_view text);

} // namespace askwell
