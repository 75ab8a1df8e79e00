/*
 * Pins the conversions between the program's video types and the codes of the VCU library. Most
 * tests walk through raw enum numbers, so gaps and values beyond the enum are covered along with
 * the named ones. An input without a counterpart gets a plain value such as -1, 0 or mono instead
 * of an exception, so it is up to the caller to look at the result. The maximum QP rule, the HDR
 * records and the free CMA size, read from /proc/meminfo under a scratch root, are tested for
 * their logic as well.
 */
#include "VcuConversions.h"
#include "VcuDecodeConfig_t.h"

#include "Path.h"

#include "../../support/Printed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
using Info = Vzm::VideoCodecInfo_t;
using Picture = Vzm::PictureInfo_t;

using TestSupport::Printed;

TEST(VcuConversions, ProfilesByCodec)
{
    struct Case_t
    {
        uint32_t profile;
        int32_t vcu;
        bool avc, hevc;
    };
    // Each profile with a code belongs to exactly one codec, and those with -1 to neither. The
    // HEVC codes all have 0x1000000 set, which keeps them apart from the H.264 ones. Some H.264
    // codes are another with a flag added: 25 gives 0x86E, which is 110 (0x6E) plus 0x800. Rows 20
    // and 23 share a code, so the conversion cannot be reversed.
    const Case_t cases[] = {
        {0, -1, false, false},         {7, 66, true, false},          {8, 0x242, true, false},
        {9, 77, true, false},          {10, -1, false, false},        {11, 100, true, false},
        {12, 110, true, false},        {13, 122, true, false},        {14, -1, false, false},
        {15, 0x1000001, false, true},  {16, 0x1FA0004, false, true},  {17, 0x1000002, false, true},
        {18, 0x1DA0004, false, true},  {19, 0x1F08004, false, true},  {20, 0x1D08004, false, true},
        {21, 0x1D20004, false, true},  {22, -1, false, false},        {23, 0x1D08004, false, true},
        {24, -1, false, false},        {25, 0x86E, true, false},      {26, 0x87A, true, false},
        {27, -1, false, false},        {0xFFFFFFFF, -1, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.profile);
        const auto profile = Info::Profile_e(c.profile);
        EXPECT_EQ(ConvertVideoProfileToVcuProfile(profile), c.vcu);
        // The second argument picks the codec: true asks about H.264, false about HEVC.
        EXPECT_EQ(CheckVcuCodecProfile(profile, true), c.avc);
        EXPECT_EQ(CheckVcuCodecProfile(profile, false), c.hevc);
    }
}

TEST(VcuConversions, LevelsByCodec)
{
    // The result is ten times the level, so 4.2 gives 42. Level 1B gets 0, the same as the raw
    // values 4 and 25, so 0 alone does not say that the level was unknown.
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::Level_e(4)), 0);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_1), 10);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_1B), 0);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_1_1), 11);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_2), 20);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_4_2), 42);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_5_1), 51);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::LEVEL_6_2), 62);
    EXPECT_EQ(ConvertVideoLevelToVcuLevel(Info::Level_e(25)), 0);

    for (uint32_t level = 0; level <= 26; ++level)
    {
        SCOPED_TRACE(level);
        // What HEVC accepts is a subset of what H.264 accepts: 12, for one, passes only for H.264.
        // Value 6 and everything from 22 up are refused for both.
        const bool avc = level == 5 || (level >= 7 && level <= 21);
        const bool hevc = level == 5 || level == 10 || level == 11 || level == 13 || level == 14 || level == 16 ||
                          level == 17 || level == 19 || level == 20;
        EXPECT_EQ(CheckVcuCodecLevel(Info::Level_e(level), true), avc);
        EXPECT_EQ(CheckVcuCodecLevel(Info::Level_e(level), false), hevc);
    }
}

TEST(VcuConversions, TierScanAndChroma)
{
    EXPECT_EQ(ConvertVideoTierToVcuTier(Info::TIER_HIGH), 1);
    EXPECT_EQ(ConvertVideoTierToVcuTier(Info::TIER_MAIN), 0);
    // A tier outside the enum counts as main.
    EXPECT_EQ(ConvertVideoTierToVcuTier(Info::Tier_e(7)), 0);

    // The position in the table is the scan type, so the last entry checks that 4 falls back to
    // the mode of 0.
    const uint32_t modes[] = {0, 1, 1, 2, 0};
    for (uint32_t scan = 0; scan < std::size(modes); ++scan)
        EXPECT_EQ(ConvertVideoScanTypeToVcuSequenceMode(Picture::ScanType_e(scan)), modes[scan]) << scan;

    // Indexed in the same way by chroma format; 4 falls back to mono.
    const e_ChromaMode chromas[] = {CHROMA_MONO, CHROMA_4_2_0, CHROMA_4_2_2, CHROMA_4_4_4, CHROMA_MONO};
    for (uint32_t chroma = 0; chroma < std::size(chromas); ++chroma)
        EXPECT_EQ(ConvertVideoChromaToVcuChroma(Picture::ChromaFormat_e(chroma)), chromas[chroma]) << chroma;
}

TEST(VcuConversions, PictureFormatsAndFourCCs)
{
    struct Case_t
    {
        int32_t format;
        uint32_t picFormat;
        const char* plain;
        const char* hardware;
    };
    // The low byte of the picture format gives the bit depth twice, 0x88 for 8 and 0xAA for 10,
    // and the digit above it the chroma. Unsupported formats get 0x88. A picture format does not
    // imply a FourCC: 6, 12 and 13 have the first but not the second, and the planar formats 0, 2,
    // 3 and 5 have a FourCC only outside hardware frames.
    const Case_t cases[] = {
        {-1, 0x88, "", ""},          {0, 0x188, "I420", ""},          {1, 0x88, "", ""},
        {2, 0x1AA, "I0AL", ""},      {3, 0x288, "I422", ""},          {4, 0x88, "", ""},
        {5, 0x2AA, "I2AL", ""},      {6, 0x388, "", ""},              {7, 0x88, "", ""},
        {8, 0x188, "NV12", "NV12"},  {9, 0x1AA, "P010", "XV15"},      {10, 0x288, "NV16", "NV16"},
        {11, 0x2AA, "P210", "XV20"}, {12, 0x288, "", ""},             {13, 0x2AA, "", ""},
        {14, 0x88, "", ""},
    };
    // Puts the first character in the lowest byte: P, 0, 1, 0 are 0x50, 0x30, 0x31, 0x30 and make
    // 0x30313050. The loop stops at the terminator, so a shorter text leaves the upper bytes 0.
    const auto fourCC = [](const char* text) {
        uint32_t value = 0;
        for (int i = 0; text[0] && i < 4; ++i)
            value |= uint32_t(uint8_t(text[i])) << (8 * i);
        return value;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        const auto format = Picture::PixelFormat_e(c.format);
        EXPECT_EQ(ConvertVideoFormatToVcuPicFormat(format), c.picFormat);
        EXPECT_EQ(GetVideoFormatFourCC({format, false}), fourCC(c.plain));
        EXPECT_EQ(GetVideoFormatFourCC({format, true}), fourCC(c.hardware));
    }
    // Written out as numbers so that the byte order is also checked without the helper above,
    // which could share a mistake with the code.
    EXPECT_EQ(GetVideoFormatFourCC({Picture::PIXEL_FORMAT_P010, false}), 0x30313050u);
    EXPECT_EQ(GetVideoFormatFourCC({Picture::PIXEL_FORMAT_P010, true}), 0x35315658u);
}

TEST(VcuConversions, MaxQpBySliceModeAndRate)
{
    for (bool autoBitrate : {false, true})
        for (unsigned bitrate : {0u, 25000000u, 25000001u})
        {
            EXPECT_EQ(CaculateMaxQp(SLICE_I, false, autoBitrate, bitrate), 40u);
            EXPECT_EQ(CaculateMaxQp(SLICE_I, true, autoBitrate, bitrate), 51u);
            EXPECT_EQ(CaculateMaxQp(SLICE_P, false, autoBitrate, bitrate), 51u);
            EXPECT_EQ(CaculateMaxQp(SLICE_B, false, autoBitrate, bitrate), 51u);
        }
    // The threshold is strict: 25000000 still gives 51 and one more gives 35.
    EXPECT_EQ(CaculateMaxQp(SLICE_P, true, false, 25000000), 51u);
    EXPECT_EQ(CaculateMaxQp(SLICE_P, true, false, 25000001), 35u);
    // 4000000000 does not fit a signed 32-bit integer, so a signed comparison would take it for a
    // low rate.
    EXPECT_EQ(CaculateMaxQp(SLICE_B, true, false, 4000000000u), 35u);
    // Automatic bitrate brings the lower limit by itself, even at a rate of 0.
    EXPECT_EQ(CaculateMaxQp(SLICE_B, true, true, 0), 35u);
}

TEST(VcuConversions, PixelFormatOfChromaAndDepth)
{
    struct Case_t
    {
        e_ChromaMode chroma;
        unsigned char depth;
        int32_t format;
        const char* printed;
    };
    // The formats 8 to 11 are NV12, P010, NV16 and P210 of the table above. A chroma mode without
    // a format gives -1 silently, while a wrong depth for 4:2:0 or 4:2:2 also prints a message.
    const Case_t cases[] = {
        {CHROMA_4_2_0, 8, 8, ""},   {CHROMA_4_2_0, 10, 9, ""}, {CHROMA_4_2_2, 8, 10, ""},
        {CHROMA_4_2_2, 10, 11, ""}, {CHROMA_4_4_4, 8, -1, ""}, {CHROMA_MONO, 10, -1, ""},
        {CHROMA_4_2_0, 12, -1, "Unsupported bit depth 12\n"},  {CHROMA_4_2_2, 0, -1, "Unsupported bit depth 0\n"},
    };
    for (const auto& c : cases)
        for (bool hardware : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.chroma << " " << int(c.depth) << " " << hardware);
            Picture::PixelFormat_t result;
            EXPECT_EQ(Printed([&] { result = ConvertToPicturePixelFormat(c.chroma, c.depth, hardware); }), c.printed);
            EXPECT_EQ(result.format, c.format);
            // The hardware flag is carried over even when the format is -1.
            EXPECT_EQ(result.hwFrame, hardware);
        }
}

TEST(VcuConversions, HdrRecordsExchangeTheLuminanceWords)
{
    Hdr10Meta_t meta;
    meta.hasMasteringDisplay = true;
    meta.displayPrimaries[0] = {13250, 34500};
    meta.displayPrimaries[1] = {7500, 3000};
    meta.displayPrimaries[2] = {34000, 16000};
    meta.whitePoint = {15635, 16450};
    // The two values are far apart, so copying them by position instead of by meaning would show.
    meta.minLuminance = 50;
    meta.maxLuminance = 10000000;
    meta.hasContentLightLevel = true;
    meta.maxCll = 1000;
    meta.maxFall = 400;

    const AL_t_HDRSEIs seis = ConvertHdr10MetaToXilinxHdr10Meta(meta);
    EXPECT_TRUE(seis.bHasMDCV);
    EXPECT_EQ(seis.tMDCV.display_primaries[0].x, 13250);
    EXPECT_EQ(seis.tMDCV.display_primaries[2].y, 16000);
    EXPECT_EQ(seis.tMDCV.white_point.x, 15635);
    EXPECT_EQ(seis.tMDCV.white_point.y, 16450);
    EXPECT_EQ(seis.tMDCV.max_display_mastering_luminance, 10000000u);
    EXPECT_EQ(seis.tMDCV.min_display_mastering_luminance, 50u);
    EXPECT_TRUE(seis.bHasCLL);
    EXPECT_EQ(seis.tCLL.max_content_light_level, 1000);
    EXPECT_EQ(seis.tCLL.max_pic_average_light_level, 400);
    EXPECT_FALSE(seis.bHasATC || seis.bHasST2094_10 || seis.bHasST2094_40);
    // The way back covers what was not compared field by field above, such as the second primary.
    EXPECT_EQ(ConvertXilinxHdr10MetaToHdr10Meta(seis), meta);

    // Records whose flags are clear carry nothing across, whatever their values hold.
    Hdr10Meta_t absent = meta;
    absent.hasMasteringDisplay = false;
    absent.hasContentLightLevel = false;
    const AL_t_HDRSEIs empty = ConvertHdr10MetaToXilinxHdr10Meta(absent);
    EXPECT_FALSE(empty.bHasMDCV || empty.bHasCLL);
    EXPECT_EQ(empty.tMDCV.max_display_mastering_luminance, 0u);
    EXPECT_EQ(empty.tCLL.max_content_light_level, 0);
    AL_THDRSEIs stale = seis;
    stale.bHasMDCV = false;
    stale.bHasCLL = false;
    EXPECT_EQ(ConvertXilinxHdr10MetaToHdr10Meta(stale), Hdr10Meta_t());
}

TEST(VcuConversions, CmaFreeFromMeminfo)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/proc"));
    // Each call truncates the file and so replaces the earlier text. The stream is a temporary
    // that closes at the end of its statement, so the text is written out before the size is read.
    const auto cmaFree = [&](const std::string& text) {
        std::ofstream(root("/proc/meminfo")) << text;
        return GetCmaFreeSizeFromSystem();
    };
    // Has to come before the first use of the helper, which creates the file.
    EXPECT_EQ(GetCmaFreeSizeFromSystem(), 0u) << "no file";
    // The number is returned as it stands, in kB.
    EXPECT_EQ(cmaFree("MemTotal:        4030092 kB\nCmaTotal:  1048576 kB\nCmaFree:  524288 kB\n"), 524288u);
    EXPECT_EQ(cmaFree("MemTotal:        4030092 kB\nMemFree:  1000 kB\n"), 0u);
    // The first matching line wins.
    EXPECT_EQ(cmaFree("CmaFree:  12 kB\nCmaFree:  13 kB\n"), 12u);
    EXPECT_EQ(cmaFree("CmaFree:  many kB\n"), 0u);
    EXPECT_EQ(cmaFree("CmaFree:  -5 kB\n"), 0u);
    // The value is beyond the 32-bit maximum of 4294967295; the answer is 0, not a truncated
    // number. A result of 0 can therefore mean no free memory, no such line or an unreadable one.
    EXPECT_EQ(cmaFree("CmaFree:  99999999999 kB\n"), 0u);
    EXPECT_EQ(cmaFree("CmaFree:\n"), 0u);
}

TEST(VcuConversions, DecodeConfigDefaults)
{
    const VcuDecodeConfig_t config;
    EXPECT_EQ(config.splitAu, 0);
    EXPECT_EQ(config.latencyMode, 3);
    EXPECT_EQ(config.logFreq, 0);
    EXPECT_EQ(config.bFrames, 0);
    EXPECT_EQ(config.srcQueueCachingMs, 1000);
    EXPECT_EQ(config.sinkBufNum, 16);
    EXPECT_EQ(config.codecInfo, Info());
    // A config handed on as its base type must be recognisable again. The cast compiles only while
    // the base has a virtual function.
    const Vzm::VideoDecoder::Config_t& base = config;
    EXPECT_NE(dynamic_cast<const VcuDecodeConfig_t*>(&base), nullptr);
}
}  // namespace
