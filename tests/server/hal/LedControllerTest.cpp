// The LED drivers: the RGB indicators' driver chips answering on a simulated bus 1, and the two
// GPIO LEDs on the sysfs tree of a private board root.

#include <gtest/gtest.h>

#include "GpioLedController.h"
#include "GpioTestSupport.h"
#include "I2cLedController.h"
#include "I2cTestSupport.h"
#include "LedDriverChip.h"
#include "SimI2cDev.h"

namespace
{
using Transfer_t = CI2cBusModel::Transfer_t;

class I2cLedControllerTest : public ::testing::Test
{
protected:
    I2cLedControllerTest()
    {
        for (uint8_t address : {0x35, 0x33, 0x34, 0x32})
            m_Bus.Attach(address, std::make_unique<CLedDriverChip>());
        // The constructor body runs after m_I2c and m_Leds are built, so only transfers made from
        // here on are recorded.
        m_Bus.SetObserver([this](const Transfer_t& transfer) { m_Transfers.push_back(transfer); });
    }

    CLedDriverChip& Chip(uint8_t address) { return *m_Bus.FindAs<CLedDriverChip>(address); }
    // (register, value) of every write, in order.
    std::vector<std::pair<uint8_t, uint8_t>> Writes(uint8_t address) const
    {
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        for (const Transfer_t& transfer : m_Transfers)
        {
            if (transfer.address == address && transfer.kind == CI2cBusModel::Kind_e::Write)
                writes.emplace_back(transfer.reg, transfer.data.at(0));
        }
        return writes;
    }

    I2cTest::CBoardRoot m_Root;
    CI2cBusModel m_Bus{1};
    // Declared between the bus and the communicator, so the route stands before m_I2c is built and
    // goes only after m_I2c is destroyed.
    SimI2cDev::CScopedBus m_Route{m_Bus};
    std::vector<Transfer_t> m_Transfers;
    I2cCommunicator m_I2c{"/dev/i2c-1"};
    I2cLedController m_Leds{m_I2c};
};

TEST_F(I2cLedControllerTest, TurnLedOnResetsEnablesThenWritesTheColoursThreeDuties)
{
    EXPECT_EQ(m_Leds.TurnLedOn(I2cLedController::LED_USB1, I2cLedController::LED_COLOR_0, 150), 0);
    // 150 percent is limited to the full duty of 255. One colour drives every third register from
    // 0x16 on. The reset must come first, since it clears the duties.
    EXPECT_EQ(Writes(0x34), (std::vector<std::pair<uint8_t, uint8_t>>{
                                {0x3F, 0xFF}, {0x00, 0x40}, {0x16, 255}, {0x19, 255}, {0x1C, 255}}));
    const CLedDriverChip& chip = Chip(0x34);
    for (unsigned output = 0; output < CLedDriverChip::OUTPUTS; ++output)
        EXPECT_EQ(chip.Duty(output), output % 3 == 0 ? 255 : 0) << output;
    for (uint8_t other : {0x35, 0x33, 0x32})
        EXPECT_TRUE(Writes(other).empty());
}

TEST_F(I2cLedControllerTest, IndexColourAndPercentChooseChipRegistersAndDuty)
{
    struct Case_t
    {
        int index;
        int colour;
        int percent;
        uint8_t address;
        uint8_t firstReg;
        uint8_t duty;
    };
    // The duty is percent * 255 / 100 with the fraction taken up: 1 gives 2.55 and so 3, 25 gives
    // 63.75 and so 64, while -5 is raised to 0. Index 7 reaches the chip of index 3, and colour 5
    // the registers of colour 2.
    const Case_t cases[] = {
        {0, 1, -5, 0x35, 0x17, 0},  {1, 2, 1, 0x33, 0x18, 3},   {3, 0, 12, 0x32, 0x16, 31},
        {7, 5, 25, 0x32, 0x18, 64}, {2, 1, 50, 0x34, 0x17, 128}, {0, 0, 100, 0x35, 0x16, 255},
    };
    for (const Case_t& c : cases)
    {
        // Packs the case into one number for the failure message: index 7, colour 5 and 25 percent
        // read 7525.
        SCOPED_TRACE(c.index * 1000 + c.colour * 100 + c.percent);
        m_Transfers.clear();
        const auto index = static_cast<I2cLedController::LedIndex_e>(c.index);
        EXPECT_EQ(m_Leds.GetLedI2cAddr(index), c.address);
        EXPECT_EQ(m_Leds.TurnLedOn(index, static_cast<I2cLedController::LedColor_e>(c.colour), c.percent), 0);
        const std::vector<std::pair<uint8_t, uint8_t>> writes = Writes(c.address);
        ASSERT_EQ(writes.size(), 5u);
        // Writes 0 and 1 are the reset and the enable. The duties follow three registers apart,
        // such as 0x17, 0x1A and 0x1D for colour 1.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(writes[2 + i], std::make_pair(uint8_t(c.firstReg + 3 * i), c.duty));
    }
}

TEST_F(I2cLedControllerTest, EachCallStartsFromAResetChipAndOffResetsIt)
{
    m_Leds.TurnLedOn(I2cLedController::LED_IR_IN, I2cLedController::LED_COLOR_1, 12);
    m_Leds.TurnLedOn(I2cLedController::LED_IR_IN, I2cLedController::LED_COLOR_2, 25);
    const CLedDriverChip& chip = Chip(0x35);
    EXPECT_EQ(chip.Duty(1), 0) << "the first colour is off again";
    EXPECT_EQ(chip.Duty(2), 64);
    EXPECT_EQ(m_Leds.TurnLedOff(I2cLedController::LED_IR_IN), 0);
    EXPECT_FALSE(chip.IsEnabled());
    EXPECT_EQ(chip.Duty(2), 0);
    // One reset for each of the two TurnLedOn calls and one for TurnLedOff.
    EXPECT_EQ(chip.Resets(), 3u);
}

// Attaches 0x35 alone and so stands outside the fixture, which puts a chip at all four addresses.
TEST(I2cLedControllerAbsentChip, AChipThatDoesNotAnswerFailsItsCallsAndTheOthersGoOn)
{
    I2cTest::CBoardRoot root;
    CI2cBusModel bus(1);
    bus.Attach(0x35, std::make_unique<CLedDriverChip>());
    SimI2cDev::CScopedBus route(bus);
    I2cCommunicator i2c("/dev/i2c-1");
    I2cLedController leds(i2c);
    testing::internal::CaptureStdout();
    EXPECT_EQ(leds.TurnLedOn(I2cLedController::LED_USB2, I2cLedController::LED_COLOR_0, 50), -1);
    EXPECT_EQ(leds.TurnLedOff(I2cLedController::LED_USB2), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches at the start of the text only. Offset 63 is 0x3F, the reset
    // register, so the call already fails at its first write.
    EXPECT_EQ(printed.rfind("i2c1_write address[0x32]:write offset 63 error,ret = ffffffff.\n", 0), 0u) << printed;
    EXPECT_EQ(leds.TurnLedOn(I2cLedController::LED_IR_IN, I2cLedController::LED_COLOR_0, 50), 0);
    EXPECT_EQ(bus.FindAs<CLedDriverChip>(0x35)->Duty(0), 128);
}

TEST(GpioLedControllerTest, TheGreenAndAmberLedsAreMioPins3And4)
{
    GpioTest::CGpioRoot root;
    // The seeded values end in a newline and the controller's writes do not, so "0\n" further down
    // proves that a pin was not written, where a plain "0" would mean it was.
    root.Export(337, "out\n", "0\n");
    root.Export(338, "out\n", "0\n");
    GpioController gpio;
    GpioLedController leds(gpio);
    EXPECT_EQ(leds.TurnGreenLedOnOff(true), 0);
    EXPECT_EQ(root.File(337, "value"), "1");
    EXPECT_EQ(root.File(338, "value"), "0\n");
    EXPECT_EQ(leds.TurnAmberLedOnOff(true), 0);
    EXPECT_EQ(leds.TurnGreenLedOnOff(false), 0);
    EXPECT_EQ(root.File(337, "value"), "0");
    EXPECT_EQ(root.File(338, "value"), "1");
}
}  // namespace
