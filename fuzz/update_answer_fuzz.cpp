// The update service's answer, read as the check reads it: four lines of <tag>value</tag>, then
// the version test, the popup decision and the link the popup may open.
#include "fuzz_support.h"

#include "platform/text_util.h"
#include "services/check.h"
#include "translation/text_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view answer = fuzz::Bytes(data, size);
    const std::vector<std::string> lines = SplitLines(answer);
    if (lines.size() < 4)
        return 0;
    const std::string status = ReadTagValue(lines[3], "result");
    const std::string version = ReadTagValue(lines[0], "version");
    const std::string url = ReadTagValue(lines[1], "url");
    FUZZ_CHECK(version.size() <= lines[0].size() && status.size() <= lines[3].size());

    PopupWanted(version, "5.3", 1, 1);
    const std::string link = PopupLinkAddress(url);
    const std::string lower = AsciiLower(link);
    // Nothing but a web address ever reaches the desktop's URL opener.
    FUZZ_CHECK(StartsWith(lower, "http://") || StartsWith(lower, "https://"));

    // The address is kept scrambled in the store and must come back as it was.
    if (IsValidUtf8(url))
        FUZZ_CHECK(UnscrambleText(ScrambleText(url)) == url);
    return 0;
}
