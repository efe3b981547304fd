// A header line of an HTTP answer, read for its status while redirects are followed.
#include "fuzz_support.h"

#include "platform/http_status_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = askwell::fuzz::Bytes(data, size);
    const long status = askwell::StatusLineCode(line);
    FUZZ_CHECK(status >= -1 && status <= 999);
    FUZZ_CHECK((status == -1) == !line.starts_with("HTTP/"));
    return 0;
}
