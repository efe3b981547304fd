// The streamed answer readers: the first byte picks the protocol, the second where the transfer is
// split, the rest is the transfer.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "requests/stream_reader.h"

#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string text, errors, usage;
    bool ended = false, failed = false;
    bool operator==(const Outcome&) const = default;
};

Outcome Read(askwell::StreamProtocol protocol, const std::vector<std::string_view>& slices) {
    using namespace askwell;
    const auto reader = MakeStreamReader(protocol);
    Outcome outcome;
    const auto take = [&](const StreamUpdate& update) {
        // Text comes out in whole characters, whatever the slices cut.
        FUZZ_CHECK(IsValidUtf8(update.text));
        outcome.text += update.text;
        if (!update.error.empty())
            outcome.errors += update.error + '\n';
    };
    for (const std::string_view slice : slices)
        take(reader->Feed(slice));
    take(reader->Finish());
    const StreamUsage& usage = reader->Usage();
    outcome.usage = usage.promptTokens + '/' + usage.completionTokens + '/' + usage.totalTokens;
    outcome.ended = reader->Ended();
    outcome.failed = reader->Failed();
    FUZZ_CHECK(!(reader->Cut() && (outcome.ended || outcome.failed)));
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    if (size < 2)
        return 0;
    const auto protocol = static_cast<StreamProtocol>(data[0] % 5);
    const std::string_view stream = fuzz::Bytes(data + 2, size - 2);
    const size_t at = stream.size() * data[1] / 255;
    const Outcome whole = Read(protocol, {stream});
    // The text may arrive in other pieces, but the whole of it, the errors, the counts and the end
    // are the same wherever the transfer is split.
    FUZZ_CHECK(Read(protocol, {stream.substr(0, at), stream.substr(at)}) == whole);
    return 0;
}
