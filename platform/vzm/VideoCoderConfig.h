#pragma once

#include "PictureInfo_t.h"
#include "VideoCodecInfo_t.h"

#include <cstdint>

namespace Vzm
{
// The settings records of the framework's video encoders and decoders; each coding engine extends
// the one of its kind with its own members and finds them again by dynamic_cast.
class VideoEncoder
{
public:
    struct VideoEncoderConfig_t
    {
        virtual ~VideoEncoderConfig_t() = default;

        uint64_t targetBitrate = 0;  // bit/s
        uint32_t maxBitrate = 0;     // bit/s
        uint32_t gopLength = 0;
        VideoCodecInfo_t::Profile_e profile = VideoCodecInfo_t::PROFILE_NONE;
        VideoCodecInfo_t::Level_e level = VideoCodecInfo_t::LEVEL_NONE;
        PictureInfo_t pictureInfo;
    };
};

class VideoDecoder
{
public:
    struct Config_t
    {
        virtual ~Config_t() = default;
    };
};
}  // namespace Vzm
