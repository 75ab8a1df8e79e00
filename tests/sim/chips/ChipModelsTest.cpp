// The simulated board's I2C chips: the chip models, the bus descriptions korvalen-sim writes and
// korvalen-server reads, and the i2c-dev answers that reach the models through the bus layer.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "../../server/LogCapture.h"
#include "ExpanderChip.h"
#include "I2cBus.h"
#include "I2cBusDescription.h"
#include "I2cCommunicator.h"
#include "LedDriverChip.h"
#include "PagedRegisterChip.h"
#include "Path.h"
#include "SimI2cDev.h"

namespace
{
// Chip models are first driven by hand through register reads and writes, then built from
// description text, and last reached through the bus layer's handles. Parse turns the text into
// address, model, settings and note for each good line, and MakeBus makes a CI2cBusModel of the
// chips it can build. A route ties a bus number to such a model, so calls on /dev/i2c-N end at its
// chips. The selected page is state kept in the chip: what a paged register access reaches depends
// on the page write before it.
TEST(PagedRegisterChipTest, RegisterFfSelectsThePageOnEveryPageAndEeOfTheHomePageEnters)
{
    CPagedRegisterChip chip(0xE0);
    uint8_t value = 0;
    ASSERT_TRUE(chip.ReadRegister(0xFF, value));
    EXPECT_EQ(value, 0xE0) << "the home page is selected at start";
    EXPECT_FALSE(chip.IsEntered());
    chip.WriteRegister(0xEE, 1);
    EXPECT_TRUE(chip.IsEntered());

    chip.WriteRegister(0xFF, 0xE1);
    chip.WriteRegister(0x10, 0x19);
    chip.WriteRegister(0xEE, 7);  // an ordinary register away from home
    chip.ReadRegister(0xFF, value);
    EXPECT_EQ(value, 0xE1);
    chip.WriteRegister(0xFF, 0xE0);
    chip.ReadRegister(0x10, value);
    EXPECT_EQ(value, 0) << "each page has registers of its own";
    // Get names the page itself and leaves the selected one alone: the next write to 0xEE still
    // lands on 0xE0 and clears the entered state.
    EXPECT_EQ(chip.Get(0xE1, 0x10), 0x19);
    EXPECT_EQ(chip.Get(0xE1, 0xEE), 7);
    chip.WriteRegister(0xEE, 0);
    EXPECT_FALSE(chip.IsEntered());
}

TEST(LedDriverChipTest, ResetClearsEveryRegisterAndHighRegistersAreRefused)
{
    CLedDriverChip chip;
    chip.WriteRegister(0x00, 0x40);
    // Duty(0) is read from register 0x16, so the reset further down has to bring both views of it
    // back to 0.
    chip.WriteRegister(0x16, 200);
    EXPECT_EQ(chip.Duty(0), 200);
    chip.WriteRegister(0x3F, 0x01);
    EXPECT_EQ(chip.Duty(0), 200) << "only 0xFF resets";
    chip.WriteRegister(0x3F, 0xFF);
    EXPECT_EQ(chip.Duty(0), 0);
    EXPECT_EQ(chip.Get(0x16), 0);
    uint8_t value = 0;
    EXPECT_FALSE(chip.WriteRegister(0x40, 1));
    EXPECT_FALSE(chip.ReadRegister(0x80, value));
}

TEST(ExpanderChipTest, InputsShowOutputBitsOfOutputPinsAndLevelsOfInputPins)
{
    CExpanderChip chip;
    uint8_t value = 0;
    chip.ReadRegister(0, value);
    EXPECT_EQ(value, 0xFF) << "every pin an input, pulled high";
    chip.WriteRegister(6, 0xF0);  // pins 0-3 outputs
    chip.WriteRegister(2, 0x05);
    chip.SetPinLevel(7, false);
    chip.ReadRegister(0, value);
    // Output pins 0-3 show the output register, 0x05; input pins 4-7 show their levels, high but
    // for pin 7, 0x70. Together that is 0x75.
    EXPECT_EQ(value, 0x75);
    chip.WriteRegister(4, 0x01);
    chip.ReadRegister(0, value);
    // Register 4 inverts what an input register reports, bit by bit: 0x75 with bit 0 flipped is
    // 0x74.
    EXPECT_EQ(value, 0x74);
    chip.WriteRegister(0, 0x00);
    EXPECT_EQ(chip.Get(0), 0) << "input registers take no writes";
    EXPECT_FALSE(chip.ReadRegister(8, value));
}

TEST(I2cBusDescriptionTest, GoodLinesAreKeptAndEachBadOneIsNamed)
{
    const std::string text =
        "# a comment\n"
        "0x43 paged home=0xe0  # receiver\n"
        "\n"
        "  53 led\n"
        "0x07 led\n"
        "0x78 led\n"
        "0x2g led\n"
        "0x34\n"
        "0x33 led home\n"
        "0x32 led a=1 a=2\n"
        "0x43 led\n"
        "0x20 nca9555 \r\n" +
        std::string(600, 'x') + "\n";
    std::vector<std::string> errors;
    const std::vector<I2cBusDescription::Chip_t> chips = I2cBusDescription::Parse(text, errors);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].address, 0x43);
    EXPECT_EQ(chips[0].model, "paged");
    // Parse keeps a setting's value as text; turning it into a number, and refusing a bad one, is
    // left to MakeBus.
    EXPECT_EQ(chips[0].settings.at("home"), "0xe0");
    EXPECT_EQ(chips[0].note, "receiver");
    // An address without 0x is read as decimal: 53 is 0x35.
    EXPECT_EQ(chips[1].address, 53);
    // The space and carriage return after the name are not part of the model.
    EXPECT_EQ(chips[2].model, "nca9555");
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "line 5: \"0x07\" is not a 7-bit chip address 0x08..0x77",
                          "line 6: \"0x78\" is not a 7-bit chip address 0x08..0x77",
                          "line 7: \"0x2g\" is not a 7-bit chip address 0x08..0x77",
                          "line 8: no model after the address",
                          "line 9: \"home\" is not a NAME=VALUE setting",
                          "line 10: setting \"a\" given twice",
                          "line 11: address 0x43 is taken by an earlier line",
                          "line 13: longer than 512 characters",
                      }));
}

TEST(I2cBusDescriptionTest, ADescriptionReadsBackAsItWasWrittenAndBuildsItsChips)
{
    std::vector<I2cBusDescription::Chip_t> chips(3);
    chips[0] = {0x2B, "paged", {{"home", "0x80"}}, "transmitter"};
    chips[1] = {0x35, "led", {}, ""};
    chips[2] = {0x36, "fan", {}, "no such model"};
    std::vector<std::string> errors;
    const std::string text = I2cBusDescription::Format(0, chips);
    const std::vector<I2cBusDescription::Chip_t> read = I2cBusDescription::Parse(text, errors);
    // The unknown model "fan" raises no error yet, because Parse checks the form of a line and
    // MakeBus checks the model.
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].settings, chips[0].settings);
    EXPECT_EQ(read[0].note, "transmitter");

    // The extra lines are joined straight onto the formatted text, which works as long as Format
    // ends its last line with a newline.
    const std::unique_ptr<CI2cBusModel> bus = I2cBusDescription::MakeBus(0, text + "0x50 paged\n0x51 led x=1\n",
                                                                         "/state", errors);
    EXPECT_EQ(errors, (std::vector<std::string>{"chip 0x36: unknown model \"fan\"",
                                                "chip 0x50: model \"paged\" needs home=PAGE, a page number 0..0xff",
                                                "chip 0x51: model \"led\" has no setting \"x\""}));
    // A chip with an error is left off while the others on the bus are still built.
    EXPECT_EQ(bus->Addresses(), (std::vector<uint8_t>{0x2B, 0x35}));
    EXPECT_EQ(bus->FindAs<CPagedRegisterChip>(0x2B)->HomePage(), 0x80);
    EXPECT_NE(bus->FindAs<CLedDriverChip>(0x35), nullptr);
}

// The bus layer's own operations, answered by a bus model as the kernel's driver would answer.
class SimI2cDevTest : public ::testing::Test
{
protected:
    // The members exist before this body runs, so the route to m_Bus is in place when the handle
    // is opened. The empty file takes the place of the device node under the scoped root.
    SimI2cDevTest()
    {
        std::filesystem::create_directories(m_Root("/dev"));
        std::ofstream(m_Root("/dev/i2c-0")) << "";
        m_Bus.Attach(0x43, std::make_unique<CPagedRegisterChip>(0xE0));
        i2c_init_handle(0);
        m_Handle = i2c_get_handle(0);
        m_Handle->ops.open(m_Handle);
    }
    // This body runs before the members are destroyed, so the handle closes while the route, the
    // bus and the root still exist.
    ~SimI2cDevTest() override { m_Handle->ops.close(m_Handle); }

    CPagedRegisterChip& Chip() { return *m_Bus.FindAs<CPagedRegisterChip>(0x43); }

    QW::Path::CScopedRoot m_Root;
    // Has to stay above m_Route, which is built from it; destruction in reverse order then ends
    // the route before the bus.
    CI2cBusModel m_Bus{0};
    SimI2cDev::CScopedBus m_Route{m_Bus};
    I2cHandle* m_Handle = nullptr;
};

TEST_F(SimI2cDevTest, RegisterAndBlockTransfersReachTheChip)
{
    std::array<uint8_t, 40> data;
    for (uint8_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x80 + i);
    // Selects page 0xE1 first, so that the block written next lands there and not on the home
    // page.
    ASSERT_EQ(m_Handle->ops.write(m_Handle, 0x43, 0xFF, 0xE1, 0x0706), 0);
    ASSERT_EQ(m_Handle->ops.write_block(m_Handle, 0x43, 0x10, 40, data.data(), 0x0706), 0);
    EXPECT_EQ(Chip().Get(0xE1, 0x10), 0x80);
    // The last byte sent is number 31: register 0x10 + 31 = 0x2F holds 0x80 + 31 = 0x9F. The call
    // still returns 0 for the 40 bytes asked.
    EXPECT_EQ(Chip().Get(0xE1, 0x2F), 0x9F);
    EXPECT_EQ(Chip().Get(0xE1, 0x30), 0) << "the 33rd byte is not sent";

    std::array<uint8_t, I2C_BLOCK_SIZE> block;
    block.fill(0xEE);
    // Four bytes are asked for, yet the whole block is filled: block[31] turns from 0xEE to 0. A
    // caller's buffer therefore needs room for I2C_BLOCK_SIZE bytes whatever count it passes.
    ASSERT_EQ(m_Handle->ops.read_block(m_Handle, 0x43, 0x2E, 4, block.data(), 0x0706), 0);
    EXPECT_EQ(block[0], 0x9E);
    EXPECT_EQ(block[1], 0x9F);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[31], 0);
    uint8_t page = 0;
    ASSERT_EQ(m_Handle->ops.read(m_Handle, 0x43, 0xFF, &page, 0), 0);
    EXPECT_EQ(page, 0xE1);

    // Raw messages: the first byte sent sets the register pointer, a receive reads from it on.
    uint8_t send[3] = {0x50, 0x11, 0x22};
    uint8_t received[2] = {};
    ASSERT_EQ(m_Handle->ops.write_msg(m_Handle, 0x43, send, 3), 0);
    // Sends the pointer byte alone, which puts the pointer back to 0x50 so the receive starts at
    // the first byte written.
    ASSERT_EQ(m_Handle->ops.write_msg(m_Handle, 0x43, send, 1), 0);
    ASSERT_EQ(m_Handle->ops.receive_msg(m_Handle, 0x43, received, 2), 0);
    EXPECT_EQ(received[0], 0x11);
    EXPECT_EQ(received[1], 0x22);
}

TEST_F(SimI2cDevTest, AnAddressWithoutAChipDoesNotAnswer)
{
    // A value no chip here returns, so a failed read that touched the buffer would show.
    uint8_t value = 0x5A;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_Handle->ops.write(m_Handle, 0x44, 0x00, 1, 0x0706), -1);
    EXPECT_EQ(m_Handle->ops.read(m_Handle, 0x44, 0x00, &value, 0x0706), -1);
    EXPECT_EQ(m_Handle->ops.write_msg(m_Handle, 0x44, &value, 1), -1);
    // Reports success although nobody answered and prints nothing, hence three lines of output for
    // four calls.
    EXPECT_EQ(m_Handle->ops.write_msg_no_ack(m_Handle, 0x44, &value, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "i2c0_write address[0x44]:write offset 0 error,ret = ffffffff.\n"
              "i2c0_read address[0x44]:read offset 0 error,ret = ffffffff \r\n"
              "i2c0_write_msg address[0x44]: error,ret = ffffffff.\n");
    EXPECT_EQ(value, 0x5A);
    // The chip that is there still answers.
    EXPECT_EQ(m_Handle->ops.read(m_Handle, 0x43, 0xFF, &value, 0x0706), 0);
    EXPECT_EQ(value, 0xE0);
}

TEST(SimI2cDevBoard, TheServerRoutesEachDescribedBusAndLeavesBadLinesOut)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/dev"));
    std::ofstream(root("/dev/i2c-1")) << "0x34 led\n0x35 dimmer\n";
    LogCapture log("sim.chips");
    EXPECT_EQ(SimI2cDev::InstallBoardBuses(), 1) << "bus 0 has no description";
    {
        // The inner block ends the life of both communicators before the route to bus 1 is taken
        // away.
        I2cCommunicator bus0("/dev/i2c-0");
        I2cCommunicator bus1("/dev/i2c-1");
        uint8_t value = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(bus1.I2cWriteRegister(0x34, 0x00, 0x40), 0);
        EXPECT_EQ(bus1.I2cReadRegister(0x34, 0x00, &value), 0);
        // The dimmer line built no chip, so 0x35 does not answer, and value keeps the 0x40 read
        // from 0x34.
        EXPECT_EQ(bus1.I2cReadRegister(0x35, 0x00, &value), -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(value, 0x40);
    }
    // InstallBoardBuses returns a count and no scoped object, so the route is cleared by hand or
    // it would outlast this test.
    SimI2cDev::Route(1, nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "ERROR simulated I2C bus 1: " + root("/dev/i2c-1") +
                                   ": chip 0x35: unknown model \"dimmer\" (left out)",
                               "INFO simulated I2C bus 1: chips at 0x34"}));
}
}  // namespace
