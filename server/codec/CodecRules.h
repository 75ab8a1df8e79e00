#pragma once

// The profile, level, tier and bitrate rules of the H.264 and HEVC encoder: from an output format
// and a bitrate to the parameters the VCU engine takes, after ITU-T H.264 Annex A and ITU-T H.265
// Annex A. Pure functions over constant tables; an unsupported request prints one line to standard
// output and gives 0, and a request no level admits gives level 0.

#include "FormatTypes.h"
#include "VideoCodecInfo_t.h"

#include <cstdint>
#include <string>

// Bitrate in bit/s: from the encode mode's table (tableMode), else by format and codec.
uint32_t CaculateAutoBitrate(bool tableMode, bool h264, DisplayType_e type);
// The low-latency capture's input delay, in percent of a frame period.
uint32_t CaculateInputDelay(DisplayType_e type);

Vzm::VideoCodecInfo_t::Profile_e GetAvcProfile(VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                                               DisplayType_e type, uint64_t bitrate, uint32_t bFrames);
// The lowest level whose limits admit the format at the bitrate with dpbFrames reference frames.
Vzm::VideoCodecInfo_t::Level_e GetAvcLevel(Vzm::VideoCodecInfo_t::Profile_e profile, DisplayType_e type,
                                           uint64_t bitrate, uint32_t dpbFrames);
Vzm::VideoCodecInfo_t::Profile_e GetHevcProfile(VideoChromaFormat_e chroma, VideoColorDepth_e depth);
// The lowest level that admits the picture at the bitrate. highTier comes back set when that level
// needs its high tier; set on entry, it admits only levels that have one.
Vzm::VideoCodecInfo_t::Level_e GetHevcLevelAndTier(bool& highTier, Vzm::VideoCodecInfo_t::Profile_e profile,
                                                   DisplayType_e type, uint64_t bitrate, uint32_t slices,
                                                   uint32_t tileRows, uint32_t tileColumns,
                                                   uint32_t dpbPictures);
// The level's maximum bitrate in bit/s for the profile; 0 for an unknown level.
uint32_t GetAvcBitrateLimit(Vzm::VideoCodecInfo_t::Profile_e profile, Vzm::VideoCodecInfo_t::Level_e level);
uint32_t GetHevcBitrateLimit(Vzm::VideoCodecInfo_t::Profile_e profile, Vzm::VideoCodecInfo_t::Level_e level,
                             Vzm::VideoCodecInfo_t::Tier_e tier);

// Names for the log; "PROFILE_UNKNOWN", "LEVEL_UNKNOWN" and "TIER_NA" for values without one.
std::string GetVideoProfileName(Vzm::VideoCodecInfo_t::Profile_e profile);
std::string GetVideoLevelName(Vzm::VideoCodecInfo_t::Level_e level);
std::string GetVideoTierName(Vzm::VideoCodecInfo_t::Tier_e tier);
