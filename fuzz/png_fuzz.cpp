// A picture the user picks for the variation or edit page: the PNG reader, the page checks and the
// conversion to an opaque RGB picture.
#include "fuzz_support.h"

#include "platform/error.h"
#include "platform/png.h"
#include "requests/image_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::filesystem::path picture = fuzz::WriteScratchFile("picture.png", fuzz::Bytes(data, size));
    const std::filesystem::path rgb = fuzz::ScratchFolder() / "rgb.png";

    bool loaded = false;
    PngInfo info;
    try {
        info = LoadPngInfo(picture);
        loaded = true;
    } catch (const Error&) {
    }
    const std::string variation = CheckVariationImage(picture);
    const std::string edit = CheckEditImage(picture);
    if (!loaded) {
        FUZZ_CHECK(!variation.empty() && !edit.empty());
        return 0;
    }
    FUZZ_CHECK(info.width > 0 && info.height > 0);
    if (variation.empty())
        FUZZ_CHECK(info.width == info.height);

    try {
        ConvertToRgbPng(picture, rgb);
    } catch (const Error&) {
        return 0;
    }
    const PngInfo converted = LoadPngInfo(rgb);
    FUZZ_CHECK(converted.colorType == kPngRgb && converted.bitDepth == 8);
    FUZZ_CHECK(converted.width == info.width && converted.height == info.height);
    FUZZ_CHECK(!converted.HasTransparency());
    return 0;
}
