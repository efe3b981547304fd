// The native chat answer: JSON objects one per line, scanned for "content" pieces.
#include "fuzz_support.h"

#include "requests/chat_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = askwell::ExtractStreamedContent(askwell::fuzz::Bytes(data, size));
    // Pieces are copied out of the answer, and only "\n" grows by a byte (to CR LF).
    FUZZ_CHECK(text.size() <= size);
    return 0;
}
