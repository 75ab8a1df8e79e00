/*
 * Checks how enum values turn into the data model's text and back, and which IP group and AV group
 * instance a setting selects.
 */
#include "FormatTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
TEST(FormatTypesTest, TextFormsOfTheDataModel)
{
    EXPECT_EQ(EnumToText(DisplayType_e(42)), "42");
    EXPECT_EQ(EnumToText(VIDEO_FRAME_RATE_NONE), "0");

    // Leading digits count and the rest is dropped, so "3x" gives 3. The spellings of true give 1,
    // and text without a number, such as "yes", gives 0.
    const std::vector<std::pair<std::string, uint32_t>> events = {
        {"2", 2},  {"false", 0}, {"False", 0}, {"TRUE", 1}, {"true", 1}, {"", 0},
        {"3x", 3}, {"abc", 0},   {" 7", 7},    {"68", 68},  {"yes", 0},
    };
    for (const auto& [text, value] : events)
    {
        EXPECT_EQ(EnumFromText<DisplayType_e>(text), value) << '"' << text << '"';
    }
}

TEST(FormatTypesTest, IpGroupInUseAndAvGroupInstances)
{
    // For an IP input group 1 stays 1, while 0 and 9 fall to 2. Another input type gives 0
    // whatever the group.
    EXPECT_EQ(GetInputIpGroupInUse(INPUT_TYPE_IP, InputIpGroup_e(1)), 1U);
    EXPECT_EQ(GetInputIpGroupInUse(INPUT_TYPE_IP, InputIpGroup_e(2)), 2U);
    EXPECT_EQ(GetInputIpGroupInUse(INPUT_TYPE_IP, InputIpGroup_e(0)), 2U);
    EXPECT_EQ(GetInputIpGroupInUse(INPUT_TYPE_IP, InputIpGroup_e(9)), 2U);
    EXPECT_EQ(GetInputIpGroupInUse(INPUT_TYPE_HDMI, InputIpGroup_e(1)), 0U);
    EXPECT_EQ(GetInputIpGroupInUse(InputType_e(0), InputIpGroup_e(2)), 0U);

    EXPECT_EQ(GetAVGroupInstance(AV_GROUP_JPEGXS), 1U);
    EXPECT_EQ(GetAVGroupInstance(AV_GROUP_AVCHEVC), 2U);
    EXPECT_EQ(GetAVGroupInputIpGroup(AV_GROUP_JPEGXS), INPUT_IP_GROUP_JPEGXS);
    EXPECT_EQ(GetAVGroupInputIpGroup(AV_GROUP_AVCHEVC), INPUT_IP_GROUP_AVCHEVC);
}
}  // namespace
