#include "platform/base64.h"
#include "platform/error.h"
#include "platform/text_util.h"

#include <gtest/gtest.h>

namespace askwell {
namespace {

TEST(TextUtil, TrimRemovesControlAndSpaceFromBothEnds) {
    EXPECT_EQ(Trim(std::string("\x01\t  a b \r\n\x1f", 12)), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9"); // bytes above 127 are text, never trimmed
}

TEST(TextUtil, AsciiCaseLeavesOtherBytesAlone) {
    EXPECT_EQ(AsciiLower("HTTPS://X\xC3\x84"), "https://x\xC3\x84");
    EXPECT_EQ(AsciiUpper("abc\xC3\xA4"), "ABC\xC3\xA4");
}

TEST(TextUtil, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},          {"\xC3\xA9", true},         {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},       {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},  {"\xF4\x90\x80\x80", false}, {"\xE9", false},
        {"\xC3", false},          {"a\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    }
}

TEST(TextUtil, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("a\\nb\\n", "\\n", "\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(Base64, DecodeRejectsMalformedText) {
    for (const char* bad : {"Zg=a", "Z", "Zm9v!", "Zg==="}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Base64Decode(bad), Error);
    }
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
}

} // namespace
} // namespace askwell
