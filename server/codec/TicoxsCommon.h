#pragma once

#include "FormatTypes.h"
#include "IMemAdapter.h"
#include "Ticoxs.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

// JPEG XS rate allocation of the encoder: 1 visual, 2 PSNR.
enum IpmxCompressionWeight_e : uint32_t
{
    IPMX_COMPRESSION_WEIGHT_VISUAL = 1,
    IPMX_COMPRESSION_WEIGHT_PSNR = 2,
};

// Translations between the unit's format values and the JPEG XS cores' codes, and the names of
// JPEG XS levels and sublevels. Nothing here keeps state or fails: a code outside a list gives
// that function's fallback.
class TicoxsCommon
{
public:
    static constexpr uint32_t WEIGHT_TYPE_VISUAL = 0;
    static constexpr uint32_t WEIGHT_TYPE_PSNR = 1;

    TicoxsCommon() {}
    ~TicoxsCommon() {}

    // Only the low four bits of a core's chroma code count.
    static VideoChromaFormat_e GetTranslateChromaFormat(unsigned short code);
    static VideoChromaFormat_e GetTranslateChromaFormat(ipx_color_mode_e mode);
    static ipx_color_mode_e GetTranslateColorMode(VideoChromaFormat_e chroma);
    static uint32_t GetTranslateWeightType(IpmxCompressionWeight_e weight);
    static ipx_cs_profile_e GetTranslateCsProfile(VideoCodec_e codec);
    // The Ppih code of the codestream.
    static unsigned short GetProfile(VideoChromaFormat_e chroma, ipx_cs_profile_e csProfile);
    // The Plev code: level 4k-2 with sublevel 4 bpp for every picture the unit codes.
    static unsigned short GetLevel(double bpp, DisplayType_e type);
    static std::string GetLevelString(unsigned char level);
    static std::string GetSubLevelString(unsigned char sublevel);
    static std::string GetProfileString(VideoChromaFormat_e chroma);

    // Lets the codec library mark the cores' state in this register window.
    static void ConnectLibrary(IMemAdapter& window);
    // Pulses each reset register (0, then 1) and waits its time after it on the process clock,
    // then writes 0 to all of them.
    static void PulseResets(IMemAdapter& window,
                            std::initializer_list<std::pair<uint32_t, uint32_t>> resetsAndWaitsMs);

    static const std::map<unsigned char, std::string> m_LevelTable;
    static const std::map<unsigned char, std::string> m_SubLevelTable;
};
