/*
 * Tests the checks run on a picture file before a variation or edit request, the size test on the
 * directory entry, and the RGB copy prepared for variations. Pictures are built in memory by
 * Solid, encoded to PNG and written into a fresh temporary folder for each row. The rows fix the
 * order of checks: existence, then size, then decoding, then squareness for a variation; an edit
 * checks for transparency before squareness, as the 600x400 RGB row shows.
 */
#include "requests/image_request.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/png.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;

// Fills every pixel with the same samples, taking as many as the colour type has channels; palette
// and plain grey take one sample per pixel.
PngImage Solid(uint32_t width, uint32_t height, int colorType) {
    static const std::string kSamples = "\x10\x20\x30\x40";
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    const size_t channels = colorType == kPngRgb         ? 3
                            : colorType == kPngRgba      ? 4
                            : colorType == kPngGreyAlpha ? 2
                                                         : 1;
    // The pixel count is computed in 64 bits so width times height cannot overflow 32 bits.
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i)
        image.pixels += kSamples.substr(0, channels);
    return image;
}

// A valid PNG brought to exactly `size` bytes by bytes after its end, which readers ignore.
std::string PngOfSize(const PngImage& image, size_t size) {
    // Pads with zero bytes after the end of the PNG; this relies on the solid image encoding to
    // fewer bytes than the requested size.
    std::string bytes = EncodePng(image);
    bytes.resize(size, '\0');
    return bytes;
}

TEST(ImageChecks, CheckVariationAndEditImage) {
    // Every pixel is palette index 0, and the single alpha entry adds a tRNS chunk, so the image
    // counts as transparent without an alpha channel.
    PngImage palette = Solid(64, 64, kPngPalette);
    palette.pixels.assign(palette.pixels.size(), '\0');
    palette.palette = std::string("\xFF\x00\x00", 3);
    palette.paletteAlpha = std::string("\x00", 1);
    PngImage rgbKey = Solid(64, 64, kPngRgb);
    // A colour key for RGB, which also gives transparency through tRNS.
    rgbKey.transparentColor = std::array<uint16_t, 3>{0x10, 0x20, 0x30};
    // Built with an explicit length of 22 because the bytes contain NULs that would otherwise end
    // the literal early.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9",
                           22);
    const std::string square = EncodePng(Solid(512, 512, kPngRgb));

    struct Case {
        const char* name;
        std::string bytes; // written as picture.png; empty name: no file at all
        bool exists;
        std::string variation;
        std::string edit;
    };
    const Case cases[] = {
        {"no file", "", false, "File not found!", "File not found!"},
        {"RGB of 4194303 bytes", PngOfSize(Solid(512, 512, kPngRgb), 4194303), true, "",
         "Image does not have a transparent channel!"},
        {"RGB of 4194304 bytes", PngOfSize(Solid(512, 512, kPngRgb), 4194304), true,
         "File must be smaller than 4MB!", "File must be smaller than 4MB!"},
        {"512x512 RGB without tRNS", square, true, "", "Image does not have a transparent channel!"},
        {"600x400 RGB without transparency", EncodePng(Solid(600, 400, kPngRgb)), true,
         "Image must be square!", "Image does not have a transparent channel!"},
        {"600x400 RGBA", EncodePng(Solid(600, 400, kPngRgba)), true, "Image must be square!",
         "Image must be square!"},
        {"square RGBA", EncodePng(Solid(300, 300, kPngRgba)), true, "", ""},
        {"square grey with alpha", EncodePng(Solid(40, 40, kPngGreyAlpha)), true, "", ""},
        {"palette with tRNS", EncodePng(palette), true, "", ""},
        {"RGB with tRNS", EncodePng(rgbKey), true, "", ""},
        {"JPEG named .png", jpeg, true, "PNG load error!", "PNG load error!"},
        {"PNG cut short", square.substr(0, square.size() / 2), true, "PNG load error!", "PNG load error!"},
        {"empty file", "", true, "PNG load error!", "PNG load error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path path = dir / "picture.png";
        if (c.exists)
            WriteFileAtomic(path, c.bytes);
        EXPECT_EQ(CheckVariationImage(path), c.variation);
        EXPECT_EQ(CheckEditImage(path), c.edit);
    }

    test::TempDir dir;
    // A directory carrying a picture name counts as not found, not as an unreadable PNG.
    fs::create_directory(dir / "folder.png");
    EXPECT_EQ(CheckVariationImage(dir / "folder.png"), "File not found!");
}

// A missing entry is not under 4 MB, while an entry without a file size, such as a directory,
// counts as small.
TEST(ImageChecks, IsUnder4MBReadsTheDirectoryEntry) {
    test::TempDir dir;
    WriteFileAtomic(dir / "small", std::string(4194303, 'x'));
    WriteFileAtomic(dir / "limit", std::string(4194304, 'x'));
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(IsUnder4MB(dir / "small"));
    EXPECT_FALSE(IsUnder4MB(dir / "limit"));
    EXPECT_FALSE(IsUnder4MB(dir / "missing"));
    EXPECT_TRUE(IsUnder4MB(dir / "folder")) << "an entry without a size counts as small";
}

TEST(ImageChecks, PrepareVariationImageWritesAnRgbCopy) {
    test::TempDir data;
    test::TempDir source;
    WriteFileAtomic(source / "logo.png", EncodePng(Solid(256, 256, kPngRgba)));
    WriteFileAtomic(data / "temp.png", "previous picture");
    WriteFileAtomic(data / "temp-rgb.png", "previous copy");

    // Removes any earlier temp.png and replaces temp-rgb.png with an 8-bit RGB copy that has no
    // transparency.
    const fs::path rgb = PrepareVariationImage(data.Path(), source / "logo.png");
    EXPECT_EQ(rgb, data / "temp-rgb.png");
    EXPECT_FALSE(fs::exists(data / "temp.png"));
    const PngInfo info = LoadPngInfo(rgb);
    EXPECT_EQ(info.width, 256u);
    EXPECT_EQ(info.height, 256u);
    EXPECT_EQ(info.colorType, kPngRgb);
    EXPECT_EQ(info.bitDepth, 8);
    EXPECT_FALSE(info.HasTransparency());

    WriteFileAtomic(source / "photo.png", "\xFF\xD8\xFF\xE0");
    // A source that is not a PNG throws, and the earlier RGB copy has already been removed by
    // then.
    EXPECT_THROW(PrepareVariationImage(data.Path(), source / "photo.png"), Error);
    EXPECT_FALSE(fs::exists(data / "temp-rgb.png")) << "the old copy is gone, no new one written";
}

} // namespace
} // namespace askwell
