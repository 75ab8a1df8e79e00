#include "TicoxsCommon.h"

#include "CThread.h"

namespace
{
constexpr unsigned short kProfileHigh420 = 0x4240;
constexpr unsigned short kProfileHigh444Fip = 0x4A50;
constexpr unsigned short kProfileHigh444 = 0x4A40;
constexpr unsigned short kLevel4k2Sublevel4bpp = 0x2406;

const std::string& Lookup(const std::map<unsigned char, std::string>& table, unsigned char key,
                          unsigned char fallback)
{
    const auto found = table.find(key);
    return found != table.end() ? found->second : table.at(fallback);
}
}  // namespace

const std::map<unsigned char, std::string> TicoxsCommon::m_LevelTable = {
    {4, "1k-1"},  {16, "2k-1"}, {32, "4k-1"}, {36, "4k-2"},
    {40, "4k-3"}, {48, "8k-1"}, {52, "8k-2"}, {56, "8k-3"},
};

const std::map<unsigned char, std::string> TicoxsCommon::m_SubLevelTable = {
    {3, "Sublev2bpp"},  {4, "Sublev3bpp"},   {6, "Sublev4bpp"},   {8, "Sublev6bpp"},
    {12, "Sublev9bpp"}, {16, "Sublev12bpp"}, {128, "SublevFull"},
};

VideoChromaFormat_e TicoxsCommon::GetTranslateChromaFormat(unsigned short code)
{
    return GetTranslateChromaFormat(static_cast<ipx_color_mode_e>(code & 0xF));
}

VideoChromaFormat_e TicoxsCommon::GetTranslateChromaFormat(ipx_color_mode_e mode)
{
    switch (mode)
    {
        case IPX_COLOR_MODE_RGB:
            return VIDEO_CHROMA_RGB;
        case IPX_COLOR_MODE_YUV422:
            return VIDEO_CHROMA_YCBCR422;
        case IPX_COLOR_MODE_YUV420:
            return VIDEO_CHROMA_YCBCR420;
        default:
            return VIDEO_CHROMA_YCBCR444;
    }
}

ipx_color_mode_e TicoxsCommon::GetTranslateColorMode(VideoChromaFormat_e chroma)
{
    switch (chroma)
    {
        case VIDEO_CHROMA_RGB:
            return IPX_COLOR_MODE_RGB;
        case VIDEO_CHROMA_YCBCR420:
            return IPX_COLOR_MODE_YUV420;
        case VIDEO_CHROMA_YCBCR444:
            return IPX_COLOR_MODE_YUV444;
        default:
            return IPX_COLOR_MODE_YUV422;
    }
}

uint32_t TicoxsCommon::GetTranslateWeightType(IpmxCompressionWeight_e weight)
{
    return weight == IPMX_COMPRESSION_WEIGHT_PSNR ? WEIGHT_TYPE_PSNR : WEIGHT_TYPE_VISUAL;
}

ipx_cs_profile_e TicoxsCommon::GetTranslateCsProfile(VideoCodec_e codec)
{
    return codec == VIDEO_CODEC_JPEGXS ? IPX_CS_PROFILE_HIGH : IPX_CS_PROFILE_FIP;
}

unsigned short TicoxsCommon::GetProfile(VideoChromaFormat_e chroma, ipx_cs_profile_e csProfile)
{
    switch (chroma)
    {
        case VIDEO_CHROMA_YCBCR420:
            return kProfileHigh420;
        case VIDEO_CHROMA_RGB:
        case VIDEO_CHROMA_YCBCR422:
        case VIDEO_CHROMA_YCBCR444:
            return csProfile == IPX_CS_PROFILE_FIP ? kProfileHigh444Fip : kProfileHigh444;
        default:
            return kProfileHigh444;
    }
}

unsigned short TicoxsCommon::GetLevel(double bpp, DisplayType_e type)
{
    (void)bpp;
    (void)type;
    return kLevel4k2Sublevel4bpp;
}

std::string TicoxsCommon::GetLevelString(unsigned char level)
{
    return Lookup(m_LevelTable, level, kLevel4k2Sublevel4bpp >> 8);
}

std::string TicoxsCommon::GetSubLevelString(unsigned char sublevel)
{
    return Lookup(m_SubLevelTable, sublevel, kLevel4k2Sublevel4bpp & 0xFF);
}

std::string TicoxsCommon::GetProfileString(VideoChromaFormat_e chroma)
{
    switch (chroma)
    {
        case VIDEO_CHROMA_YCBCR420:
            return "High420.12";
        case VIDEO_CHROMA_RGB:
        case VIDEO_CHROMA_YCBCR422:
        case VIDEO_CHROMA_YCBCR444:
            return "High444.12";
        default:
            return "";
    }
}

void TicoxsCommon::ConnectLibrary(IMemAdapter& window)
{
    Ticoxs::SetRegisterWriter([&window](uint32_t offset, uint32_t value) { window.Write(offset, value); });
}

void TicoxsCommon::PulseResets(IMemAdapter& window,
                               std::initializer_list<std::pair<uint32_t, uint32_t>> resetsAndWaitsMs)
{
    for (const auto& [offset, waitMs] : resetsAndWaitsMs)
    {
        window.Write(offset, 0);
        window.Write(offset, 1);
        if (waitMs != 0)
        {
            QW::CThread::Sleep(waitMs);
        }
    }
    for (const auto& reset : resetsAndWaitsMs)
    {
        window.Write(reset.first, 0);
    }
}
