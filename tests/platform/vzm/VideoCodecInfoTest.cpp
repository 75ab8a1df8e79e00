/*
 * Checks the defaults of VideoCodecInfo_t, its inequality operator and its one-line text form.
 */
#include <gtest/gtest.h>

#include "VideoCodecInfo_t.h"

using Vzm::VideoCodecInfo_t;

TEST(VideoCodecInfo, DefaultIsEmptyAndEveryFieldCounts)
{
    const VideoCodecInfo_t empty;
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
    EXPECT_EQ(empty.pixelFormat.format, Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID);

    VideoCodecInfo_t info;
    EXPECT_FALSE(info != empty);
    info.tier = VideoCodecInfo_t::TIER_HIGH;
    EXPECT_TRUE(info != empty);
    info = empty;
    // A field nested inside pixelFormat has to count in the comparison too, not only the direct
    // members.
    info.pixelFormat.hwFrame = true;
    EXPECT_TRUE(info != empty);
}

TEST(VideoCodecInfo, OneLineForTheLog)
{
    VideoCodecInfo_t info;
    info.codec = VideoCodecInfo_t::CODEC_HEVC;
    info.profile = VideoCodecInfo_t::PROFILE_HEVC_MAIN10;
    info.level = VideoCodecInfo_t::LEVEL_5_1;
    info.tier = VideoCodecInfo_t::TIER_MAIN;
    info.width = 3840;
    info.height = 2160;
    info.frameRateNum = 60;
    info.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_P010;
    info.scanType = Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
    // frameRateDen was not set, so the 1 in 60/1 is its default. Codec and scan type come out as
    // words, the other enum values as numbers, so renumbering an enum changes this text.
    EXPECT_EQ(Vzm::GetVideoCodecInfoString(info),
              "hevc profile 17 level 20 tier 1 3840x2160 60/1 format 9 progressive");
    EXPECT_EQ(Vzm::GetVideoCodecInfoString(VideoCodecInfo_t{}),
              "none profile 0 level 0 tier 0 0x0 0/1 format -1 unknown");
}
