// models.json as read at start-up: whatever it holds, what it reads as (all of a valid file, or what
// could be read of one of the wrong shape) writes back to the same entries.
#include "fuzz_support.h"

#include "config/model_store.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const ModelsFileContent content = ParseModelsFile(fuzz::Bytes(data, size));
    if (content.state != ModelsFileState::Valid && content.state != ModelsFileState::WrongShape) {
        FUZZ_CHECK(content.configs.empty());
        return 0;
    }
    if (content.configs.empty())
        return 0;
    std::string rendered;
    try {
        rendered = RenderModelsFile(content.configs);
    } catch (const Error&) {
        return 0; // a temperature that is no number is refused before anything is written
    }
    const ModelsFileContent again = ParseModelsFile(rendered);
    FUZZ_CHECK(again.state == ModelsFileState::Valid);
    FUZZ_CHECK(again.configs == content.configs);
    return 0;
}
