// Reading the identification of an EDID from hand-made bytes: each field, the walk over the
// extension's data blocks, its bounds, and the names of EDID files.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../LogCapture.h"
#include "EdidController.h"

namespace
{
using Bytes = std::vector<uint8_t>;

QW::CSlice<uint8_t> Slice(Bytes& bytes)
{
    return QW::CSlice<uint8_t>(bytes.data(), bytes.size());
}

// 256 zero bytes with one extension, its data block collection given (from byte 132).
Bytes WithBlocks(const Bytes& blocks, uint8_t flags = 0x00)
{
    Bytes edid(256, 0);
    edid[126] = 1;
    edid[130] = static_cast<uint8_t>(4 + blocks.size());
    edid[131] = flags;
    std::copy(blocks.begin(), blocks.end(), edid.begin() + 132);
    return edid;
}

void PutDescriptor(Bytes& edid, size_t q, const Bytes& descriptor)
{
    std::copy(descriptor.begin(), descriptor.end(), edid.begin() + q);
}

const Bytes DTD_1080P60 = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C,
                           0x45, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E};

TEST(EdidParsingTest, ManufacturerAndProductCodeReadTheirBytes)
{
    struct Case
    {
        uint8_t b8, b9, b10, b11;
        const char* manufacturer;
        const char* product;
    } cases[] = {
        {0x04, 0x43, 0x2C, 0xA0, "ABC", "A02C"},
        {0x84, 0x43, 0x01, 0x00, "ABC", "0001"},  // bit 7 of byte 8 is not used
        {0x00, 0x00, 0xFF, 0xFF, "@@@", "FFFF"},
        {0x7F, 0xFF, 0x00, 0x10, "___", "1000"},
    };
    for (const Case& c : cases)
    {
        Bytes edid(128, 0);
        edid[8] = c.b8, edid[9] = c.b9, edid[10] = c.b10, edid[11] = c.b11;
        EXPECT_EQ(EdidController::GetManufacturerName(Slice(edid)), c.manufacturer);
        EXPECT_EQ(EdidController::GetProductCode(Slice(edid)), c.product);
    }
}

TEST(EdidParsingTest, NativeFormatComesFromTheFirstDetailedTiming)
{
    Bytes edid(128, 0);
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "--") << "four display descriptors";

    // A display descriptor first: the timing in the second place is the native one.
    PutDescriptor(edid, 54, {0, 0, 0, 0xFC, 0, 'X'});
    PutDescriptor(edid, 72, DTD_1080P60);
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "1920x1080p 60Hz");

    // 74.25 MHz, 1920 + 280 pixels, 540 + 22 lines, interlaced: the field rate 60.05.
    PutDescriptor(edid, 54, {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C, 0x16, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x9E});
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "1920x540i 60Hz");

    // Rounding is half away from zero: 10 kHz over 8 by 2500 is 0.5 Hz.
    PutDescriptor(edid, 54, {0x01, 0x00, 0x08, 0x00, 0x00, 0xC4, 0x00, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "8x2500p 1Hz");
    // The rate keeps its low 8 bits: 1 pixel and 1 line at 2.57 MHz is 2570000 Hz.
    PutDescriptor(edid, 54, {0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "1x1p 16Hz");
    PutDescriptor(edid, 54, {0x03, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "1x1p 48Hz") << "30000 Hz";

    // Pixels but no totals: no rate rather than a division by zero.
    PutDescriptor(edid, 54, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(edid)), "0x0p 0Hz");
}

TEST(EdidParsingTest, ProductNameIsCutBeforeTheLastLineFeed)
{
    Bytes edid(128, 0);
    EXPECT_EQ(EdidController::GetProductName(Slice(edid)), "--");
    PutDescriptor(edid, 54, DTD_1080P60);
    PutDescriptor(edid, 72, {0, 0, 0, 0xFD, 0});
    PutDescriptor(edid, 90, {0, 0, 0, 0xFC, 0, 'P', 'A', 'N', 'E', 'L', ' ', '1', '\n', ' ', ' ', ' ', ' ', ' '});
    PutDescriptor(edid, 108, {0, 0, 0, 0xFC, 0, 'L', 'A', 'T', 'E', 'R', '\n'});
    EXPECT_EQ(EdidController::GetProductName(Slice(edid)), "PANEL 1") << "the first name descriptor";

    PutDescriptor(edid, 90, {0, 0, 0, 0xFC, 0, 'T', 'H', 'I', 'R', 'T', 'E', 'E', 'N', ' ', 'C', 'H', 'A', 'R'});
    EXPECT_EQ(EdidController::GetProductName(Slice(edid)), "THIRTEEN CHAR");
    PutDescriptor(edid, 90, {0, 0, 0, 0xFC, 0, 'A', '\n', 'B', '\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
    EXPECT_EQ(EdidController::GetProductName(Slice(edid)), "A\nB");
}

TEST(EdidParsingTest, AudioInfoIsTheFirstDescriptorOfTheFirstAudioBlock)
{
    struct Case
    {
        Bytes blocks;
        uint8_t flags;
        const char* audio;
    } cases[] = {
        {{0x23, 0x09, 0x07, 0x07}, 0x00, "LPCM 2ch"},
        {{0x23, 0x15, 0x07, 0x50}, 0x00, "AC3 6ch"},
        {{0x23, 0x77, 0x7F, 0x07}, 0x00, "WMA-PRO 8ch"},
        {{0x23, 0x01, 0x00, 0x00}, 0x00, "Unknown 2ch"},
        // A video block first is skipped; only the first audio block counts.
        {{0x42, 0x10, 0x04, 0x22, 0x15, 0x07, 0x22, 0x09, 0x07}, 0x00, "AC3 6ch"},
        // An empty audio block, or none before the end, leaves the basic-audio fallback.
        {{0x20, 0x23, 0x15, 0x07, 0x50}, 0x40, "LPCM 2ch"},
        {{0x20}, 0x00, "--"},
        {{}, 0x40, "LPCM 2ch"},
        {{}, 0x00, "--"},
    };
    for (const Case& c : cases)
    {
        Bytes edid = WithBlocks(c.blocks, c.flags);
        EXPECT_EQ(EdidController::GetAudioInfo(Slice(edid)), c.audio) << testing::PrintToString(c.blocks);
    }
}

TEST(EdidParsingTest, HdrSupportNeedsAnHdrMetadataBlock)
{
    struct Case
    {
        Bytes blocks;
        const char* hdr;
    } cases[] = {
        {{0xE3, 0x06, 0x05, 0x01}, "HDR"},
        {{0xE3, 0x05, 0x40, 0x00}, "Non-HDR"},
        {{0xE3, 0x05, 0x40, 0x00, 0xE2, 0x07, 0x00}, "HDR"},
        {{0x23, 0x06, 0x07, 0x07}, "Non-HDR"},  // a 6 that is not an extended tag
        {{}, "Non-HDR"},
    };
    for (const Case& c : cases)
    {
        Bytes edid = WithBlocks(c.blocks);
        EXPECT_EQ(EdidController::GetHdrSupport(Slice(edid)), c.hdr) << testing::PrintToString(c.blocks);
    }
}

TEST(EdidParsingTest, TheWalkEndsAtTheLastByte)
{
    // The collection claims to run to byte 255; its last block header sits on byte 255 with its
    // payload beyond the data, and lengths that jump past the end stop the walk.
    Bytes edid = WithBlocks({}, 0x40);
    edid[130] = 0x7F;
    for (size_t p = 132; p < 255; ++p)
    {
        edid[p] = 0x40;  // tag 2, empty
    }
    edid[255] = 0x21;
    EXPECT_EQ(EdidController::GetAudioInfo(Slice(edid)), "LPCM 2ch");
    edid[255] = 0xE1;
    EXPECT_EQ(EdidController::GetHdrSupport(Slice(edid)), "Non-HDR");
    edid[132] = 0x5F;
    edid[130] = 0xFF;
    EXPECT_EQ(EdidController::GetAudioInfo(Slice(edid)), "LPCM 2ch");

    // Called on short data, the extension readers stay inside it.
    Bytes shortData(131, 0);
    EXPECT_EQ(EdidController::GetAudioInfo(Slice(shortData)), "--");
    EXPECT_EQ(EdidController::GetHdrSupport(Slice(shortData)), "Non-HDR");
    Bytes noBase(20, 0x41);
    EXPECT_EQ(EdidController::GetManufacturerName(Slice(noBase)), "--");
    EXPECT_EQ(EdidController::GetNativeFormat(Slice(noBase)), "--");
}

TEST(EdidParsingTest, InfoReadsTheExtensionOnlyFromTwoBlocksWithACount)
{
    Bytes edid = WithBlocks({0x23, 0x15, 0x07, 0x50, 0xE3, 0x06, 0x05, 0x01});
    edid[8] = 0x04, edid[9] = 0x43, edid[10] = 0x2C, edid[11] = 0xA0;
    PutDescriptor(edid, 54, DTD_1080P60);
    PutDescriptor(edid, 72, {0, 0, 0, 0xFC, 0, 'T', 'V', '\n'});
    EdidController::EdidInfo_t info = EdidController::GetInfoFromEdid(Slice(edid));
    EXPECT_EQ((std::vector<std::string>{info.manufacturerName, info.productCode, info.videoFormat, info.audioInfo,
                                        info.productName, info.hdrSupport}),
              (std::vector<std::string>{"ABC", "A02C", "1920x1080p 60Hz", "AC3 6ch", "TV", "HDR"}));

    edid[126] = 0;
    info = EdidController::GetInfoFromEdid(Slice(edid));
    EXPECT_EQ(info.audioInfo, "--");
    EXPECT_EQ(info.hdrSupport, "Non-HDR");

    edid[126] = 1;
    edid.resize(128);
    info = EdidController::GetInfoFromEdid(Slice(edid));
    EXPECT_EQ(info.manufacturerName, "ABC");
    EXPECT_EQ(info.audioInfo, "--");
    EXPECT_EQ(info.hdrSupport, "Non-HDR");

    LogCapture log("kvz.edidController");
    edid.resize(200);
    info = EdidController::GetInfoFromEdid(Slice(edid));
    for (const std::string& field : {info.manufacturerName, info.productCode, info.videoFormat, info.audioInfo,
                                     info.productName, info.hdrSupport})
    {
        EXPECT_EQ(field, "--");
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ERROR GetInfoFromEdid() Edid block size invalid, cannot parse it"});
}

TEST(EdidParsingTest, EdidFilesEndInBin)
{
    for (const char* name : {"a.bin", ".bin", "x.y.bin"})
    {
        EXPECT_TRUE(EdidController::IsFileExtensionBin(name)) << name;
    }
    for (const char* name : {"a.BIN", "a.bin.bak", "a.", "abin", "", "a.bi", "a.binx"})
    {
        EXPECT_FALSE(EdidController::IsFileExtensionBin(name)) << name;
    }
}
}  // namespace
