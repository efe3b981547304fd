#include "requests/markdown.h"

#include "support/fake_server.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <gtest/gtest.h>
#include <md4c-html.h>
#include <md4c.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {
namespace {

// ---------------------------------------------------------------------------------------------
// CommonMark examples

struct SpecExample {
    int number = 0;
    std::string markdown;
    std::string html;
};

// The CommonMark examples as the reference test tools read them: a fence of 32 backticks followed by
// " example", the Markdown, a line ".", the HTML, the closing fence; "→" stands for a tab.
std::vector<SpecExample> ReadSpecExamples() {
    std::string text =
        ReadTextFile(std::filesystem::path(ASKWELL_TEST_DATA) / "commonmark" / "commonmark-0.30.txt");
    if (const size_t end = text.find("\n<!-- END TESTS -->"); end != std::string::npos)
        text.resize(end + 1);
    const std::string fence(32, '`');
    std::vector<SpecExample> examples;
    enum class Part { Outside, Markdown, Html } part = Part::Outside;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (part == Part::Outside && line == fence + " example") {
            examples.push_back({static_cast<int>(examples.size()) + 1, {}, {}});
            part = Part::Markdown;
        } else if (part == Part::Markdown && line == ".") {
            part = Part::Html;
        } else if (part == Part::Html && line == fence) {
            part = Part::Outside;
        } else if (part != Part::Outside) {
            std::string& target = part == Part::Markdown ? examples.back().markdown : examples.back().html;
            target += ReplaceAll(line, "\xE2\x86\x92", "\t");
            target += '\n';
        }
    }
    return examples;
}

// The examples show raw HTML passed through untouched. Every "<" left literal in an expected
// output is a tag (text "<" is always escaped), so the safe-mode rule can be applied to it as is.
std::string WithSafeMode(const std::string& html) {
    static const std::regex kBlocked(
        "<(/"
        "?(applet|body|frame|frameset|head|html|iframe|object|script|style|textarea|title|template|noembed|"
        "noframes|noscript|plaintext|xmp)(?=[\\s/>]|$))",
        std::regex::icase);
    return std::regex_replace(html, kBlocked, "&lt;$1");
}

bool IsBlockTag(std::string_view name) {
    static constexpr std::array<std::string_view, 52> kBlockTags = {
        "article",  "header", "aside",  "hgroup",   "blockquote", "hr",      "iframe",     "body",  "li",
        "map",      "button", "object", "canvas",   "ol",         "caption", "output",     "col",   "p",
        "colgroup", "pre",    "dd",     "progress", "div",        "section", "dl",         "table", "td",
        "dt",       "tbody",  "embed",  "textarea", "fieldset",   "tfoot",   "figcaption", "th",    "figure",
        "thead",    "footer", "tr",     "form",     "ul",         "h1",      "h2",         "h3",    "h4",
        "h5",       "h6",     "video",  "script",   "style",      "html",    "head"};
    for (std::string_view tag : kBlockTags)
        if (tag == name)
            return true;
    return false;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The equivalence of the CommonMark test suite's normaliser, simplified: runs of white space
// outside <pre> count as one space, white space next to block tags does not count, tag names are
// compared in lower case and "<br />" equals "<br>".
std::string Normalize(std::string_view html) {
    std::string out;
    bool inPre = false;
    bool afterBlockTag = false;
    auto trimEnd = [&out] {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
    };
    size_t i = 0;
    while (i < html.size()) {
        const bool tagStart = html[i] == '<' && i + 1 < html.size() &&
                              (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/');
        if (!tagStart) {
            const char c = html[i++];
            if (!inPre && IsSpace(c)) {
                if (!afterBlockTag && !out.empty() && out.back() != ' ')
                    out += ' ';
            } else {
                out += c;
                afterBlockTag = false;
            }
            continue;
        }
        size_t end = i + 1;
        char quote = 0;
        while (end < html.size() && (quote != 0 || html[end] != '>')) {
            if (quote == 0 && (html[end] == '"' || html[end] == '\''))
                quote = html[end];
            else if (html[end] == quote)
                quote = 0;
            ++end;
        }
        std::string tag(html.substr(i + 1, end - i - 1));
        i = end + 1;
        const bool closing = !tag.empty() && tag[0] == '/';
        size_t nameEnd = closing ? 1 : 0;
        while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/')
            ++nameEnd;
        const std::string name = AsciiLower(tag.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)));
        std::string rest = Trim(tag.substr(nameEnd));
        if (EndsWith(rest, "/"))
            rest = Trim(rest.substr(0, rest.size() - 1));
        const bool block = IsBlockTag(name);
        if (block)
            trimEnd();
        out += '<';
        out += closing ? "/" : "";
        out += name;
        if (!rest.empty())
            out += ' ' + rest;
        out += '>';
        if (name == "pre")
            inPre = !closing;
        afterBlockTag = block;
    }
    trimEnd();
    return out;
}

std::string Md4cHtml(const std::string& markdown, unsigned flags) {
    std::string out;
    md_html(
        markdown.data(), static_cast<MD_SIZE>(markdown.size()),
        [](const MD_CHAR* text, MD_SIZE size, void* target) {
            static_cast<std::string*>(target)->append(text, size);
        },
        &out, flags, MD_HTML_FLAG_XHTML);
    return out;
}

constexpr unsigned kExtensionFlags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_TASKLISTS;

// Each example is judged against CommonMark's expected HTML with the safe-mode rule applied, exactly
// or after normalisation. Where the extensions change what the parser sees (md4c's own renderer
// gives different pages with and without them), CommonMark's HTML no longer applies and md4c's
// renderer with the same extensions is the oracle. md4c's renderer sets the floor: it is judged the
// same way against CommonMark's plain HTML, without extensions.
TEST(MarkdownCommonMark, SpecExamplesRenderAsTheReferenceDoes) {
    // What md4c 0.4.8 itself parses differently: <textarea> opening a raw block that runs to its end
    // tag came with CommonMark 0.30, after that parser was written.
    const std::vector<int> kParserLimits = {171};

    const std::vector<SpecExample> examples = ReadSpecExamples();
    ASSERT_EQ(examples.size(), 652u);

    int exact = 0, normalized = 0, byOracle = 0, md4cPasses = 0;
    std::vector<int> failures;
    for (const SpecExample& example : examples) {
        const std::string expected = WithSafeMode(example.html);
        const std::string ours = MarkdownToHtmlFragment(example.markdown);
        const std::string md4cPlain = Md4cHtml(example.markdown, MD_DIALECT_COMMONMARK);
        if (Normalize(md4cPlain) == Normalize(example.html))
            ++md4cPasses;

        if (ours == expected) {
            ++exact;
        } else if (Normalize(ours) == Normalize(expected)) {
            ++normalized;
        } else {
            const std::string md4cExtended = Md4cHtml(example.markdown, kExtensionFlags);
            if (Normalize(md4cPlain) != Normalize(md4cExtended) &&
                Normalize(ours) == Normalize(WithSafeMode(md4cExtended))) {
                ++byOracle;
            } else {
                failures.push_back(example.number);
                if (std::find(kParserLimits.begin(), kParserLimits.end(), example.number) ==
                    kParserLimits.end())
                    ADD_FAILURE() << "Example " << example.number << "\n--- markdown\n"
                                  << example.markdown << "--- expected\n"
                                  << expected << "--- ours\n"
                                  << ours;
            }
        }
    }
    const int passes = exact + normalized + byOracle;
    std::printf("CommonMark: %d/%zu examples pass (%d exact, %d after normalisation, %d changed by the "
                "extensions and matching md4c-html with them); md4c-html: %d/%zu\n",
                passes, examples.size(), exact, normalized, byOracle, md4cPasses, examples.size());
    EXPECT_GE(passes, md4cPasses);
    EXPECT_EQ(failures, kParserLimits);
}

// ---------------------------------------------------------------------------------------------
// Safe mode

// "ScRiPt" for "script": the rule must not depend on letter case.
std::string AlternateCase(std::string_view name, bool upperFirst) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i)
        if ((i % 2 == 0) == upperFirst)
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
    return out;
}

TEST(MarkdownSafeMode, BlockedTagsShowAsTextInlineAndInBlocks) {
    for (std::string_view name :
         {"applet", "body", "frame", "frameset", "head", "html", "iframe", "object", "script", "style",
          "textarea", "title", "template", "noembed", "noframes", "noscript", "plaintext", "xmp"}) {
        SCOPED_TRACE(std::string(name));
        const std::string open = AlternateCase(name, true);
        const std::string close = AlternateCase(name, false);

        EXPECT_EQ(MarkdownToHtmlFragment("a <" + open + " x=\"1\">b</" + close + "> c"),
                  "<p>a &lt;" + open + " x=\"1\">b&lt;/" + close + "> c</p>\n");
        EXPECT_EQ(MarkdownToHtmlFragment("<" + open + ">\n*b*\n</" + close + ">\n"),
                  "&lt;" + open + ">\n*b*\n&lt;/" + close + ">\n");
    }
}

TEST(MarkdownSafeMode, TagEndsAndPlacesAreRecognised) {
    const struct {
        const char* markdown;
        const char* fragment;
    } kCases[] = {
        {"x <script/>", "<p>x &lt;script/></p>\n"},
        {"x </script >", "<p>x &lt;/script ></p>\n"},
        {"x <script\nsrc=\"a.js\">", "<p>x &lt;script\nsrc=\"a.js\"></p>\n"},
        {"x <script\tsrc=a>", "<p>x &lt;script\tsrc=a></p>\n"},
        {"> <div><iframe src=\"a\"></iframe>\n> </div>\n",
         "<blockquote>\n<div>&lt;iframe src=\"a\">&lt;/iframe>\n</div>\n</blockquote>\n"},
        {"<div>\n<!-- <script> --><HTML>\n</div>\n", "<div>\n<!-- &lt;script> -->&lt;HTML>\n</div>\n"},
        {"- <object data=\"a\"></object>", "<ul>\n<li>&lt;object data=\"a\">&lt;/object></li>\n</ul>\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(MarkdownToHtmlFragment(c.markdown), c.fragment);
    }
}

TEST(MarkdownSafeMode, OtherHtmlPassesThrough) {
    const struct {
        const char* markdown;
        const char* fragment;
    } kCases[] = {
        {"a <b>bold</b> <span class=\"x\">c</span>", "<p>a <b>bold</b> <span class=\"x\">c</span></p>\n"},
        {"<div align=\"center\">\n*raw*\n</div>\n", "<div align=\"center\">\n*raw*\n</div>\n"},
        {"<img src=\"a.png\" onerror=\"x()\">", "<img src=\"a.png\" onerror=\"x()\">\n"},
        // Longer names that start with a blocked one are other elements.
        {"a <scripts> <frameset2> <object-box> <htmlx>",
         "<p>a <scripts> <frameset2> <object-box> <htmlx></p>\n"},
        {"<!-- a comment -->\n", "<!-- a comment -->\n"},
        // Not raw HTML at all: escaped as any text.
        {"`<script>` and &lt;script&gt; and \\<script>",
         "<p><code>&lt;script&gt;</code> and &lt;script&gt; and &lt;script&gt;</p>\n"},
        {"    <script>\n", "<pre><code>&lt;script&gt;\n</code></pre>\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(MarkdownToHtmlFragment(c.markdown), c.fragment);
    }
}

// Random mixtures of tag pieces and Markdown syntax: whatever the parser makes of them, no
// blocked tag and no NUL character may reach the page.
TEST(MarkdownSafeMode, NoBlockedTagSurvivesRandomMixtures) {
    using namespace std::string_view_literals;
    const std::string_view kPieces[] = {
        "<",    "</",   "script", "ScRiPt", "iframe", "HTML",      "frameset", "frame", "object", "applet",
        "body", "head", ">",      "/",      " ",      "\n",        "\r\n",     "\t",    "\0"sv,   "`",
        "```",  "    ", "> ",     "- ",     "[",      "](",        ")",        "*",     "|",      "&#60;",
        "\\",   "\"",   "=",      "<!--",   "-->",    "<![CDATA[", "<div>",    "<pre>", "www.",   "\xFF"};
    std::mt19937 random(20240601);
    for (int round = 0; round < 5000; ++round) {
        std::string markdown;
        for (unsigned count = random() % 40; count > 0; --count)
            markdown += kPieces[random() % std::size(kPieces)];
        const std::string html = MarkdownToHtmlFragment(markdown);
        ASSERT_EQ(WithSafeMode(html), html) << markdown;
        ASSERT_EQ(html.find('\0'), std::string::npos) << markdown;
    }
}

// ---------------------------------------------------------------------------------------------
// Extensions and renderer details outside the CommonMark examples

TEST(MarkdownRender, ExtensionsUseTheGitHubForms) {
    using namespace std::string_view_literals; // the cases hold NUL characters
    const struct {
        std::string_view markdown;
        std::string_view fragment;
    } kCases[] = {
        {"| a | b | c |\n|:--|--:|:-:|\n| `x` | ~~y~~ |\n",
         "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n"
         "<th align=\"center\">c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
         "<td align=\"left\"><code>x</code></td>\n<td align=\"right\"><del>y</del></td>\n"
         "<td align=\"center\"></td>\n</tr>\n</tbody>\n</table>\n"},
        {"| a |\n|---|\n", "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"},
        {"~~gone~~ and ~one~", "<p><del>gone</del> and <del>one</del></p>\n"},
        {"see https://a.example/p?q=1&r='2' or www.b.example, mail c@d.example.",
         "<p>see <a href=\"https://a.example/p?q=1&amp;r=&#x27;2&#x27;\">"
         "https://a.example/p?q=1&amp;r='2'</a> or "
         "<a href=\"http://www.b.example\">www.b.example</a>, mail "
         "<a href=\"mailto:c@d.example\">c@d.example</a>.</p>\n"},
        {"- [ ] open\n- [x] done *now*\n",
         "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> open</li>\n"
         "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done <em>now</em></li>\n</ul>\n"},
        {"1. [X] loose\n\n2. [ ] list\n",
         "<ol>\n<li>\n<p><input type=\"checkbox\" checked=\"\" disabled=\"\" /> loose</p>\n</li>\n"
         "<li>\n<p><input type=\"checkbox\" disabled=\"\" /> list</p>\n</li>\n</ol>\n"},
        // NUL characters become U+FFFD everywhere, code included.
        {"a\0b `c\0`\n\n    d\0\0\n\n<div>\0<script>\n"sv,
         "<p>a\xEF\xBF\xBD"
         "b <code>c\xEF\xBF\xBD</code></p>\n"
         "<pre><code>d\xEF\xBF\xBD\xEF\xBF\xBD\n</code></pre>\n<div>\xEF\xBF\xBD&lt;script>\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.markdown));
        EXPECT_EQ(MarkdownToHtmlFragment(c.markdown), c.fragment);
    }
}

TEST(MarkdownRender, DeepNestingNeedsNoDeepStack) {
    const size_t depth = 100000;
    std::string quotes;
    for (size_t i = 0; i < depth; ++i)
        quotes += "<blockquote>\n";
    quotes += "<p>x</p>\n";
    for (size_t i = 0; i < depth; ++i)
        quotes += "</blockquote>\n";
    // Compared without printing: a difference would fill the log with megabytes.
    EXPECT_TRUE(MarkdownToHtmlFragment(std::string(depth, '>') + " x\n") == quotes);

    const std::string inner = std::string(depth - 1, '[') + "a" + std::string(depth - 1, ']');
    EXPECT_TRUE(MarkdownToHtmlFragment("[" + inner + "](b)") == "<p><a href=\"b\">" + inner + "</a></p>\n");
}

// ---------------------------------------------------------------------------------------------
// The page

const std::string kPageHead =
    "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
    "<title>ORVANTE - Askwell</title>\r\n"
    "<style>body {font-family: sans-serif; font-size: 14px; line-height: 1.5;}</style>\r\n"
    "</head>\r\n<body>\r\n\r\n";
const std::string kPageTail = "\r\n</body>\r\n</html>\r\n";

TEST(MarkdownPage, FrameSurroundsTheFragmentLinesEndedByCrLf) {
    const struct {
        const char* markdown;
        const char* body;
    } kCases[] = {
        {"# Title\r\n\r\nSome *text*\r\nmore.\r\n\r\n```\r\ncode\r\n```",
         "<h1>Title</h1>\r\n<p>Some <em>text</em>\r\nmore.</p>\r\n<pre><code>code\r\n</code></pre>\r\n"},
        // A raw HTML block at the very end of the answer, without a line break, still gets one.
        {"<div>x", "<div>x\r\n"},
        // Answers with nothing to show keep the two empty lines of the frame only.
        {"", ""},
        {" \r\n\r\n\t\r\n", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.markdown);
        const std::string page = MarkdownToHtmlPage(c.markdown);
        EXPECT_EQ(page, kPageHead + c.body + kPageTail);
        // A streamed answer's page is made around the fragment it already rendered.
        EXPECT_EQ(HtmlPageAround(MarkdownToHtmlFragment(c.markdown)), page);
    }
}

TEST(MarkdownPage, WritingReplacesTheFileWithThePage) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "temp.html";
    MarkdownToHtml("first", file);
    MarkdownToHtml("# Second\r\n\r\n<script>x</script>", file);
    EXPECT_EQ(ReadFileBytes(file), MarkdownToHtmlPage("# Second\r\n\r\n<script>x</script>"));
    EXPECT_EQ(ReadFileBytes(file).find("<script"), std::string::npos);

    EXPECT_THROW(MarkdownToHtml("x", dir / "missing" / "temp.html"), Error);
}

// ---------------------------------------------------------------------------------------------
// UnescapeAngleBrackets

TEST(UnescapeAngleBrackets, DecodesOnlyTheTwoExactSequences) {
    const struct {
        const char* text;
        const char* expected;
    } kCases[] = {
        {"\\u003cb\\u003ebold\\u003c/b\\u003e", "<b>bold</b>"},
        {"a \\u003c b \\u003e c", "a < b > c"},
        {"\\u003C \\U003c \\u003E \\u003", "\\u003C \\U003c \\u003E \\u003"}, // case-sensitive, complete only
        {"\\u0026 \\n \\\"", "\\u0026 \\n \\\""},                             // nothing else is decoded
        {"\\\\u003c", "\\<"},                                                 // a preceding backslash stays
        {"\\u003c\\u003c\\u003e\\u003e", "<<>>"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnescapeAngleBrackets(c.text), c.expected);
    }
}

// A growing answer is cut only before a block that starts after a blank line, outside fenced code,
// once its line is complete; the blocks before such a cut render the same as in the whole text.
TEST(SettledMarkdown, CutsOnlyWhereLaterTextCannotChangeEarlierBlocks) {
    const struct {
        const char* name;
        std::string text;
        size_t settled;
    } kCases[] = {
        {"one paragraph still growing", "Hello wor", 0},
        {"a new paragraph begun", "One.\n\nTwo", 0},
        {"its first line complete", "One.\n\nTwo\n", 6},
        {"CR LF line ends", "One.\r\n\r\nTwo\r\n", 8},
        {"indented after a blank line: still the list item", "- a\n\n  more\n", 0},
        {"inside an open fence", "```\ncode\n\nmore\n", 0},
        {"after the fence closed", "```\ncode\n\nx\n```\n\nText\n", 17},
        {"a shorter fence does not close", "````\na\n```\n\nb\n", 0},
        {"the last of several", "A\n\nB\n\nC\n", 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettledMarkdownLength(c.text), c.settled);
    }
    // Rendering the settled part and the rest apart gives the whole text's rendering, and the search
    // resumes from an earlier result.
    const std::string text = "# Title\n\nA *b*\n\n```\nx\n\ny\n```\n\n- one\n- two\n\nEnd\n";
    size_t settled = 0;
    for (size_t length = 1; length <= text.size(); ++length) {
        settled = SettledMarkdownLength(std::string_view(text).substr(0, length), settled);
        ASSERT_LE(settled, length);
    }
    EXPECT_EQ(settled, text.find("End"));
    EXPECT_EQ(MarkdownToHtmlFragment(text.substr(0, settled)) + MarkdownToHtmlFragment(text.substr(settled)),
              MarkdownToHtmlFragment(text));
}

TEST(SettledMarkdown, RawHtmlBlocksRunOnOverBlankLines) {
    const struct {
        const char* name;
        std::string text;
        std::string settlesAt; // the text the settled part ends before; empty: nothing settles
    } kCases[] = {
        {"pre", "<pre>\na\n\nb\n\nc\n", ""},
        {"pre closed", "<pre>\na\n\nb\n</pre>\n\nNext\n", "Next"},
        {"style, any case", "<STYLE>\np {}\n\nq {}\n", ""},
        {"textarea", "<textarea>\na\n\nb\n", ""},
        {"comment", "<!-- a\n\nb\n", ""},
        {"comment closed on its line", "<!-- a -->\n\nNext\n", "Next"},
        {"processing instruction", "<?php\n\necho 1;\n", ""},
        {"declaration", "<!DOCTYPE\n\nhtml\n", ""},
        {"CDATA", "<![CDATA[\n\nx\n", ""},
        {"a pre in a paragraph", "Text\n<pre>\n\nx\n", ""},
        {"inside a fence it is code", "```\n<pre>\n```\n\nNext\n", "Next"},
        {"a longer tag name is another element", "<prefix>\n\nNext\n", "Next"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t expected = c.settlesAt.empty() ? 0 : c.text.find(c.settlesAt);
        EXPECT_EQ(SettledMarkdownLength(c.text), expected);
    }
}

TEST(SettledMarkdown, OnlySelfContainedHtmlSettles) {
    const struct {
        const char* html;
        bool selfContained;
    } kCases[] = {
        {"<p>a <b>b</b> <i>c</i></p>\n", true},
        {"<p>a<br>b<br />c<img src=\"x>y\"></p>\n", true},
        {"<div>\n<p>x</p>\n", false},
        {"<p>a <b>b</p>\n", false},
        {"<!-- open\n", false},
        {"<!-- <div> -->\n", true},
        {"<p>stray</b> end</p>\n", true},
        {"<b><i>crossed</b></i>\n", false},
        {"<div title='a > b'>x</DIV>\n", true},
        {"<div\n", false},
        {"<!DOCTYPE html><p>x</p>", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(IsSelfContainedHtml(c.html), c.selfContained);
    }
    // A piece that would leave an element open stays in the tail, which the page takes whole.
    size_t settled = 0;
    const std::string open = "<div>\n\n*inside*\n\n</div>\n\nAfter\n\nEnd\n";
    StreamedPageUpdate update =
        RenderStreamedPage(std::string_view(open).substr(0, open.find("</div>")), settled);
    EXPECT_EQ(settled, 0u);
    EXPECT_EQ(update.settledHtml, "");
    update = RenderStreamedPage(open, settled);
    EXPECT_EQ(settled, open.find("End"));
    EXPECT_EQ(update.settledHtml + update.tailHtml, MarkdownToHtmlFragment(open));
}

TEST(PageText, AHugeAnswerIsCutAfterALineEndWithinTheLimit) {
    const struct {
        std::string text;
        size_t limit;
        size_t length;
    } kCases[] = {
        {"short", 10, 5},
        {"exactly ten", 11, 11},
        {"one\ntwo\nthree", 9, 8},
        {"one\r\ntwo", 6, 5},
        {"no line end at all", 7, 7},
        {"ab\xC3\xA9\xC3\xA9", 5, 4}, // one line: cut between characters
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PageTextLength(c.text, c.limit), c.length);
    }
}

// The page of a streamed answer, replayed: every CommonMark example and long realistic answers, cut
// into pieces at random places (inside characters too), rendered after each piece as the window
// renders them. Each piece the page is given as settled must be one it parses on its own as inside
// the whole, and the end must leave the page holding the page file's fragment.
TEST(StreamedPage, EndsAsThePageFileWhereverTheStreamIsCut) {
    std::vector<std::string> answers;
    for (const SpecExample& example : ReadSpecExamples())
        answers.push_back(example.markdown);
    const size_t realistic = answers.size();
    for (const char* name : {"guide.md", "html_mix.md"})
        answers.push_back(ReadTextFile(std::filesystem::path(ASKWELL_TEST_DATA) / "answers" / name));

    std::mt19937 random(20261214);
    size_t endedByAppending = 0, settledBlocks = 0;
    for (size_t index = 0; index < answers.size(); ++index) {
        // The answer view's text has CR LF line ends.
        const std::string answer = ReplaceAll(answers[index], "\n", "\r\n");
        for (int round = 0; round < (index >= realistic ? 20 : 2); ++round) {
            SCOPED_TRACE(testing::Message() << "answer " << index << ", round " << round);
            std::string text;
            size_t settled = 0;
            std::vector<std::string> blocks;
            for (size_t at = 0; at < answer.size();) {
                const size_t piece = 1 + random() % std::max<size_t>(1, answer.size() / 4);
                text += answer.substr(at, piece);
                at += piece;
                StreamedPageUpdate update = RenderStreamedPage(text, settled);
                ASSERT_TRUE(update.settledHtml.empty() || IsSelfContainedHtml(update.settledHtml))
                    << update.settledHtml;
                if (!update.settledHtml.empty())
                    blocks.push_back(std::move(update.settledHtml));
            }
            ASSERT_EQ(text, answer);
            const std::string fragment = MarkdownToHtmlFragment(text);
            const size_t held = HeldFragmentLength(fragment, blocks);
            if (held == std::string::npos)
                continue; // the page is given the whole fragment
            ++endedByAppending;
            settledBlocks += blocks.size();
            std::string page;
            for (const std::string& block : blocks)
                page += block;
            EXPECT_EQ(page + fragment.substr(held), fragment);
        }
    }
    // Most streams end by appending what the page lacks, not by replacing it, and settle blocks on the way.
    EXPECT_GT(endedByAppending, answers.size());
    EXPECT_GT(settledBlocks, 100u);
}

} // namespace
} // namespace askwell
