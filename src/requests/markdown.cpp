#include "requests/markdown.h"

#include "requests/html_entities.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <md4c.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace askwell {

namespace {

constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                                  MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS |
                                  MD_FLAG_TASKLISTS;

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// md4c hands over every text matching the entity syntax ("&name;", "&#123;", "&#x1F;"); names
// outside the HTML list stay literal text, as CommonMark asks.
void AppendDecodedEntity(std::string& out, std::string_view entity) {
    if (entity.size() >= 4 && entity[1] == '#') {
        const bool hex = entity[2] == 'x' || entity[2] == 'X';
        char32_t value = 0;
        for (size_t i = hex ? 3 : 2; i + 1 < entity.size(); ++i) {
            const char c = entity[i];
            const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + digit; // at most 7 digits: no overflow
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            out += kReplacementChar;
        else
            AppendUtf8(out, value);
        return;
    }
    const std::string_view name = entity.substr(1, entity.size() - 2);
    const auto table = HtmlNamedEntities();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const NamedEntity& e, std::string_view n) { return e.name < n; });
    if (it != table.end() && it->name == name) {
        AppendUtf8(out, it->first);
        if (it->second != 0)
            AppendUtf8(out, it->second);
        return;
    }
    out += entity;
}

// CommonMark replaces NUL everywhere; md4c reports it in normal text but leaves it raw in code spans.
constexpr std::array<std::string_view, 256> kHtmlEscapes = [] {
    std::array<std::string_view, 256> table{};
    table['\0'] = kReplacementChar;
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    return table;
}();

void AppendEscaped(std::string& out, std::string_view text) {
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = kHtmlEscapes[static_cast<unsigned char>(text[i])];
        if (escape.empty())
            continue;
        out.append(text.data() + runStart, i - runStart);
        out += escape;
        runStart = i + 1;
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

// Characters left as they are in a link address; "%" stays so that an address already
// percent-encoded is not encoded twice. "&" and "'" are written as character references, the
// rest is percent-encoded.
constexpr std::array<bool, 256> kHrefKept = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("-_.+!*(),%#@?=;:/$~"))
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = table[c - 'a' + 'A'] = true;
    return table;
}();

void AppendHrefEscaped(std::string& out, std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t runStart = 0;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (kHrefKept[c])
            continue;
        out.append(url.data() + runStart, i - runStart);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        runStart = i + 1;
    }
    out.append(url.data() + runStart, url.size() - runStart);
}

// The elements whose raw tags the answer view must never receive: they would run code, load other
// documents or replace the page's own frame; or, as raw text, escapable raw text or their like, they
// would swallow the rest of the answer (an answer that merely mentions <style> or <title>).
constexpr std::array<std::string_view, 18> kBlockedTags = {
    "applet", "body",     "frame", "frameset", "head",    "html",     "iframe",   "object",    "script",
    "style",  "textarea", "title", "template", "noembed", "noframes", "noscript", "plaintext", "xmp"};
constexpr size_t kLongestBlockedTag = 9;

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What ends a tag name for an HTML parser. The end of the raw piece counts too: md4c hands raw
// HTML over line by line, and a line break ends a tag name.
bool EndsTagName(std::string_view raw, size_t i) {
    if (i == raw.size())
        return true;
    const char c = raw[i];
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

bool OpensBlockedTag(std::string_view raw, size_t lessThan) {
    size_t i = lessThan + 1;
    if (i < raw.size() && raw[i] == '/')
        ++i;
    std::array<char, kLongestBlockedTag + 1> name{};
    size_t length = 0;
    while (i < raw.size() && length < name.size() && IsAsciiLetter(raw[i]))
        name[length++] = static_cast<char>(raw[i++] | 0x20);
    if (length == 0 || !EndsTagName(raw, i))
        return false;
    const std::string_view tag(name.data(), length);
    return std::find(kBlockedTags.begin(), kBlockedTags.end(), tag) != kBlockedTags.end();
}

void AppendSafeRawHtml(std::string& out, std::string_view raw) {
    static constexpr std::string_view kSpecial("<\0", 2);
    size_t runStart = 0;
    for (size_t i = raw.find_first_of(kSpecial); i != std::string_view::npos;
         i = raw.find_first_of(kSpecial, i + 1)) {
        const bool nul = raw[i] == '\0';
        if (!nul && !OpensBlockedTag(raw, i))
            continue;
        out.append(raw.data() + runStart, i - runStart);
        out += nul ? kReplacementChar : "&lt;";
        runStart = i + 1;
    }
    out.append(raw.data() + runStart, raw.size() - runStart);
}

std::string_view AttributePiece(const MD_ATTRIBUTE& attribute, int index) {
    const MD_OFFSET begin = attribute.substr_offsets[index];
    return {attribute.text + begin, attribute.substr_offsets[index + 1] - begin};
}

// Walks md4c's callbacks and writes the HTML the CommonMark reference renderer writes, with the
// GitHub forms for tables, strike-through and task lists.
class HtmlRenderer {
public:
    explicit HtmlRenderer(std::string& out) : m_out(out) {}

    static int EnterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
        static_cast<HtmlRenderer*>(self)->OnEnterBlock(type, detail);
        return 0;
    }
    static int LeaveBlock(MD_BLOCKTYPE type, void* detail, void* self) {
        static_cast<HtmlRenderer*>(self)->OnLeaveBlock(type, detail);
        return 0;
    }
    static int EnterSpan(MD_SPANTYPE type, void* detail, void* self) {
        static_cast<HtmlRenderer*>(self)->OnEnterSpan(type, detail);
        return 0;
    }
    static int LeaveSpan(MD_SPANTYPE type, void* detail, void* self) {
        static_cast<HtmlRenderer*>(self)->OnLeaveSpan(type, detail);
        return 0;
    }
    static int Text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
        static_cast<HtmlRenderer*>(self)->OnText(type, std::string_view(text, size));
        return 0;
    }

private:
    // Block tags start on a line of their own.
    void NewLine() {
        if (!m_out.empty() && m_out.back() != '\n')
            m_out += '\n';
    }

    void OnEnterBlock(MD_BLOCKTYPE type, void* detail) {
        if (type != MD_BLOCK_P)
            FlushCheckbox(); // a loose task item that does not start with a paragraph
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            NewLine();
            m_out += "<blockquote>\n";
            break;
        case MD_BLOCK_UL:
            NewLine();
            m_out += "<ul>\n";
            m_looseLists.push_back(!static_cast<const MD_BLOCK_UL_DETAIL*>(detail)->is_tight);
            break;
        case MD_BLOCK_OL: {
            const auto* ol = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
            NewLine();
            if (ol->start == 1) {
                m_out += "<ol>\n";
            } else {
                m_out += "<ol start=\"";
                m_out += std::to_string(ol->start);
                m_out += "\">\n";
            }
            m_looseLists.push_back(!ol->is_tight);
            break;
        }
        case MD_BLOCK_LI: {
            const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            NewLine();
            m_out += "<li>";
            if (li->is_task) {
                m_checkbox = li->task_mark == ' ' ? "<input type=\"checkbox\" disabled=\"\" /> "
                                                  : "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> ";
                // In a loose list the box goes into the item's first paragraph.
                if (m_looseLists.empty() || !m_looseLists.back())
                    FlushCheckbox();
            }
            break;
        }
        case MD_BLOCK_HR:
            NewLine();
            m_out += "<hr />\n";
            break;
        case MD_BLOCK_H:
            NewLine();
            m_out += "<h";
            m_out += static_cast<char>('0' + static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            m_out += '>';
            break;
        case MD_BLOCK_CODE: {
            const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
            NewLine();
            m_out += "<pre><code";
            if (code->lang.size > 0) {
                m_out += " class=\"language-";
                AppendAttribute(code->lang, &AppendEscaped);
                m_out += '"';
            }
            m_out += '>';
            break;
        }
        case MD_BLOCK_HTML:
            NewLine();
            break;
        case MD_BLOCK_P:
            NewLine();
            m_out += "<p>";
            FlushCheckbox();
            break;
        case MD_BLOCK_TABLE:
            NewLine();
            m_out += "<table>\n";
            break;
        case MD_BLOCK_THEAD:
            NewLine();
            m_out += "<thead>\n";
            break;
        case MD_BLOCK_TBODY:
            NewLine();
            m_out += "<tbody>\n";
            break;
        case MD_BLOCK_TR:
            NewLine();
            m_out += "<tr>\n";
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            NewLine();
            m_out += type == MD_BLOCK_TH ? "<th" : "<td";
            switch (static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align) {
            case MD_ALIGN_LEFT:
                m_out += " align=\"left\"";
                break;
            case MD_ALIGN_CENTER:
                m_out += " align=\"center\"";
                break;
            case MD_ALIGN_RIGHT:
                m_out += " align=\"right\"";
                break;
            case MD_ALIGN_DEFAULT:
                break;
            }
            m_out += '>';
            break;
        }
    }

    void OnLeaveBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            NewLine();
            m_out += "</blockquote>\n";
            break;
        case MD_BLOCK_UL:
            NewLine();
            m_out += "</ul>\n";
            m_looseLists.pop_back();
            break;
        case MD_BLOCK_OL:
            NewLine();
            m_out += "</ol>\n";
            m_looseLists.pop_back();
            break;
        case MD_BLOCK_LI:
            FlushCheckbox();
            m_out += "</li>\n";
            break;
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_H:
            m_out += "</h";
            m_out += static_cast<char>('0' + static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            m_out += ">\n";
            break;
        case MD_BLOCK_CODE:
            m_out += "</code></pre>\n";
            break;
        case MD_BLOCK_HTML:
            NewLine();
            break;
        case MD_BLOCK_P:
            m_out += "</p>\n";
            break;
        case MD_BLOCK_TABLE:
            NewLine();
            m_out += "</table>\n";
            break;
        case MD_BLOCK_THEAD:
            NewLine();
            m_out += "</thead>\n";
            break;
        case MD_BLOCK_TBODY:
            NewLine();
            m_out += "</tbody>\n";
            break;
        case MD_BLOCK_TR:
            NewLine();
            m_out += "</tr>\n";
            break;
        case MD_BLOCK_TH:
            m_out += "</th>\n";
            break;
        case MD_BLOCK_TD:
            m_out += "</td>\n";
            break;
        }
    }

    void OnEnterSpan(MD_SPANTYPE type, void* detail) {
        if (m_imageDepth > 0) {
            // Inside an image only the plain text of its description is written, into "alt".
            if (type == MD_SPAN_IMG)
                ++m_imageDepth;
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_out += "<em>";
            break;
        case MD_SPAN_STRONG:
            m_out += "<strong>";
            break;
        case MD_SPAN_A: {
            const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            m_out += "<a href=\"";
            AppendAttribute(a->href, &AppendHrefEscaped);
            m_out += '"';
            AppendTitle(a->title);
            m_out += '>';
            break;
        }
        case MD_SPAN_IMG:
            m_out += "<img src=\"";
            AppendAttribute(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src, &AppendHrefEscaped);
            m_out += "\" alt=\"";
            ++m_imageDepth;
            break;
        case MD_SPAN_CODE:
            m_out += "<code>";
            break;
        case MD_SPAN_DEL:
            m_out += "<del>";
            break;
        default: // extensions that are not switched on
            break;
        }
    }

    void OnLeaveSpan(MD_SPANTYPE type, void* detail) {
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG && --m_imageDepth == 0) {
                m_out += '"';
                AppendTitle(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title);
                m_out += " />";
            }
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_out += "</em>";
            break;
        case MD_SPAN_STRONG:
            m_out += "</strong>";
            break;
        case MD_SPAN_A:
            m_out += "</a>";
            break;
        case MD_SPAN_CODE:
            m_out += "</code>";
            break;
        case MD_SPAN_DEL:
            m_out += "</del>";
            break;
        default:
            break;
        }
    }

    void OnText(MD_TEXTTYPE type, std::string_view text) {
        // In code and raw HTML blocks md4c reports a NUL character, then repeats it at the start
        // of the next piece of text.
        if (m_afterNullChar && !text.empty() && text[0] == '\0' && type != MD_TEXT_NULLCHAR)
            text.remove_prefix(1);
        m_afterNullChar = type == MD_TEXT_NULLCHAR;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            m_out += kReplacementChar;
            break;
        case MD_TEXT_BR:
            m_out += m_imageDepth > 0 ? " " : "<br />\n";
            break;
        case MD_TEXT_SOFTBR:
            m_out += m_imageDepth > 0 ? ' ' : '\n';
            break;
        case MD_TEXT_ENTITY:
            m_scratch.clear();
            AppendDecodedEntity(m_scratch, text);
            AppendEscaped(m_out, m_scratch);
            break;
        case MD_TEXT_HTML:
            if (m_imageDepth > 0)
                AppendEscaped(m_out, text);
            else
                AppendSafeRawHtml(m_out, text);
            break;
        default:
            AppendEscaped(m_out, text);
            break;
        }
    }

    // Entities and NUL characters of the attribute are decoded first, then the whole value is
    // escaped for its place.
    void AppendAttribute(const MD_ATTRIBUTE& attribute, void (*escape)(std::string&, std::string_view)) {
        if (attribute.size == 0)
            return;
        m_scratch.clear();
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const std::string_view piece = AttributePiece(attribute, i);
            switch (attribute.substr_types[i]) {
            case MD_TEXT_NULLCHAR:
                m_scratch += kReplacementChar;
                break;
            case MD_TEXT_ENTITY:
                AppendDecodedEntity(m_scratch, piece);
                break;
            default:
                m_scratch += piece;
                break;
            }
        }
        escape(m_out, m_scratch);
    }

    void AppendTitle(const MD_ATTRIBUTE& title) {
        if (title.size == 0)
            return;
        m_out += " title=\"";
        AppendAttribute(title, &AppendEscaped);
        m_out += '"';
    }

    void FlushCheckbox() {
        m_out += m_checkbox;
        m_checkbox = {};
    }

    std::string& m_out;
    std::string m_scratch;
    std::vector<bool> m_looseLists;
    std::string_view m_checkbox; // a task item's box not yet written
    int m_imageDepth = 0;
    bool m_afterNullChar = false;
};

// Appends the fragment to `out`, which may already hold the start of the page.
void RenderHtml(std::string_view markdown, std::string& out) {
    if (markdown.size() > UINT_MAX)
        throw Error("The answer is too long to be shown as Markdown.");
    // md4c 0.4.8 may look at the byte after the text: an unfinished link destination runs on into a
    // ")" that follows in memory, and md4c then reads and reports bytes that are not the answer's.
    // A copy ends with the string's NUL, which stops it.
    const std::string text(markdown);
    HtmlRenderer renderer(out);
    MD_PARSER parser{};
    parser.flags = kParserFlags;
    parser.enter_block = &HtmlRenderer::EnterBlock;
    parser.leave_block = &HtmlRenderer::LeaveBlock;
    parser.enter_span = &HtmlRenderer::EnterSpan;
    parser.leave_span = &HtmlRenderer::LeaveSpan;
    parser.text = &HtmlRenderer::Text;
    if (md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &renderer) != 0)
        throw Error("The answer could not be converted from Markdown: out of memory.");
}

// Most answers grow by less than this when rendered; a bigger growth costs one more allocation.
size_t ExpectedHtmlSize(std::string_view markdown) {
    return 2 * markdown.size() + 64;
}

// Turns the "\n" line ends from `from` on into CR LF in place, ending an unfinished last line.
// Moving the lines backwards, each once, spares the page a second buffer of its size.
void UseCrLf(std::string& text, size_t from) {
    if (text.size() > from && text.back() != '\n')
        text += '\n';
    std::vector<size_t> lineEnds;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + from;
         (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p)
        lineEnds.push_back(static_cast<size_t>(p - begin));

    size_t shift = lineEnds.size();
    size_t lineStop = text.size();
    text.resize(text.size() + shift);
    char* const data = text.data();
    for (auto it = lineEnds.rbegin(); it != lineEnds.rend(); ++it, --shift) {
        const size_t lineEnd = *it;
        std::memmove(data + lineEnd + 1 + shift, data + lineEnd + 1, lineStop - lineEnd - 1);
        data[lineEnd + shift - 1] = '\r';
        data[lineEnd + shift] = '\n';
        lineStop = lineEnd;
    }
}

} // namespace

std::string MarkdownToHtmlFragment(std::string_view markdown) {
    std::string html;
    html.reserve(ExpectedHtmlSize(markdown));
    RenderHtml(markdown, html);
    return html;
}

namespace {

constexpr std::string_view kPageHead = "<!DOCTYPE html>\r\n"
                                       "<html>\r\n"
                                       "<head>\r\n"
                                       "<meta charset=\"utf-8\">\r\n"
                                       "<title>ORVANTE - Askwell</title>\r\n"
                                       "<style>body {font-family: sans-serif; font-size: 14px; "
                                       "line-height: 1.5;}</style>\r\n"
                                       "</head>\r\n"
                                       "<body>\r\n"
                                       "\r\n";
constexpr std::string_view kPageTail = "\r\n"
                                       "</body>\r\n"
                                       "</html>\r\n";

// The page frame around what `fill` appends, its line ends made CR LF.
template <typename Fill> std::string Page(size_t expectedFragmentSize, Fill fill) {
    std::string page;
    page.reserve(kPageHead.size() + expectedFragmentSize + expectedFragmentSize / 8 + kPageTail.size());
    page += kPageHead;
    const size_t fragmentStart = page.size();
    fill(page);
    UseCrLf(page, fragmentStart);
    page += kPageTail;
    return page;
}

} // namespace

std::string MarkdownToHtmlPage(std::string_view markdown) {
    return Page(ExpectedHtmlSize(markdown), [&](std::string& page) { RenderHtml(markdown, page); });
}

std::string HtmlPageAround(std::string_view fragment) {
    return Page(fragment.size(), [&](std::string& page) { page += fragment; });
}

void MarkdownToHtml(std::string_view myText, const std::filesystem::path& myFile, bool ownerOnly) {
    WriteFileAtomic(myFile, MarkdownToHtmlPage(myText), ownerOnly);
}

std::string UnescapeAngleBrackets(std::string_view text) {
    return ReplaceAll(ReplaceAll(text, "\\u003c", "<"), "\\u003e", ">");
}

} // namespace askwell
