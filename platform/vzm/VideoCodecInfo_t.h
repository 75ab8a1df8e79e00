#pragma once

#include "PictureInfo_t.h"

#include <cstdint>
#include <string>

namespace Vzm
{
// What a coded video stream is: codec, profile, level and tier, with the size, rate, pixel layout
// and scan of its pictures. The default is the empty description (no size, invalid pixel format).
struct VideoCodecInfo_t
{
    enum Codec_e : uint32_t
    {
        CODEC_NONE = 0,
        CODEC_AVC = 1,
        CODEC_HEVC = 2,
        CODEC_JPEG = 3,
    };

    // H.264 profiles take 7 to 14 and 25 to 27, HEVC profiles 15 to 24; 0 is none.
    enum Profile_e : uint32_t
    {
        PROFILE_NONE = 0,
        PROFILE_AVC_BASELINE = 7,
        PROFILE_AVC_CONSTRAINED_BASELINE = 8,
        PROFILE_AVC_MAIN = 9,
        PROFILE_AVC_EXTENDED = 10,
        PROFILE_AVC_HIGH = 11,
        PROFILE_AVC_HIGH10 = 12,
        PROFILE_AVC_HIGH422 = 13,
        PROFILE_AVC_HIGH444 = 14,
        PROFILE_HEVC_MAIN = 15,
        PROFILE_HEVC_MAIN_INTRA = 16,
        PROFILE_HEVC_MAIN10 = 17,
        PROFILE_HEVC_MAIN10_INTRA = 18,
        PROFILE_HEVC_MAIN422 = 19,
        PROFILE_HEVC_MAIN422_10 = 20,
        PROFILE_HEVC_MAIN422_10_INTRA = 21,
        PROFILE_HEVC_MAIN_STILL = 22,
        PROFILE_HEVC_RANGE_EXTENSION = 23,
        PROFILE_HEVC_RANGE_EXTENSION_HIGH_THROUGHPUT = 24,
        PROFILE_AVC_HIGH10_INTRA = 25,
        PROFILE_AVC_HIGH422_INTRA = 26,
        PROFILE_AVC_HIGH444_INTRA = 27,
    };

    // Levels of both codecs on one scale; 1b exists in H.264 only.
    enum Level_e : uint32_t
    {
        LEVEL_NONE = 0,
        LEVEL_1 = 5,
        LEVEL_1B = 6,
        LEVEL_1_1 = 7,
        LEVEL_1_2 = 8,
        LEVEL_1_3 = 9,
        LEVEL_2 = 10,
        LEVEL_2_1 = 11,
        LEVEL_2_2 = 12,
        LEVEL_3 = 13,
        LEVEL_3_1 = 14,
        LEVEL_3_2 = 15,
        LEVEL_4 = 16,
        LEVEL_4_1 = 17,
        LEVEL_4_2 = 18,
        LEVEL_5 = 19,
        LEVEL_5_1 = 20,
        LEVEL_5_2 = 21,
        LEVEL_6 = 22,
        LEVEL_6_1 = 23,
        LEVEL_6_2 = 24,
    };

    // HEVC tier.
    enum Tier_e : uint32_t
    {
        TIER_NONE = 0,
        TIER_MAIN = 1,
        TIER_HIGH = 2,
    };

    bool operator==(const VideoCodecInfo_t&) const = default;

    Codec_e codec = CODEC_NONE;
    Profile_e profile = PROFILE_NONE;
    Level_e level = LEVEL_NONE;
    Tier_e tier = TIER_NONE;
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t frameRateNum = 0;
    uint32_t frameRateDen = 1;
    PictureInfo_t::PixelFormat_t pixelFormat;
    PictureInfo_t::ScanType_e scanType = PictureInfo_t::SCAN_TYPE_UNKNOWN;
};

// One line for logs: codec, profile, level, tier and the picture description.
std::string GetVideoCodecInfoString(const VideoCodecInfo_t& info);
}  // namespace Vzm
