// Base64 text, as a picture answer's "b64_json" carries it, and back.
#include "fuzz_support.h"

#include "platform/base64.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view text = fuzz::Bytes(data, size);
    try {
        const std::string bytes = Base64Decode(text);
        FUZZ_CHECK(bytes.size() * 4 <= text.size() * 3);
        FUZZ_CHECK(Base64Decode(Base64Encode(bytes)) == bytes);
    } catch (const Error& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    // Any bytes come back from their own encoding.
    FUZZ_CHECK(Base64Decode(Base64Encode(text)) == text);
    return 0;
}
