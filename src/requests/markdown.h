#pragma once

#include "platform/tr_later.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// How much of an answer the rendered page shows: all of it up to `limit` bytes, else its start up to
// the last line end within the limit. A page of tens of megabytes costs the view's renderer gigabytes;
// the text view, the log and a saved page keep the answer whole.
inline constexpr size_t kPageTextLimit = size_t{1} << 20;
size_t PageTextLength(std::string_view markdown, size_t limit = kPageTextLimit);
// Said under the part of a long answer that the page shows; %1 and %2 stand for megabytes.
inline constexpr std::string_view kPageTextLimitNotice = TrLater(
    "The page shows the first %1 MB of this %2 MB answer; the text view (Options > Chat > View as Markdown), "
    "the log and Save hold all of it.");

// Writes MarkdownToHtmlPage(myText) to myFile, replacing it atomically (WriteFileAtomic, ownerOnly as
// there). Throws askwell::Error.
void MarkdownToHtml(std::string_view myText, const std::filesystem::path& myFile, bool ownerOnly = false);

// How much of a Markdown text that is still growing has settled: the length up to the start of the
// last complete line that follows a blank line outside a fenced code block or a raw HTML block that
// runs on over blank lines (<pre>, <script>, <style>, <textarea>, comments and the like) and starts a
// block of its own (not indented). The blocks before it render the same whatever follows, near enough
// for a preview (a reference defined later changes them); `from` is an earlier result for the same
// text, where the search resumes.
size_t SettledMarkdownLength(std::string_view markdown, size_t from = 0);

// Whether an HTML fragment leaves no element or comment open and closes none across another: a page
// that parses it on its own makes of it what it makes of it inside the whole.
bool IsSelfContainedHtml(std::string_view html);

// One update of the page of an answer that streams in.
struct StreamedPageUpdate {
    std::string settledHtml; // the blocks that settled since the last update, rendered once; or empty
    std::string tailHtml;    // the rest, rendered afresh
};

// Renders a growing answer for its page: the blocks settled since `settled` (a length of the
// Markdown, which moves on) and the rest. Blocks settle only where their HTML is self-contained.
StreamedPageUpdate RenderStreamedPage(std::string_view markdown, size_t& settled);

// How much of an answer's final fragment the settled blocks the page was sent make up; npos when they
// are not its start, and the page must be given the whole fragment.
size_t HeldFragmentLength(std::string_view fragment, const std::vector<std::string>& settledBlocks);

// Every "\u003c" replaced with "<", then every "\u003e" with ">" (exact six-character sequences).
std::string UnescapeAngleBrackets(std::string_view text);

} // namespace askwell
