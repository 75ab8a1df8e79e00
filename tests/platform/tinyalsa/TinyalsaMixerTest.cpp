// The mixer half of our tinyalsa stand-in: its linear percentages, and that no card of the machine
// is reached under a board root of a test.

#include <gtest/gtest.h>

#include "Path.h"
#include "tinyalsa_mixer.h"

namespace
{
TEST(TinyalsaMixer, PercentagesRunLinearlyOverTheRange)
{
    const struct
    {
        int min;
        int max;
        int percent;
        int value;
    } cases[] = {{0, 127, 100, 127},    {0, 127, 50, 63}, {0, 127, 0, 0}, {-6400, 0, 100, 0},
                 {-6400, 0, 25, -4800}, {0, 31, 150, 31}, {0, 31, -5, 0}, {5, 5, 70, 5}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(mixer_percent_to_value(c.min, c.max, c.percent), c.value) << c.min << ".." << c.max;
    }
    EXPECT_EQ(mixer_value_to_percent(0, 127, 127), 100);
    EXPECT_EQ(mixer_value_to_percent(0, 127, 63), 49);
    EXPECT_EQ(mixer_value_to_percent(-6400, 0, -4800), 25);
    EXPECT_EQ(mixer_value_to_percent(5, 5, 5), 0);
}

TEST(TinyalsaMixer, UnderABoardRootOfATestNoCardOpensAndEveryCallFailsSafely)
{
    QW::Path::CScopedRoot root;
    EXPECT_EQ(mixer_open(0), nullptr);
    EXPECT_EQ(mixer_get_num_ctls(nullptr), 0u);
    EXPECT_EQ(mixer_get_ctl(nullptr, 0), nullptr);
    EXPECT_EQ(mixer_get_ctl_by_name(nullptr, "Master Playback Volume"), nullptr);
    EXPECT_EQ(mixer_ctl_get_name(nullptr), nullptr);
    EXPECT_LT(mixer_ctl_set_percent(nullptr, 0, 100), 0);
    EXPECT_LT(mixer_ctl_set_value(nullptr, 0, 1), 0);
    EXPECT_LT(mixer_ctl_get_value(nullptr, 0), 0);
    mixer_close(nullptr);
}
}  // namespace
