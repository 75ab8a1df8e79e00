// DataConvertor: the vendor's hex-text OSD files and Intel HEX firmware files to binary images,
// the HEX side checked against srec_cat (srecord), which writes and fills HEX files as the
// vendor's tools do.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../support/CommandRun.h"
#include "DataConvertor.h"
#include "Path.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class DataConvertorTest : public ::testing::Test
{
protected:
    void Put(const std::string& boardPath, const std::string& text) const
    {
        std::ofstream(m_Root(boardPath), std::ios::binary) << text;
    }
    Bytes Bin() const
    {
        const std::string bytes = TestSupport::ReadWhole(m_Root(kBin));
        return Bytes(bytes.begin(), bytes.end());
    }
    bool BinExists() const { return std::filesystem::exists(m_Root(kBin)); }

    // Converts a text, capturing what the conversion prints.
    int Txt(const std::string& text, bool dropLast, std::string* printed = nullptr)
    {
        Put("/osd.txt", text);
        testing::internal::CaptureStdout();
        const int result = m_Convertor.TxtToBin("/osd.txt", kBin, dropLast);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed != nullptr)
            *printed = out;
        return result;
    }
    int Hex(const std::string& text, std::string* printed = nullptr)
    {
        Put("/fw.hex", text);
        testing::internal::CaptureStdout();
        const int result = m_Convertor.HexToBin("/fw.hex", kBin);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed != nullptr)
            *printed = out;
        return result;
    }

    static constexpr const char* kBin = "/out.bin";
    QW::Path::CScopedRoot m_Root;
    DataConvertor m_Convertor;
};

TEST_F(DataConvertorTest, TxtToBinReadsHexPairsAndEndsWithTheByteOfTheTextsEnd)
{
    struct Case_t
    {
        const char* text;
        bool dropLast;
        Bytes bytes;
    };
    const Case_t cases[] = {
        {"0x12, 0xab\n", false, {0x12, 0xAB, 0x00}},
        {"0x12, 0xab\n", true, {0x12, 0xAB}},
        // A lone digit goes with the blank after it.
        {"1 23", false, {0x23, 0x00}},
        {"0X1F,0x2e,\r\n\t0xFF", false, {0x1F, 0x2E, 0xFF, 0x00}},
        // A pair that is not hex gives 0x00, as the pair at the end does.
        {"zz", false, {0x00, 0x00}},
        {"", false, {0x00}},
        {"", true, {}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + (c.dropLast ? " (dropLast)" : ""));
        EXPECT_EQ(Txt(c.text, c.dropLast), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(Bin(), c.bytes);
    }
}

TEST_F(DataConvertorTest, TxtToBinGrowsPastTheVendorsFileSize)
{
    std::string text;
    Bytes expected;
    for (int i = 0; i < 6000; ++i)
    {
        char pair[8];
        std::snprintf(pair, sizeof pair, "0x%02x, ", i & 0xFF);
        text += pair;
        expected.push_back(static_cast<uint8_t>(i));
    }
    EXPECT_EQ(Txt(text, true), 6000);
    EXPECT_EQ(Bin(), expected);
}

TEST_F(DataConvertorTest, TxtToBinRefusesWhatItCannotReadOrWrite)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_Convertor.TxtToBin("/missing.txt", kBin, false), -1);
    std::filesystem::create_directories(m_Root("/folder.txt"));
    EXPECT_EQ(m_Convertor.TxtToBin("/folder.txt", kBin, false), -1);
    Put("/osd.txt", "0x12");
    EXPECT_EQ(m_Convertor.TxtToBin("/osd.txt", "/no/such/folder/out.bin", false), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Open txtfile fail!\nError: Open txtfile fail!\nError: Open binfile fail!\n");
}

TEST_F(DataConvertorTest, HexToBinFillsWhatNoRecordPlacesWithFF)
{
    std::string printed;
    const std::string file = ":04001000DEADBEEFB4\r\n:00000001FF\r\n";
    EXPECT_EQ(Hex(file, &printed), 20);
    Bytes expected(16, 0xFF);
    for (uint8_t byte : {0xDE, 0xAD, 0xBE, 0xEF})
        expected.push_back(byte);
    EXPECT_EQ(Bin(), expected);
    EXPECT_EQ(printed, "hex file size=" + std::to_string(file.size()) + "\n");

    // An end record at the very start is an empty image.
    EXPECT_EQ(Hex(":00000001FF\n"), 0);
    EXPECT_TRUE(BinExists());
    EXPECT_EQ(Bin(), Bytes{});
    // Only the text before the end record counts.
    EXPECT_EQ(Hex(":0100000011EE\n:00000001FF\n:01000100AA54\n"), 1);
    EXPECT_EQ(Bin(), Bytes{0x11});
    // Overlapping records: the image is as long as their bytes added up.
    EXPECT_EQ(Hex(":020000001122CB\n:02000000334487\n:00000001FF\n"), 4);
    EXPECT_EQ(Bin(), (Bytes{0x33, 0x44, 0xFF, 0xFF}));
}

TEST_F(DataConvertorTest, HexToBinRefusesMalformedRecordsBeforeAnyImageIsMade)
{
    struct Case_t
    {
        const char* file;
        int result;
        const char* message;
    };
    const Case_t cases[] = {
        {":04001000DEADBEEFB4\n", -2, "Error: unable to find \":00000001\" fail!\n"},
        {":04001000DEADBEEFB5\n:00000001FF\n", -1, "Error: the record at character 0 has a wrong checksum!\n"},
        {":04001000DEADBXEFB4\n:00000001FF\n", -1,
         "Error: the record at character 0 holds a character that is not a hex digit!\n"},
        {":0100000011EE\n:100000000102\n:00000001FF\n", -1,
         "Error: the record at character 14 runs past the end of the records!\n"},
        {":0400\n:00000001FF\n", -1, "Error: the record at character 0 runs past the end of the records!\n"},
        {":020000040000FA\n:0100000011EE\n:00000001FF\n", -1,
         "Error: the record at character 0 is of type 04, not a data record!\n"},
        {":0400000300001000E9\n:00000001FF\n", -1,
         "Error: the record at character 0 is of type 03, not a data record!\n"},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::string printed;
        EXPECT_EQ(Hex(c.file, &printed), c.result);
        EXPECT_EQ(printed.substr(printed.find('\n') + 1), c.message);
        EXPECT_TRUE(BinExists());
        EXPECT_EQ(Bin(), Bytes{});
    }

    testing::internal::CaptureStdout();
    EXPECT_EQ(m_Convertor.HexToBin("/missing.hex", kBin), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Open hexfile fail!\n");
}

TEST_F(DataConvertorTest, HexToBinRefusesRecordsThatHoldMoreThanSixteenBitAddressesReach)
{
    // The same record again and again: its bytes added up pass what 16-bit addresses can place.
    std::string file;
    for (int i = 0; i < 260; ++i)
        file += ":FF000000" + std::string(510, '0') + "01\n";
    file += ":00000001FF\n";
    std::string printed;
    EXPECT_EQ(Hex(file, &printed), -1);
    EXPECT_NE(printed.find("Error: the records hold more than 65791 bytes!"), std::string::npos) << printed;
}

TEST_F(DataConvertorTest, CharToByteTakesTwoHexDigitsOfEitherCase)
{
    uint8_t byte = 0x5A;
    EXPECT_TRUE(m_Convertor.CharToByte("aF", &byte));
    EXPECT_EQ(byte, 0xAF);
    EXPECT_TRUE(m_Convertor.CharToByte("09", &byte));
    EXPECT_EQ(byte, 0x09);
    for (const char* bad : {"G0", "0g", "x1", " 1", "1"})
    {
        byte = 0x5A;
        EXPECT_FALSE(m_Convertor.CharToByte(bad, &byte)) << bad;
        EXPECT_EQ(byte, 0x5A) << bad;
    }
    EXPECT_FALSE(m_Convertor.CharToByte(nullptr, &byte));
    EXPECT_FALSE(m_Convertor.CharToByte("12", nullptr));
}

// srec_cat writes the HEX files (16-bit addresses, records of several sizes) and makes the binary
// image of each, filled with 0xFF from address 0; HexToBin must give the very same bytes.
TEST_F(DataConvertorTest, HexFilesThatSrecCatWritesConvertToTheImageSrecCatMakes)
{
    struct Case_t
    {
        const char* name;
        std::vector<std::pair<size_t, size_t>> chunks;  // (address, size)
        int blockSize;
    };
    const Case_t cases[] = {
        {"100 bytes", {{0, 100}}, 32},
        {"data from 0x10", {{0x10, 4}}, 16},
        {"two chunks with a gap", {{0x20, 300}, {0x400, 77}}, 255},
        {"a whole firmware", {{0, 65535}}, 16},
    };
    std::mt19937 random(19);
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"srec_cat"};
        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            std::string bytes(c.chunks[i].second, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            const std::string chunk = m_Root("/chunk" + std::to_string(i) + ".bin");
            std::ofstream(chunk, std::ios::binary) << bytes;
            argv.insert(argv.end(), {chunk, "-binary", "-offset", std::to_string(c.chunks[i].first)});
        }
        const std::string hex = m_Root("/fw.hex");
        const std::string reference = m_Root("/reference.bin");
        argv.insert(argv.end(), {"-o", hex, "-intel", "-address-length=2",
                                 "-output_block_size=" + std::to_string(c.blockSize)});
        TestSupport::CommandResult made = TestSupport::RunCommand(argv, m_Root.Folder());
        ASSERT_EQ(made.status, 0) << made.err;
        made = TestSupport::RunCommand({"srec_cat", hex, "-intel", "-fill", "0xFF", "0", "-maximum-address", hex,
                                        "-intel", "-o", reference, "-binary"},
                                       m_Root.Folder());
        ASSERT_EQ(made.status, 0) << made.err;

        testing::internal::CaptureStdout();
        const int size = m_Convertor.HexToBin("/fw.hex", kBin);
        testing::internal::GetCapturedStdout();
        const std::string expected = TestSupport::ReadWhole(reference);
        EXPECT_EQ(size, static_cast<int>(expected.size()));
        EXPECT_TRUE(TestSupport::ReadWhole(m_Root(kBin)) == expected);
    }
}
}  // namespace
