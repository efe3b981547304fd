// The native chat answer: JSON objects one per line, each read for its message's content.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "requests/chat_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view raw = fuzz::Bytes(data, size);
    const std::string text = ExtractStreamedContent(raw);
    // Only decoded strings and the JSON text of other values come out, never a broken sequence.
    FUZZ_CHECK(IsValidUtf8(text));
    // The reader of the whole answer shows the same text, trimmed.
    FUZZ_CHECK(ReadChatAnswer(200, raw, false, ChatDialect::NativeChat).response.FResponse == Trim(text));
    return 0;
}
