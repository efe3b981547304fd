// The user's dconf database, read at every start for the desktop's light or dark preference.
#include "fuzz_support.h"

#include "platform/gvdb.h"

#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string_view database = fuzz::Bytes(data, size);
    for (const char* key :
         {"/org/gnome/desktop/interface/color-scheme", "/org/gnome/desktop/interface/gtk-theme", "/"}) {
        const std::optional<std::string> value = GvdbString(database, key);
        if (value) {
            FUZZ_CHECK(value->size() < database.size());
            FUZZ_CHECK(value->find('\0') == std::string::npos);
        }
    }
    return 0;
}
