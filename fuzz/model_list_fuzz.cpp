// A provider's model list: {"models": [{"name"}]}, {"data": [{"id"}]} and the reader that tries both.
#include "fuzz_support.h"

#include "platform/error.h"
#include "requests/model_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view body = fuzz::Bytes(data, size);
    // The "models" reader returns no empty names.
    for (const std::string& name : ParseModelNames(body))
        FUZZ_CHECK(!name.empty());
    try {
        // The "data" reader only has to avoid crashing; any Error it throws is accepted.
        ParseModelIds(body);
    } catch (const Error&) {
    }
    HttpResponse response;
    response.status = 200;
    response.body = std::string(body);
    // A 200 answer must yield a list, stay silent, or come with error text; an empty body is the
    // one case exempt.
    const ModelListResult result = ReadModelListAnswer(response, true);
    FUZZ_CHECK(result.obtained || !result.showError || !result.errorText.empty() || body.empty());
    return 0;
}
