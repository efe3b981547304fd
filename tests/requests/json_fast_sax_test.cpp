/*
 * Compares FastJsonSax with nlohmann's SAX parser on a table of texts. FastJsonSax writes its
 * calls into a test::JsonSaxLog and returns whether it is sure of the text. The return value must
 * match the table, and for each sure case the log must equal the one sax_parse writes into a
 * second log.
 */
#include "requests/json_fast_sax.h"

#include "support/json_sax_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace askwell {
namespace {

// nlohmann's calls for `text`, or "refused" when it finds the text no JSON.
std::string NlohmannCalls(const std::string& text) {
    test::JsonSaxLog log;
    // sax_parse returns false when it rejects the text; the log's text is used only when parsing
    // succeeds.
    return nlohmann::json::sax_parse(text, &log) ? log.log : "refused";
}

// The fast reader is only ever sure of what nlohmann reads, and then makes nlohmann's calls; what it
// is not sure of, nlohmann decides.
TEST(FastJsonSax, MakesNlohmannsCallsOrLeavesTheTextToIt) {
    // A false "sure" is what FastJsonSax must return, whether or not nlohmann accepts the text;
    // those cases are not compared with nlohmann's log.
    const struct {
        const char* name;
        std::string text;
        bool sure;
    } kCases[] = {
        // clang-format off
        {"a chat chunk", R"({"id":"c1","choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}]})", true},
        {"every kind of value", R"([null, true, false, 0, -0, 12, -12, 1.5, -2.5e-3, 1E+2, "", {}, []])", true},
        {"white space everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n", true},
        {"escapes", R"("\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20AC \ud83d\ude00 \u0000")", true},
        {"UTF-8 of each length", "\"A \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\"", true},
        {"the largest integers", "[9223372036854775807, -9223372036854775808, 18446744073709551615]", true},
        {"a repeated name", R"({"a":1,"a":2})", true},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), true},
        {"integers out of range", "[18446744073709551616, -9223372036854775809]", false},
        {"a number out of range", "1e400", false},
        {"a byte-order mark", "\xEF\xBB\xBF{}", false},
        {"empty", "", false},
        {"space only", "  ", false},
        {"two values", "1 2", false},
        {"a trailing comma", "[1,]", false},
        {"a leading zero", "01", false},
        {"a bare minus", "-", false},
        {"a point without digits", "1.", false},
        {"an exponent without digits", "1e+", false},
        {"a missing colon", R"({"a" 1})", false},
        {"a name that is no string", "{a:1}", false},
        {"an unclosed object", R"({"a":1)", false},
        {"an unclosed string", "\"abc", false},
        {"a wrong bracket", "[1}", false},
        {"a control character in a string", "\"a\tb\"", false},
        {"an unknown escape", R"("\x")", false},
        {"a short \\u escape", R"("\u12")", false},
        {"a lone first half", R"("\ud83d")", false},
        {"a first half before a letter", R"("\ud83dA")", false},
        {"a lone second half", R"("\ude00")", false},
        {"an overlong UTF-8 form", "\"\xC0\xAF\"", false},
        {"an encoded surrogate", "\"\xED\xA0\x80\"", false},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
        {"a cut UTF-8 sequence", "\"\xE2\x82\"", false},
        {"a misspelt literal", "nul", false},
        {"a literal run on", "truex", false},
        {"a comment", "// x\n1", false},
        {"a NUL after the value", std::string("1\0", 2), false},
        // clang-format on
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::JsonSaxLog fast;
        // Each case gets a fresh log, so calls from an earlier text cannot leak into the
        // comparison.
        const bool sure = FastJsonSax(c.text, fast);
        EXPECT_EQ(sure, c.sure);
        // Only sure results are compared; for the others nlohmann would parse the text itself.
        if (sure) {
            EXPECT_EQ(fast.log, NlohmannCalls(c.text));
        }
    }
}

} // namespace
} // namespace askwell
