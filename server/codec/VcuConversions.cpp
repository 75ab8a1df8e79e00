#include "VcuConversions.h"

#include "Path.h"

#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using Info = Vzm::VideoCodecInfo_t;
using Picture = Vzm::PictureInfo_t;

enum Accepted_e
{
    FOR_NONE,
    FOR_AVC,
    FOR_HEVC,
};

struct VcuProfile_t
{
    int32_t value;
    Accepted_e accepted;
};

// By Profile_e, 0 to 26; the values below 7 are no profile.
constexpr VcuProfile_t PROFILES[] = {
    {-1, FOR_NONE},        {-1, FOR_NONE},        {-1, FOR_NONE},        {-1, FOR_NONE},
    {-1, FOR_NONE},        {-1, FOR_NONE},        {-1, FOR_NONE},        {66, FOR_AVC},
    {0x242, FOR_AVC},      {77, FOR_AVC},         {-1, FOR_NONE},        {100, FOR_AVC},
    {110, FOR_AVC},        {122, FOR_AVC},        {-1, FOR_NONE},        {0x1000001, FOR_HEVC},
    {0x1FA0004, FOR_HEVC}, {0x1000002, FOR_HEVC}, {0x1DA0004, FOR_HEVC}, {0x1F08004, FOR_HEVC},
    {0x1D08004, FOR_HEVC}, {0x1D20004, FOR_HEVC}, {-1, FOR_NONE},        {0x1D08004, FOR_HEVC},
    {-1, FOR_NONE},        {0x86E, FOR_AVC},      {0x87A, FOR_AVC},
};

const VcuProfile_t& FindProfile(Info::Profile_e profile)
{
    static constexpr VcuProfile_t NONE = {-1, FOR_NONE};
    return profile < std::size(PROFILES) ? PROFILES[profile] : NONE;
}

constexpr uint32_t FourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
}  // namespace

bool CheckVcuCodecProfile(Info::Profile_e profile, bool isAvc)
{
    return FindProfile(profile).accepted == (isAvc ? FOR_AVC : FOR_HEVC);
}

int32_t ConvertVideoProfileToVcuProfile(Info::Profile_e profile)
{
    return FindProfile(profile).value;
}

bool CheckVcuCodecLevel(Info::Level_e level, bool isAvc)
{
    if (isAvc)
        return level == Info::LEVEL_1 || (level >= Info::LEVEL_1_1 && level <= Info::LEVEL_5_2);
    switch (level)
    {
    case Info::LEVEL_1:
    case Info::LEVEL_2:
    case Info::LEVEL_2_1:
    case Info::LEVEL_3:
    case Info::LEVEL_3_1:
    case Info::LEVEL_4:
    case Info::LEVEL_4_1:
    case Info::LEVEL_5:
    case Info::LEVEL_5_1:
        return true;
    default:
        return false;
    }
}

uint8_t ConvertVideoLevelToVcuLevel(Info::Level_e level)
{
    // Level_e from 5 on: 1, 1b, 1.1 to 1.3, then major levels 2 to 6 with three minor steps each.
    static constexpr uint8_t LEVELS[] = {10, 0,  11, 12, 13, 20, 21, 22, 30, 31,
                                         32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    if (level < Info::LEVEL_1 || level > Info::LEVEL_6_2)
        return 0;
    return LEVELS[level - Info::LEVEL_1];
}

uint8_t ConvertVideoTierToVcuTier(Info::Tier_e tier)
{
    return tier == Info::TIER_HIGH ? 1 : 0;
}

uint32_t ConvertVideoScanTypeToVcuSequenceMode(Picture::ScanType_e scanType)
{
    switch (scanType)
    {
    case Picture::SCAN_TYPE_PROGRESSIVE:
    case Picture::SCAN_TYPE_PROGRESSIVE_SEGMENTED:
        return 1;
    case Picture::SCAN_TYPE_INTERLACED:
        return 2;
    default:
        return 0;
    }
}

e_ChromaMode ConvertVideoChromaToVcuChroma(Picture::ChromaFormat_e chroma)
{
    switch (chroma)
    {
    case Picture::CHROMA_FORMAT_420:
    case Picture::CHROMA_FORMAT_422:
    case Picture::CHROMA_FORMAT_444:
        return e_ChromaMode(chroma);
    default:
        return CHROMA_MONO;
    }
}

uint32_t ConvertVideoFormatToVcuPicFormat(Picture::PixelFormat_e format)
{
    static constexpr uint32_t FORMATS[] = {0x188, 0x88,  0x1AA, 0x288, 0x88,  0x2AA, 0x388,
                                           0x88,  0x188, 0x1AA, 0x288, 0x2AA, 0x288, 0x2AA};
    if (format < 0 || size_t(format) >= std::size(FORMATS))
        return 0x88;
    return FORMATS[format];
}

uint32_t GetVideoFormatFourCC(const Picture::PixelFormat_t& format)
{
    switch (format.format)
    {
    case Picture::PIXEL_FORMAT_I420:
        return format.hwFrame ? 0 : FourCC("I420");
    case Picture::PIXEL_FORMAT_I0AL:
        return format.hwFrame ? 0 : FourCC("I0AL");
    case Picture::PIXEL_FORMAT_I422:
        return format.hwFrame ? 0 : FourCC("I422");
    case Picture::PIXEL_FORMAT_I2AL:
        return format.hwFrame ? 0 : FourCC("I2AL");
    case Picture::PIXEL_FORMAT_NV12:
        return FourCC("NV12");
    case Picture::PIXEL_FORMAT_P010:
        return format.hwFrame ? FourCC("XV15") : FourCC("P010");
    case Picture::PIXEL_FORMAT_NV16:
        return FourCC("NV16");
    case Picture::PIXEL_FORMAT_P210:
        return format.hwFrame ? FourCC("XV20") : FourCC("P210");
    default:
        return 0;
    }
}

uint32_t CaculateMaxQp(e_SliceType sliceType, bool encodeModeOne, bool autoBitrate, unsigned bitrate)
{
    if (sliceType == SLICE_I)
        return encodeModeOne ? 51 : 40;
    if (!encodeModeOne)
        return 51;
    return autoBitrate || bitrate > 25000000 ? 35 : 51;
}

Picture::PixelFormat_t ConvertToPicturePixelFormat(e_ChromaMode chroma, unsigned char bitDepth, bool hardware)
{
    Picture::PixelFormat_t result;
    result.hwFrame = hardware;
    if (bitDepth != 8 && bitDepth != 10)
    {
        std::printf("Unsupported bit depth %d\n", bitDepth);
        return result;
    }
    const bool deep = bitDepth == 10;
    if (chroma == CHROMA_4_2_0)
        result.format = deep ? Picture::PIXEL_FORMAT_P010 : Picture::PIXEL_FORMAT_NV12;
    else if (chroma == CHROMA_4_2_2)
        result.format = deep ? Picture::PIXEL_FORMAT_P210 : Picture::PIXEL_FORMAT_NV16;
    return result;
}

namespace
{
template <class To, class From>
void CopyChromaticity(To& to, const From& from)
{
    to.x = from.x;
    to.y = from.y;
}
}  // namespace

AL_t_HDRSEIs ConvertHdr10MetaToXilinxHdr10Meta(const Hdr10Meta_t& meta)
{
    AL_t_HDRSEIs seis;
    seis.bHasMDCV = meta.hasMasteringDisplay;
    if (seis.bHasMDCV)
    {
        for (size_t i = 0; i < 3; ++i)
            CopyChromaticity(seis.tMDCV.display_primaries[i], meta.displayPrimaries[i]);
        CopyChromaticity(seis.tMDCV.white_point, meta.whitePoint);
        seis.tMDCV.max_display_mastering_luminance = meta.maxLuminance;
        seis.tMDCV.min_display_mastering_luminance = meta.minLuminance;
    }
    seis.bHasCLL = meta.hasContentLightLevel;
    if (seis.bHasCLL)
    {
        seis.tCLL.max_content_light_level = meta.maxCll;
        seis.tCLL.max_pic_average_light_level = meta.maxFall;
    }
    seis.bHasATC = false;
    seis.bHasST2094_10 = false;
    seis.bHasST2094_40 = false;
    return seis;
}

Hdr10Meta_t ConvertXilinxHdr10MetaToHdr10Meta(const AL_THDRSEIs& seis)
{
    Hdr10Meta_t meta;
    meta.hasMasteringDisplay = seis.bHasMDCV;
    if (meta.hasMasteringDisplay)
    {
        for (size_t i = 0; i < 3; ++i)
            CopyChromaticity(meta.displayPrimaries[i], seis.tMDCV.display_primaries[i]);
        CopyChromaticity(meta.whitePoint, seis.tMDCV.white_point);
        meta.maxLuminance = seis.tMDCV.max_display_mastering_luminance;
        meta.minLuminance = seis.tMDCV.min_display_mastering_luminance;
    }
    meta.hasContentLightLevel = seis.bHasCLL;
    if (meta.hasContentLightLevel)
    {
        meta.maxCll = seis.tCLL.max_content_light_level;
        meta.maxFall = seis.tCLL.max_pic_average_light_level;
    }
    return meta;
}

uint32_t GetCmaFreeSizeFromSystem()
{
    std::ifstream file(QW::Path::Resolve("/proc/meminfo"));
    std::string line;
    while (std::getline(file, line))
    {
        if (line.find("CmaFree:") == std::string::npos)
            continue;
        // Label, number, unit; only the first such line counts.
        std::istringstream fields(line);
        std::string label, number;
        if (!(fields >> label >> number) || number.size() > 10 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const unsigned long long value = std::stoull(number);
        if (value > UINT32_MAX)
            return 0;
        return uint32_t(value);
    }
    return 0;
}
