// The picture endpoints' answers: where the picture is, or why there is none.
#include "fuzz_support.h"

#include "platform/error.h"
#include "platform/text_util.h"
#include "requests/image_request.h"
#include "requests/transcription_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view body = fuzz::Bytes(data, size);
    try {
        // A parsed answer must name the picture by address or by base64 data, and the address must
        // have nothing that Trim would strip.
        const ImageSource source = ReadPictureAnswer(body);
        FUZZ_CHECK(!source.url.empty() || !source.base64.empty());
        FUZZ_CHECK(source.url == Trim(source.url));
    } catch (const Error& e) {
        // A refused answer must still carry a non-empty message.
        FUZZ_CHECK(*e.what() != '\0');
    }
    try {
        // Only crashes count for the transcript reader; any Error it throws is accepted.
        ReadTranscript(body);
    } catch (const Error&) {
    }
    return 0;
}
