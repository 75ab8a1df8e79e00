/*
 * Encodes a packed RGB buffer as a PNG in memory through libpng. After the size check, the
 * library's write callback appends each piece to the caller's string, while its error callback
 * stores the message and jumps back into EncodeRgb, which frees the structs and empties the
 * output. Both callbacks reach the caller's strings through one Output_t on that function's stack.
 */
#include "PngImage.h"

#include <png.h>
#include <zlib.h>

namespace
{
struct Output_t
{
    std::string* bytes;
    std::string* error;
};

void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* output = static_cast<Output_t*>(png_get_io_ptr(png));
    output->bytes->append(reinterpret_cast<const char*>(data), length);
}

void Flush(png_structp) {}

void OnError(png_structp png, png_const_charp message)
{
    auto* output = static_cast<Output_t*>(png_get_error_ptr(png));
    *output->error = std::string("PNG: ") + message;
    // libpng requires that its error handler not return. The temporary message string is already
    // destroyed here, which matters because the jump runs no destructors.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}
}  // namespace

bool PngImage::EncodeRgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, std::string& png,
                         std::string& error)
{
    // With a 64-bit size_t the widening keeps the product exact: 40000 by 40000 needs 4800000000
    // bytes, which would wrap in 32 bits.
    if (width == 0 || height == 0 || rgb.size() != size_t(width) * height * 3)
    {
        error = "PNG: the picture's bytes do not match its size";
        return false;
    }
    png.clear();
    Output_t output{&png, &error};
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnError, OnWarning);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&writer, nullptr);
        error = "PNG: out of memory";
        return false;
    }
    // Nothing with a destructor lives between here and the library's calls, which may jump back.
    if (setjmp(png_jmpbuf(writer)) != 0)
    {
        png_destroy_write_struct(&writer, &info);
        png.clear();
        return false;
    }
    png_set_write_fn(writer, &output, Append, Flush);
    png_set_compression_level(writer, Z_BEST_SPEED);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(writer, rgb.data() + size_t(y) * width * 3);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}
