#include "FanControlHal.h"
#include "RecordingMemAdapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class FanControlHalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Mem;
    FanControlHal m_Fan{m_Mem};
};

TEST_F(FanControlHalTest, WorkModesWriteTheirPwmValueAndUnknownModesTheSecondLevel)
{
    const uint32_t values[] = {103, 256, 410, 512, 768, 1023};
    for (uint32_t mode = 0; mode < 6; ++mode)
    {
        m_Fan.SetFanSpeed(FanControlHal::FanWorkMode_e(mode));
    }
    m_Fan.SetFanSpeed(FanControlHal::FanWorkMode_e(9));
    std::vector<uint32_t> expected(std::begin(values), std::end(values));
    expected.push_back(256);
    EXPECT_EQ(m_Mem.WritesTo(FanControlHal::REG_FAN_PWM), expected);
    EXPECT_EQ(m_Mem.Writes().size(), expected.size()) << "nothing but the PWM register";
}

TEST_F(FanControlHalTest, PercentagesRoundHalvesAwayFromZeroBothWays)
{
    for (uint32_t percent : {50u, 0u, 100u, 1u})
    {
        m_Fan.SetFanSpeedManual(percent);
    }
    // 511.5 -> 512, 0, 1023, 10.23 -> 10.
    EXPECT_EQ(m_Mem.WritesTo(0x90140), (std::vector<uint32_t>{512, 0, 1023, 10}));

    struct Case_t
    {
        uint32_t pwm;
        uint32_t percent;
    };
    for (const Case_t& c : {Case_t{410, 40}, {1023, 100}, {0, 0}, {517, 51}, {527, 52}})
    {
        m_Mem.SetWord(0x90140, c.pwm);
        EXPECT_EQ(m_Fan.GetFanSpeedPercentage(), c.percent) << c.pwm;
    }
}

TEST_F(FanControlHalTest, RpmFormulaTruncates)
{
    EXPECT_EQ(m_Fan.GetFanRegisterValue(0u), 47u);
    EXPECT_EQ(m_Fan.GetFanRegisterValue(8000u), 993u);  // 8399.3 * 1024 / 8659 = 993.27
    m_Fan.SetFanSpeed(3000u);                           // 401.95
    EXPECT_EQ(m_Mem.WritesTo(0x90140), (std::vector<uint32_t>{401}));
}
}  // namespace
