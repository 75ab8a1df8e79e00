/*
 * Pins the translations from chroma, weight, codec and display values to the codes of the JPEG XS
 * core and to the profile and level codes and their names. The functions are called without an
 * object or any set-up, so the tests are plain pairs of input and result. Many pairs fix what an
 * unusual value gets, because the functions answer with a default and not with an error.
 */
#include "TicoxsCommon.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(TicoxsCommon, ChromaCodesAndColourModes)
{
    // Only the low four bits of a core's code count.
    EXPECT_EQ(TicoxsCommon::GetTranslateChromaFormat(static_cast<unsigned short>(9)), VIDEO_CHROMA_YCBCR422);
    // 0x7F9 & 0xF is 9, hence 4:2:2, and 0x10A & 0xF is 10, hence 4:2:0.
    EXPECT_EQ(TicoxsCommon::GetTranslateChromaFormat(static_cast<unsigned short>(0x7F9)),
              VIDEO_CHROMA_YCBCR422);
    EXPECT_EQ(TicoxsCommon::GetTranslateChromaFormat(static_cast<unsigned short>(0x10A)),
              VIDEO_CHROMA_YCBCR420);
    struct Mode_t
    {
        uint32_t mode;
        VideoChromaFormat_e chroma;
    };
    // Goes through the overload that takes the enum. Codes 0, 9 and 10 have results of their own;
    // the others listed, 255 included, give 4:4:4.
    const Mode_t modes[] = {{0, VIDEO_CHROMA_RGB},       {1, VIDEO_CHROMA_YCBCR444},
                            {7, VIDEO_CHROMA_YCBCR444},  {8, VIDEO_CHROMA_YCBCR444},
                            {9, VIDEO_CHROMA_YCBCR422},  {10, VIDEO_CHROMA_YCBCR420},
                            {11, VIDEO_CHROMA_YCBCR444}, {255, VIDEO_CHROMA_YCBCR444}};
    for (const Mode_t& m : modes)
    {
        EXPECT_EQ(TicoxsCommon::GetTranslateChromaFormat(ipx_color_mode_e(m.mode)), m.chroma) << m.mode;
    }

    // The opposite direction ends differently: 5 gives 4:2:2, as 0 and 3 do, while 255 above gave
    // 4:4:4.
    const std::pair<uint32_t, ipx_color_mode_e> colourModes[] = {
        {0, IPX_COLOR_MODE_YUV422}, {1, IPX_COLOR_MODE_RGB},    {2, IPX_COLOR_MODE_YUV420},
        {3, IPX_COLOR_MODE_YUV422}, {4, IPX_COLOR_MODE_YUV444}, {5, IPX_COLOR_MODE_YUV422}};
    for (const auto& [chroma, mode] : colourModes)
    {
        EXPECT_EQ(TicoxsCommon::GetTranslateColorMode(VideoChromaFormat_e(chroma)), mode) << chroma;
    }
}

TEST(TicoxsCommon, WeightAndCodestreamProfile)
{
    EXPECT_EQ(TicoxsCommon::GetTranslateWeightType(IPMX_COMPRESSION_WEIGHT_PSNR), 1u);
    EXPECT_EQ(TicoxsCommon::GetTranslateWeightType(IPMX_COMPRESSION_WEIGHT_VISUAL), 0u);
    EXPECT_EQ(TicoxsCommon::GetTranslateWeightType(IpmxCompressionWeight_e(0)), 0u);
    EXPECT_EQ(TicoxsCommon::GetTranslateCsProfile(VIDEO_CODEC_JPEGXS), IPX_CS_PROFILE_HIGH);
    EXPECT_EQ(TicoxsCommon::GetTranslateCsProfile(VIDEO_CODEC_JPEGXS_ALT), IPX_CS_PROFILE_FIP);
    // A codec that is not JPEG XS still gets a profile, so the result cannot be used to tell
    // whether the codec fits.
    EXPECT_EQ(TicoxsCommon::GetTranslateCsProfile(VIDEO_CODEC_H264), IPX_CS_PROFILE_FIP);
}

TEST(TicoxsCommon, ProfileAndLevelCodes)
{
    // 4:2:0 gives 0x4240 whatever the codestream profile. For 4:2:2 the codestream profile
    // decides, FIP giving 0x4A50 and HIGH 0x4A40, and without a chroma format even FIP gives
    // 0x4A40.
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_YCBCR420, IPX_CS_PROFILE_FIP), 0x4240);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_YCBCR420, IPX_CS_PROFILE_HIGH), 0x4240);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_YCBCR422, IPX_CS_PROFILE_FIP), 0x4A50);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_RGB, IPX_CS_PROFILE_FIP), 0x4A50);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_YCBCR444, IPX_CS_PROFILE_FIP), 0x4A50);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_YCBCR422, IPX_CS_PROFILE_HIGH), 0x4A40);
    EXPECT_EQ(TicoxsCommon::GetProfile(VIDEO_CHROMA_NONE, IPX_CS_PROFILE_FIP), 0x4A40);
    // Two very different pairs of arguments give the same code.
    EXPECT_EQ(TicoxsCommon::GetLevel(0.5, DISPLAY_TYPE_3840x2160P_6000), 0x2406);
    EXPECT_EQ(TicoxsCommon::GetLevel(16, DisplayType_e(1)), 0x2406);
}

TEST(TicoxsCommon, NamesFallBackToTheLevelTheUnitCodes)
{
    // 0x24 is the high byte of the 0x2406 expected from GetLevel above. Since 0 gets the same
    // name, "4k-2" does not prove that a code was recognised.
    EXPECT_EQ(TicoxsCommon::GetLevelString(0x24), "4k-2");
    EXPECT_EQ(TicoxsCommon::GetLevelString(0), "4k-2");
    EXPECT_EQ(TicoxsCommon::GetLevelString(56), "8k-3");
    EXPECT_EQ(TicoxsCommon::GetSubLevelString(128), "SublevFull");
    EXPECT_EQ(TicoxsCommon::GetSubLevelString(5), "Sublev4bpp");
    EXPECT_EQ(TicoxsCommon::GetSubLevelString(3), "Sublev2bpp");
    EXPECT_EQ(TicoxsCommon::GetProfileString(VIDEO_CHROMA_YCBCR420), "High420.12");
    EXPECT_EQ(TicoxsCommon::GetProfileString(VIDEO_CHROMA_RGB), "High444.12");
    // 4:2:2 shares its name with RGB and 4:4:4, so a name cannot be turned back into a chroma
    // format.
    EXPECT_EQ(TicoxsCommon::GetProfileString(VIDEO_CHROMA_YCBCR422), "High444.12");
    EXPECT_EQ(TicoxsCommon::GetProfileString(VIDEO_CHROMA_YCBCR444), "High444.12");
    EXPECT_EQ(TicoxsCommon::GetProfileString(VIDEO_CHROMA_NONE), "");
}
}  // namespace
