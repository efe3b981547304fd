#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace askwell {

// PNG colour types as stored in the IHDR chunk.
inline constexpr int kPngGrey = 0;
inline constexpr int kPngRgb = 2;
inline constexpr int kPngPalette = 3;
inline constexpr int kPngGreyAlpha = 4;
inline constexpr int kPngRgba = 6;

// What a PNG file says about itself.
struct PngInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;
    int bitDepth = 0;
    bool hasTrns = false; // a transparency (tRNS) chunk was read
    bool interlaced = false;

    // An alpha channel, or a tRNS chunk on a grey, RGB or palette picture.
    bool HasTransparency() const;
};

// A picture to encode: rows of packed samples as the PNG format lays them out (16-bit samples
// big-endian, sub-byte samples packed from the high bit), `height` rows of the same length.
struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = kPngRgb;
    int bitDepth = 8;
    std::string pixels;
    std::string palette;      // palette pictures: RGB triples
    std::string paletteAlpha; // palette pictures with tRNS: one alpha byte per leading entry
    // Grey or RGB pictures with tRNS: the sample value(s) that are transparent (grey uses [0]).
    std::optional<std::array<uint16_t, 3>> transparentColor;
    bool interlaced = false;
};

// Reads the file and decodes every row, so a damaged picture is refused here and not later.
// Throws askwell::Error naming the file and libpng's reason.
PngInfo LoadPngInfo(const std::filesystem::path& path);

// PNG file bytes of the picture. Throws askwell::Error when libpng refuses the description.
std::string EncodePng(const PngImage& image);

// Writes the source picture again, atomically, as an 8-bit RGB PNG (colour type 2) of the same
// size. Palette, grey and 16-bit pictures are expanded or scaled to 8 bits; transparent and
// half-transparent pixels are laid over white, so hidden colour values under an alpha of 0 never
// show up. The target is readable by its owner alone (a result file in the data folder). Throws
// askwell::Error.
void ConvertToRgbPng(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace askwell
