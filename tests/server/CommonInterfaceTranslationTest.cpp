/*
 * Pins down the translation tables and compatibility checks of CommonInterface, together with the
 * alias maps of the product constants. Most tests walk a table of plain numbers or texts, cast the
 * numbers to the enum types, call one function per row and print the row's input on a mismatch.
 * Values outside the listed ones are included on purpose, since each translation has a defined
 * answer for them. No engine, file or process is involved, so the tests share no state.
 */
#include "CommonInterface.h"
#include "ProductConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace
{
TEST(CommonInterfaceTranslationTest, DisplayTypeNamesAndVics)
{
    struct Row
    {
        uint32_t type;
        const char* name;
        uint32_t vic;
    };
    // Rates that differ only by the 1000/1001 factor share a VIC: types 41 and 42 have different
    // names but both give 16. Names are unique among the listed rows, so the name tells more than
    // the VIC does.
    const std::vector<Row> rows = {
        {2, "640x480P_5994", 1},
        {3, "640x480P_6000", 1},
        {8, "720x480P_5994", 3},
        {11, "720x576P_5000", 18},
        {16, "1280x720P_2398", 60},
        {19, "1280x720P_2997", 62},
        {21, "1280x720P_5000", 19},
        {23, "1280x720P_6000", 4},
        {35, "1920x1080P_2398", 32},
        {37, "1920x1080P_2500", 33},
        {40, "1920x1080P_5000", 31},
        {41, "1920x1080P_5994", 16},
        {42, "1920x1080P_6000", 16},
        {47, "2560x1080P_5994", 90},
        {53, "3840x2160P_2398", 93},
        {58, "3840x2160P_5000", 96},
        {60, "3840x2160P_6000", 97},
        {61, "4096x2160P_2398", 98},
        {64, "4096x2160P_2997", 100},
        {67, "4096x2160P_5994", 102},
        {68, "4096x2160P_6000", 102},
        // Between and outside the listed formats: no name, no VIC.
        {0, "display_type_unknown", 0},
        {1, "display_type_unknown", 0},
        {4, "display_type_unknown", 0},
        {10, "display_type_unknown", 0},
        {24, "display_type_unknown", 0},
        {32, "display_type_unknown", 0},
        {34, "display_type_unknown", 0},
        {43, "display_type_unknown", 0},
        {45, "display_type_unknown", 0},
        {52, "display_type_unknown", 0},
        {69, "display_type_unknown", 0},
        {1000, "display_type_unknown", 0},
    };
    for (const Row& row : rows)
    {
        // The cast lets the table pass numbers that no enumerator may stand for.
        const auto type = DisplayType_e(row.type);
        EXPECT_EQ(CommonInterface::GetDisplayTypeString(type), row.name) << row.type;
        EXPECT_EQ(CommonInterface::GetTranslateVic(type, VideoTimingStandard_e(1)), row.vic) << row.type;
        // Timing standard 1 is the one with VICs in these checks; under the other standards tried,
        // even a listed format gives 0.
        for (uint32_t standard : {0U, 2U, 3U, 4U, 5U, 9U})
        {
            EXPECT_EQ(CommonInterface::GetTranslateVic(type, VideoTimingStandard_e(standard)), 0) << row.type;
        }
    }
}

// Mode 1 keeps the first value, and the other modes tried take the last one: with 41 and 60, mode
// 1 gives 41 while modes 0 and 2 give 60. The timing standard has no second value to take, so mode
// 2 gives the fixed 1 there.
TEST(CommonInterfaceTranslationTest, OutputChoicesFollowTheModes)
{
    const auto d = [](uint32_t v) { return DisplayType_e(v); };
    EXPECT_EQ(CommonInterface::GetOutputFormat(d(41), ModeAutoManual_e(1), d(60)), 41U);
    EXPECT_EQ(CommonInterface::GetOutputFormat(d(41), ModeAutoManual_e(2), d(60)), 60U);
    EXPECT_EQ(CommonInterface::GetOutputFormat(d(41), ModeAutoManual_e(0), d(60)), 60U);
    EXPECT_EQ(CommonInterface::GetOutputVideoTimingStd(VideoTimingStandard_e(3), ModeAutoManual_e(1)), 3U);
    EXPECT_EQ(CommonInterface::GetOutputVideoTimingStd(VideoTimingStandard_e(3), ModeAutoManual_e(2)), 1U);
    EXPECT_EQ(CommonInterface::GetOutputChromaFormat(VideoChromaFormat_e(2), VideoColorMode_e(1),
                                                     VideoChromaFormat_e(4)),
              2U);
    EXPECT_EQ(CommonInterface::GetOutputChromaFormat(VideoChromaFormat_e(2), VideoColorMode_e(2),
                                                     VideoChromaFormat_e(4)),
              4U);
    EXPECT_EQ(
        CommonInterface::GetOutputColorDepth(VideoColorDepth_e(3), VideoColorMode_e(1), VideoColorDepth_e(1)),
        3U);
    EXPECT_EQ(
        CommonInterface::GetOutputColorDepth(VideoColorDepth_e(3), VideoColorMode_e(7), VideoColorDepth_e(1)),
        1U);
}

TEST(CommonInterfaceTranslationTest, InputChromaFormatForTheEncodePath)
{
    // (chroma, depth) -> (chroma, depth)
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> cases = {
        {3, 1, 3, 3},
        {3, 0, 3, 3},
        {2, 3, 3, 2},
        {2, 1, 3, 1},
        {2, 0, 3, 0},
        {1, 3, 1, 2},
        {4, 1, 4, 1},
        {4, 2, 4, 2},
        {0, 3, 0, 2},
        // The limit compares signed: a depth that reads negative is kept.
        {1, 0xFFFFFFFF, 1, 0xFFFFFFFF},
    };
    // Chroma 3 comes out with depth 3 even from depth 0 or 1. Chroma 2 becomes 3, and the other
    // chroma values stay; for all of these the depth is limited to 2. So (2, 3) turns into (3, 2)
    // and (1, 3) into (1, 2), while 0xFFFFFFFF reads as -1, lies below the limit and passes
    // through.
    for (const auto& [chroma, depth, wantChroma, wantDepth] : cases)
    {
        // 99 is not an expected result in any row, so an output that the call leaves unwritten
        // makes the check fail.
        VideoChromaFormat_e outChroma = VideoChromaFormat_e(99);
        VideoColorDepth_e outDepth = VideoColorDepth_e(99);
        CommonInterface::GetTranslateInputVideoChromaFormat(VideoChromaFormat_e(chroma),
                                                            VideoColorDepth_e(depth), outChroma, outDepth);
        EXPECT_EQ(outChroma, wantChroma) << chroma << "," << depth;
        EXPECT_EQ(outDepth, wantDepth) << chroma << "," << depth;
    }
}

TEST(CommonInterfaceTranslationTest, InterfaceNamesAndConnectors)
{
    // Names must match exactly: a different case, a trailing space or a leading letter falls back
    // to connector 1, as does an empty name.
    const std::vector<std::pair<std::string, uint32_t>> names = {
        {"eth0", 1}, {"eth1", 2}, {"eth2", 3}, {"", 1}, {"eth3", 1}, {"ETH1", 1}, {"eth1 ", 1}, {"xeth2", 1}};
    for (const auto& [name, connector] : names)
    {
        EXPECT_EQ(CommonInterface::GetTranslateIfaceName(name), connector) << name;
    }
    // The reverse direction falls back to eth0, so 0, 4 and 100 all give the name of connector 1.
    // Going there and back returns the same value only for connectors 1 to 3.
    const std::vector<std::pair<uint32_t, std::string>> connectors = {
        {0, "eth0"}, {1, "eth0"}, {2, "eth1"}, {3, "eth2"}, {4, "eth0"}, {100, "eth0"}};
    for (const auto& [connector, name] : connectors)
    {
        EXPECT_EQ(CommonInterface::GetTranslateNetworkName(NetworkConnector_e(connector)), name) << connector;
    }
}

TEST(CommonInterfaceTranslationTest, AudioChannelCountsAndLayouts)
{
    // Channel count of every speaker allocation code, as CTA-861 gives it.
    const std::vector<uint32_t> counts = {2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 6, 5, 6, 6, 7,
                                          6, 7, 7, 8, 4, 5, 5, 6, 5, 6, 6, 7, 6, 7, 7, 8};
    for (uint32_t code = 0; code < counts.size(); ++code)
    {
        EXPECT_EQ(CommonInterface::GetTranslateAudioChannelNumber(AudioChannelLayout_e(code)), counts[code])
            << code;
    }
    // Codes past the last entry, 31, count as plain stereo with 2 channels.
    EXPECT_EQ(CommonInterface::GetTranslateAudioChannelNumber(AudioChannelLayout_e(32)), 2U);
    EXPECT_EQ(CommonInterface::GetTranslateAudioChannelNumber(AudioChannelLayout_e(0xFFFFFFFF)), 2U);

    // The result follows ranges of the code and is not the exact count rounded up: code 4 has 3
    // channels in the table above but gives 6 here. The pairs sit on the edges of the ranges, 1
    // and 3, 4 and 11, 12 and 31.
    const std::vector<std::pair<uint32_t, uint32_t>> rounded = {{0, 2},  {1, 4},  {3, 4},  {4, 6},  {11, 6},
                                                                {12, 8}, {31, 8}, {32, 2}, {500, 2}};
    for (const auto& [code, count] : rounded)
    {
        EXPECT_EQ(CommonInterface::GetTranslateAudioChannelNumberLayout(AudioChannelLayout_e(code)), count)
            << code;
    }

    // Only the counts 4, 6 and 8 have a layout code of their own, and these agree with the table
    // above: code 19, for instance, has 8 channels. Other counts, odd ones included, give code 0.
    const std::vector<std::pair<uint32_t, uint32_t>> layouts = {{0, 0}, {1, 0},  {2, 0}, {3, 0},  {4, 3},
                                                                {5, 0}, {6, 11}, {7, 0}, {8, 19}, {9, 0}};
    for (const auto& [count, code] : layouts)
    {
        EXPECT_EQ(CommonInterface::GetTranslateAudioChannelLayout(AudioChannelNumber_e(count)), code)
            << count;
    }
}

TEST(CommonInterfaceTranslationTest, ProductIdCompatibility)
{
    // KORVALEN-LITE and K-TRV-4 stand for each other in both orders; the other listed IDs match
    // only themselves. Suffixes and letter case count. An ID that is not listed matches nothing,
    // not even itself, as the empty pair and K-MQ-4K show.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"KORVALEN-LITE", "K-TRV-4", true},
        {"K-TRV-4", "KORVALEN-LITE", true},
        {"K-TRV-4", "K-TRV-4", true},
        {"KORVALEN-LITE", "KORVALEN-LITE", true},
        {"K-TRV-2", "K-TRV-2", true},
        {"K-TRV-3-HDBT", "K-TRV-3-HDBT", true},
        {"K-TRV-2D", "K-TRV-2D", true},
        {"K-TRV-4E", "K-TRV-4E", true},
        {"K-TRV-2", "K-TRV-4", false},
        {"K-TRV-2D", "K-TRV-2E", false},
        {"K-TRV-4D", "K-TRV-4", false},
        {"k-trv-4", "K-TRV-4", false},
        {"", "", false},
        {"K-MQ-4K", "K-MQ-4K", false},
    };
    for (const auto& [first, second, match] : cases)
    {
        EXPECT_EQ(CommonInterface::IsProductIdMatch(first, second), match) << first << " / " << second;
    }
}

TEST(CommonInterfaceTranslationTest, BoardIdCompatibility)
{
    // Board 0728 takes the D and E models, 0614 the plain ones and 0700 the HDBT one. An unlisted
    // board is accepted with any product, the opposite of the product ID check, where an unknown
    // ID is refused.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"0728", "K-TRV-4", false},
        {"0728", "K-TRV-4D", true},
        {"0728", "K-TRV-4E", true},
        {"0728", "K-TRV-2D", true},
        {"0728", "K-TRV-2E", true},
        {"0728", "KORVALEN-LITE", false},
        {"0614", "K-TRV-4", true},
        {"0614", "KORVALEN-LITE", true},
        {"0614", "K-TRV-2", true},
        {"0614", "K-TRV-4D", false},
        {"0700", "K-TRV-3-HDBT", true},
        {"0700", "K-TRV-4", false},
        // A board that is not listed goes with anything.
        {"0999", "K-TRV-4", true},
        {"0999", "", true},
        {"", "K-TRV-4", true},
    };
    for (const auto& [board, product, match] : cases)
    {
        EXPECT_EQ(CommonInterface::IsHardwareBoardIdMatch(board, product), match)
            << board << " / " << product;
    }
}

TEST(ProductConstantsTest, AliasMapsShareTheirKeysAndLeaveOutKtrv2)
{
    // Equal sizes together with every key of the first map being found in the second prove that
    // both have the same keys. A key added to just one map fails here.
    ASSERT_EQ(MODEL_ALIAS_MAP_1.size(), 6U);
    ASSERT_EQ(MODEL_ALIAS_MAP_2.size(), 6U);
    for (const auto& [key, value] : MODEL_ALIAS_MAP_1)
    {
        EXPECT_EQ(MODEL_ALIAS_MAP_2.count(key), 1U) << key;
    }
    EXPECT_EQ(MODEL_ALIAS_MAP_1.count("K-TRV-2"), 0U);
    EXPECT_EQ(MODEL_ALIAS_MAP_1.at("K-TRV-2D"), "K-MQJ-4KD");
    EXPECT_EQ(MODEL_ALIAS_MAP_2.at("K-TRV-2D"), "ZRD620-W");
    EXPECT_EQ(MODEL_ALIAS_MAP_1.at("K-TRV-3-HDBT"), "K-MQ-4K-HDBT");
    EXPECT_EQ(MODEL_ALIAS_MAP_2.at("K-TRV-4E"), "ZRE620-N");
    // The left side is made a std::string so that the texts are compared and not two pointers.
    EXPECT_EQ(std::string(BOARD_ID_KTRV2DE), BOARD_ID_KTRV4DE);
}
}  // namespace
