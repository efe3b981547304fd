// Names of files the program saves beside others: a free name is always found, in the same folder,
// with the same extension, and the UTF-8 text of a path reads back as itself.
#include "fuzz_support.h"

#include "platform/file_util.h"
#include "requests/image_request.h"

#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    namespace fs = std::filesystem;
    const std::string_view text = fuzz::Bytes(data, size);
    FUZZ_CHECK(PathToUtf8(Utf8ToPath(text)) == text);

    // One file name: no separators, no NUL, not "." or "..", within the system's length limit.
    std::string name(text.substr(0, 200));
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        return 0;

    fuzz::ClearScratchFolder();
    const fs::path folder = fuzz::ScratchFolder();
    const fs::path path = folder / name;
    FUZZ_CHECK(UniqueFileName(path) == path);

    fuzz::WriteScratchFile(name, "taken");
    fuzz::WriteScratchFile(PathToUtf8(path.stem()) + " (2)" + PathToUtf8(path.extension()), "taken");
    const fs::path free = UniqueFileName(path);
    std::error_code ec;
    FUZZ_CHECK(free != path && !fs::exists(free, ec));
    FUZZ_CHECK(free.parent_path() == folder);
    FUZZ_CHECK(free.extension() == path.extension());
    return 0;
}
