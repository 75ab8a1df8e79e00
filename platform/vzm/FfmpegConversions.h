#pragma once

#include "Pcr.h"
#include "PictureInfo_t.h"
#include "VideoCodecInfo_t.h"

extern "C"
{
#include <libavutil/pixfmt.h>
}

#include <cstdint>

namespace Vzm
{
// The media framework's codes in FFmpeg's terms.

// The 90 kHz count of a time stamp (its extension dropped); 0 for an invalid one.
uint64_t ConvertPtsToAvPts(const Pcr& pts);
// AV_PIX_FMT_NONE for a format FFmpeg has no name for (the capture layout, an invalid one).
AVPixelFormat ConvertToAvFramePixelFormat(const PictureInfo_t::PixelFormat_t& format);
// libavcodec's profile number; FF_PROFILE_UNKNOWN for none.
int ConvertVideoProfileToAvProfile(VideoCodecInfo_t::Profile_e profile);
// level_idc: ten times the level number (9 for 1b); FF_LEVEL_UNKNOWN for none.
int ConvertVideoLevelToAvAvcLevel(VideoCodecInfo_t::Level_e level);
// general_level_idc: thirty times the level number; FF_LEVEL_UNKNOWN for none and for 1b.
int ConvertVideoLevelToAvHevcLevel(VideoCodecInfo_t::Level_e level);
}  // namespace Vzm
