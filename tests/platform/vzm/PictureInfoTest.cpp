/*
 * Checks the description of a picture: its defaults, its comparison, the chroma layout and bit
 * depth looked up from a format number, and the one-line text built from it.
 */
#include <gtest/gtest.h>

#include "PictureInfo_t.h"

using Vzm::PictureInfo_t;

TEST(PictureInfo, DefaultsAndEquality)
{
    PictureInfo_t a;
    EXPECT_EQ(a.pixelFormat.format, PictureInfo_t::PIXEL_FORMAT_INVALID);
    EXPECT_FALSE(a.pixelFormat.hwFrame);
    EXPECT_EQ(a.frameRateDen, 1u);
    EXPECT_EQ(a.scanType, PictureInfo_t::SCAN_TYPE_UNKNOWN);

    PictureInfo_t b = a;
    EXPECT_TRUE(a == b);
    // Each change here touches one field of a fresh copy, so a comparison that skipped that field
    // would fail.
    b.pixelFormat.hwFrame = true;
    EXPECT_TRUE(a != b);
    b = a;
    b.ratioDen = 2;
    EXPECT_TRUE(a != b);
}

TEST(PictureInfo, ChromaAndDepthOfPixelFormats)
{
    struct Case_t
    {
        int32_t format;
        PictureInfo_t::ChromaFormat_e chroma;
        unsigned depth;
    };
    // Formats run from 0 to 14; -1 and 15 lie just outside and give no chroma and depth 0. Format
    // 1 has no chroma either, but its depth of 8 tells it from an invalid one.
    const Case_t cases[] = {
        {-1, PictureInfo_t::CHROMA_FORMAT_NONE, 0}, {0, PictureInfo_t::CHROMA_FORMAT_420, 8},
        {1, PictureInfo_t::CHROMA_FORMAT_NONE, 8},  {5, PictureInfo_t::CHROMA_FORMAT_422, 10},
        {6, PictureInfo_t::CHROMA_FORMAT_444, 8},   {8, PictureInfo_t::CHROMA_FORMAT_420, 8},
        {9, PictureInfo_t::CHROMA_FORMAT_420, 10},  {10, PictureInfo_t::CHROMA_FORMAT_422, 8},
        {11, PictureInfo_t::CHROMA_FORMAT_422, 10}, {14, PictureInfo_t::CHROMA_FORMAT_422, 8},
        {15, PictureInfo_t::CHROMA_FORMAT_NONE, 0},
    };
    for (const Case_t& c : cases)
    {
        const auto format = static_cast<PictureInfo_t::PixelFormat_e>(c.format);
        EXPECT_EQ(Vzm::GetPictureChroma(format), c.chroma) << c.format;
        EXPECT_EQ(Vzm::GetPictureBitDepth(format), c.depth) << c.format;
    }
}

TEST(PictureInfo, InfoStringNamesSizeRateFormatAndScan)
{
    PictureInfo_t info;
    info.width = 1920;
    info.height = 1080;
    info.frameRateNum = 60000;
    info.frameRateDen = 1001;
    info.pixelFormat = {PictureInfo_t::PIXEL_FORMAT_P210, true};
    info.scanType = PictureInfo_t::SCAN_TYPE_INTERLACED;
    // P210 prints as its number, 11, and the rate as the unreduced pair.
    EXPECT_EQ(Vzm::GetPictureInfoString(info), "1920x1080 60000/1001 format 11 hw interlaced");
}
