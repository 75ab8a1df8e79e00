/*
 * Renders a codec description as one line of text, with the codec as a word, profile, level and
 * tier as enum numbers, and the picture part left to GetPictureInfoString.
 */
#include "VideoCodecInfo_t.h"

#include <sstream>

namespace Vzm
{
namespace
{
const char* CodecText(VideoCodecInfo_t::Codec_e codec)
{
    switch (codec)
    {
        case VideoCodecInfo_t::CODEC_AVC:
            return "avc";
        case VideoCodecInfo_t::CODEC_HEVC:
            return "hevc";
        case VideoCodecInfo_t::CODEC_JPEG:
            return "jpeg";
        default:
            return "none";
    }
}
}  // namespace

std::string GetVideoCodecInfoString(const VideoCodecInfo_t& info)
{
    PictureInfo_t picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.frameRateNum = info.frameRateNum;
    picture.frameRateDen = info.frameRateDen;
    picture.pixelFormat = info.pixelFormat;
    picture.scanType = info.scanType;

    std::ostringstream text;
    // These are the enum values, not the standard's codes: H.264 High at level 4.1 reads "avc
    // profile 11 level 17 tier 0".
    text << CodecText(info.codec) << " profile " << uint32_t(info.profile) << " level "
         << uint32_t(info.level) << " tier " << uint32_t(info.tier) << " " << GetPictureInfoString(picture);
    return text.str();
}
}  // namespace Vzm
