// The fast JSON reader against nlohmann's: where it is sure of a text, nlohmann reads the text too,
// with the same calls in the same order.
#include "fuzz_support.h"

#include "../tests/support/json_sax_log.h"
#include "requests/json_fast_sax.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = askwell::fuzz::Bytes(data, size);
    askwell::test::JsonSaxLog fast;
    if (!askwell::FastJsonSax(text, fast))
        return 0;
    askwell::test::JsonSaxLog slow;
    FUZZ_CHECK(nlohmann::json::sax_parse(text, &slow));
    FUZZ_CHECK(fast.log == slow.log);
    return 0;
}
