#pragma once

#include "AlCommon.h"
#include "Hdr10Meta_t.h"
#include "PictureInfo_t.h"
#include "VideoCodecInfo_t.h"

#include <cstdint>

// Translations between the media framework's vocabulary and the VCU library's: profiles, levels,
// tiers, scan, chroma and pixel formats, QP limits, HDR SEI records and the free contiguous memory.
// Stateless; messages go to standard output.

// Whether the VCU codes the profile for H.264 (isAvc) or HEVC.
bool CheckVcuCodecProfile(Vzm::VideoCodecInfo_t::Profile_e profile, bool isAvc);
// The library's profile; -1 where it has none.
int32_t ConvertVideoProfileToVcuProfile(Vzm::VideoCodecInfo_t::Profile_e profile);
// Whether the VCU codes the level for H.264 (isAvc) or HEVC.
bool CheckVcuCodecLevel(Vzm::VideoCodecInfo_t::Level_e level, bool isAvc);
// Ten times the level number (level 5.1 gives 51); 0 for 1b and unknown levels.
uint8_t ConvertVideoLevelToVcuLevel(Vzm::VideoCodecInfo_t::Level_e level);
// 1 for the high tier, 0 otherwise.
uint8_t ConvertVideoTierToVcuTier(Vzm::VideoCodecInfo_t::Tier_e tier);
// 0 progressive (or unknown), 1 segmented frames, 2 interlaced.
uint32_t ConvertVideoScanTypeToVcuSequenceMode(Vzm::PictureInfo_t::ScanType_e scanType);
e_ChromaMode ConvertVideoChromaToVcuChroma(Vzm::PictureInfo_t::ChromaFormat_e chroma);
// Chroma mode x 0x100 plus 0x88 for 8-bit or 0xAA for 10-bit samples.
uint32_t ConvertVideoFormatToVcuPicFormat(Vzm::PictureInfo_t::PixelFormat_e format);
// FourCC of the buffer layout of a pixel format, the VCU's own for hardware frames; 0 for none.
uint32_t GetVideoFormatFourCC(const Vzm::PictureInfo_t::PixelFormat_t& format);
// Maximum QP of a slice type under the encode mode and rate settings.
uint32_t CaculateMaxQp(e_SliceType sliceType, bool encodeModeOne, bool autoBitrate, unsigned bitrate);
// Pixel format of a library chroma mode and bit depth; format -1 for any other.
Vzm::PictureInfo_t::PixelFormat_t ConvertToPicturePixelFormat(e_ChromaMode chroma, unsigned char bitDepth,
                                                              bool hardware);

// The library's HDR SEI record holds the luminances maximum first, Hdr10Meta_t minimum first.
AL_t_HDRSEIs ConvertHdr10MetaToXilinxHdr10Meta(const Hdr10Meta_t& meta);
Hdr10Meta_t ConvertXilinxHdr10MetaToHdr10Meta(const AL_THDRSEIs& seis);

// The free contiguous memory in kB as "/proc/meminfo" reports it on its "CmaFree:" line; 0 when it
// cannot be read.
uint32_t GetCmaFreeSizeFromSystem();
