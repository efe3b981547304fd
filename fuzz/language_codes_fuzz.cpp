// LanguageCodes.csv, which maps the user's language id to a language file. The first two bytes
// are the id.
#include "fuzz_support.h"

#include "translation/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    if (size < 2)
        return 0;
    // The id is read little-endian, first byte low: bytes 0x09 0x04 give 0x0409.
    const auto languageId = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const std::filesystem::path folder = fuzz::ScratchFolder();
    // The two language files are written only once per process and stay in the scratch folder,
    // while the codes file below is rewritten for every input.
    static const bool languagesWritten = [] {
        fuzz::WriteScratchFile("French.lang.txt", "{SEND}ENVOYER\r\n");
        fuzz::WriteScratchFile("German.lang.txt", "{SEND}SENDEN\r\n");
        return true;
    }();
    (void)languagesWritten;
    fuzz::WriteScratchFile(std::string(kLanguageCodesFileName), fuzz::Bytes(data + 2, size - 2));

    LanguageState state({folder}, languageId);
    state.LoadLanguage();
    // Both language files are listed whatever the codes file holds.
    FUZZ_CHECK(state.LanguageFiles().size() == 2);
    // A loaded language, either file, must turn SEND into its translation; with none loaded the
    // English key comes back unchanged.
    if (state.IsLoaded())
        FUZZ_CHECK(state.TranslateText("SEND") != "SEND");
    else
        FUZZ_CHECK(state.TranslateText("SEND") == "SEND");
    return 0;
}
