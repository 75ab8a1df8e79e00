// The bridge chips' shared records and helpers: InfoFrame checksums and comparisons, the hex dump,
// the driver's CRC routine and the exclusive creation of the images handed on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/CommandRun.h"
#include "LtCommon.h"
#include "LtFlashDriver.h"
#include "Path.h"

namespace
{
// The checksum is what the other bytes lack to a multiple of 256: 0x84 + 0x01 + 0x0A is 0x8F, and
// 0x100 - 0x8F is 0x71.
TEST(LtCommonTest, InfoFrameChecksumsMakeEveryRecordAddUpToZero)
{
    LtCommon::AudioInfoFrame_u audio{};
    audio.fields.type = 0x84;
    audio.fields.version = 0x01;
    audio.fields.length = 0x0A;
    EXPECT_EQ(LtCommon::CalculateAudioInfoFrameCheckSum(audio), 0x71);
    audio.bytes[3] = 0x71;
    unsigned sum = 0;
    for (uint8_t byte : audio.bytes)
        sum += byte;
    EXPECT_EQ(sum % 256, 0u);
    // The checksum byte itself is not added in.
    audio.bytes[3] = 0x55;
    EXPECT_EQ(LtCommon::CalculateAudioInfoFrameCheckSum(audio), 0x71);

    LtCommon::HdrMetaData_t hdr{};
    hdr.bytes[0] = 0x87;
    hdr.bytes[1] = 0x01;
    hdr.bytes[2] = 26;
    hdr.bytes[4] = 0x02;  // EOTF: SMPTE ST 2084
    // A pattern that wraps past 255 many times, so the sum must be kept modulo 256.
    for (size_t i = 6; i < LtCommon::HDR_INFOFRAME_SIZE; ++i)
        hdr.bytes[i] = static_cast<uint8_t>(i * 37);
    hdr.bytes[3] = LtCommon::CalculateHdrDataCheckSum(hdr);
    sum = 0;
    for (uint8_t byte : hdr.bytes)
        sum += byte;
    EXPECT_EQ(sum % 256, 0u);
}

// The changed bytes are the last ones of their records: 4 header bytes and 26 of data end at index
// 29, and 4 and 10 end at index 13. A comparison that stops early would miss them.
TEST(LtCommonTest, RecordsCompareEveryByte)
{
    LtCommon::HdrMetaData_t a{};
    LtCommon::HdrMetaData_t b{};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.bytes[29] = 1;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);

    LtCommon::AudioInfoFrame_u c{};
    LtCommon::AudioInfoFrame_u d{};
    EXPECT_TRUE(c == d);
    d.bytes[13] = 1;
    EXPECT_TRUE(c != d);
}

// Blanks stand only between bytes, with none at the end. A length of 0 and a null pointer, even
// with a length of 5, both give an empty string.
TEST(LtCommonTest, FormatArrayToStringWritesUpperCaseHexSeparatedByBlanks)
{
    uint8_t bytes[] = {0x82, 0x02, 0x0D};
    EXPECT_EQ(LtCommon::FormatArrayToString(bytes, 3), "82 02 0D");
    EXPECT_EQ(LtCommon::FormatArrayToString(bytes, 1), "82");
    EXPECT_EQ(LtCommon::FormatArrayToString(bytes, 0), "");
    EXPECT_EQ(LtCommon::FormatArrayToString(nullptr, 5), "");
}

TEST(LtCommonTest, CrcCalculateFollowsTheCatalogueOfParametrisedCrcs)
{
    const auto* check = reinterpret_cast<const uint8_t*>("123456789");
    struct Case_t
    {
        uint32_t width, polynomial, initial, finalXor;
        bool reflectIn, reflectOut;
        uint32_t expected;
    };
    // The check values of the catalogue's CRCs over "123456789".
    const Case_t cases[] = {
        {8, 0x31, 0, 0, false, false, 0xA2},                           // the drivers' CRC-8
        {8, 0x31, 0, 0, true, true, 0xA1},                             // CRC-8/MAXIM-DOW
        {8, 0x07, 0, 0, false, false, 0xF4},                           // CRC-8/SMBUS
        {16, 0x1021, 0xFFFF, 0, false, false, 0x29B1},                 // CRC-16/IBM-3740
        {16, 0x8005, 0, 0, true, true, 0xBB3D},                        // CRC-16/ARC
        {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true, 0xCBF43926},  // CRC-32/ISO-HDLC
        {5, 0x05, 0x1F, 0x1F, true, true, 0x19},                       // CRC-5/USB
        {3, 0x3, 0x7, 0, true, true, 0x6},                             // CRC-3/ROHC
    };
    for (const Case_t& c : cases)
    {
        // Names the failing case by one number, with the width above bit 32 and the polynomial in
        // the low 32 bits.
        SCOPED_TRACE(c.width * 0x100000000ull + c.polynomial);
        EXPECT_EQ(crc_calculate(c.width, c.polynomial, c.initial, c.finalXor, c.reflectIn, c.reflectOut, check, 9),
                  c.expected);
    }
    // Widths outside 1 to 32 give 0. That is also a possible CRC, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(crc_calculate(0, 0x31, 0, 0, false, false, check, 9), 0u);
    EXPECT_EQ(crc_calculate(33, 0x31, 0, 0, false, false, check, 9), 0u);

    // The initial value continues a CRC over several calls.
    const uint32_t head = crc_calculate(8, 0x31, 0, 0, false, false, check, 4);
    // Continuing works here because nothing is reflected and the final XOR is 0, so the returned
    // value is the register as it stood after "1234". With a final XOR, that would have to be
    // undone before the value is passed on.
    EXPECT_EQ(crc_calculate(8, 0x31, head, 0, false, false, check + 4, 5), 0xA2u);
}

// The link points at a file that must survive. Opening the path for writing in the ordinary way
// would follow the link and empty the victim; CreateNewFile removes the entry at the path and
// creates a new file there.
TEST(LtCommonTest, CreateNewFileReplacesWhatStandsAtThePathAndNeverFollowsALink)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/tmp"));
    const std::string victim = root("/victim");
    std::ofstream(victim) << "keep me";
    std::filesystem::create_symlink(victim, root("/tmp/image.bin"));

    std::FILE* file = LtCommon::CreateNewFile("/tmp/image.bin");
    ASSERT_NE(file, nullptr);
    std::fputs("image", file);
    std::fclose(file);
    EXPECT_FALSE(std::filesystem::is_symlink(root("/tmp/image.bin")));
    EXPECT_EQ(TestSupport::ReadWhole(root("/tmp/image.bin")), "image");
    EXPECT_EQ(TestSupport::ReadWhole(victim), "keep me");
    struct stat st{};
    ASSERT_EQ(::stat(root("/tmp/image.bin").c_str(), &st), 0);
    // Only the owner may read or write the image. A plain fopen would ask for 0666 less the umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A stale file is replaced, not written into.
    file = LtCommon::CreateNewFile("/tmp/image.bin");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The first image's text is gone although nothing was written this time, so the file is new.
    EXPECT_EQ(TestSupport::ReadWhole(root("/tmp/image.bin")), "");
    // A folder in the way is not removed.
    std::filesystem::create_directories(root("/tmp/folder"));
    // The caller gets a null pointer and has to check it before writing.
    EXPECT_EQ(LtCommon::CreateNewFile("/tmp/folder"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(root("/tmp/folder")));
}
}  // namespace
