// An answer of the maker's update or feedback service turned into text: the input's first line is
// its Content-Type, which picks the decoding, the rest its body.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "services/post_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view input = fuzz::Bytes(data, size);
    const size_t newline = input.find('\n');
    const std::string_view contentType = newline == std::string_view::npos ? "" : input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
    const std::string text = DecodeAnswerText(body, contentType);
    FUZZ_CHECK(IsValidUtf8(text));
    // UTF-8 that declares nothing comes through as it was.
    if (AsciiLower(contentType).find("charset") == std::string::npos && IsValidUtf8(body) &&
        !body.starts_with("\xEF\xBB\xBF"))
        FUZZ_CHECK(text == body);
    return 0;
}
