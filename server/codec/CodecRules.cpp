/*
 * Settles the numbers of an H.264 or HEVC set-up from constant tables: target bitrate, input
 * delay, profile, level, tier, the bitrate a level admits, and printable names. Profile comes
 * first, since its factor scales the bitrate column of the level tables; then the level, with the
 * tier for HEVC; then the limit of that pair. Level searches walk up from the lowest row and
 * return the first that passes, so row order is part of the logic. Bitrates passed in and returned
 * are in bits per second. Input that fits nothing yields PROFILE_NONE, LEVEL_NONE, 0 or a
 * placeholder name.
 */
#include "CodecRules.h"

#include "IpmxCommon.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace
{
using Info = Vzm::VideoCodecInfo_t;

// ITU-T H.264 Table A-1. MaxBR and MaxCPB are in units of the profile's cpbBr factors.
struct AvcLevel_t
{
    Info::Level_e level;
    const char* name;
    // Ten times the level number, so 4.1 is 41. Level 1b is the exception: 11 together with the
    // constraint flag, or 9.
    uint8_t levelIdc;
    uint8_t constraintSet3;  // the 1b of level_idc 11
    // Macroblocks per second; divided by the frame size it gives the highest frame rate of the
    // level.
    uint32_t maxMbps;
    // Macroblocks per frame, which also bounds the length of each side.
    uint32_t maxFs;
    // Decoded picture buffer in macroblocks; divided by the frame size it gives the frames the
    // level can hold.
    uint32_t maxDpbMbs;
    uint32_t maxBr;
    uint32_t maxCpb;
    uint16_t maxVmvR;
    uint8_t minCr;
    uint8_t maxMvsPer2Mb;  // 0 where the level sets none
};

// Must stay in ascending order, because GetAvcLevel returns the first row that fits. Level 1b has
// two rows with equal limits: Baseline, Main and Extended can stop at the first, the other
// profiles skip it and can take the second. A lookup by LEVEL_1B finds the first row and gets the
// same maxBr either way.
constexpr AvcLevel_t kAvcLevels[] = {
    {Info::LEVEL_1, "1", 10, 0, 1485, 99, 396, 64, 175, 64, 2, 0},
    {Info::LEVEL_1B, "1b", 11, 1, 1485, 99, 396, 128, 350, 64, 2, 0},
    {Info::LEVEL_1B, "1b", 9, 0, 1485, 99, 396, 128, 350, 64, 2, 0},
    {Info::LEVEL_1_1, "1.1", 11, 0, 3000, 396, 900, 192, 500, 128, 2, 0},
    {Info::LEVEL_1_2, "1.2", 12, 0, 6000, 396, 2376, 384, 1000, 128, 2, 0},
    {Info::LEVEL_1_3, "1.3", 13, 0, 11880, 396, 2376, 768, 2000, 128, 2, 0},
    {Info::LEVEL_2, "2", 20, 0, 11880, 396, 2376, 2000, 2000, 128, 2, 0},
    {Info::LEVEL_2_1, "2.1", 21, 0, 19800, 792, 4752, 4000, 4000, 256, 2, 0},
    {Info::LEVEL_2_2, "2.2", 22, 0, 20250, 1620, 8100, 4000, 4000, 256, 2, 0},
    {Info::LEVEL_3, "3", 30, 0, 40500, 1620, 8100, 10000, 10000, 256, 2, 32},
    {Info::LEVEL_3_1, "3.1", 31, 0, 108000, 3600, 18000, 14000, 14000, 512, 4, 16},
    {Info::LEVEL_3_2, "3.2", 32, 0, 216000, 5120, 20480, 20000, 20000, 512, 4, 16},
    {Info::LEVEL_4, "4", 40, 0, 245760, 8192, 32768, 20000, 25000, 512, 4, 16},
    {Info::LEVEL_4_1, "4.1", 41, 0, 245760, 8192, 32768, 50000, 62500, 512, 2, 16},
    {Info::LEVEL_4_2, "4.2", 42, 0, 522240, 8704, 34816, 50000, 62500, 512, 2, 16},
    {Info::LEVEL_5, "5", 50, 0, 589824, 22080, 110400, 135000, 135000, 512, 2, 16},
    {Info::LEVEL_5_1, "5.1", 51, 0, 983040, 36864, 184320, 240000, 240000, 512, 2, 16},
    {Info::LEVEL_5_2, "5.2", 52, 0, 2073600, 36864, 184320, 240000, 240000, 512, 2, 16},
    {Info::LEVEL_6, "6", 60, 0, 4177920, 139264, 696320, 240000, 240000, 8192, 2, 16},
    {Info::LEVEL_6_1, "6.1", 61, 0, 8355840, 139264, 696320, 480000, 480000, 8192, 2, 16},
    {Info::LEVEL_6_2, "6.2", 62, 0, 16711680, 139264, 696320, 800000, 800000, 8192, 2, 16},
};

// ITU-T H.264 Table A-2.
struct AvcProfileFactor_t
{
    Info::Profile_e profile;
    uint8_t profileIdc;
    uint32_t cpbBrVclFactor;
    // The factor the rules below multiply by. It covers the whole NAL stream and is a fifth above
    // the VCL one, as 1500 against 1250 for High.
    uint32_t cpbBrNalFactor;
};

constexpr AvcProfileFactor_t kAvcProfileFactors[] = {
    {Info::PROFILE_AVC_BASELINE, 66, 1000, 1200}, {Info::PROFILE_AVC_MAIN, 77, 1000, 1200},
    {Info::PROFILE_AVC_EXTENDED, 88, 1000, 1200}, {Info::PROFILE_AVC_HIGH, 100, 1250, 1500},
    {Info::PROFILE_AVC_HIGH10, 110, 3000, 3600},  {Info::PROFILE_AVC_HIGH422, 122, 4000, 4800},
};
// Used for a profile with no row above, such as Constrained Baseline, so that it can still be
// given a level and a limit.
constexpr uint32_t kAvcDefaultCpbBrNalFactor = 1200;

// ITU-T H.265 Tables A.8 and A.9. MaxCPB and MaxBR are in units of the profile's Cpb factors;
// 0 in a high-tier column: the level has no high tier.
struct HevcLevel_t
{
    Info::Level_e level;
    const char* name;
    // Thirty times the level number, so 4.1 is 123.
    uint8_t generalLevelIdc;
    uint32_t maxLumaPs;
    uint32_t maxCpbMain;
    uint32_t maxCpbHigh;
    uint16_t maxSliceSegmentsPerPicture;
    uint8_t maxTileRows;
    uint8_t maxTileCols;
    // Level 6.2 holds 4278190080 here, past the signed 32-bit range, so the field has to stay
    // unsigned.
    uint32_t maxLumaSr;
    uint32_t maxBrMain;
    uint32_t maxBrHigh;
    uint8_t minCrBaseMain;
    uint8_t minCrBaseHigh;
};

// Ascending, as GetHevcLevelAndTier returns the first row that fits. The rows with a high tier run
// without a gap from level 4 to the end.
constexpr HevcLevel_t kHevcLevels[] = {
    {Info::LEVEL_1, "1", 30, 36864, 350, 0, 16, 1, 1, 552960, 128, 0, 2, 2},
    {Info::LEVEL_2, "2", 60, 122880, 1500, 0, 16, 1, 1, 3686400, 1500, 0, 2, 2},
    {Info::LEVEL_2_1, "2.1", 63, 245760, 3000, 0, 20, 1, 1, 7372800, 3000, 0, 2, 2},
    {Info::LEVEL_3, "3", 90, 552960, 6000, 0, 30, 2, 2, 16588800, 6000, 0, 2, 2},
    {Info::LEVEL_3_1, "3.1", 93, 983040, 10000, 0, 40, 3, 3, 33177600, 10000, 0, 2, 2},
    {Info::LEVEL_4, "4", 120, 2228224, 12000, 30000, 75, 5, 5, 66846720, 12000, 30000, 4, 4},
    {Info::LEVEL_4_1, "4.1", 123, 2228224, 20000, 50000, 75, 5, 5, 133693440, 20000, 50000, 4, 4},
    {Info::LEVEL_5, "5", 150, 8912896, 25000, 100000, 200, 11, 10, 267386880, 25000, 100000, 6, 4},
    {Info::LEVEL_5_1, "5.1", 153, 8912896, 40000, 160000, 200, 11, 10, 534773760, 40000, 160000, 8, 4},
    {Info::LEVEL_5_2, "5.2", 156, 8912896, 60000, 240000, 200, 11, 10, 1069547520, 60000, 240000, 8, 4},
    {Info::LEVEL_6, "6", 180, 35651584, 60000, 240000, 600, 22, 20, 1069547520, 60000, 240000, 8, 4},
    {Info::LEVEL_6_1, "6.1", 183, 35651584, 120000, 480000, 600, 22, 20, 2139095040, 120000, 480000, 8, 4},
    {Info::LEVEL_6_2, "6.2", 186, 35651584, 240000, 800000, 600, 22, 20, 4278190080u, 240000, 800000, 6, 4},
};

// ITU-T H.265 Annex A values of the profiles the encoder codes. A constraint flag of 2 is not
// constrained.
struct HevcProfile_t
{
    Info::Profile_e profile;
    const char* name;
    uint8_t generalProfileIdc;
    uint8_t profileClass;
    uint8_t max14bit;
    uint8_t max12bit;
    uint8_t max10bit;
    uint8_t max8bit;
    uint8_t max422chroma;
    uint8_t max420chroma;
    uint8_t maxMonochrome;
    uint8_t intra;
    uint8_t onePictureOnly;
    uint8_t lowerBitRate;
    uint16_t cpbVclFactor;
    // Bits per second for one unit of maxBrMain or maxBrHigh, before HbrFactor: Main at level 4 in
    // the main tier gives 12000 * 1100 = 13200000.
    uint16_t cpbNalFactor;
    float formatCapabilityFactor;
    float minCrScaleFactor;
    // Picture buffers allowed at the level's largest picture; MaxDpbSize raises the number for
    // smaller ones.
    uint8_t maxDpbPicBuf;
};

// There is no fallback for a profile without a row: the level search returns LEVEL_NONE and the
// bitrate limit is 0. A profile added to GetHevcProfile therefore needs a row here too.
constexpr HevcProfile_t kHevcProfiles[] = {
    {Info::PROFILE_HEVC_MAIN, "Main", 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1000, 1100, 1.5f, 1.0f, 6},
    {Info::PROFILE_HEVC_MAIN10, "Main 10", 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 1000, 1100, 1.875f, 1.0f, 6},
    {Info::PROFILE_HEVC_MAIN422, "Main 4:2:2", 4, 0, 2, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1667, 1833, 2.5f, 0.5f, 6},
    {Info::PROFILE_HEVC_MAIN422_10, "Main 4:2:2 10", 4, 0, 2, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1667, 1833, 2.5f,
     0.5f, 6},
};

// The name maps are built during static initialization, unlike the constexpr tables, so the name
// functions must not be called from another file's static initializer.
const std::map<Info::Profile_e, std::string> kProfileNames = {
    {Info::PROFILE_AVC_BASELINE, "PROFILE_M4_BASELINE"},
    {Info::PROFILE_AVC_CONSTRAINED_BASELINE, "PROFILE_M4_CONSTRAINED_BASELINE"},
    {Info::PROFILE_AVC_MAIN, "PROFILE_M4_MAIN"},
    {Info::PROFILE_AVC_EXTENDED, "PROFILE_M4_EXTENDED"},
    {Info::PROFILE_AVC_HIGH, "PROFILE_M4_HIGH"},
    {Info::PROFILE_AVC_HIGH10, "PROFILE_M4_HIGH10"},
    {Info::PROFILE_AVC_HIGH422, "PROFILE_M4_HIGH422"},
    {Info::PROFILE_AVC_HIGH444, "PROFILE_M4_HIGH444"},
    {Info::PROFILE_AVC_HIGH10_INTRA, "PROFILE_M4_HIGH10_INTRA"},
    {Info::PROFILE_AVC_HIGH422_INTRA, "PROFILE_M4_HIGH422_INTRA"},
    {Info::PROFILE_AVC_HIGH444_INTRA, "PROFILE_M4_HIGH444_INTRA"},
    {Info::PROFILE_HEVC_MAIN, "PROFILE_MH_MAIN"},
    {Info::PROFILE_HEVC_MAIN_INTRA, "PROFILE_MH_MAIN_INTRA"},
    {Info::PROFILE_HEVC_MAIN10, "PROFILE_MH_MAIN10"},
    {Info::PROFILE_HEVC_MAIN10_INTRA, "PROFILE_MH_MAIN10_INTRA"},
    {Info::PROFILE_HEVC_MAIN422, "PROFILE_MH_MAIN422"},
    {Info::PROFILE_HEVC_MAIN422_10, "PROFILE_MH_MAIN422_10"},
    {Info::PROFILE_HEVC_MAIN422_10_INTRA, "PROFILE_MH_MAIN422_10_INTRA"},
    {Info::PROFILE_HEVC_MAIN_STILL, "PROFILE_MH_MAIN_STILL"},
    {Info::PROFILE_HEVC_RANGE_EXTENSION, "PROFILE_MH_FRX"},
    {Info::PROFILE_HEVC_RANGE_EXTENSION_HIGH_THROUGHPUT, "PROFILE_MH_FRX_HT"},
};

const std::map<Info::Level_e, std::string> kLevelNames = {
    {Info::LEVEL_1, "LEVEL_1"},     {Info::LEVEL_1B, "LEVEL_1_B"},  {Info::LEVEL_1_1, "LEVEL_1_1"},
    {Info::LEVEL_1_2, "LEVEL_1_2"}, {Info::LEVEL_1_3, "LEVEL_1_3"}, {Info::LEVEL_2, "LEVEL_2"},
    {Info::LEVEL_2_1, "LEVEL_2_1"}, {Info::LEVEL_2_2, "LEVEL_2_2"}, {Info::LEVEL_3, "LEVEL_3"},
    {Info::LEVEL_3_1, "LEVEL_3_1"}, {Info::LEVEL_3_2, "LEVEL_3_2"}, {Info::LEVEL_4, "LEVEL_4"},
    {Info::LEVEL_4_1, "LEVEL_4_1"}, {Info::LEVEL_4_2, "LEVEL_4_2"}, {Info::LEVEL_5, "LEVEL_5"},
    {Info::LEVEL_5_1, "LEVEL_5_1"}, {Info::LEVEL_5_2, "LEVEL_5_2"}, {Info::LEVEL_6, "LEVEL_6"},
    {Info::LEVEL_6_1, "LEVEL_6_1"}, {Info::LEVEL_6_2, "LEVEL_6_2"},
};

// Mb/s of the table mode for display types 1 to 52.
constexpr uint8_t kAutoBitrateTable[] = {
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,   // 1-11
    7,  7,  7,  7,                               // 12-15
    8,  8,  8,  8,  8,                           // 16-20
    10, 10, 10,                                  // 21-23
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 24-34
    16, 16, 16, 16, 16,                          // 35-39
    20, 20, 20, 20, 20,                          // 40-44
    22, 22, 22, 22, 22, 22, 22, 22,              // 45-52
};
// Entry 0 belongs to display type 1, so type 0 misses the table and takes the default, as do types
// above 52.
constexpr uint32_t kAutoBitrateTableFirst = 1;
constexpr uint32_t kAutoBitrateTableDefaultMbps = 25;

// Percent of a frame period for display types 18 to 68.
constexpr uint8_t kInputDelayTable[] = {
    87, 80, 82, 71, 68, 68, 80, 80, 80, 80,  // 18-27
    80, 80, 80, 80, 80, 80, 80, 80, 80, 75,  // 28-37
    80, 68, 45, 35, 35, 80, 80, 80, 80, 80,  // 38-47
    80, 80, 80, 80, 80, 80, 80, 47, 80, 35,  // 48-57
    35, 35, 35, 80, 80, 45, 80, 35, 35, 35,  // 58-67
    35,                                      // 68
};
// Type 41 reads entry 41 - 18 = 23, which is 35. Types below 18 or above 68 take the default of
// 80.
constexpr uint32_t kInputDelayTableFirst = 18;
constexpr uint32_t kInputDelayDefault = 80;

constexpr uint32_t kMega = 1000000;

// The byte of a table that starts at display type `first`; the fallback outside it.
template <size_t N>
uint32_t TableByte(const uint8_t (&table)[N], uint32_t first, DisplayType_e type, uint32_t fallback)
{
    // The lower bound is tested before the subtraction, which would otherwise wrap for a smaller
    // type. N comes from the array, so appending an entry widens the range with no other constant
    // to change.
    return type >= first && type - first < N ? table[type - first] : fallback;
}

// The first row of a table whose field holds the key; null when none does.
template <class Row, size_t N, class Key>
const Row* FindRow(const Row (&table)[N], Key Row::*field, Key key)
{
    // The pointer to member selects the column, so one search serves the tables of both codecs, by
    // profile or by level. The result points into the table itself and stays valid as long as the
    // table does.
    const auto* found =
        std::find_if(std::begin(table), std::end(table), [&](const Row& row) { return row.*field == key; });
    return found != std::end(table) ? found : nullptr;
}

uint32_t AvcCpbBrNalFactor(Info::Profile_e profile)
{
    const AvcProfileFactor_t* factor = FindRow(kAvcProfileFactors, &AvcProfileFactor_t::profile, profile);
    return factor != nullptr ? factor->cpbBrNalFactor : kAvcDefaultCpbBrNalFactor;
}

const HevcProfile_t* FindHevcProfile(Info::Profile_e profile)
{
    return FindRow(kHevcProfiles, &HevcProfile_t::profile, profile);
}

// H.265 HbrFactor of a profile (Annex A).
uint32_t HbrFactor(const HevcProfile_t& profile)
{
    if (profile.generalProfileIdc == 1 || profile.generalProfileIdc == 2)
    {
        return 1;
    }
    // Only a flag of exactly 1 counts as set; the unconstrained mark 2 does not. The 4:2:2 rows
    // have class 0 and this flag at 1, so their factor is 1.
    const bool lowerBitRate = profile.lowerBitRate == 1;
    if (profile.profileClass == 0)
    {
        return lowerBitRate ? 1 : 2;
    }
    if (profile.intra != 1)
    {
        return 6;
    }
    return lowerBitRate ? 12 : 24;
}

// H.265 equation A-2.
uint32_t MaxDpbSize(uint64_t picSize, uint64_t maxLumaPs, uint32_t maxDpbPicBuf)
{
    // Smaller pictures earn more buffers, up to 16. With 6 buffers, 1920x1080 (2073600 samples)
    // exceeds three quarters of level 4's 2228224 and gets 6; at level 5 it is within a quarter of
    // 8912896 and gets min(24, 16) = 16. The smallest share is tested first, since a picture
    // within a quarter would pass the later tests too.
    if (picSize <= maxLumaPs / 4)
    {
        return std::min(4 * maxDpbPicBuf, 16u);
    }
    if (picSize <= maxLumaPs / 2)
    {
        return std::min(2 * maxDpbPicBuf, 16u);
    }
    if (picSize <= 3 * maxLumaPs / 4)
    {
        return std::min(4 * maxDpbPicBuf / 3, 16u);
    }
    return maxDpbPicBuf;
}

struct Picture_t
{
    // The sides are 64 bits wide so that their products and squares in the level tests do not
    // overflow.
    uint64_t width;
    uint64_t height;
    uint32_t frameRate;  // whole frames per second
};

Picture_t PictureOf(DisplayType_e type)
{
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(type);
    return {info.width, info.height, IpmxCommon::GetTranslateFrameRate(info.frameRate)};
}

// Rule L of the 8-bit 4:2:0 profile choice: above full HD takes High 10.
Info::Profile_e AvcProfileOfLargePicture(const Picture_t& picture)
{
    // One side over its bound is enough: 1920x1200 takes High 10, while 1920x1080 stays at High.
    return picture.width > 1920 || picture.height > 1080 ? Info::PROFILE_AVC_HIGH10 : Info::PROFILE_AVC_HIGH;
}

// Rule S: by height alone.
Info::Profile_e AvcProfileOfSmallPicture(const Picture_t& picture)
{
    // Reached only for widths up to 1280: 1280x720 gets Main and 1280x1024 gets High.
    if (picture.height <= 720)
    {
        return Info::PROFILE_AVC_MAIN;
    }
    return picture.height > 1080 ? Info::PROFILE_AVC_HIGH10 : Info::PROFILE_AVC_HIGH;
}

// Rule M: by width, then by rule S or L.
Info::Profile_e AvcProfileOfMediumPicture(const Picture_t& picture)
{
    // A width of 1280 is still judged by height alone. One step wider, 1366x768 goes to rule L and
    // gets High.
    return picture.width <= 1280 ? AvcProfileOfSmallPicture(picture) : AvcProfileOfLargePicture(picture);
}

// 8 or 10 bits, 4:2:0 or 4:2:2; anything else is printed as unsupported for the codec named.
bool IsSupported(VideoChromaFormat_e chroma, VideoColorDepth_e depth, const char* codec)
{
    // Depth is tested first, so a pair wrong in both prints only the depth line. The profile
    // choices rely on this check: once it passes, not 4:2:2 means 4:2:0 and not 10 bits means 8.
    if (depth != VIDEO_COLOR_DEPTH_8 && depth != VIDEO_COLOR_DEPTH_10)
    {
        std::printf("unsupport bit depth %d for %s codec\n", int(depth), codec);
        return false;
    }
    if (chroma != VIDEO_CHROMA_YCBCR420 && chroma != VIDEO_CHROMA_YCBCR422)
    {
        std::printf("unsupport chroma format %d for %s codec\n", int(chroma), codec);
        return false;
    }
    return true;
}
}  // namespace

// Table mode ignores the codec; the bands give H.264 and HEVC rates of their own, which are equal
// for types 1 to 34. Type 42 gets 20 Mb/s from the table, but 24 for H.264 and 18 for HEVC from
// the bands.
uint32_t CaculateAutoBitrate(bool tableMode, bool h264, DisplayType_e type)
{
    if (tableMode)
    {
        return TableByte(kAutoBitrateTable, kAutoBitrateTableFirst, type, kAutoBitrateTableDefaultMbps) *
               kMega;
    }
    struct Band_t
    {
        uint32_t lastType;
        uint32_t avcMbps;
        uint32_t hevcMbps;
    };
    // Each band runs from the type after the previous band's last one.
    constexpr Band_t kBands[] = {
        {0, 45, 40},  {11, 5, 5},   {15, 7, 7},   {20, 8, 8},   {23, 10, 10}, {34, 12, 12}, {39, 20, 16},
        {44, 24, 18}, {52, 35, 24}, {57, 45, 30}, {60, 45, 40}, {65, 45, 30}, {69, 45, 40},
    };
    // Types above 69 match no band and keep this value for both codecs.
    uint32_t mbps = 40;
    for (const Band_t& band : kBands)
    {
        // The first upper bound not below the type wins, so the bands must stay in ascending
        // order.
        if (type <= band.lastType)
        {
            mbps = h264 ? band.avcMbps : band.hevcMbps;
            break;
        }
    }
    return mbps * kMega;
}

// The result is a share of the frame period and not a time, so turning it into one takes the frame
// rate as well.
uint32_t CaculateInputDelay(DisplayType_e type)
{
    return TableByte(kInputDelayTable, kInputDelayTableFirst, type, kInputDelayDefault);
}

// Chroma and depth decide first: 4:2:2 takes High 4:2:2 at either depth, and 10-bit 4:2:0 takes
// High 10. Only 8-bit 4:2:0 leaves a choice, made by bitrate band, upper end included, and then by
// picture size. 1280x720 gets Main at 8 Mb/s, High at 20 Mb/s and High 10 at 60 Mb/s.
Vzm::VideoCodecInfo_t::Profile_e GetAvcProfile(VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                                               DisplayType_e type, uint64_t bitrate, uint32_t bFrames)
{
    if (!IsSupported(chroma, depth, "h264"))
    {
        return Info::PROFILE_NONE;
    }
    if (chroma == VIDEO_CHROMA_YCBCR422)
    {
        return Info::PROFILE_AVC_HIGH422;
    }
    if (depth == VIDEO_COLOR_DEPTH_10)
    {
        return Info::PROFILE_AVC_HIGH10;
    }

    const Picture_t picture = PictureOf(type);
    if (bitrate <= 2 * kMega)
    {
        if (picture.width <= 640 && picture.height <= 480)
        {
            // Baseline has no B slices, so a single B frame rules it out; so does a rate above 30
            // frames per second.
            return bFrames > 0 || picture.frameRate > 30 ? Info::PROFILE_AVC_MAIN
                                                         : Info::PROFILE_AVC_BASELINE;
        }
        return picture.width > 640 ? AvcProfileOfMediumPicture(picture) : AvcProfileOfSmallPicture(picture);
    }
    if (bitrate <= 10 * kMega)
    {
        return AvcProfileOfMediumPicture(picture);
    }
    if (bitrate <= 50 * kMega)
    {
        return AvcProfileOfLargePicture(picture);
    }
    return Info::PROFILE_AVC_HIGH10;
}

// Returns the lowest level whose bitrate, frame size, picture buffer and macroblock rate all
// suffice, or LEVEL_NONE. 1920x1080 in High at 25 Mb/s with 4 buffered frames gets level 4 at 30
// frames per second and level 4.2 at 60.
Vzm::VideoCodecInfo_t::Level_e GetAvcLevel(Vzm::VideoCodecInfo_t::Profile_e profile, DisplayType_e type,
                                           uint64_t bitrate, uint32_t dpbFrames)
{
    const Picture_t picture = PictureOf(type);
    // A partly covered macroblock counts as a whole one: 1080 lines make 68 rows, so 1920x1080 is
    // 120 * 68 = 8160 macroblocks.
    const uint64_t widthInMbs = (picture.width + 15) / 16;
    const uint64_t heightInMbs = (picture.height + 15) / 16;
    const uint64_t frameSizeInMbs = widthInMbs * heightInMbs;
    const uint64_t nalFactor = AvcCpbBrNalFactor(profile);
    const bool takesConstrainedLevel1b = profile == Info::PROFILE_AVC_BASELINE ||
                                         profile == Info::PROFILE_AVC_MAIN ||
                                         profile == Info::PROFILE_AVC_EXTENDED;

    for (const AvcLevel_t& row : kAvcLevels)
    {
        if (row.constraintSet3 != 0 && !takesConstrainedLevel1b)
        {
            continue;
        }
        if (row.maxBr * nalFactor < bitrate)
        {
            continue;
        }
        const uint64_t maxFs = row.maxFs;
        // A side may be at most sqrt(8 * maxFs) macroblocks long; comparing squares avoids the
        // root. This turns down a long, thin picture whose area alone would fit.
        if (maxFs < frameSizeInMbs || 8 * maxFs < widthInMbs * widthInMbs ||
            8 * maxFs < heightInMbs * heightInMbs)
        {
            continue;
        }
        // A picture without size would divide by zero in the two tests below, so it takes the
        // first level that carries the bitrate.
        if (frameSizeInMbs == 0)
        {
            return row.level;
        }
        // For 1920x1080, level 4 holds 32768 / 8160 = 4 frames. Asking for 5 moves the search on
        // to level 5, which holds 13.
        if (std::min<uint64_t>(row.maxDpbMbs / frameSizeInMbs, 16) < dpbFrames)
        {
            continue;
        }
        // Rounding down loses nothing, as the frame rate is whole: 245760 / 8160 = 30 passes 30
        // and fails 60, while level 4.2 gives 64.
        if (row.maxMbps / frameSizeInMbs < picture.frameRate)
        {
            continue;
        }
        return row.level;
    }
    return Info::LEVEL_NONE;
}

Vzm::VideoCodecInfo_t::Profile_e GetHevcProfile(VideoChromaFormat_e chroma, VideoColorDepth_e depth)
{
    if (!IsSupported(chroma, depth, "h265"))
    {
        return Info::PROFILE_NONE;
    }
    const bool tenBit = depth == VIDEO_COLOR_DEPTH_10;
    if (chroma == VIDEO_CHROMA_YCBCR420)
    {
        return tenBit ? Info::PROFILE_HEVC_MAIN10 : Info::PROFILE_HEVC_MAIN;
    }
    return tenBit ? Info::PROFILE_HEVC_MAIN422_10 : Info::PROFILE_HEVC_MAIN422;
}

// The tier flag works both ways. True on entry rules out levels without a high tier; on success it
// says whether the bitrate needs the high tier of the returned level, so a request for it can come
// back false. 1920x1080 in Main at 25 Mb/s with 6 buffers gets level 4, high tier: the main tier
// ends at 13.2 Mb/s, the high tier at 33.
Vzm::VideoCodecInfo_t::Level_e GetHevcLevelAndTier(bool& highTier, Vzm::VideoCodecInfo_t::Profile_e profile,
                                                   DisplayType_e type, uint64_t bitrate, uint32_t slices,
                                                   uint32_t tileRows, uint32_t tileColumns,
                                                   uint32_t dpbPictures)
{
    const HevcProfile_t* profileRow = FindHevcProfile(profile);
    if (profileRow == nullptr)
    {
        std::printf("unsupport %s for hevc codec\n", GetVideoProfileName(profile).c_str());
        return Info::LEVEL_NONE;
    }
    // Widened before multiplying, so the bitrate products below are 64-bit too.
    const uint64_t factor = uint64_t(profileRow->cpbNalFactor) * HbrFactor(*profileRow);
    const Picture_t picture = PictureOf(type);
    const uint64_t picSize = picture.width * picture.height;

    for (const HevcLevel_t& row : kHevcLevels)
    {
        const bool hasHighTier = row.maxBrHigh != 0;
        if (highTier && !hasHighTier)
        {
            continue;
        }
        const uint64_t maxLumaPs = row.maxLumaPs;
        const uint64_t mainBitrate = row.maxBrMain * factor;
        const uint64_t highBitrate = row.maxBrHigh * factor;
        // The bitrate is held against the larger of the two tiers, so a level is taken in its high
        // tier before a higher level is tried in its main tier. The side tests compare squares, as
        // for H.264.
        const bool admits = maxLumaPs >= picSize && 8 * maxLumaPs >= picture.width * picture.width &&
                            8 * maxLumaPs >= picture.height * picture.height &&
                            row.maxSliceSegmentsPerPicture >= slices && row.maxTileRows >= tileRows &&
                            row.maxTileCols >= tileColumns && std::max(mainBitrate, highBitrate) >= bitrate;
        if (!admits)
        {
            continue;
        }
        // Written before the buffer test, so a row that fails there has already changed the flag.
        // The search is not disturbed, because the rows after the first one with a high tier all
        // have one.
        highTier = hasHighTier && mainBitrate < bitrate;
        if (MaxDpbSize(picSize, maxLumaPs, profileRow->maxDpbPicBuf) >= dpbPictures)
        {
            return row.level;
        }
    }
    // The flag means nothing with this result: it holds the caller's value or that of the last row
    // that failed the buffer test.
    return Info::LEVEL_NONE;
}

// High at level 4.1 gives 50000 * 1500 = 75000000. An unknown level gives 0, whereas an unlisted
// profile is computed with the default factor.
uint32_t GetAvcBitrateLimit(Vzm::VideoCodecInfo_t::Profile_e profile, Vzm::VideoCodecInfo_t::Level_e level)
{
    const AvcLevel_t* row = FindRow(kAvcLevels, &AvcLevel_t::level, level);
    return row != nullptr ? row->maxBr * AvcCpbBrNalFactor(profile) : 0;
}

uint32_t GetHevcBitrateLimit(Vzm::VideoCodecInfo_t::Profile_e profile, Vzm::VideoCodecInfo_t::Level_e level,
                             Vzm::VideoCodecInfo_t::Tier_e tier)
{
    const HevcProfile_t* profileRow = FindHevcProfile(profile);
    if (profileRow == nullptr)
    {
        std::printf("unsupport profile %d for hevc codec\n", int(profile));
        return 0;
    }
    const HevcLevel_t* row = FindRow(kHevcLevels, &HevcLevel_t::level, level);
    if (row == nullptr)
    {
        return 0;
    }
    // Any tier other than high reads the main column. The high tier of a level that has none, such
    // as 3.1, gives 0.
    const uint32_t maxBr = tier == Info::TIER_HIGH ? row->maxBrHigh : row->maxBrMain;
    // Main at level 4.1 gives 20000 * 1100 = 22000000 in the main tier and 55000000 in the high
    // tier.
    return maxBr * profileRow->cpbNalFactor * HbrFactor(*profileRow);
}

std::string GetVideoProfileName(Vzm::VideoCodecInfo_t::Profile_e profile)
{
    // Uses find because operator[] would insert a missing key and so cannot be called on a const
    // map.
    const auto found = kProfileNames.find(profile);
    return found != kProfileNames.end() ? found->second : "PROFILE_UNKNOWN";
}

std::string GetVideoLevelName(Vzm::VideoCodecInfo_t::Level_e level)
{
    const auto found = kLevelNames.find(level);
    return found != kLevelNames.end() ? found->second : "LEVEL_UNKNOWN";
}

std::string GetVideoTierName(Vzm::VideoCodecInfo_t::Tier_e tier)
{
    switch (tier)
    {
        case Info::TIER_MAIN:
            return "TIER_MAIN";
        case Info::TIER_HIGH:
            return "TIER_HIGH";
        default:
            return "TIER_NA";
    }
}
