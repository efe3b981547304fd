// An answer rendered for the answer view: never a tag of the refused kinds, whatever the text.
#include "fuzz_support.h"

#include "platform/error.h"
#include "platform/text_util.h"
#include "requests/markdown.h"

#include <array>

namespace {

// As an HTML parser reads a tag name: only these end it (a vertical tab or a NUL does not).
bool EndsTagName(char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The first refused opening or closing tag in the HTML, or npos.
size_t FindRefusedTag(const std::string& html) {
    static constexpr std::array<std::string_view, 18> kRefused = {
        "applet", "body",     "frame", "frameset", "head",    "html",     "iframe",   "object",    "script",
        "style",  "textarea", "title", "template", "noembed", "noframes", "noscript", "plaintext", "xmp"};
    const std::string lower = askwell::AsciiLower(html);
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        size_t name = at + 1;
        if (name < lower.size() && lower[name] == '/')
            ++name;
        for (const std::string_view tag : kRefused) {
            const size_t end = name + tag.size();
            if (lower.compare(name, tag.size(), tag) == 0 && (end == lower.size() || EndsTagName(lower[end])))
                return at;
        }
    }
    return std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html;
    try {
        html = askwell::MarkdownToHtmlFragment(askwell::fuzz::Bytes(data, size));
    } catch (const askwell::Error&) {
        return 0;
    }
    const size_t refused = FindRefusedTag(html);
    if (refused != std::string::npos)
        std::fprintf(stderr, "refused tag at %zu: %s\n", refused, html.substr(refused, 40).c_str());
    FUZZ_CHECK(refused == std::string::npos);
    return 0;
}
