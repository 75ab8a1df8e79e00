/*
 * Codes each raw picture into a JPEG file in memory and hands it to the subscribers as an access
 * unit. PutPicture takes a copy of the settings, checks the picture, and lets Compress drive
 * libjpeg one line at a time. FillLine brings planar and packed pictures to the same interleaved
 * full-range line, so libjpeg sees a single input form. Errors inside libjpeg jump back into
 * Compress, which turns them into a false result.
 */
#include "VideoEncodeChain.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
extern "C"
{
#include <jpeglib.h>
}

#include <log4cpp/Category.hh>

namespace Vzm
{
namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("vzm.videoencode");
}

// libjpeg's errors come back here instead of ending the process.
struct ErrorManager_t
{
    // Has to stay the first member: ErrorExit gets a pointer to this field and casts it to the
    // whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// while the error details are still in place, and Compress logs it.
void ErrorExit(j_common_ptr info)
{
    ErrorManager_t* errors = reinterpret_cast<ErrorManager_t*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces libjpeg's default of writing to stderr.
void OutputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Log().debug("libjpeg: %s", message);
}

// How one pixel format's planes are read: chroma subsampling as horizontal and vertical factors of
// the luma, and whether the picture is packed YUYV.
struct Layout_t
{
    bool supported;
    bool packed;
    unsigned chromaX;  // luma pixels per chroma sample across
    unsigned chromaY;  // luma lines per chroma line
};

// The factors divide luma positions: a 1920x1080 I420 picture has chroma planes of 960x540.
// PutPicture turns away unsupported formats, so the factors of the default case are not used for
// coding.
Layout_t LayoutOf(PictureInfo_t::PixelFormat_e format)
{
    switch (format)
    {
        case PictureInfo_t::PIXEL_FORMAT_I420:
            return {true, false, 2, 2};
        case PictureInfo_t::PIXEL_FORMAT_I422:
            return {true, false, 2, 1};
        case PictureInfo_t::PIXEL_FORMAT_I444:
            return {true, false, 1, 1};
        case PictureInfo_t::PIXEL_FORMAT_YUYV:
            return {true, true, 2, 1};
        default:
            return {false, false, 1, 1};
    }
}

// JFIF holds full-range YCbCr; pictures carry studio range (luma 16 to 235, chroma 16 to 240).
struct RangeTables_t
{
    uint8_t luma[256];
    uint8_t chroma[256];
    RangeTables_t()
    {
        for (int v = 0; v < 256; ++v)
        {
            // Adding 109, half of 219, rounds to nearest: 16 gives 0 and 235 gives 255. Values
            // outside the studio range overshoot, such as 255 giving 278, and are clamped below.
            const int y = ((v - 16) * 255 + 109) / 219;
            // Integer division truncates toward zero, so the rounding term takes the sign of the
            // distance from 128. An input of 16 gives 0, while 240 gives 256 and needs the clamp
            // to 255.
            const int c = 128 + ((v - 128) * 255 + (v >= 128 ? 112 : -112)) / 224;
            luma[v] = static_cast<uint8_t>(y < 0 ? 0 : y > 255 ? 255 : y);
            chroma[v] = static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
        }
    }
};

const RangeTables_t& Range()
{
    // Built on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static const RangeTables_t tables;
    return tables;
}

// One interleaved full-range YCbCr line (three bytes a pixel), chroma repeated over the pixels it
// covers.
void FillLine(const Picture& picture, const Layout_t& layout, uint64_t width, uint64_t line, uint8_t* out)
{
    const RangeTables_t& range = Range();
    if (layout.packed)
    {
        const uint8_t* in = picture.GetChannel(0).Data() + line * picture.GetChannelLineSize(0);
        for (uint64_t x = 0; x < width; ++x)
        {
            // Four bytes Y Cb Y Cr cover two pixels. For x = 3 the luma is in[6], and the chroma
            // comes from in[5] and in[7], shared with x = 2.
            const uint8_t* pair = in + (x / 2) * 4;
            out[3 * x] = range.luma[in[2 * x]];
            out[3 * x + 1] = range.chroma[pair[1]];
            out[3 * x + 2] = range.chroma[pair[3]];
        }
        return;
    }
    const uint8_t* y = picture.GetChannel(0).Data() + line * picture.GetChannelLineSize(0);
    const uint8_t* cb =
        picture.GetChannel(1).Data() + (line / layout.chromaY) * picture.GetChannelLineSize(1);
    const uint8_t* cr =
        picture.GetChannel(2).Data() + (line / layout.chromaY) * picture.GetChannelLineSize(2);
    for (uint64_t x = 0; x < width; ++x)
    {
        out[3 * x] = range.luma[y[x]];
        out[3 * x + 1] = range.chroma[cb[x / layout.chromaX]];
        out[3 * x + 2] = range.chroma[cr[x / layout.chromaX]];
    }
}

// Codes the picture into a JPEG file in memory; false with libjpeg's message logged on a failure.
// Only plain data lives in this frame, so the jump back from libjpeg leaves nothing undestroyed.
bool Compress(const Picture& picture, const PictureInfo_t& info, int quality, uint8_t* line,
              unsigned char** file, unsigned long* size)
{
    const Layout_t layout = LayoutOf(info.pixelFormat.format);
    // Zeroed so that jpeg_destroy_compress finds no memory manager to release if
    // jpeg_create_compress fails early.
    jpeg_compress_struct compress{};
    ErrorManager_t errors;
    compress.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &ErrorExit;
    errors.manager.output_message = &OutputMessage;
    // Returns 0 when set and 1 after ErrorExit jumps. It comes before jpeg_create_compress because
    // that call can already raise an error.
    if (setjmp(errors.jump) != 0)
    {
        Log().error("PutPicture(): JPEG coding failed: %s", errors.message);
        jpeg_destroy_compress(&compress);
        return false;
    }
    jpeg_create_compress(&compress);
    // With a null pointer and a size of 0 passed in, libjpeg allocates the output buffer itself
    // and the caller has to free it.
    jpeg_mem_dest(&compress, file, size);
    compress.image_width = static_cast<JDIMENSION>(info.width);
    compress.image_height = static_cast<JDIMENSION>(info.height);
    compress.input_components = 3;
    compress.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    // Set after jpeg_set_defaults, which would overwrite the factors. I420 gives luma 2x2 against
    // chroma 1x1, so libjpeg averages the samples FillLine repeated and gets the source's chroma
    // back.
    compress.comp_info[0].h_samp_factor = static_cast<int>(layout.chromaX);
    compress.comp_info[0].v_samp_factor = static_cast<int>(layout.chromaY);
    for (int c = 1; c < 3; ++c)
    {
        compress.comp_info[c].h_samp_factor = 1;
        compress.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&compress, TRUE);
    // jpeg_write_scanlines advances next_scanline, which also picks the source line.
    while (compress.next_scanline < compress.image_height)
    {
        FillLine(picture, layout, info.width, compress.next_scanline, line);
        JSAMPROW rows[1] = {line};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    return true;
}
}  // namespace

bool VideoEncodeChain::Configure(const Config_t& config)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    // Quality 0 is accepted and stands for DEFAULT_JPEG_QUALITY in PutPicture.
    if (config.codec != CODEC_JPEG || config.quality > 100)
    {
        Log().error("Configure(): codec %u quality %u is not a setting of the chain", config.codec,
                    config.quality);
        // A rejected setting also discards the one held before.
        m_Config = Config_t();
        return false;
    }
    m_Config = config;
    return true;
}

void VideoEncodeChain::PutPicture(const Picture& picture)
{
    Config_t config;
    {
        // Held only for the copy, so Configure does not wait for a picture being coded; a change
        // applies from the next picture.
        std::lock_guard<std::mutex> hold(m_Mutex);
        config = m_Config;
    }
    const std::shared_ptr<const PictureInfo_t> info = picture.GetInfo();
    if (config.codec != CODEC_JPEG || !info)
        return;
    // The size limits also keep the casts to JDIMENSION in Compress from losing bits.
    if (!LayoutOf(info->pixelFormat.format).supported || info->width == 0 || info->height == 0 ||
        info->width > JPEG_MAX_DIMENSION || info->height > JPEG_MAX_DIMENSION || !HoldsItsLayout(picture))
    {
        Log().warn("PutPicture(): cannot code %s", GetPictureInfoString(*info).c_str());
        return;
    }
    // Allocated here and not in Compress, where a jump out of libjpeg would pass over the vector's
    // lifetime. A width of 1920 takes 5760 bytes.
    std::vector<uint8_t> line(static_cast<size_t>(info->width) * 3);
    unsigned char* file = nullptr;
    unsigned long size = 0;
    const int quality = static_cast<int>(config.quality == 0 ? DEFAULT_JPEG_QUALITY : config.quality);
    const bool coded = Compress(picture, *info, quality, line.data(), &file, &size);
    QW::CSlice<uint8_t> payload;
    // Copied because the buffer libjpeg allocated is freed next.
    if (coded)
        payload = QW::CSlice<uint8_t>::Copy(file, size);
    std::free(file);
    if (!coded)
        return;

    VideoCodecInfo_t codecInfo;
    codecInfo.codec = VideoCodecInfo_t::CODEC_JPEG;
    codecInfo.width = info->width;
    codecInfo.height = info->height;
    codecInfo.frameRateNum = info->frameRateNum;
    codecInfo.frameRateDen = info->frameRateDen;
    codecInfo.pixelFormat = info->pixelFormat;
    codecInfo.scanType = info->scanType;
    m_Units(VideoAccessUnit(AccessUnit(payload, picture.GetPts()), codecInfo, VideoAccessUnit::FRAME_TYPE_I));
}
}  // namespace Vzm
