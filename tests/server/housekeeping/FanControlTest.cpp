// Temperature and FanControl on the root schedule's stand-in: the die sensor's file on the board,
// the fan's PWM register in the recording FPGA window, operations as client transactions.

#include "HousekeepingTestSupport.h"

#include <cstdio>
#include <memory>

#include "FanControl.h"
#include "FanControlHal.h"
#include "Temperature.h"

namespace
{
constexpr uint32_t kFanRegister = FanControlHal::REG_FAN_PWM;
// The PWM values of levels 1 to 5.
constexpr uint32_t kLevelValue[] = {103, 256, 410, 512, 768, 1023};

class FanControlTest : public HousekeepingTest::CHousekeepingFixture
{
protected:
    // The sensor's raw text for a temperature, through the inverse of its transfer function; the
    // temperature is nudged away from zero so that the hundredths truncate as written.
    static std::string Raw(double celsius)
    {
        const double nudged = celsius + (celsius < 0 ? -1e-7 : 1e-7);
        char text[64];
        std::snprintf(text, sizeof text, "%.9f\n", (nudged + 280.23) * 65536.0 / 509.314);
        return text;
    }
    void SetTemperature(double celsius) { Put(Temperature::SENSOR_FILE, Raw(celsius)); }

    void Build()
    {
        m_Temperature = std::make_unique<Temperature>(Engine(), m_Schedule);
        m_Fan = std::make_unique<FanControl>(m_Zel.Server(), m_Schedule, m_Hal, *m_Temperature);
        RunDue();
    }
    void TearDown() override
    {
        m_Fan.reset();
        m_Temperature.reset();
    }
    uint32_t FanWord() const { return m_Mem.Word(kFanRegister); }
    size_t FanWrites() const { return m_Mem.WritesTo(kFanRegister).size(); }

    FanControlHal m_Hal{m_Mem};
    std::unique_ptr<Temperature> m_Temperature;
    std::unique_ptr<FanControl> m_Fan;
};

TEST_F(FanControlTest, ReadingsPickLevelsWithDeadBandsBetweenThem)
{
    SetTemperature(40);
    Build();
    // Level 2 before any reading.
    EXPECT_EQ(m_Mem.WritesTo(kFanRegister), std::vector<uint32_t>{410});

    struct Step_t
    {
        short reading;
        uint32_t level;
    };
    const Step_t rising[] = {{3500, 1}, {3700, 2}, {4800, 2}, {5000, 3},
                             {5800, 3}, {6000, 4}, {6700, 4}, {6800, 5}};
    for (const Step_t& step : rising)
    {
        SCOPED_TRACE(step.reading);
        m_Fan->GetFanSpeed(step.reading);
        EXPECT_EQ(FanWord(), kLevelValue[step.level]);
    }
    // Coming down: each dead band keeps the level it is entered with, zero and below change nothing.
    const Step_t falling[] = {{6701, 5},   {6700, 4}, {5999, 4}, {5801, 4}, {5800, 3}, {4999, 3},
                              {4801, 3},   {4800, 2}, {3699, 2}, {3501, 2}, {0, 2},    {-50, 2},
                              {-32768, 2}, {1, 1},    {3600, 1}, {3700, 2}, {3600, 2}, {3500, 1}};
    for (const Step_t& step : falling)
    {
        SCOPED_TRACE(step.reading);
        m_Fan->GetFanSpeed(step.reading);
        EXPECT_EQ(FanWord(), kLevelValue[step.level]);
    }
    // A reading that selects the level the fan has writes nothing.
    const size_t writes = FanWrites();
    m_Fan->GetFanSpeed(3000);
    m_Fan->GetFanSpeed(12);
    EXPECT_EQ(FanWrites(), writes);
}

TEST_F(FanControlTest, TheSensorIsPublishedInHundredthsEveryFiveSecondsAndDrivesTheFan)
{
    SetTemperature(45.678);
    Build();
    EXPECT_EQ(Value("tempReading"), "0");
    Advance(Temperature::POLL_PERIOD_MS - 100);
    EXPECT_EQ(Value("tempReading"), "0");
    Advance(100);
    EXPECT_EQ(Value("tempReading"), "4567");
    EXPECT_EQ(FanWord(), 410u);

    SetTemperature(61.5);
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(Value("tempReading"), "6150");
    EXPECT_EQ(FanWord(), 768u);

    // Below zero: published, and the fan keeps its level.
    SetTemperature(-0.5);
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(Value("tempReading"), "-50");
    EXPECT_EQ(FanWord(), 768u);

    // An unreadable sensor reads 0 and changes nothing either.
    Put(Temperature::SENSOR_FILE, std::string(5000, '7'));
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(Value("tempReading"), "0");
    EXPECT_EQ(FanWord(), 768u);
}

TEST_F(FanControlTest, TheStatusIsTheFansActualPercentageEveryTwoSeconds)
{
    // An empty sensor file reads 0, which leaves the levels set below as they are.
    Put(Temperature::SENSOR_FILE, "");
    Build();
    const struct
    {
        short reading;
        const char* status;
    } levels[] = {{3000, "25"}, {4000, "40"}, {5500, "50"}, {6500, "75"}, {7000, "100"}};
    for (const auto& level : levels)
    {
        SCOPED_TRACE(level.reading);
        m_Fan->GetFanSpeed(level.reading);
        Advance(FanControl::STATUS_PERIOD_MS);
        EXPECT_EQ(Value("fanspeedStatus"), level.status);
    }
}

TEST_F(FanControlTest, ManualModeRunsTheFanAtItsPercentageAndIgnoresReadings)
{
    SetTemperature(55);
    Build();
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(FanWord(), 512u);

    // The start percentage 20: round(1023 x 20 / 100).
    ASSERT_TRUE(Transact({{"fanspeedControlMode", "2"}}).Success());
    EXPECT_EQ(FanWord(), 205u);
    Advance(FanControl::STATUS_PERIOD_MS);
    EXPECT_EQ(Value("fanspeedStatus"), "20");
    EXPECT_EQ(m_Fan->GetVolatileVal("fanspeedControlMode", ".0", Engine()).ToInt32(0), 2);

    // Readings no longer reach the fan.
    SetTemperature(70);
    const size_t writes = FanWrites();
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(Value("tempReading"), "7000");
    EXPECT_EQ(FanWrites(), writes);

    ASSERT_TRUE(Transact({{"fanspeedPercentage", "60"}}).Success());
    EXPECT_EQ(FanWord(), 614u);
    EXPECT_EQ(m_Fan->GetVolatileVal("fanspeedPercentage", ".0", Engine()).ToUInt32(0), 60u);
    EXPECT_TRUE(m_Fan->GetVolatileVal("fanspeedStatus", ".0", Engine()).IsNull());

    // Back to automatic: the level the fan had, then the next reading's.
    ASSERT_TRUE(Transact({{"fanspeedControlMode", "1"}}).Success());
    EXPECT_EQ(FanWord(), 512u);
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(FanWord(), 1023u);

    // A percentage set in automatic mode is kept for manual mode and rewrites only the level.
    ASSERT_TRUE(Transact({{"fanspeedPercentage", "40"}}).Success());
    EXPECT_EQ(FanWord(), 1023u);
    ASSERT_TRUE(Transact({{"fanspeedControlMode", "2"}}).Success());
    EXPECT_EQ(FanWord(), 409u);
}

TEST_F(FanControlTest, AnOperationThatChangesNothingCommitsNothingButRenewsTheSubscription)
{
    SetTemperature(40);
    Build();
    const size_t writes = FanWrites();
    ASSERT_TRUE(Transact({{"fanspeedControlMode", "1"}, {"fanspeedPercentage", "20"}}).Success());
    EXPECT_EQ(FanWrites(), writes);
    // Still exactly one subscription: the readings still drive the fan, once each.
    SetTemperature(69);
    Advance(Temperature::POLL_PERIOD_MS);
    EXPECT_EQ(m_Mem.WritesTo(kFanRegister), (std::vector<uint32_t>{410, 1023}));
}
}  // namespace
