/*
 * Wraps libpng for three jobs: checking a PNG file and reporting its header, encoding pixels into
 * PNG bytes, and flattening any PNG to 8-bit RGB over white. Each read or write keeps its libpng
 * state and buffers in a job struct. The code creates the libpng structs, then GuardedRead or
 * GuardedWrite sets the jump target and runs ReadBody or WriteBody. A libpng error reaches
 * OnError, which copies the message into the job and jumps back, and the caller throws it as
 * askwell::Error. Memory callbacks take the place of file input and output in both directions.
 */
#include "png.h"

#include "platform/error.h"
#include "platform/file_util.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {

namespace {

// The size of each job's message buffer; snprintf truncates longer libpng messages.
constexpr size_t kMessageSize = 256;
// A conversion holds the whole picture in memory; a small crafted file can claim billions of pixels.
constexpr uint64_t kMaxConvertPixels = uint64_t{1} << 26;

// libpng reports errors by longjmp. Everything a jump may pass over lives in these jobs, owned by
// frames the jump never leaves, and the guarded bodies hold only trivially destructible locals.
struct ReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string_view data;
    // The count of bytes already handed to libpng; it never passes data.size().
    size_t offset = 0;
    // Passed to libpng as the error pointer and filled by OnError.
    char message[kMessageSize] = {};
    bool convert = false;
    PngInfo result;
    std::vector<png_byte> rows; // one scratch row, or the whole interlaced picture
    std::string rgb;            // converted rows, three bytes a pixel

    ReadJob() = default;
    ReadJob(const ReadJob&) = delete;
    ReadJob& operator=(const ReadJob&) = delete;
    // Runs when the owning frame returns or unwinds, including after a jump back to the setjmp.
    ~ReadJob() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const PngImage* image = nullptr;
    std::vector<png_color> palette;
    png_color_16 transparent{};
    std::string out;
    // Set by WriteToMemory when appending fails, so the jump happens outside the catch block.
    bool outOfMemory = false;
    char message[kMessageSize] = {};

    WriteJob() = default;
    WriteJob(const WriteJob&) = delete;
    WriteJob& operator=(const WriteJob&) = delete;
    ~WriteJob() { png_destroy_write_struct(&png, &info); }
};

// The error pointer is the job's message buffer. png_longjmp returns to the setjmp in GuardedRead
// or GuardedWrite, which then returns false.
void OnError(png_structp png, png_const_charp message) {
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(buffer, kMessageSize, "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a read or write.
void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
    // Because offset never exceeds data.size(), the subtraction cannot wrap. A request beyond the
    // remaining bytes raises a libpng error that ends the read.
    if (length > job->data.size() - job->offset)
        png_error(png, "the file ends early");
    std::memcpy(out, job->data.data() + job->offset, length);
    job->offset += length;
}

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    try {
        job->out.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        job->outOfMemory = true;
    }
    // Outside the handler: a jump out of a catch block would leave the exception behind.
    if (job->outOfMemory)
        png_error(png, "out of memory");
}

// The output is a string, so there is nothing to flush.
void FlushNothing(png_structp) {}

// 8-bit RGBA over white, to 8-bit RGB.
void CompositeRow(const png_byte* rgba, char* rgb, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, rgba += 4) {
        const unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            // Blends with rounding. For c = 0 and alpha = 128: (0 + 255·127 + 127) / 255 = 32512 /
            // 255 = 127. Alpha 255 keeps c, and alpha 0 gives 255, which is white.
            const unsigned value = (rgba[c] * alpha + 255u * (255u - alpha) + 127u) / 255u;
            *rgb++ = static_cast<char>(value);
        }
    }
}

void ReadBody(ReadJob& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    png_set_read_fn(png, &job, &ReadFromMemory);
    png_read_info(png, info);

    PngInfo& r = job.result;
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    r.colorType = png_get_color_type(png, info);
    r.bitDepth = png_get_bit_depth(png, info);
    r.hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    r.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

    if (job.convert) {
        // Checked before any row is decoded; the product is taken in 64 bits, so it cannot
        // overflow. An 8192×8192 picture, exactly 2^26 pixels, is still allowed.
        if (uint64_t{r.width} * r.height > kMaxConvertPixels)
            png_error(png, "the picture has too many pixels to convert");
        png_set_expand(png); // palette to RGB, grey to 8 bits, tRNS to alpha
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        // Together with the three calls above, this makes every input decode as 8-bit RGBA.
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER); // only pictures still without alpha
    }
    // Gives 7 passes for Adam7 and 1 otherwise. It is called before png_read_update_info so that
    // the row size reflects all transformations.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);

    if (!job.convert) {
        // Every row is decoded, to find damage anywhere in the picture, but none is kept.
        job.rows.resize(rowBytes);
        // With interlace handling on, each pass reads height rows, all into the same scratch row
        // here.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < r.height; ++y)
                png_read_row(png, job.rows.data(), nullptr);
    } else {
        // After conversion a pixel must be exactly 4 bytes; any other layout aborts the read.
        if (rowBytes != size_t{r.width} * 4)
            png_error(png, "unexpected row layout after conversion");
        const size_t rgbRow = size_t{r.width} * 3;
        // Three bytes per pixel, so a 100×50 picture takes 15000 bytes.
        job.rgb.resize(rgbRow * r.height);
        if (passes == 1) {
            job.rows.resize(rowBytes);
            for (uint32_t y = 0; y < r.height; ++y) {
                png_read_row(png, job.rows.data(), nullptr);
                CompositeRow(job.rows.data(), job.rgb.data() + y * rgbRow, r.width);
            }
        } else {
            // Later passes fill in the rows of earlier ones, so the whole picture is kept.
            job.rows.resize(rowBytes * r.height);
            for (int pass = 0; pass < passes; ++pass)
                for (uint32_t y = 0; y < r.height; ++y)
                    png_read_row(png, job.rows.data() + y * rowBytes, nullptr);
            for (uint32_t y = 0; y < r.height; ++y)
                CompositeRow(job.rows.data() + y * rowBytes, job.rgb.data() + y * rgbRow, r.width);
        }
    }
    // Reads the chunks after the pixel data, so damage there also fails the read.
    png_read_end(png, nullptr);
}

bool GuardedRead(ReadJob& job) {
    // setjmp returns 0 when first called and nonzero when OnError jumps back, which makes this
    // return false.
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    ReadBody(job);
    return true;
}

// 0 marks an unknown colour type, which EncodePng rejects.
int Channels(int colorType) {
    switch (colorType) {
    case kPngGrey:
    case kPngPalette:
        return 1;
    case kPngGreyAlpha:
        return 2;
    case kPngRgb:
        return 3;
    case kPngRgba:
        return 4;
    default:
        return 0;
    }
}

void WriteBody(WriteJob& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    const PngImage& image = *job.image;
    png_set_write_fn(png, &job, &WriteToMemory, &FlushNothing);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!job.palette.empty())
        png_set_PLTE(png, info, job.palette.data(), static_cast<int>(job.palette.size()));
    // Palette alpha wins over transparentColor when both are given.
    if (!image.paletteAlpha.empty())
        png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(image.paletteAlpha.data()),
                     static_cast<int>(image.paletteAlpha.size()), nullptr);
    else if (image.transparentColor)
        png_set_tRNS(png, info, nullptr, 1, &job.transparent);
    png_write_info(png, info);

    const int passes = png_set_interlace_handling(png);
    // EncodePng has already checked that pixels.size() equals rowBytes × height, so this division
    // is exact.
    const size_t rowBytes = image.pixels.size() / image.height;
    const auto* pixels = reinterpret_cast<png_const_bytep>(image.pixels.data());
    // For Adam7 every row is passed in each of the 7 passes; libpng takes the pixels each pass
    // needs.
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < image.height; ++y)
            png_write_row(png, pixels + y * rowBytes);
    png_write_end(png, info);
}

bool GuardedWrite(WriteJob& job) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    WriteBody(job);
    return true;
}

void StartRead(ReadJob& job, const std::filesystem::path& path) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.message, &OnError, &OnWarning);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    // The throw comes before any setjmp, and the job's destructor frees whatever was created.
    if (!job.png || !job.info)
        throw Error("Cannot read PNG file \"" + PathToUtf8(path) + "\": out of memory");
}

[[noreturn]] void ThrowReadError(const ReadJob& job, const std::filesystem::path& path) {
    throw Error("Cannot read PNG file \"" + PathToUtf8(path) + "\": " + job.message);
}

} // namespace

bool PngInfo::HasTransparency() const {
    return colorType == kPngGreyAlpha || colorType == kPngRgba || hasTrns;
}

// Every row is decoded, so a file whose header alone is intact still fails.
PngInfo LoadPngInfo(const std::filesystem::path& path) {
    const std::string bytes = ReadFileBytes(path);
    // The job is declared after bytes, so it is destroyed first and its view of data never
    // outlives the buffer.
    ReadJob job;
    job.data = bytes;
    StartRead(job, path);
    if (!GuardedRead(job))
        ThrowReadError(job, path);
    return job.result;
}

std::string EncodePng(const PngImage& image) {
    const int channels = Channels(image.colorType);
    if (channels == 0)
        throw Error("Cannot encode PNG: unknown colour type " + std::to_string(image.colorType));
    if (image.width == 0 || image.height == 0)
        throw Error("Cannot encode PNG: the picture has no pixels");
    // Bits per row rounded up to whole bytes. A 10-pixel, 4-bit palette row gives (10·1·4 + 7) / 8
    // = 5 bytes, and a 10-pixel 8-bit RGB row gives 30.
    const uint64_t rowBytes =
        (uint64_t{image.width} * channels * static_cast<uint64_t>(image.bitDepth) + 7) / 8;
    if (image.pixels.size() != rowBytes * image.height)
        throw Error("Cannot encode PNG: the pixel data does not match the size");
    if (image.palette.size() % 3 != 0)
        throw Error("Cannot encode PNG: the palette is not made of RGB triples");

    WriteJob job;
    job.image = &image;
    for (size_t i = 0; i + 2 < image.palette.size(); i += 3) {
        job.palette.push_back(png_color{static_cast<png_byte>(image.palette[i]),
                                        static_cast<png_byte>(image.palette[i + 1]),
                                        static_cast<png_byte>(image.palette[i + 2])});
    }
    if (image.transparentColor) {
        const auto& c = *image.transparentColor;
        // gray and red both take c[0]: libpng reads gray for grey pictures and red, green and blue
        // for RGB ones.
        job.transparent.gray = c[0];
        job.transparent.red = c[0];
        job.transparent.green = c[1];
        job.transparent.blue = c[2];
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job.message, &OnError, &OnWarning);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info)
        throw Error("Cannot encode PNG: out of memory");
    // Any libpng error during writing arrives here with its message in the job.
    if (!GuardedWrite(job))
        throw Error(std::string("Cannot encode PNG: ") + job.message);
    return std::move(job.out);
}

void ConvertToRgbPng(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The block limits the life of the file bytes and decoding buffers, so they are freed before
    // encoding starts.
    PngImage rgb;
    {
        const std::string bytes = ReadFileBytes(source);
        ReadJob job;
        job.data = bytes;
        job.convert = true;
        StartRead(job, source);
        if (!GuardedRead(job))
            ThrowReadError(job, source);
        rgb.width = job.result.width;
        rgb.height = job.result.height;
        rgb.pixels = std::move(job.rgb);
    }
    rgb.colorType = kPngRgb;
    rgb.bitDepth = 8;
    // Written owner-only and atomically, so target is replaced only by a complete file.
    WriteFileAtomic(target, EncodePng(rgb), /*ownerOnly=*/true);
}

} // namespace askwell
