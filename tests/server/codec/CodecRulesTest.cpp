/*
 * Feeds fixed tables of inputs to the codec rule functions and compares the automatic bitrate,
 * input delay, profile, level, tier, bitrate limit or name that comes back. The tests share only
 * the display type constants and kMbps, so they can run in any order. Level and limit tests rest
 * on the same products of a level's rate and a profile's factor, for example 50000 x 1500 for AVC
 * High at level 4.2, so a changed factor shows up in both. For refused requests the call runs
 * inside Printed, which lets a test check the printed line as well as the returned value.
 */
#include "CodecRules.h"

#include "../../support/Printed.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Info = Vzm::VideoCodecInfo_t;

constexpr DisplayType_e k480p60 = DisplayType_e(3);
constexpr DisplayType_e k720p60 = DisplayType_e(23);
constexpr DisplayType_e k1080p30 = DisplayType_e(39);
constexpr DisplayType_e k1080p60 = DISPLAY_TYPE_1920x1080P_6000;
constexpr DisplayType_e k2160p30 = DisplayType_e(57);
constexpr DisplayType_e k2160p60 = DISPLAY_TYPE_3840x2160P_6000;
// The 64-bit type makes each product with it 64-bit, which matches the bitrate fields of the case
// tables below.
constexpr uint64_t kMbps = 1000000;

using TestSupport::Printed;

TEST(CodecRules, AutomaticBitrateByFormatCodecAndMode)
{
    // One display type with three expected rates in Mbit/s. The first flag of the call picks
    // between the codec columns and the table column; the second flag picks AVC (true) or HEVC
    // (false).
    struct Case_t
    {
        uint32_t type;
        uint32_t avcMbps, hevcMbps, tableMbps;
    };
    // Row 42 reads as 24,000,000 bit/s for AVC, 18,000,000 for HEVC and 20,000,000 with the first
    // flag set, so the table figure can lie above the HEVC one as well as below it. Types 0 and
    // 1000 pin what both ends give: AVC gets 45 at type 0 but 40 from type 70 on in these rows.
    // Neighbours such as 57 and 58, where HEVC goes from 30 to 40, mark the places where a rule
    // changes.
    const Case_t cases[] = {
        {0, 45, 40, 25},  {1, 5, 5, 5},     {11, 5, 5, 5},    {12, 7, 7, 7},    {20, 8, 8, 8},
        {23, 10, 10, 10}, {34, 12, 12, 12}, {39, 20, 16, 16}, {42, 24, 18, 20}, {52, 35, 24, 22},
        {53, 45, 30, 25}, {57, 45, 30, 25}, {58, 45, 40, 25}, {60, 45, 40, 25}, {61, 45, 30, 25},
        {65, 45, 30, 25}, {66, 45, 40, 25}, {69, 45, 40, 25}, {70, 40, 40, 25}, {1000, 40, 40, 25},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.type);
        const DisplayType_e type = DisplayType_e(c.type);
        EXPECT_EQ(CaculateAutoBitrate(false, true, type), c.avcMbps * kMbps);
        EXPECT_EQ(CaculateAutoBitrate(false, false, type), c.hevcMbps * kMbps);
        // With the first flag set the codec no longer matters, so both calls expect the same
        // figure.
        EXPECT_EQ(CaculateAutoBitrate(true, true, type), c.tableMbps * kMbps);
        EXPECT_EQ(CaculateAutoBitrate(true, false, type), c.tableMbps * kMbps);
    }
}

TEST(CodecRules, InputDelayByFormat)
{
    // Several rows sit directly beside a special one: 17 and 19 give 80 around 18 with 87, and 62
    // and 64 give 80 around 63 with 45. A rule widened by one id in either direction would
    // therefore fail here. Types 0 and 500 give 80 too.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 80},  {17, 80}, {18, 87}, {19, 80}, {20, 82}, {22, 68},
                                                   {37, 75}, {40, 45}, {41, 35}, {55, 47}, {62, 80}, {63, 45},
                                                   {64, 80}, {68, 35}, {69, 80}, {500, 80}};
    for (const auto& [type, percent] : cases)
    {
        EXPECT_EQ(CaculateInputDelay(DisplayType_e(type)), percent) << type;
    }
}

TEST(CodecRules, AvcProfileByChromaDepthPictureAndBitrate)
{
    // The five arguments of GetAvcProfile in call order, then the profile they must lead to.
    struct Case_t
    {
        VideoChromaFormat_e chroma;
        VideoColorDepth_e depth;
        DisplayType_e type;
        uint64_t bitrate;
        uint32_t bFrames;
        Info::Profile_e profile;
    };
    const VideoChromaFormat_e k420 = VIDEO_CHROMA_YCBCR420;
    const VideoColorDepth_e k8 = VIDEO_COLOR_DEPTH_8;
    // Chroma decides before depth: 4:2:2 gives HIGH422 at 8 bits and at 10. For 4:2:0, 10 bits
    // alone is enough for HIGH10. At 8 bits, picture and rate decide: 1080p60 stays HIGH at 50
    // Mbit/s and becomes HIGH10 at 60, while 2160p60 is HIGH10 at just 20 Mbit/s.
    const Case_t cases[] = {
        {VIDEO_CHROMA_YCBCR422, k8, k1080p60, 5 * kMbps, 0, Info::PROFILE_AVC_HIGH422},
        {VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_10, k720p60, kMbps, 0, Info::PROFILE_AVC_HIGH422},
        {k420, VIDEO_COLOR_DEPTH_10, k720p60, kMbps, 0, Info::PROFILE_AVC_HIGH10},
        // Small pictures at low rates: Main above 30 frames per second or with B pictures.
        {k420, k8, k480p60, 1500000, 0, Info::PROFILE_AVC_MAIN},
        {k420, k8, k480p60, 1500000, 2, Info::PROFILE_AVC_MAIN},
        {k420, k8, DisplayType_e(12), 2 * kMbps, 0, Info::PROFILE_AVC_MAIN},  // 800x600: rule M, S
        {k420, k8, k720p60, 5 * kMbps, 0, Info::PROFILE_AVC_MAIN},
        {k420, k8, DisplayType_e(24), 5 * kMbps, 0, Info::PROFILE_AVC_HIGH},  // 1280x1024: rule S
        {k420, k8, k1080p60, 2 * kMbps, 0, Info::PROFILE_AVC_HIGH},
        {k420, k8, k1080p60, 5 * kMbps, 0, Info::PROFILE_AVC_HIGH},
        {k420, k8, k1080p60, 50 * kMbps, 0, Info::PROFILE_AVC_HIGH},
        {k420, k8, k1080p60, 60 * kMbps, 0, Info::PROFILE_AVC_HIGH10},
        {k420, k8, DisplayType_e(45), 5 * kMbps, 0, Info::PROFILE_AVC_HIGH10},  // 2304x2880
        {k420, k8, k2160p60, 20 * kMbps, 0, Info::PROFILE_AVC_HIGH10},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(GetAvcProfile(c.chroma, c.depth, c.type, c.bitrate, c.bFrames), c.profile)
            << c.chroma << " " << c.depth << " " << c.type << " " << c.bitrate;
    }
}

TEST(CodecRules, UnsupportedRequestsGiveProfileZeroAndTheirLine)
{
    // Starts with a real profile, so the PROFILE_NONE expected below can only come from the call.
    Info::Profile_e profile = Info::PROFILE_AVC_HIGH;
    // The lambda stores the result through its reference capture, because Printed hands back the
    // text and not the profile. The number in the line is the enumerator's value, here 4 for
    // VIDEO_CHROMA_YCBCR444.
    EXPECT_EQ(
        Printed([&] { profile = GetAvcProfile(VIDEO_CHROMA_YCBCR444, VIDEO_COLOR_DEPTH_8, k1080p60, 0, 0); }),
        "unsupport chroma format 4 for h264 codec\n");
    EXPECT_EQ(profile, Info::PROFILE_NONE);
    // RGB passes the chroma check that 4:4:4 fails, so this request gets as far as the depth and
    // the line names depth 3 instead of a chroma format.
    EXPECT_EQ(
        Printed([&] { profile = GetAvcProfile(VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_12, k1080p60, 0, 0); }),
        "unsupport bit depth 3 for h264 codec\n");
    EXPECT_EQ(profile, Info::PROFILE_NONE);
    // A depth of 10 bits is accepted for HEVC, which leaves the chroma format as the one reason
    // for the refusal.
    EXPECT_EQ(Printed([&] { profile = GetHevcProfile(VIDEO_CHROMA_YCBCR444, VIDEO_COLOR_DEPTH_10); }),
              "unsupport chroma format 4 for h265 codec\n");
    EXPECT_EQ(profile, Info::PROFILE_NONE);
    EXPECT_EQ(Printed([&] { profile = GetHevcProfile(VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_NONE); }),
              "unsupport bit depth 0 for h265 codec\n");
    EXPECT_EQ(profile, Info::PROFILE_NONE);
}

TEST(CodecRules, HevcProfileByChromaAndDepth)
{
    // Unlike AVC, where 4:2:2 has one profile for both depths, HEVC has a separate profile for
    // each of the four pairs.
    EXPECT_EQ(GetHevcProfile(VIDEO_CHROMA_YCBCR420, VIDEO_COLOR_DEPTH_8), Info::PROFILE_HEVC_MAIN);
    EXPECT_EQ(GetHevcProfile(VIDEO_CHROMA_YCBCR420, VIDEO_COLOR_DEPTH_10), Info::PROFILE_HEVC_MAIN10);
    EXPECT_EQ(GetHevcProfile(VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_8), Info::PROFILE_HEVC_MAIN422);
    EXPECT_EQ(GetHevcProfile(VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_10), Info::PROFILE_HEVC_MAIN422_10);
}

TEST(CodecRules, AvcLevelIsTheFirstThatAdmitsRatePictureAndBuffers)
{
    // A dpbFrames of 0 puts no demand on the buffers, so in those rows the level follows from
    // picture, frame rate and bitrate.
    struct Case_t
    {
        Info::Profile_e profile;
        DisplayType_e type;
        uint64_t bitrate;
        uint32_t dpbFrames;
        Info::Level_e level;
    };
    // 1080p is 120 x 68 = 8160 macroblocks. At 30 frames per second that makes 244,800 a second,
    // which level 4 still admits; at 60 it makes 489,600, which takes level 4.2. The bitrate
    // limits are inclusive: Main at exactly 60 Mbit/s stays at 4.2, and 61 moves on to level 5.
    // When no level fits, the result is LEVEL_NONE.
    const Case_t cases[] = {
        {Info::PROFILE_AVC_HIGH, k1080p60, 8 * kMbps, 0, Info::LEVEL_4_2},
        {Info::PROFILE_AVC_HIGH, k1080p30, 8 * kMbps, 0, Info::LEVEL_4},
        {Info::PROFILE_AVC_HIGH, k2160p60, 8 * kMbps, 0, Info::LEVEL_5_2},
        {Info::PROFILE_AVC_HIGH, k2160p30, 8 * kMbps, 0, Info::LEVEL_5_1},
        {Info::PROFILE_AVC_HIGH, k1080p60, 24 * kMbps, 0, Info::LEVEL_4_2},
        {Info::PROFILE_AVC_HIGH, k1080p60, 60 * kMbps, 0, Info::LEVEL_4_2},  // 50000 x 1500
        {Info::PROFILE_AVC_MAIN, k1080p60, 60 * kMbps, 0, Info::LEVEL_4_2},  // 50000 x 1200, equal
        {Info::PROFILE_AVC_MAIN, k1080p60, 61 * kMbps, 0, Info::LEVEL_5},
        // A profile outside the factor table counts 1200 bits a unit.
        {Info::PROFILE_AVC_HIGH444, k1080p60, 61 * kMbps, 0, Info::LEVEL_5},
        // Level 4.2 holds four 1080p frames (34816 / 8160), level 5 thirteen.
        {Info::PROFILE_AVC_HIGH, k1080p60, 8 * kMbps, 4, Info::LEVEL_4_2},
        {Info::PROFILE_AVC_HIGH, k1080p60, 8 * kMbps, 5, Info::LEVEL_5},
        {Info::PROFILE_AVC_HIGH, k1080p60, 8 * kMbps, 17, Info::LEVEL_NONE},  // never more than 16
        // Level 6.2 carries at most 800000 x 1500 bit/s for High.
        {Info::PROFILE_AVC_HIGH, k1080p60, 1200 * kMbps, 0, Info::LEVEL_6_2},
        {Info::PROFILE_AVC_HIGH, k1080p60, 1200 * kMbps + 1, 0, Info::LEVEL_NONE},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(GetAvcLevel(c.profile, c.type, c.bitrate, c.dpbFrames), c.level)
            << c.profile << " " << c.type << " " << c.bitrate << " " << c.dpbFrames;
    }
}

TEST(CodecRules, HevcLevelAndTier)
{
    // The tier flag goes both ways through the call: highTierIn is the request, highTierOut what
    // the call must leave in the same variable.
    struct Case_t
    {
        bool highTierIn;
        Info::Profile_e profile;
        DisplayType_e type;
        uint64_t bitrate;
        uint32_t slices, tileRows, tileColumns, dpbPictures;
        Info::Level_e level;
        bool highTierOut;
    };
    const Info::Profile_e kMain = Info::PROFILE_HEVC_MAIN;
    // A rate beyond the main tier switches to the high tier of the same level before a higher
    // level is tried: 40 Mbit/s exceeds 27.5 at level 5 and gives level 5 high. A higher level
    // forced by the buffers can bring the main tier back, as with seven pictures at level 6. A
    // request for the high tier raises the lowest level to 4, yet the flag comes back false when
    // the rate fits that level's main tier.
    const Case_t cases[] = {
        // Level 5's main tier admits 25000 x 1100 bit/s, its high tier 110,000,000.
        {false, kMain, k2160p60, 40 * kMbps, 0, 0, 0, 0, Info::LEVEL_5, true},
        {false, kMain, k2160p60, 27500000, 0, 0, 0, 0, Info::LEVEL_5, false},
        {false, kMain, k2160p30, 40 * kMbps, 0, 0, 0, 0, Info::LEVEL_5, true},  // no frame-rate limit
        {false, kMain, k1080p60, 10 * kMbps, 0, 0, 0, 0, Info::LEVEL_4, false},
        {false, Info::PROFILE_HEVC_MAIN422_10, k1080p60, 30 * kMbps, 0, 0, 0, 0, Info::LEVEL_4, true},
        {false, kMain, k720p60, kMbps, 0, 0, 0, 0, Info::LEVEL_3_1, false},
        // Asked for the high tier: only levels that have one.
        {true, kMain, k720p60, kMbps, 0, 0, 0, 0, Info::LEVEL_4, false},
        // Slices and tiles beyond level 4's 75 slices and 5 x 5 tiles.
        {false, kMain, k1080p60, 10 * kMbps, 76, 0, 0, 0, Info::LEVEL_5, false},
        {false, kMain, k1080p60, 10 * kMbps, 0, 6, 0, 0, Info::LEVEL_5, false},
        {false, kMain, k1080p60, 10 * kMbps, 0, 0, 6, 0, Info::LEVEL_5, false},
        // 2160p fills more than 3/4 of level 5's pictures: six pictures; level 6 holds sixteen.
        {false, kMain, k2160p60, 40 * kMbps, 0, 0, 0, 6, Info::LEVEL_5, true},
        {false, kMain, k2160p60, 40 * kMbps, 0, 0, 0, 7, Info::LEVEL_6, false},
        {false, kMain, k2160p60, 40 * kMbps, 0, 0, 0, 17, Info::LEVEL_NONE, false},
        {false, kMain, k2160p60, 880 * kMbps, 0, 0, 0, 0, Info::LEVEL_6_2, true},
        {false, kMain, k2160p60, 880 * kMbps + 1, 0, 0, 0, 0, Info::LEVEL_NONE, false},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.type << " " << c.bitrate << " " << c.slices
                                        << " " << c.tileRows << " " << c.tileColumns << " " << c.dpbPictures);
        // The call writes the tier back, so it needs a variable of its own; the row is const.
        bool highTier = c.highTierIn;
        EXPECT_EQ(GetHevcLevelAndTier(highTier, c.profile, c.type, c.bitrate, c.slices, c.tileRows,
                                      c.tileColumns, c.dpbPictures),
                  c.level);
        EXPECT_EQ(highTier, c.highTierOut);
    }

    bool highTier = false;
    // Begins at a valid level, which makes the LEVEL_NONE below the work of the refused profile.
    Info::Level_e level = Info::LEVEL_1;
    EXPECT_EQ(Printed(
                  [&] {
                      level = GetHevcLevelAndTier(highTier, Info::PROFILE_HEVC_MAIN_INTRA, k1080p60, 0, 0, 0,
                                                  0, 0);
                  }),
              "unsupport PROFILE_MH_MAIN_INTRA for hevc codec\n");
    EXPECT_EQ(level, Info::LEVEL_NONE);
}

TEST(CodecRules, BitrateLimits)
{
    // The limit is the level's rate times the profile's factor: 50000 x 1500 = 75,000,000.
    EXPECT_EQ(GetAvcBitrateLimit(Info::PROFILE_AVC_HIGH, Info::LEVEL_4_2), 75000000u);
    // Level 1b has its own entry: 128 x 1200 = 153,600.
    EXPECT_EQ(GetAvcBitrateLimit(Info::PROFILE_AVC_MAIN, Info::LEVEL_1B), 153600u);
    // 800000 x 4800 = 3,840,000,000 no longer fits a signed 32-bit integer, so the arithmetic has
    // to stay unsigned.
    EXPECT_EQ(GetAvcBitrateLimit(Info::PROFILE_AVC_HIGH422, Info::LEVEL_6_2), 3840000000u);
    // HIGH444 falls back to the factor 1200, as in the level test: 50000 x 1200.
    EXPECT_EQ(GetAvcBitrateLimit(Info::PROFILE_AVC_HIGH444, Info::LEVEL_4_2), 60000000u);
    EXPECT_EQ(GetAvcBitrateLimit(Info::PROFILE_AVC_HIGH, Info::LEVEL_NONE), 0u);

    EXPECT_EQ(GetHevcBitrateLimit(Info::PROFILE_HEVC_MAIN, Info::LEVEL_5, Info::TIER_HIGH), 110000000u);
    EXPECT_EQ(GetHevcBitrateLimit(Info::PROFILE_HEVC_MAIN, Info::LEVEL_5, Info::TIER_MAIN), 27500000u);
    // TIER_NONE still yields a limit: 6000 x 1100 = 6,600,000.
    EXPECT_EQ(GetHevcBitrateLimit(Info::PROFILE_HEVC_MAIN10, Info::LEVEL_3, Info::TIER_NONE), 6600000u);
    // The factor of this profile is 1833: 800000 x 1833 = 1,466,400,000.
    EXPECT_EQ(GetHevcBitrateLimit(Info::PROFILE_HEVC_MAIN422_10, Info::LEVEL_6_2, Info::TIER_HIGH),
              1466400000u);
    // Level 1b exists for AVC but not for HEVC, so the limit is 0.
    EXPECT_EQ(GetHevcBitrateLimit(Info::PROFILE_HEVC_MAIN, Info::LEVEL_1B, Info::TIER_MAIN), 0u);
    // A non-zero start shows that the 0 checked at the end was really returned.
    uint32_t limit = 1;
    EXPECT_EQ(
        Printed([&] { limit = GetHevcBitrateLimit(Info::PROFILE_AVC_HIGH, Info::LEVEL_5, Info::TIER_MAIN); }),
        "unsupport profile 11 for hevc codec\n");
    EXPECT_EQ(limit, 0u);
}

TEST(CodecRules, Names)
{
    // The texts don't mirror the enumerators: AVC profiles carry M4 and HEVC profiles MH. Anything
    // that compares these strings depends on the exact spelling.
    EXPECT_EQ(GetVideoProfileName(Info::PROFILE_AVC_HIGH), "PROFILE_M4_HIGH");
    EXPECT_EQ(GetVideoProfileName(Info::PROFILE_AVC_HIGH444_INTRA), "PROFILE_M4_HIGH444_INTRA");
    EXPECT_EQ(GetVideoProfileName(Info::PROFILE_HEVC_MAIN422_10), "PROFILE_MH_MAIN422_10");
    EXPECT_EQ(GetVideoProfileName(Info::PROFILE_HEVC_RANGE_EXTENSION_HIGH_THROUGHPUT), "PROFILE_MH_FRX_HT");
    EXPECT_EQ(GetVideoProfileName(Info::PROFILE_NONE), "PROFILE_UNKNOWN");
    EXPECT_EQ(GetVideoProfileName(Info::Profile_e(28)), "PROFILE_UNKNOWN");
    EXPECT_EQ(GetVideoLevelName(Info::LEVEL_1B), "LEVEL_1_B");
    EXPECT_EQ(GetVideoLevelName(Info::LEVEL_4_2), "LEVEL_4_2");
    EXPECT_EQ(GetVideoLevelName(Info::LEVEL_6_2), "LEVEL_6_2");
    // Level numbers have gaps, and 4 is one of them; it must not be taken for LEVEL_4.
    EXPECT_EQ(GetVideoLevelName(Info::Level_e(4)), "LEVEL_UNKNOWN");
    EXPECT_EQ(GetVideoTierName(Info::TIER_NONE), "TIER_NA");
    EXPECT_EQ(GetVideoTierName(Info::TIER_MAIN), "TIER_MAIN");
    EXPECT_EQ(GetVideoTierName(Info::TIER_HIGH), "TIER_HIGH");
    // An unknown tier shares its text with TIER_NONE, whereas unknown profiles and levels have an
    // UNKNOWN text.
    EXPECT_EQ(GetVideoTierName(Info::Tier_e(3)), "TIER_NA");
}
}  // namespace
