// The chip models of the HDMI output path on bus 0, as a bus description builds them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "I2cBusDescription.h"
#include "Lt86121exChip.h"
#include "Lt9611uxcChip.h"
#include "Path.h"

namespace
{
// Bus descriptions are turned into chips by MakeBus, with bad lines reported in errors, and the
// chips are then checked from two sides. Accesses through the bus act on the page the chip has
// selected, while Get on a chip found with FindAs names the page itself. Files a chip keeps are
// named after the state folder, bus number and address.
TEST(OutputChipModelsTest, TheTransmitterAnswersItsIdAndKeepsTheDisplaysEdidInItsStateFolder)
{
    std::vector<std::string> errors;
    const std::unique_ptr<CI2cBusModel> bus =
        I2cBusDescription::MakeBus(0, "0x2b lt9611uxc  # transmitter\n0x2c lt9611uxc home=0x80\n", "/state", errors);
    // The model brings its own home page, 0x80, so even a matching home setting is refused.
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

TEST(OutputChipModelsTest, TheOutputStageTakesItsFirmwareVersionAndKeepsItsFlashInItsStateFolder)
{
    // Has to exist before MakeBus, since building the 0x4d chip already creates its flash file
    // below /state.
    QW::Path::CScopedRoot root;
    std::vector<std::string> errors;
    const std::unique_ptr<CI2cBusModel> bus = I2cBusDescription::MakeBus(
        0, "0x4d lt86121ex firmware=2.3\n0x4e lt86121ex firmware=2\n0x4f lt86121ex\n", "/state", errors);
    EXPECT_EQ(errors, std::vector<std::string>{
                          "chip 0x4e: model \"lt86121ex\" needs firmware=MAJOR.MINOR, each 0..255"});
    CLt86121exChip* chip = bus->FindAs<CLt86121exChip>(0x4D);
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->IsBacked());
    EXPECT_TRUE(std::filesystem::is_regular_file(root("/state/i2c-0-0x4d.flash")));
    EXPECT_EQ(chip->Get(0xE0, 0x83), 2);
    EXPECT_EQ(chip->Get(0xE0, 0x84), 3);
    EXPECT_EQ(bus->FindAs<CLt86121exChip>(0x4F)->Get(0xE0, 0x83), 1) << "1.0 unless set";
    EXPECT_EQ(chip->Get(0xE1, 0x02), 0xE2);

    // The mailbox echoes the write flag and answers a command it took.
    const uint8_t header[5] = {'W', 'F', '9', ':', 3};
    // Fills registers 0xB0 to 0xB4 of the page the chip starts on; no page is selected first.
    for (uint8_t i = 0; i < 5; ++i)
        bus->WriteRegister(0x4D, uint8_t(0xB0 + i), header[i]);
    // Writing the flag hands the command over, so it comes after the header bytes are in place.
    bus->WriteRegister(0x4D, 0xDE, 2);
    uint8_t echo = 0;
    uint8_t answer = 0;
    bus->ReadRegister(0x4D, 0xAE, echo);
    bus->ReadRegister(0x4D, 0x85, answer);
    EXPECT_EQ(echo, 2);
    EXPECT_EQ(answer, 'A');
    ASSERT_EQ(chip->Commands().size(), 1u);
    // The payload starts behind the four characters "WF9:", so its first byte is the 3.
    EXPECT_EQ(chip->Commands()[0].payload.at(0), 3);
    chip->SetSilent(true);
    // A flag other than the last one, 2, so that an echo still reading 2 proves the write was not
    // taken.
    bus->WriteRegister(0x4D, 0xDE, 1);
    bus->ReadRegister(0x4D, 0xAE, echo);
    EXPECT_EQ(echo, 2) << "a silent chip takes no flag";
}
}  // namespace
