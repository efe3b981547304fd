// settings.ini and the update store: any text that loads writes back to a text that loads to itself.
#include "fuzz_support.h"

#include "platform/error.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    IniFile file;
    try {
        file.SetText(fuzz::Bytes(data, size));
    } catch (const Error&) {
        return 0;
    }
    file.ReadString("Settings", "LastModel", "");
    file.ReadInteger("Settings", "ChatBoxPercent", 50);
    file.ValueExists("settings", "browserzoom");

    const std::string text = file.Text();
    IniFile again;
    again.SetText(text);
    FUZZ_CHECK(again.Text() == text);
    FUZZ_CHECK(again.ReadString("Settings", "LastModel", "") == file.ReadString("Settings", "LastModel", ""));

    try {
        again.WriteString("Settings", "LastModel", "fuzz");
        again.WriteInteger("Settings", "BrowserZoom", 125);
    } catch (const Error&) {
        FUZZ_CHECK(false); // valid names and values are always written
    }
    FUZZ_CHECK(again.ReadString("Settings", "LastModel", "") == "fuzz");
    FUZZ_CHECK(again.ReadInteger("Settings", "BrowserZoom", 0) == 125);
    return 0;
}
