#include "FfmpegConversions.h"

extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace Vzm
{
namespace
{
using Info = VideoCodecInfo_t;
using Pixel = PictureInfo_t;

// Ten times the level number; 0 for none and for 1b.
int LevelTimesTen(Info::Level_e level)
{
    switch (level)
    {
        case Info::LEVEL_1:
            return 10;
        case Info::LEVEL_1_1:
            return 11;
        case Info::LEVEL_1_2:
            return 12;
        case Info::LEVEL_1_3:
            return 13;
        case Info::LEVEL_2:
            return 20;
        case Info::LEVEL_2_1:
            return 21;
        case Info::LEVEL_2_2:
            return 22;
        case Info::LEVEL_3:
            return 30;
        case Info::LEVEL_3_1:
            return 31;
        case Info::LEVEL_3_2:
            return 32;
        case Info::LEVEL_4:
            return 40;
        case Info::LEVEL_4_1:
            return 41;
        case Info::LEVEL_4_2:
            return 42;
        case Info::LEVEL_5:
            return 50;
        case Info::LEVEL_5_1:
            return 51;
        case Info::LEVEL_5_2:
            return 52;
        case Info::LEVEL_6:
            return 60;
        case Info::LEVEL_6_1:
            return 61;
        case Info::LEVEL_6_2:
            return 62;
        default:
            return 0;
    }
}
}  // namespace

uint64_t ConvertPtsToAvPts(const Pcr& pts)
{
    return pts.IsValid() ? pts.GetBase() : 0;
}

AVPixelFormat ConvertToAvFramePixelFormat(const PictureInfo_t::PixelFormat_t& format)
{
    switch (format.format)
    {
        case Pixel::PIXEL_FORMAT_I420:
            return AV_PIX_FMT_YUV420P;
        case Pixel::PIXEL_FORMAT_GREY:
            return AV_PIX_FMT_GRAY8;
        case Pixel::PIXEL_FORMAT_I0AL:
            return AV_PIX_FMT_YUV420P10LE;
        case Pixel::PIXEL_FORMAT_I422:
            return AV_PIX_FMT_YUV422P;
        case Pixel::PIXEL_FORMAT_GREY10:
            return AV_PIX_FMT_GRAY10LE;
        case Pixel::PIXEL_FORMAT_I2AL:
            return AV_PIX_FMT_YUV422P10LE;
        case Pixel::PIXEL_FORMAT_I444:
            return AV_PIX_FMT_YUV444P;
        case Pixel::PIXEL_FORMAT_YUYV:
            return AV_PIX_FMT_YUYV422;
        case Pixel::PIXEL_FORMAT_NV12:
            return AV_PIX_FMT_NV12;
        case Pixel::PIXEL_FORMAT_P010:
            return AV_PIX_FMT_P010LE;
        case Pixel::PIXEL_FORMAT_NV16:
            return AV_PIX_FMT_NV16;
        case Pixel::PIXEL_FORMAT_P210:
            return AV_PIX_FMT_P210LE;
        case Pixel::PIXEL_FORMAT_PACKED422:
            return AV_PIX_FMT_UYVY422;
        case Pixel::PIXEL_FORMAT_PACKED422_10:
            return AV_PIX_FMT_Y210LE;
        default:
            return AV_PIX_FMT_NONE;
    }
}

int ConvertVideoProfileToAvProfile(VideoCodecInfo_t::Profile_e profile)
{
    switch (profile)
    {
        case Info::PROFILE_AVC_BASELINE:
            return FF_PROFILE_H264_BASELINE;
        case Info::PROFILE_AVC_CONSTRAINED_BASELINE:
            return FF_PROFILE_H264_CONSTRAINED_BASELINE;
        case Info::PROFILE_AVC_MAIN:
            return FF_PROFILE_H264_MAIN;
        case Info::PROFILE_AVC_EXTENDED:
            return FF_PROFILE_H264_EXTENDED;
        case Info::PROFILE_AVC_HIGH:
            return FF_PROFILE_H264_HIGH;
        case Info::PROFILE_AVC_HIGH10:
            return FF_PROFILE_H264_HIGH_10;
        case Info::PROFILE_AVC_HIGH422:
            return FF_PROFILE_H264_HIGH_422;
        case Info::PROFILE_AVC_HIGH444:
            return FF_PROFILE_H264_HIGH_444_PREDICTIVE;
        case Info::PROFILE_AVC_HIGH10_INTRA:
            return FF_PROFILE_H264_HIGH_10_INTRA;
        case Info::PROFILE_AVC_HIGH422_INTRA:
            return FF_PROFILE_H264_HIGH_422_INTRA;
        case Info::PROFILE_AVC_HIGH444_INTRA:
            return FF_PROFILE_H264_HIGH_444_INTRA;
        case Info::PROFILE_HEVC_MAIN:
            return FF_PROFILE_HEVC_MAIN;
        case Info::PROFILE_HEVC_MAIN10:
            return FF_PROFILE_HEVC_MAIN_10;
        case Info::PROFILE_HEVC_MAIN_STILL:
            return FF_PROFILE_HEVC_MAIN_STILL_PICTURE;
        // The intra, 4:2:2 and further profiles are the format range extensions.
        case Info::PROFILE_HEVC_MAIN_INTRA:
        case Info::PROFILE_HEVC_MAIN10_INTRA:
        case Info::PROFILE_HEVC_MAIN422:
        case Info::PROFILE_HEVC_MAIN422_10:
        case Info::PROFILE_HEVC_MAIN422_10_INTRA:
        case Info::PROFILE_HEVC_RANGE_EXTENSION:
        case Info::PROFILE_HEVC_RANGE_EXTENSION_HIGH_THROUGHPUT:
            return FF_PROFILE_HEVC_REXT;
        default:
            return FF_PROFILE_UNKNOWN;
    }
}

int ConvertVideoLevelToAvAvcLevel(VideoCodecInfo_t::Level_e level)
{
    if (level == Info::LEVEL_1B)
        return 9;
    const int tenths = LevelTimesTen(level);
    return tenths ? tenths : FF_LEVEL_UNKNOWN;
}

int ConvertVideoLevelToAvHevcLevel(VideoCodecInfo_t::Level_e level)
{
    const int tenths = LevelTimesTen(level);
    return tenths ? tenths * 3 : FF_LEVEL_UNKNOWN;
}
}  // namespace Vzm
