// The chip models of the HDMI output path on bus 0, as a bus description builds them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "I2cBusDescription.h"
#include "Lt9611uxcChip.h"

namespace
{
TEST(OutputChipModelsTest, TheTransmitterAnswersItsIdAndKeepsTheDisplaysEdidInItsStateFolder)
{
    std::vector<std::string> errors;
    const std::unique_ptr<CI2cBusModel> bus =
        I2cBusDescription::MakeBus(0, "0x2b lt9611uxc  # transmitter\n0x2c lt9611uxc home=0x80\n", "/state", errors);
    EXPECT_EQ(errors, std::vector<std::string>{"chip 0x2c: model \"lt9611uxc\" has no setting \"home\""});
    CLt9611uxcChip* chip = bus->FindAs<CLt9611uxcChip>(0x2B);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->DisplayEdidFile(), "/state/i2c-0-0x2b.display-edid");
    EXPECT_EQ(chip->HomePage(), 0x80);

    uint8_t id[3] = {};
    bus->WriteRegister(0x2B, 0xFF, 0x81);
    bus->WriteRegister(0x2B, 0x00, 0x55);  // read only
    for (uint8_t reg = 0; reg < 3; ++reg)
        bus->ReadRegister(0x2B, reg, id[reg]);
    EXPECT_EQ(std::vector<uint8_t>(id, id + 3), (std::vector<uint8_t>{0x17, 0x04, 0x93}));
}
}  // namespace
