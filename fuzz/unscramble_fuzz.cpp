// The stored download address, which anyone can edit in the update store.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "services/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view digits = fuzz::Bytes(data, size);
    const std::string text = UnscrambleText(digits);
    FUZZ_CHECK(IsValidUtf8(text));
    FUZZ_CHECK(text.size() <= size / 2);
    if (!text.empty())
        FUZZ_CHECK(ScrambleText(text) == AsciiUpper(digits));
    return 0;
}
