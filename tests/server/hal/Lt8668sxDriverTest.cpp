// The bridge chips' flash drivers on the LT8668SX chip model: register primitives and scripts,
// and the erase, program, read-back and verify of each region through the driver address table.

#include <gtest/gtest.h>

#include "Lt8668sxTestSupport.h"
#include "LtFlashDriver.h"
#include "lt86121ex_driver.h"
#include "lt8668sx_driver.h"

namespace
{
using namespace Lt8668sxTest;

// Fixture shared by the tests that need a working chip. They enter the driver as its callers do,
// through the address table or the register functions, then compare the return code, the printed
// text and the chip model's own record of flash operations.
class Lt8668sxDriverTest : public CChipFixture
{
protected:
    // The getter's pointer is dereferenced unchecked, so every test using this needs it to be
    // non-null.
    static const lt8668sx_driver_address_table_t& Table() { return *lt8668sx_get_driver_address_table(); }

    // The CRC-8 the firmware region carries: over the image and 0xFF up to 65535 bytes.
    static uint8_t FirmwareCrc(const Bytes& image)
    {
        // Works on a copy, so the caller's image keeps its length. Padding stops at 65535 because
        // the last byte of the 65536-byte region, at 0xFFFF, holds the CRC itself and cannot be
        // part of its own input.
        Bytes whole = image;
        whole.resize(65535, 0xFF);
        return static_cast<uint8_t>(crc_calculate(8, 0x31, 0, 0, false, false, whole.data(), 65535));
    }
};

TEST_F(Lt8668sxDriverTest, AFirmwareIsErasedProgrammedInPagesWithItsCrcAndReadBack)
{
    // 100 bytes is deliberately no multiple of the 32-byte page: 3 full pages make 96 bytes and
    // the fourth carries the last 4.
    const Bytes image = Counting(100);
    Put("/tmp/image.bin", image);
    // The chip reports 1.0, so 1.2 differs and the update goes ahead.
    const uint8_t version[2] = {1, 2};
    EXPECT_EQ(Run([&] { return Table().update_firmware(0, "/tmp/image.bin", version); }), 0);

    const std::vector<FlashOp_t>& ops = Chip().FlashOps();
    // Two erases, four image pages and one CRC byte make seven. It asserts rather than expects
    // because the fixed indexes below would run past a shorter list.
    ASSERT_EQ(ops.size(), 7u);
    EXPECT_EQ(ops[0].kind, FlashOp_t::BlockErase);
    EXPECT_EQ(ops[0].address, 0x000000u);
    // The second erase begins 0x8000 (32768) bytes on, so the two blocks together clear all 65536
    // bytes, including the CRC's place at 0xFFFF.
    EXPECT_EQ(ops[1].kind, FlashOp_t::BlockErase);
    EXPECT_EQ(ops[1].address, 0x008000u);
    // Four pages of 32 bytes, rising, the last padded with 28 bytes of 0xFF.
    for (size_t page = 0; page < 4; ++page)
    {
        SCOPED_TRACE(page);
        const FlashOp_t& op = ops[2 + page];
        EXPECT_EQ(op.kind, FlashOp_t::Program);
        EXPECT_EQ(op.address, 32 * page);
        Bytes expected(32, 0xFF);
        // The end is clamped to the image: for page 3, min(100, 128) gives 100, so bytes 96 to 99
        // are copied and the other 28 keep their 0xFF fill.
        std::copy(image.begin() + 32 * page, image.begin() + std::min<size_t>(100, 32 * (page + 1)),
                  expected.begin());
        EXPECT_EQ(op.data, expected);
    }
    // The CRC is a separate one-byte program that comes after the image pages, and the padding
    // between them is never programmed: erased flash already reads 0xFF, which is what the CRC
    // assumes.
    EXPECT_EQ(ops[6].kind, FlashOp_t::Program);
    EXPECT_EQ(ops[6].address, 0x00FFFFu);
    EXPECT_EQ(ops[6].data, Bytes{FirmwareCrc(image)});
    EXPECT_EQ(lt8668sx_fw_crc(), FirmwareCrc(image));
    EXPECT_EQ(Chip().Refused(), 0u);

    EXPECT_EQ(Chip().FlashBytes(0, 100), image);
    EXPECT_EQ(Chip().FlashBytes(100, 28), Bytes(28, 0xFF));
    EXPECT_EQ(Chip().FlashBytes(0xFFFF, 1), Bytes{FirmwareCrc(image)});
    // The read-back covers the image's 100 bytes: four pages.
    EXPECT_EQ(Chip().PagesRead(), 4u);
    // The whole output is compared, so both the wording and the order of the steps are fixed:
    // version, size, erase, write, check.
    EXPECT_EQ(m_Printed,
              "lt8668sx_version:578: fw version=0x01-0x00\n"
              "LT8668SX firmware current version=1.0, try to update the new firmware!\n"
              "file size=100\n"
              "erase ok\n"
              "fw write ok\n"
              "fw check ok\n");
    // The version settles 500 ms; each flash operation configures 500 ms; the two block erases
    // 600 ms each.
    EXPECT_EQ(ElapsedMs(), 500u + 500u + 1200u + 500u);
    // The chip's flash file holds it too.
    EXPECT_EQ(TestSupport::ReadWhole(QW::Path::Resolve(FLASH_FILE)).substr(0, 100),
              std::string(image.begin(), image.end()));
}

TEST_F(Lt8668sxDriverTest, AFirmwareOfTheVersionTheChipRunsIsLeftAlone)
{
    // Registers 0x82 and 0x83 of bank 0xE0 hold the two halves of the running version, here set to
    // the 1.2 that the update offers.
    Chip().Set(0xE0, 0x82, 0x01);
    Chip().Set(0xE0, 0x83, 0x02);
    Put("/tmp/image.bin", Counting(100));
    const uint8_t version[2] = {1, 2};
    // The result 2 means nothing needed doing, distinct from 0 for a completed update and 1 for a
    // failure.
    EXPECT_EQ(Run([&] { return Table().update_firmware(0, "/tmp/image.bin", version); }), 2);
    EXPECT_TRUE(Chip().FlashOps().empty());
    EXPECT_EQ(m_Printed,
              "lt8668sx_version:578: fw version=0x01-0x02\n"
              "LT8668SX firmware current version=1.2, it is the latest already!\n");
}

TEST_F(Lt8668sxDriverTest, EveryRegionProgramsAtItsOwnPlaceAfterItsOwnErase)
{
    struct Case_t
    {
        int region;
        uint32_t start;
        FlashOp_t::Kind_e erase;
        size_t size;
    };
    // Region 3 fills its 4096-byte sector and region 5 its 32768-byte block exactly, while region
    // 4's 1000 bytes end in a partial page (31 pages and 8 bytes).
    const Case_t cases[] = {
        {3, 0x054000, FlashOp_t::SectorErase, 4096},
        {4, 0x060000, FlashOp_t::SectorErase, 1000},
        {5, 0x068000, FlashOp_t::BlockErase, 32768},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.region);
        const Bytes image = Counting(c.size, c.region);
        Put("/tmp/osd.bin", image);
        // The operation log keeps growing across the cases, so the count taken here is the index
        // of this case's first operation, which must be its erase.
        const size_t before = Chip().FlashOps().size();
        EXPECT_EQ(Run([&] { return Table().update_osd(c.region, "/tmp/osd.bin"); }), 0);
        ASSERT_GT(Chip().FlashOps().size(), before);
        EXPECT_EQ(Chip().FlashOps()[before].kind, c.erase);
        EXPECT_EQ(Chip().FlashOps()[before].address, c.start);
        EXPECT_EQ(Chip().FlashBytes(c.start, c.size), image);
        EXPECT_NE(m_Printed.find("fw check ok"), std::string::npos) << m_Printed;
    }

    const Bytes edid = Counting(256, 9);
    Put("/tmp/edid.bin", edid);
    EXPECT_EQ(Run([&] { return Table().update_edid("/tmp/edid.bin"); }), 0);
    EXPECT_EQ(Chip().FlashBytes(0x070000, 256), edid);
    // 256 bytes are 8 pages, the last starting at 7 * 32 = 224. Being the final operation, it also
    // shows that no CRC byte follows an EDID.
    EXPECT_EQ(Chip().FlashOps().back().address, 0x070000u + 224);
    // The 0x55 fill lets the check below tell bytes that were cleared from bytes that were never
    // touched.
    Bytes read(300, 0x55);
    Run([&] {
        Table().read_edid(read.data(), 300);
        return 0;
    });
    // 256 bytes read; the rest of a larger buffer is cleared.
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 256), edid);
    EXPECT_EQ(Bytes(read.begin() + 256, read.end()), Bytes(44, 0x00));
}

TEST_F(Lt8668sxDriverTest, AnImageItsRegionCannotHoldIsRefusedBeforeAnythingIsErased)
{
    struct Case_t
    {
        int region;
        size_t size;
    };
    // Most sizes are one byte too many: 65536 would cover the CRC's byte at 0xFFFF, 4097 overruns
    // a 4096-byte sector and 32769 a 32768-byte block. The last case is an empty file, refused
    // with the same message.
    const Case_t cases[] = {{0, 65536}, {1, 4097}, {2, 4097}, {3, 4097}, {4, 4097}, {5, 32769}, {2, 0}};
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.region) + ": " + std::to_string(c.size));
        Put("/tmp/image.bin", Bytes(c.size, 0x00));
        // Differs from the chip's 1.0, so the size check is what stops the firmware cases, not a
        // matching version.
        const uint8_t version[2] = {9, 9};
        EXPECT_EQ(Run([&] {
                      // Each region goes through its own table entry: 2 is the EDID, 0 and 1 are
                      // firmware, and the rest are OSD regions.
                      return c.region == 2   ? Table().update_edid("/tmp/image.bin")
                             : c.region <= 1 ? Table().update_firmware(c.region, "/tmp/image.bin", version)
                                             : Table().update_osd(c.region, "/tmp/image.bin");
                  }),
                  1);
        EXPECT_NE(m_Printed.find("does not fit its region"), std::string::npos) << m_Printed;
        EXPECT_EQ(m_Printed.find("erase ok"), std::string::npos) << m_Printed;
    }
    EXPECT_TRUE(Chip().FlashOps().empty());

    EXPECT_EQ(Run([&] { return Table().update_edid("/tmp/missing.bin"); }), 1);
    // An exact match works here because m_Printed holds only the latest run's output, not that of
    // the cases above.
    EXPECT_EQ(m_Printed, "Error: Open file fail!\n");
    EXPECT_EQ(Run([&] { return Table().update_osd(2, "/tmp/image.bin"); }), 1);
    EXPECT_TRUE(Chip().FlashOps().empty());
}

TEST_F(Lt8668sxDriverTest, AByteThatReadsBackDifferentlyFailsTheVerify)
{
    // The byte at offset 7 stays erased at 0xFF while the image wants 0x00, so the mismatch shows
    // up only on read-back. The message gives the offset within the region, i=7, not the flash
    // address.
    Chip().FailProgramAt(0x070000 + 7);
    Put("/tmp/edid.bin", Bytes(128, 0x00));
    EXPECT_EQ(Run([&] { return Table().update_edid("/tmp/edid.bin"); }), 1);
    EXPECT_NE(m_Printed.find("lt8668sx firmware check failed i=7, fw_datas[i]=ff, lt8668sx_fw[i]=0!!!\n"),
              std::string::npos)
        << m_Printed;
    EXPECT_EQ(m_Printed.find("fw check ok"), std::string::npos);
}

TEST_F(Lt8668sxDriverTest, TheDumpWritesTheWholeFirmwareRegionToANewFile)
{
    Put("/tmp/image.bin", Counting(100));
    const uint8_t version[2] = {2, 0};
    ASSERT_EQ(Run([&] { return Table().update_firmware(0, "/tmp/image.bin", version); }), 0);
    std::ofstream(QW::Path::Resolve("/victim")) << "keep me";
    // The dump's path already exists as a link to another file. The dump has to replace the link,
    // not write through it, or the "keep me" text checked below would be lost.
    std::filesystem::create_symlink(QW::Path::Resolve("/victim"), QW::Path::Resolve("/tmp/lt8668_fw_readback.bin"));

    EXPECT_EQ(Run([&] { return Table().dump_firmware(); }), 0);
    const std::string dump = TestSupport::ReadWhole(QW::Path::Resolve("/tmp/lt8668_fw_readback.bin"));
    ASSERT_EQ(dump.size(), 65536u);
    EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 100), Counting(100));
    // The cast matters where char is signed: a CRC of 0x80 or more would otherwise compare as a
    // negative number.
    EXPECT_EQ(static_cast<uint8_t>(dump[0xFFFF]), lt8668sx_fw_crc());
    EXPECT_EQ(TestSupport::ReadWhole(QW::Path::Resolve("/victim")), "keep me");
    // The update's verify read 4 pages, and the dump reads 65536 / 32 = 2048 more.
    EXPECT_EQ(Chip().PagesRead(), 4u + 2048u);
}

TEST_F(Lt8668sxDriverTest, PrimitivesAndScriptsReachTheChipAndReportFailures)
{
    uint8_t value = 0;
    // Writing register 0xFF selects the bank that later accesses use, so it must come before the
    // read of 0x00 and again before the block write.
    EXPECT_EQ(lt8668sx_write_reg(0xFF, 0xE1), 0);
    EXPECT_EQ(lt8668sx_read_reg(0x00, &value), 0);
    EXPECT_EQ(value, 0x19);
    EXPECT_EQ(lt8668sx_write_reg(0xFF, 0xE0), 0);
    uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(lt8668sx_write_reg_block(0x10, 4, block), 0);
    uint8_t back[3] = {};
    // Starting one register later returns 2, 3, 4, which shows that a block access steps through
    // consecutive registers.
    EXPECT_EQ(lt8668sx_read_reg_block(0x11, 3, back), 0);
    EXPECT_EQ(Bytes(back, back + 3), (Bytes{2, 3, 4}));

    // A script's first entry ending it does nothing; a wait entry of 0x32 waits 500 ms.
    const LtScriptEntry_t empty[] = {{0, 0x10, 0x55, 0}};
    // The last field picks the operation: 0x00 writes the value, 0xD0 waits ten milliseconds per
    // unit (0x32 is 50, so 500 ms), and 0x42 is unknown. A zero first field ends the script.
    const LtScriptEntry_t script[] = {{0x86, 0x10, 0x66, 0x00}, {0x86, 0x00, 0x32, 0xD0}, {0x86, 0x11, 0x77, 0x42},
                                      {0x86, 0x12, 0x88, 0x00}, {0, 0, 0, 0}};
    Run([&] {
        lt8668sx_run_table(empty);
        return 0;
    });
    // Still the 1 from the block write, so the 0x55 in the terminating entry was not written.
    EXPECT_EQ(Chip().Get(0xE0, 0x10), 1);
    EXPECT_EQ(ElapsedMs(), 0u);
    Run([&] {
        lt8668sx_run_table(script);
        return 0;
    });
    EXPECT_EQ(ElapsedMs(), 500u);
    EXPECT_EQ(Chip().Get(0xE0, 0x10), 0x66);
    EXPECT_EQ(Chip().Get(0xE0, 0x11), 2) << "an unknown operation is skipped";
    // The entry after the unknown one still ran, so skipping does not end the script.
    EXPECT_EQ(Chip().Get(0xE0, 0x12), 0x88);

    testing::internal::CaptureStdout();
    // Lengths of 33 and 0 are both refused. The buffer holds only 3 bytes, so the refusal must
    // come before anything is stored.
    EXPECT_EQ(lt8668sx_read_reg_block(0x10, 33, back), -1);
    EXPECT_EQ(lt8668sx_write_reg_block(0x10, 0, block), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "index[1] i2c_read: read register 0x10 error, ret = 0xffffffff.\n"
              "index[1] i2c_write: write register 0x10 error, ret = 0xffffffff.\n");
}

TEST(Lt8668sxDriverAbsentTest, PrimitivesOfAChipThatDoesNotAnswerFail)
{
    CBoard board;
    CI2cBusModel empty(1);
    // Locals are destroyed in reverse order, so the communicator goes first, then the route, then
    // the bus model they depend on.
    SimI2cDev::CScopedBus route(empty);
    I2cCommunicator bus("/dev/i2c-1");
    uint8_t value = 0x5A;
    testing::internal::CaptureStdout();
    // 255 is -1 narrowed to eight bits, whereas the write returns -1 itself. The output value
    // keeps its 0x5A, so callers must check the result before using it.
    EXPECT_EQ(lt8668sx_read_reg(0x00, &value), 255);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(lt8668sx_write_reg(0x00, 1), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("index[1] i2c_read: read register 0x0 error, ret = 0xffffffff.\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("index[1] i2c_write: write register 0x0 error, ret = 0xffffffff.\n"), std::string::npos)
        << printed;
}

// The LT86121EX's flash controller works as the LT8668SX's: its driver, on the same model at the
// output stage's place on bus 0, reads its version from 0x83 and 0x84.
TEST(Lt86121exDriverTest, AFirmwareIsProgrammedAndVerifiedUnlessTheChipRunsItsVersion)
{
    CBoard board;
    QW::Clock::CManualScope clock;
    CI2cBusModel bus(0);
    bus.Attach(0x4D, std::make_unique<CLt8668sxChip>("", 0, 0, 0, 0));
    SimI2cDev::CScopedBus route(bus);
    I2cCommunicator i2c("/dev/i2c-0");
    // The bus owns the chip through the unique_ptr given to Attach, so this reference is valid
    // only while the bus lives.
    CLt8668sxChip& chip = *bus.FindAs<CLt8668sxChip>(0x4D);
    chip.Set(0xE0, 0x83, 3);
    chip.Set(0xE0, 0x84, 1);
    Bytes image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i ^ 0x5A);
    // The temporary stream closes at the end of this statement, which flushes the file before the
    // driver opens it.
    std::ofstream(QW::Path::Resolve("/tmp/lt86121ex.bin"), std::ios::binary).write(
        reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const lt86121ex_driver_address_table_t& table = *lt86121ex_get_driver_address_table();

    const uint8_t same[2] = {3, 1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(TestSupport::RunOnManualClock([&] { return table.update_firmware("/tmp/lt86121ex.bin", same); }), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lt86121ex_version:478: fw version=0x03-0x01\n"
              "lt86121ex firmware current version=3.1, it is the latest already!\n");
    EXPECT_TRUE(chip.FlashOps().empty());

    // Only the second number differs from the running 3.1, which is enough for the update to go
    // ahead.
    const uint8_t newer[2] = {3, 2};
    testing::internal::CaptureStdout();
    EXPECT_EQ(TestSupport::RunOnManualClock([&] { return table.update_firmware("/tmp/lt86121ex.bin", newer); }), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "lt86121ex_version:478: fw version=0x03-0x01\n"
              "lt86121ex firmware current version=3.1, try to update the new firmware!\n"
              "open file: /tmp/lt86121ex.bin\n"
              "file size=1000\n"
              "erase ok\n"
              "fw write ok\n"
              "lt86121ex_fw_count=1000\n"
              "fw check ok\n");
    EXPECT_EQ(chip.FlashBytes(0, 1000), image);
    // Same rule as for the LT8668SX: pad with 0xFF to 65535 bytes and store the CRC at 0xFFFF. The
    // driver's own getter must agree with the byte in flash.
    Bytes whole = image;
    whole.resize(65535, 0xFF);
    EXPECT_EQ(chip.FlashBytes(0xFFFF, 1), Bytes{static_cast<uint8_t>(crc_calculate(8, 0x31, 0, 0, false, false,
                                                                                   whole.data(), 65535))});
    EXPECT_EQ(chip.FlashBytes(0xFFFF, 1), Bytes{lt86121ex_fw_crc()});
}
}  // namespace
