// GpioController on a sysfs tree of plain files under a private board root.

#include <gtest/gtest.h>

#include "../LogCapture.h"
#include "GpioController.h"
#include "GpioTestSupport.h"

namespace
{
using Gpio = GpioController;

// Runs GpioController against files that stand for sysfs and checks what a call returns, what it
// leaves in the files and what it logs. The root is declared before the controller, so the private
// tree is in use before the controller exists and until after it is gone. Tests seed files with a
// trailing newline, while the controller writes its words without one, so the newline tells an
// untouched file from a rewritten one.
class GpioControllerTest : public ::testing::Test
{
protected:
    GpioTest::CGpioRoot m_Root;
    LogCapture m_Log{"kvz.gpiocontroller"};
    GpioController m_Gpio;
};

TEST_F(GpioControllerTest, PinsMapToSysfsNumbersUpTo508)
{
    // Each type counts from its own base: MIO from 334 and EMIO from 412, so MIO 35 is 369 and
    // EMIO 18 is 430. The cast value 7 counts from the MIO base, 334 + 5 = 339.
    struct Case_t
    {
        unsigned pin;
        Gpio::GpioPinType_e type;
        unsigned number;
        int result;
    };
    const Case_t cases[] = {
        {18, Gpio::GPIO_PIN_TYPE_EMIO, 430, 0},   {35, Gpio::GPIO_PIN_TYPE_MIO, 369, 0},
        {0, Gpio::GPIO_PIN_TYPE_MIO, 334, 0},     {96, Gpio::GPIO_PIN_TYPE_EMIO, 508, 0},
        {97, Gpio::GPIO_PIN_TYPE_EMIO, 509, -1},  {174, Gpio::GPIO_PIN_TYPE_MIO, 508, 0},
        {175, Gpio::GPIO_PIN_TYPE_MIO, 509, -1},  {5, static_cast<Gpio::GpioPinType_e>(7), 339, 0},
    };
    for (const Case_t& c : cases)
    {
        unsigned number = 0;
        EXPECT_EQ(m_Gpio.GetGpioNum(c.pin, c.type, number), c.result) << c.pin;
        // A refused pin still stores its number: EMIO 97 leaves 412 + 97 = 509 behind along with
        // the -1, so a caller has to go by the return code.
        EXPECT_EQ(number, c.number) << c.pin;
    }
    // A pin number so large that the sum would wrap round is refused too.
    unsigned number = 0;
    // In 32 bits 0xFFFFFFFF + 412 wraps to 411, which a check of the sum alone would accept.
    EXPECT_EQ(m_Gpio.GetGpioNum(0xFFFFFFFFu, Gpio::GPIO_PIN_TYPE_EMIO, number), -1);
    const std::vector<std::string> lines = m_Log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ERROR Get GPIO num failed, gpio num 509 is greater than the max num");
}

TEST_F(GpioControllerTest, APinAboveTheLastLineIsNeitherSetNorRead)
{
    bool level = true;
    EXPECT_EQ(m_Gpio.SetValue(97, Gpio::GPIO_PIN_TYPE_EMIO, true), -1);
    EXPECT_EQ(m_Gpio.GetValue(97, Gpio::GPIO_PIN_TYPE_EMIO, level), -1);
    EXPECT_TRUE(level);
    const std::string tooLarge = "ERROR Get GPIO num failed, gpio num 509 is greater than the max num";
    // Each refused call logs twice, first in the number lookup and then in the caller.
    EXPECT_EQ(m_Log.Lines(), (std::vector<std::string>{tooLarge, "ERROR Get GPIO num failed", tooLarge,
                                                       "ERROR Get GPIO num failed"}));
    // The export file still holds what the root put there, so the refusal comes before any export.
    EXPECT_EQ(m_Root.Read("/sys/class/gpio/export"), "");
}

TEST_F(GpioControllerTest, SettingAnUnexportedPinExportsItFirst)
{
    EXPECT_EQ(m_Gpio.SetValue(35, Gpio::GPIO_PIN_TYPE_MIO, true), 0);
    EXPECT_EQ(m_Log.Lines(), std::vector<std::string>{"DEBUG Export gpio 369 before set"});
    EXPECT_EQ(m_Root.Read("/sys/class/gpio/export"), "369");
    bool level = false;
    // Writing a plain export file creates no gpio430 folder, so there is no value file to read;
    // only the export and its log line are checked.
    m_Gpio.GetValue(18, Gpio::GPIO_PIN_TYPE_EMIO, level);
    EXPECT_EQ(m_Log.Lines().back(), "DEBUG Export gpio 430 before get");
    EXPECT_EQ(m_Root.Read("/sys/class/gpio/export"), "430") << "the export file reads back the last number";
}

TEST_F(GpioControllerTest, SetValueMakesThePinAnOutputAndGetValueAnInput)
{
    m_Root.Export(430, "in\n", "0\n");
    EXPECT_EQ(m_Gpio.SetValue(18, Gpio::GPIO_PIN_TYPE_EMIO, true), 0);
    EXPECT_EQ(m_Root.File(430, "direction"), "out");
    EXPECT_EQ(m_Root.File(430, "value"), "1");
    EXPECT_EQ(m_Gpio.SetValue(18, Gpio::GPIO_PIN_TYPE_EMIO, false), 0);
    EXPECT_EQ(m_Root.File(430, "value"), "0");

    // The last level set was 0, so a true result has to come from the file and not from a
    // remembered value.
    m_Root.Write(GpioTest::CGpioRoot::Folder(430) + "/value", "1\n");
    bool level = false;
    EXPECT_EQ(m_Gpio.GetValue(18, Gpio::GPIO_PIN_TYPE_EMIO, level), 0);
    EXPECT_TRUE(level);
    EXPECT_EQ(m_Root.File(430, "direction"), "in");
    EXPECT_TRUE(m_Log.Lines().empty()) << "an exported pin is not exported again";
}

TEST_F(GpioControllerTest, ADirectionAlreadyHeldIsNotWrittenAgain)
{
    m_Root.Export(369, "out\n", "1\n");
    m_Gpio.SetDirection(369, Gpio::GPIO_DIRECTION_OUT);
    EXPECT_EQ(m_Root.File(369, "direction"), "out\n");
    m_Gpio.SetDirection(369, static_cast<Gpio::GpioDirectionType_e>(9));
    EXPECT_EQ(m_Root.File(369, "direction"), "out\n") << "any direction other than input is output";
    m_Gpio.SetDirection(369, Gpio::GPIO_DIRECTION_IN);
    EXPECT_EQ(m_Root.File(369, "direction"), "in");
}

TEST_F(GpioControllerTest, EdgesAreWrittenAsTheirWords)
{
    m_Root.Export(369, "in\n", "1\n");
    // The edge is written even when the word is unchanged: the seeded "none\n" becomes "none".
    // Value 0 comes after 4, so its "none" has to replace "both".
    const std::pair<int, const char*> edges[] = {{1, "none"}, {2, "rising"}, {3, "falling"}, {4, "both"}, {0, "none"},
                                                 {9, "none"}};
    for (const auto& [edge, word] : edges)
    {
        m_Gpio.SetGpioEdge(369, static_cast<Gpio::GpioPinEdgeType_e>(edge));
        EXPECT_EQ(m_Root.File(369, "edge"), word) << edge;
    }
}

TEST_F(GpioControllerTest, AValueFileWithoutADigitFailsTheRead)
{
    m_Root.Export(364, "in\n", "x\n");
    bool level = true;
    EXPECT_EQ(m_Gpio.GetValue(30, Gpio::GPIO_PIN_TYPE_MIO, level), -1);
    EXPECT_TRUE(level);
    m_Root.Write(GpioTest::CGpioRoot::Folder(364) + "/value", "");
    EXPECT_EQ(m_Gpio.GetValue(30, Gpio::GPIO_PIN_TYPE_MIO, level), -1);
    m_Root.Write(GpioTest::CGpioRoot::Folder(364) + "/value", "0\n");
    EXPECT_EQ(m_Gpio.GetValue(30, Gpio::GPIO_PIN_TYPE_MIO, level), 0);
    EXPECT_FALSE(level);
}
}  // namespace
