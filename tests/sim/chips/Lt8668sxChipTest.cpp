// The LT8668SX chip model: its registers, its flash controller as the drivers program it, and its
// flash kept in a file of the board's state folder across server runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "I2cBusDescription.h"
#include "Lt8668sxChip.h"
#include "Path.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class Lt8668sxChipTest : public ::testing::Test
{
protected:
    std::string FlashFile() const { return m_Root("/var/lib/korvalen-sim/i2c/i2c-1-0x43.flash"); }

    // The register writes of a page program: write enable, FIFO from I2C, data, address, start.
    static void Program(CLt8668sxChip& chip, uint32_t address, const Bytes& data, bool writeEnable = true)
    {
        if (writeEnable)
            Command(chip, 0x04);
        chip.WriteRegister(0x5E, 0xDF);
        Command(chip, 0x20);
        chip.WriteBlock(0x59, data.data(), data.size());
        Address(chip, address);
        Command(chip, 0x10);
    }
    static void Erase(CLt8668sxChip& chip, uint32_t address, uint8_t command)
    {
        Command(chip, 0x04);
        Address(chip, address);
        Command(chip, command);
    }
    static Bytes Read(CLt8668sxChip& chip, uint32_t address)
    {
        chip.WriteRegister(0x5E, 0x5F);
        Command(chip, 0x20);
        Address(chip, address);
        Command(chip, 0x10);
        Bytes out(32);
        chip.ReadBlock(0x5F, out.data(), out.size());
        return out;
    }
    static void Command(CLt8668sxChip& chip, uint8_t bits)
    {
        chip.WriteRegister(0x5A, bits);
        chip.WriteRegister(0x5A, 0x00);
    }
    static void Address(CLt8668sxChip& chip, uint32_t address)
    {
        chip.WriteRegister(0x5B, static_cast<uint8_t>(address >> 16));
        chip.WriteRegister(0x5C, static_cast<uint8_t>(address >> 8));
        chip.WriteRegister(0x5D, static_cast<uint8_t>(address));
    }

    QW::Path::CScopedRoot m_Root;
};

TEST_F(Lt8668sxChipTest, ADescriptionLineGivesTheChipItsVersions)
{
    std::vector<std::string> errors;
    const std::unique_ptr<CI2cBusModel> bus = I2cBusDescription::MakeBus(
        1, "0x43 lt8668sx firmware=2.7 osd=1.3\n0x44 lt8668sx\n0x45 lt8668sx firmware=2\n0x46 lt8668sx x=1\n",
        "/var/lib/korvalen-sim/i2c", errors);
    EXPECT_EQ(errors,
              (std::vector<std::string>{"chip 0x45: model \"lt8668sx\" needs firmware=MAJOR.MINOR, each 0..255",
                                        "chip 0x46: model \"lt8668sx\" has no setting \"x\""}));
    CLt8668sxChip& chip = *bus->FindAs<CLt8668sxChip>(0x43);
    EXPECT_EQ(chip.Get(0xE1, 0x00), 0x19);
    EXPECT_EQ(chip.Get(0xE1, 0x01), 0x01);
    EXPECT_EQ(chip.Get(0xE0, 0x82), 2);
    EXPECT_EQ(chip.Get(0xE0, 0x83), 7);
    EXPECT_EQ(chip.Get(0xE0, 0xA6), 1);
    EXPECT_EQ(chip.Get(0xE0, 0xA7), 3);
    EXPECT_EQ(chip.Get(0xF0, 0xAC), 3) << "a valid HDCP key";
    EXPECT_EQ(chip.Get(0xE0, 0x8C), 0) << "no input";
    EXPECT_TRUE(chip.IsBacked());
    EXPECT_TRUE(std::filesystem::exists(FlashFile()));
    CLt8668sxChip& plain = *bus->FindAs<CLt8668sxChip>(0x44);
    EXPECT_EQ(plain.Get(0xE0, 0x82), 1);
    EXPECT_EQ(plain.Get(0xE0, 0x83), 0);
}

TEST_F(Lt8668sxChipTest, TheFlashErasesAndProgramsOnlyAfterAWriteEnableAndOnlyClearsBits)
{
    CLt8668sxChip chip("", 1, 0, 1, 0);
    EXPECT_FALSE(chip.IsBacked());
    EXPECT_EQ(Read(chip, 0x1000), Bytes(32, 0xFF)) << "erased at start";

    Program(chip, 0x1000, Bytes(32, 0x0F));
    EXPECT_EQ(Read(chip, 0x1000), Bytes(32, 0x0F));
    // Without the write enable, which every program and erase uses up, nothing changes.
    Program(chip, 0x1000, Bytes(32, 0x00), false);
    Command(chip, 0x02);
    EXPECT_EQ(chip.Refused(), 2u);
    EXPECT_EQ(Read(chip, 0x1000), Bytes(32, 0x0F));
    // Programming over data clears bits, never sets them.
    Program(chip, 0x1000, Bytes(32, 0xF3));
    EXPECT_EQ(Read(chip, 0x1000), Bytes(32, 0x03));

    // The sector erase clears the 4 KiB around the address, the block erase 32 KiB.
    Program(chip, 0x2000, Bytes(1, 0x00));
    Erase(chip, 0x1FFF, 0x02);
    EXPECT_EQ(Read(chip, 0x1000), Bytes(32, 0xFF));
    EXPECT_EQ(chip.FlashBytes(0x2000, 1), Bytes{0x00});
    Erase(chip, 0x7ABC, 0x01);
    EXPECT_EQ(chip.FlashBytes(0x2000, 1), Bytes{0xFF});
    EXPECT_EQ(chip.FlashOps().back().kind, CLt8668sxChip::FlashOp_t::BlockErase);
    EXPECT_EQ(chip.FlashOps().back().address, 0u);

    // The controller is on the home page only: elsewhere 0x59 is a plain register.
    chip.WriteRegister(0xFF, 0xE1);
    const Bytes bytes = {1, 2, 3};
    chip.WriteBlock(0x59, bytes.data(), bytes.size());
    EXPECT_EQ(chip.Get(0xE1, 0x5B), 3);
}

TEST_F(Lt8668sxChipTest, TheFlashFileKeepsWhatWasProgrammedForTheNextServer)
{
    std::filesystem::create_directories(std::filesystem::path(FlashFile()).parent_path());
    {
        CLt8668sxChip chip(FlashFile(), 1, 0, 1, 0);
        Program(chip, 0x070000, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    }
    EXPECT_EQ(std::filesystem::file_size(FlashFile()), CLt8668sxChip::FLASH_SIZE);
    CLt8668sxChip again(FlashFile(), 1, 0, 1, 0);
    EXPECT_EQ(again.FlashBytes(0x070000, 9), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}));

    // A file of another size is no flash of this chip: it starts erased.
    std::ofstream(FlashFile(), std::ios::trunc) << "short";
    CLt8668sxChip fresh(FlashFile(), 1, 0, 1, 0);
    EXPECT_EQ(fresh.FlashBytes(0, 5), Bytes(5, 0xFF));
    EXPECT_EQ(std::filesystem::file_size(FlashFile()), CLt8668sxChip::FLASH_SIZE);

    // A link is never followed.
    std::filesystem::remove(FlashFile());
    std::ofstream(m_Root("/victim")) << "keep me";
    std::filesystem::create_symlink(m_Root("/victim"), FlashFile());
    CLt8668sxChip linked(FlashFile(), 1, 0, 1, 0);
    EXPECT_FALSE(linked.IsBacked());
    EXPECT_EQ(std::filesystem::file_size(m_Root("/victim")), 7u);
}
}  // namespace
