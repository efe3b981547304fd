// Where a growing Markdown answer can be cut, so that a preview renders the settled blocks once and
// only the rest again as more arrives.
#include "requests/markdown.h"

#include "platform/text_util.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace askwell {

namespace {

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A fence line: up to three spaces, then three or more backticks or tildes. Sets its character and
// length.
bool IsFence(std::string_view line, char& mark, size_t& length) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3)
        return false;
    const char c = line[start];
    if (c != '`' && c != '~')
        return false;
    const size_t end = line.find_first_not_of(c, start);
    const size_t run = (end == std::string_view::npos ? line.size() : end) - start;
    if (run < 3)
        return false;
    mark = c;
    length = run;
    return true;
}

// The raw HTML blocks that run on over blank lines, up to a line with their end marker: <pre>,
// <script>, <style>, <textarea>, comments, processing instructions, declarations and CDATA.
enum class RawBlock { None, Text, Comment, Instruction, Declaration, Cdata };

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (StartsWithNoCase(text.substr(at), needle))
            return true;
    }
    return false;
}

// The raw block a line starts (after up to three spaces), and where its end marker may begin.
RawBlock RawBlockStart(std::string_view line, size_t& after) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3 || line[start] != '<')
        return RawBlock::None;
    const std::string_view rest = line.substr(start);
    for (const std::string_view tag : {"<pre", "<script", "<style", "<textarea"}) {
        if (StartsWithNoCase(rest, tag)) {
            const size_t end = tag.size();
            if (end == rest.size() || rest[end] == ' ' || rest[end] == '\t' || rest[end] == '>') {
                after = start;
                return RawBlock::Text;
            }
        }
    }
    const auto block = [&](RawBlock kind, size_t length) {
        after = start + length;
        return kind;
    };
    if (rest.starts_with("<!--"))
        return block(RawBlock::Comment, 4);
    if (rest.starts_with("<?"))
        return block(RawBlock::Instruction, 2);
    if (rest.starts_with("<![CDATA["))
        return block(RawBlock::Cdata, 9);
    if (rest.size() > 2 && rest[1] == '!' && std::isalpha(static_cast<unsigned char>(rest[2])))
        return block(RawBlock::Declaration, 2);
    return RawBlock::None;
}

bool EndsRawBlock(RawBlock block, std::string_view text) {
    switch (block) {
    case RawBlock::Text:
        return ContainsNoCase(text, "</pre>") || ContainsNoCase(text, "</script>") ||
               ContainsNoCase(text, "</style>") || ContainsNoCase(text, "</textarea>");
    case RawBlock::Comment:
        return text.find("-->") != std::string_view::npos;
    case RawBlock::Instruction:
        return text.find("?>") != std::string_view::npos;
    case RawBlock::Declaration:
        return text.find('>') != std::string_view::npos;
    case RawBlock::Cdata:
        return text.find("]]>") != std::string_view::npos;
    case RawBlock::None:
        break;
    }
    return true;
}

// The elements that never hold anything: no end tag follows them.
bool IsVoidElement(std::string_view name) {
    for (const std::string_view element : {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                           "keygen", "link", "meta", "param", "source", "track", "wbr"}) {
        if (name == element)
            return true;
    }
    return false;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':';
}

} // namespace

size_t SettledMarkdownLength(std::string_view markdown, size_t from) {
    size_t settled = from;
    bool previousBlank = false;
    char fenceMark = 0; // 0: outside a fenced block
    size_t fenceLength = 0;
    RawBlock raw = RawBlock::None;
    for (size_t at = from; at < markdown.size();) {
        const size_t end = markdown.find('\n', at);
        if (end == std::string_view::npos)
            break; // a line still arriving
        const std::string_view line = markdown.substr(at, end - at);
        const bool blank = IsBlank(line);
        char mark = 0;
        size_t length = 0;
        size_t after = 0;
        if (raw != RawBlock::None) {
            if (EndsRawBlock(raw, line))
                raw = RawBlock::None;
        } else if (fenceMark != 0) {
            // Only a fence of the same mark, at least as long and with nothing after it, closes.
            if (IsFence(line, mark, length) && mark == fenceMark && length >= fenceLength &&
                IsBlank(line.substr(line.find_first_not_of(' ') + length)))
                fenceMark = 0;
        } else {
            if (previousBlank && !blank && line[0] != ' ' && line[0] != '\t')
                settled = at;
            if (IsFence(line, mark, length)) {
                fenceMark = mark;
                fenceLength = length;
            } else if (const RawBlock starts = RawBlockStart(line, after);
                       starts != RawBlock::None && !EndsRawBlock(starts, line.substr(after))) {
                raw = starts; // blank lines inside it do not end it
            }
        }
        previousBlank = blank && fenceMark == 0 && raw == RawBlock::None;
        at = end + 1;
    }
    return settled;
}

bool IsSelfContainedHtml(std::string_view html) {
    std::vector<std::string> open;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        const std::string_view rest = html.substr(at);
        if (rest.starts_with("<!--")) {
            const size_t end = html.find("-->", at + 4);
            if (end == std::string_view::npos)
                return false;
            at = end + 2;
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        size_t name = at + (closing ? 2 : 1);
        size_t nameEnd = name;
        while (nameEnd < html.size() && IsNameChar(html[nameEnd]))
            ++nameEnd;
        // The tag's end, past quoted attribute values that may hold ">".
        char quote = 0;
        size_t end = nameEnd;
        for (; end < html.size(); ++end) {
            const char c = html[end];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end == html.size())
            return false; // a tag still open
        std::string tag(html.substr(name, nameEnd - name));
        for (char& c : tag)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        at = end;
        if (tag.empty() || IsVoidElement(tag))
            continue; // <!DOCTYPE>, <?...>, or an element without content
        if (!closing) {
            open.push_back(std::move(tag));
        } else if (!open.empty() && open.back() == tag) {
            open.pop_back();
        } else if (std::find(open.begin(), open.end(), tag) != open.end()) {
            return false; // closes across another element: the page's parser mends it its own way
        }
        // An end tag without its start is dropped by the page's parser wherever it stands.
    }
    return open.empty();
}

StreamedPageUpdate RenderStreamedPage(std::string_view markdown, size_t& settled) {
    StreamedPageUpdate update;
    const size_t settles = SettledMarkdownLength(markdown, settled);
    if (settles > settled) {
        // The page takes each settled piece on its own: one that leaves an element open would close it
        // there, where the page file's element takes in what follows.
        std::string html = MarkdownToHtmlFragment(markdown.substr(settled, settles - settled));
        if (IsSelfContainedHtml(html)) {
            update.settledHtml = std::move(html);
            settled = settles;
        }
    }
    update.tailHtml = MarkdownToHtmlFragment(markdown.substr(settled));
    return update;
}

size_t PageTextLength(std::string_view markdown, size_t limit) {
    if (markdown.size() <= limit)
        return markdown.size();
    const size_t lineEnd = markdown.rfind('\n', limit - 1);
    if (lineEnd != std::string_view::npos)
        return lineEnd + 1;
    size_t end = limit; // one line longer than the limit: cut between characters
    while (end > 0 && (static_cast<unsigned char>(markdown[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

size_t HeldFragmentLength(std::string_view fragment, const std::vector<std::string>& settledBlocks) {
    size_t held = 0;
    for (const std::string& block : settledBlocks) {
        if (fragment.compare(held, block.size(), block) != 0)
            return std::string_view::npos;
        held += block.size();
    }
    return held;
}

} // namespace askwell
