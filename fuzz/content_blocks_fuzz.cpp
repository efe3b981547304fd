// The text blocks of a messages answer.
#include "fuzz_support.h"

#include "requests/chat_request.h"

// Feeds arbitrary bytes to ExtractContentBlocksText and checks that input with no opening brace
// yields empty text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw = askwell::fuzz::Bytes(data, size);
    const std::string text = askwell::ExtractContentBlocksText(raw);
    // Without a brace there is no JSON object, so no block can carry text.
    if (raw.find('{') == std::string_view::npos)
        FUZZ_CHECK(text.empty());
    return 0;
}
