#include "platform/png.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "support/file_helpers.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace askwell {
namespace {

// A picture whose every pixel is `pixel` (the packed samples of one pixel, whole bytes).
PngImage Filled(uint32_t width, uint32_t height, int colorType, int bitDepth, const std::string& pixel) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i)
        image.pixels += pixel;
    return image;
}

// Row-major pixels, each given as its packed samples.
PngImage FromPixels(uint32_t width, uint32_t height, int colorType, const std::vector<std::string>& pixels) {
    // Pixels given as string literals lose their zero bytes; a wrong length shows here, not in the encoder.
    for (const std::string& pixel : pixels)
        EXPECT_EQ(pixel.size(), pixels.front().size());
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    for (const std::string& pixel : pixels)
        image.pixels += pixel;
    return image;
}

std::string Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

std::string Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Rgb(r, g, b) + static_cast<char>(a);
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Header facts and RGB pixels of a file, read by libpng's own simplified reader and the IHDR bytes,
// independently of the code under test.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool hasAlpha = false;
    std::string rgb;
};

Decoded DecodeIndependently(const std::string& bytes) {
    Decoded decoded;
    EXPECT_GE(bytes.size(), 33u);
    if (bytes.size() < 33)
        return decoded;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    decoded.width = BigEndian32(bytes, 16);
    decoded.height = BigEndian32(bytes, 20);
    decoded.bitDepth = static_cast<uint8_t>(bytes[24]);
    decoded.colorType = static_cast<uint8_t>(bytes[25]);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0) << image.message;
    decoded.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr), 0) << image.message;
    png_image_free(&image);
    return decoded;
}

TEST(Png, LoadPngInfoReportsHeaderAndTransparency) {
    PngImage palette = Filled(3, 3, kPngPalette, 8, "\x01");
    palette.palette = Rgb(255, 0, 0) + Rgb(0, 0, 255);
    palette.paletteAlpha = std::string("\x00", 1);
    PngImage paletteOpaque = palette;
    paletteOpaque.paletteAlpha.clear();
    PngImage rgbKey = Filled(5, 5, kPngRgb, 16, std::string(6, '\x10'));
    rgbKey.transparentColor = std::array<uint16_t, 3>{0x1010, 0x1010, 0x1010};
    PngImage greyKey = Filled(8, 8, kPngGrey, 1, "");
    greyKey.pixels = std::string(8, '\xAA'); // one byte a row: eight 1-bit samples
    greyKey.transparentColor = std::array<uint16_t, 3>{1, 0, 0};
    PngImage interlaced = Filled(17, 9, kPngRgba, 8, Rgba(1, 2, 3, 4));
    interlaced.interlaced = true;

    struct Case {
        const char* name;
        PngImage image;
        bool hasTrns;
        bool transparent;
    };
    const Case cases[] = {
        {"RGB without tRNS", Filled(4, 4, kPngRgb, 8, Rgb(9, 8, 7)), false, false},
        {"RGBA", Filled(4, 2, kPngRgba, 8, Rgba(9, 8, 7, 6)), false, true},
        {"grey with alpha", Filled(2, 2, kPngGreyAlpha, 8, "\x40\x80"), false, true},
        {"palette with tRNS", palette, true, true},
        {"palette without tRNS", paletteOpaque, false, false},
        {"16-bit RGB with tRNS", rgbKey, true, true},
        {"1-bit grey with tRNS", greyKey, true, true},
        {"interlaced RGBA", interlaced, false, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileAtomic(dir / "picture.png", EncodePng(c.image));
        const PngInfo info = LoadPngInfo(dir / "picture.png");
        EXPECT_EQ(info.width, c.image.width);
        EXPECT_EQ(info.height, c.image.height);
        EXPECT_EQ(info.colorType, c.image.colorType);
        EXPECT_EQ(info.bitDepth, c.image.bitDepth);
        EXPECT_EQ(info.interlaced, c.image.interlaced);
        EXPECT_EQ(info.hasTrns, c.hasTrns);
        EXPECT_EQ(info.HasTransparency(), c.transparent);
    }
}

TEST(Png, LoadPngInfoRefusesDamagedAndForeignFiles) {
    const std::string good = EncodePng(Filled(32, 32, kPngRgb, 8, Rgb(200, 100, 50)));
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string badCrc = good;
    badCrc[idat + 4] = static_cast<char>(badCrc[idat + 4] ^ 0x55); // first byte of the compressed data
    std::string noEnd = good.substr(0, good.size() - 12);          // IEND chunk missing

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"JPEG named .png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                                        "\xFF\xD9",
                                        22)},
        {"empty file", ""},
        {"signature only", good.substr(0, 8)},
        {"cut inside the image data", good.substr(0, idat + 10)},
        {"damaged image data", badCrc},
        {"no IEND", noEnd},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileAtomic(dir / "picture.png", c.bytes);
        EXPECT_THROW(LoadPngInfo(dir / "picture.png"), Error);
    }
    EXPECT_THROW(LoadPngInfo(dir / "missing.png"), Error);
}

TEST(Png, EncodePngRefusesDataThatDoesNotMatchTheSize) {
    PngImage image = Filled(4, 4, kPngRgb, 8, Rgb(1, 2, 3));
    image.pixels.pop_back();
    EXPECT_THROW(EncodePng(image), Error);
    EXPECT_THROW(EncodePng(Filled(4, 4, 5, 8, Rgb(1, 2, 3))), Error);
    EXPECT_THROW(EncodePng(Filled(0, 4, kPngRgb, 8, "")), Error);
    EXPECT_THROW(EncodePng(Filled(2, 2, kPngRgb, 4, "\x11\x11\x11\x11\x11\x11")), Error); // no 4-bit RGB
}

TEST(Png, ConvertToRgbPngWritesOpaqueEightBitRgbOfTheSameSize) {
    PngImage palette = FromPixels(2, 1, kPngPalette, {std::string(1, '\0'), "\x01"});
    palette.bitDepth = 8;
    palette.palette = Rgb(255, 0, 0) + Rgb(0, 0, 255);
    palette.paletteAlpha = std::string("\x00", 1); // entry 0 transparent, entry 1 opaque
    PngImage rgbKey = FromPixels(2, 1, kPngRgb, {Rgb(10, 20, 30), Rgb(40, 50, 60)});
    rgbKey.bitDepth = 8;
    rgbKey.transparentColor = std::array<uint16_t, 3>{10, 20, 30};
    PngImage grey16 = FromPixels(2, 1, kPngGrey, {"\x80\x80", "\xFF\xFF"});
    grey16.bitDepth = 16;
    PngImage interlaced = Filled(9, 9, kPngRgb, 8, Rgb(1, 2, 3));
    interlaced.interlaced = true;
    interlaced.pixels.replace(3 * (9 * 4 + 5), 3, Rgb(250, 251, 252)); // one odd pixel at (5, 4)
    const std::string interlacedRgb = interlaced.pixels;
    const PngImage wide = Filled(600, 400, kPngRgba, 8, Rgba(0, 128, 0, 255));
    std::string wideRgb;
    for (int i = 0; i < 600 * 400; ++i)
        wideRgb += Rgb(0, 128, 0);

    struct Case {
        const char* name;
        PngImage source;
        std::string rgb; // expected pixels; transparency is laid over white
    };
    const Case cases[] = {
        {"RGBA: opaque, half, clear",
         FromPixels(3, 1, kPngRgba, {Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 128), Rgba(12, 34, 56, 0)}),
         Rgb(255, 0, 0) + Rgb(255, 127, 127) + Rgb(255, 255, 255)},
        {"palette with tRNS", palette, Rgb(255, 255, 255) + Rgb(0, 0, 255)},
        {"RGB with tRNS", rgbKey, Rgb(255, 255, 255) + Rgb(40, 50, 60)},
        {"grey with alpha", FromPixels(2, 1, kPngGreyAlpha, {std::string(2, '\0'), "\x40\xFF"}),
         Rgb(255, 255, 255) + Rgb(64, 64, 64)},
        {"16-bit grey", grey16, Rgb(128, 128, 128) + Rgb(255, 255, 255)},
        {"interlaced RGB", interlaced, interlacedRgb},
        {"non-square RGBA", wide, wideRgb},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileAtomic(dir / "source.png", EncodePng(c.source));
        ConvertToRgbPng(dir / "source.png", dir / "temp-rgb.png");
        const Decoded out = DecodeIndependently(ReadFileBytes(dir / "temp-rgb.png"));
        EXPECT_EQ(out.width, c.source.width);
        EXPECT_EQ(out.height, c.source.height);
        EXPECT_EQ(out.colorType, 2);
        EXPECT_EQ(out.bitDepth, 8);
        EXPECT_FALSE(out.hasAlpha) << "no alpha channel and no tRNS chunk";
        EXPECT_TRUE(out.rgb == c.rgb); // not EXPECT_EQ: a mismatch would print megabytes
    }
}

TEST(Png, ConvertToRgbPngLeavesNoTargetWhenTheSourceIsNoPng) {
    test::TempDir dir;
    WriteFileAtomic(dir / "photo.png", "\xFF\xD8\xFF\xE0 not a png");
    EXPECT_THROW(ConvertToRgbPng(dir / "photo.png", dir / "temp-rgb.png"), Error);
    EXPECT_FALSE(FileExists(dir / "temp-rgb.png"));
    EXPECT_THROW(ConvertToRgbPng(dir / "missing.png", dir / "temp-rgb.png"), Error);
}

} // namespace
} // namespace askwell
