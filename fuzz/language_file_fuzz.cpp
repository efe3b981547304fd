// A language file as found in the Languages folder: any encoding, any lines.
#include "fuzz_support.h"

#include "translation/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::filesystem::path folder = fuzz::ScratchFolder();
    fuzz::WriteScratchFile("Fuzz.lang.txt", fuzz::Bytes(data, size));

    LanguageState state({folder}, 0);
    state.LoadLanguage("Fuzz.lang.txt");
    FUZZ_CHECK(state.IsLoaded());
    FUZZ_CHECK(state.CurrentLanguageName() == "Fuzz");
    for (const char* english : {"", "SEND", "Please wait...", "{", "}", "ERROR"}) {
        const std::string translated = state.TranslateText(english);
        FUZZ_CHECK(!translated.empty() || *english == '\0');
    }
    // Every loaded line can be asked for by its own key.
    for (const std::string& line : state.TranslationLines()) {
        const size_t close = line.find('}');
        if (line.starts_with('{') && close != std::string::npos)
            state.TranslateText(std::string_view(line).substr(1, close - 1));
    }
    return 0;
}
