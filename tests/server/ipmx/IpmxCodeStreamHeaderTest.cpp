/*
 * Builds the boxes that precede a JPEG XS code stream and reads them back byte by byte, so that
 * both the field values and their order in memory are fixed. The first test compares a complete
 * header; the later ones change one input at a time and look at the bytes it lands in. The last
 * two tests cover the word-wise byte swap and the opposite direction, a decoder status word turned
 * into scan type and frame rate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IpmxCommon.h"
#include "IpmxTestHelpers.h"

namespace
{
using IC = IpmxCommon;

// The header as the codec library sees it: the slice's bytes in memory order.
std::vector<uint8_t> HeaderBytes(unsigned mbps, uint32_t type, VideoChromaFormat_e chroma,
                                 unsigned short bits, uint32_t colorimetry, unsigned short profile = 0x1500,
                                 unsigned short level = 0x2040, unsigned timeCode = 0)
{
    QW::CSlice<unsigned> out;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(IC::ConstructCodeStreamHeaderData(mbps, Dt(type), timeCode, profile, level, chroma, bits,
                                                  static_cast<Colorimetry_e>(colorimetry), out));
    // 15 words are 60 bytes: 42 for the outer video box and 18 for the colour box. The fixed
    // offsets used by the tests rely on this length.
    EXPECT_EQ(out.Length(), 15u);
    std::vector<uint8_t> bytes(out.Length() * 4);
    // Copying raw memory instead of reading words means the result depends on how the bytes really
    // lie, not on the host's byte order.
    std::memcpy(bytes.data(), out.Data(), bytes.size());
    return bytes;
}

// Reads without a bounds check: at + 3 must lie inside the vector.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    // The bytes are widened before the shift; as plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint16_t Be16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
}  // namespace

TEST(JpegXsHeader, Example1080p60ByteForByte)
{
    const std::vector<uint8_t> bytes = HeaderBytes(400, 42, VIDEO_CHROMA_YCBCR422, 10, 3, 0x1500, 0x2040);
    // clang-format off
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x2A, 'j',  'p',  'v',  's',   // jpvs, 42 bytes
        0x00, 0x00, 0x00, 0x16, 'j',  'p',  'v',  'i',   // jpvi, 22 bytes
        0x00, 0x00, 0x01, 0x90,                          // brat 400 Mbit/s
        0x01, 0x00, 0x00, 0x3C,                          // frat progressive, /1, 60
        0x80, 0x90,                                      // schar 10 bits, 4:2:2
        0x00, 0x00, 0x00, 0x00,                          // tcod
        0x00, 0x00, 0x00, 0x0C, 'j',  'x',  'p',  'l',   // jxpl, 12 bytes
        0x15, 0x00, 0x20, 0x40,                          // ppih, plev
        0x00, 0x00, 0x00, 0x12, 'c',  'o',  'l',  'r',   // colr, 18 bytes
        0x05, 0x00, 0x00,                                // meth, prec, approx
        0x00, 0x01, 0x00, 0x01, 0x00, 0x01,              // BT.709 code points
        0x00,                                            // full range flag and reserved bits
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(bytes, expected);
    // The box lengths add up: jpvs holds its header, jpvi and jxpl; colr follows it.
    EXPECT_EQ(Be32(bytes, 0), 8 + Be32(bytes, 8) + Be32(bytes, 30));
    // 42 + 18 = 60 here; the first length already contains the nested boxes, which is why they are
    // not added again.
    EXPECT_EQ(Be32(bytes, 0) + Be32(bytes, 42), bytes.size());
}

TEST(JpegXsHeader, TimeCodeProfileAndLevelStraddleWordBoundaries)
{
    // Every byte of these values differs, so a swapped or shifted byte shows. The time code
    // occupies bytes 26 to 29 and so spans two words, while profile and level sit on either side
    // of the boundary at byte 40.
    const std::vector<uint8_t> bytes =
        HeaderBytes(0x01020304, 42, VIDEO_CHROMA_YCBCR422, 10, 3, 0xA1B2, 0xC3D4, 0x11223344);
    EXPECT_EQ(Be32(bytes, 16), 0x01020304u);
    EXPECT_EQ(Be32(bytes, 26), 0x11223344u);
    EXPECT_EQ(Be16(bytes, 38), 0xA1B2);
    EXPECT_EQ(Be16(bytes, 40), 0xC3D4);
}

TEST(JpegXsHeader, FrameRateWord)
{
    struct Case_t
    {
        uint32_t type, frat;
    };
    // The low 16 bits carry whole frames, the next byte up tells /1 (1) from /1001 (2), and 0x40
    // on top marks interlaced. 1080i59.94 is therefore 0x40 + 0x02 with 0x1E, 30 frames rather
    // than 60 fields.
    const Case_t cases[] = {
        {33, 0x4200001E},  // 1080i59.94: interlaced, /1001, 30 frames
        {32, 0x41000019},  // 1080i50
        {22, 0x0200003C},  // 720p59.94
        {58, 0x01000032},  // 2160p50
        {16, 0x02000018},  // 720p23.98
        {17, 0x01000018},  // 720p24
        {0, 0x0100003C},   // no format row: described as 2160p60
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(Be32(HeaderBytes(300, c.type, VIDEO_CHROMA_YCBCR422, 10, 3), 20), c.frat) << c.type;
    }
}

TEST(JpegXsHeader, SampleCharacteristics)
{
    struct Case_t
    {
        uint32_t chroma;
        unsigned short bits;
        uint16_t schar;
    };
    // Bit 15 is set in every row. A known chroma format adds the depth minus one in bits 4 and up,
    // so 8 bits give 0x70 and 10 bits 0x90, plus its own low code. The unknown formats 0 and 5
    // drop the depth as well and leave 0x8000.
    const Case_t cases[] = {{1, 8, 0x8072},  {2, 10, 0x8093}, {3, 8, 0x8070},
                            {4, 10, 0x8091}, {0, 10, 0x8000}, {5, 8, 0x8000}};
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(Be16(HeaderBytes(300, 42, static_cast<VideoChromaFormat_e>(c.chroma), c.bits, 3), 24),
                  c.schar)
            << c.chroma << "/" << c.bits;
    }
}

TEST(JpegXsHeader, ColourCodePoints)
{
    auto colour = [](uint32_t colorimetry)
    {
        const std::vector<uint8_t> b = HeaderBytes(300, 42, VIDEO_CHROMA_YCBCR422, 10, colorimetry);
        // The colour box starts at 42; 8 bytes of header and 3 of method, precision and
        // approximation put the three 16-bit code points at 53 to 58. Byte 59, the range flag, is
        // left out.
        return std::vector<uint8_t>(b.begin() + 53, b.begin() + 59);
    };
    EXPECT_EQ(colour(2), (std::vector<uint8_t>{0, 5, 0, 6, 0, 5}));
    EXPECT_EQ(colour(10), (std::vector<uint8_t>{0, 9, 0, 14, 0, 9}));
    // Colorimetry values without code points of their own fall back to 1, 1, 1, the same result as
    // value 3 in the complete header.
    for (uint32_t other : {0, 1, 3, 9, 13})
    {
        EXPECT_EQ(colour(other), (std::vector<uint8_t>{0, 1, 0, 1, 0, 1})) << other;
    }
}

TEST(JpegXsHeader, ByteOrderConversion)
{
    QW::CSlice<unsigned> source(2);
    source[0] = 0x11223344;
    source[1] = 0xA0B0C0D0;
    QW::CSlice<unsigned> target;
    ASSERT_TRUE(IC::ConvertBigLittleByteData(source, target));
    ASSERT_EQ(target.Length(), 2u);
    EXPECT_EQ(target[0], 0x44332211u);
    EXPECT_EQ(target[1], 0xD0C0B0A0u);
    EXPECT_NE(target.Data(), source.Data());  // a new buffer; the source is left as it was
    EXPECT_EQ(source[0], 0x11223344u);

    // A buffer of length zero is valid input: the call succeeds and replaces the two words the
    // target still held.
    QW::CSlice<unsigned> empty(0);
    ASSERT_TRUE(IC::ConvertBigLittleByteData(empty, target));
    EXPECT_TRUE(target.HasBuffer());
    EXPECT_EQ(target.Length(), 0u);

    QW::CSlice<unsigned> untouched(1);
    untouched[0] = 7;
    // A slice that has no buffer is refused instead, and the target must keep its contents.
    EXPECT_FALSE(IC::ConvertBigLittleByteData(QW::CSlice<unsigned>(), untouched));
    EXPECT_EQ(untouched[0], 7u);
}

TEST(JpegXsDecoderStatus, ScanAndFrameRate)
{
    struct Case_t
    {
        unsigned status;
        uint32_t scan, rate;
    };
    // Bits 31-30 give the scan, bits 29-24 the frames and the low 16 bits the divisor selector.
    // 0x5E is binary 01 011110: interlaced, 30 frames. Selector 0x3E8 is 1000, and 60000 / 1000
    // gives 60 again. Rates with no enumerator, such as 48, and a zero selector yield rate 0.
    const Case_t cases[] = {
        {0x3C000002, 2, 7},  // 60 / 1.001
        {0x5E000001, 1, 5},  // interlaced 30
        {0x30000001, 2, 0},  // 48 frames a second
        {0x18000002, 2, 1},  // 23.98
        {0x19000001, 2, 3},  // 25
        {0x3C000000, 2, 0},  // divisor selector 0
        {0x3CFF0001, 2, 8},  // bits 23-16 are ignored
        {0x3C0003E8, 2, 8},  // any other selector is the divisor itself
        {0xBC000001, 0, 8},  // scan bits 10
        {0xFC000001, 0, 8},  // scan bits 11
        {0x00000001, 2, 0},
    };
    for (const Case_t& c : cases)
    {
        // No case expects 9 for either output, so a value that was never written cannot pass, not
        // even where 0 is expected.
        VideoScanType_e scan = static_cast<VideoScanType_e>(9);
        VideoFrameRate_e rate = static_cast<VideoFrameRate_e>(9);
        IC::GetTranslateScanTypeAndFrameRate(c.status, scan, rate);
        EXPECT_EQ(scan, static_cast<VideoScanType_e>(c.scan)) << std::hex << c.status;
        EXPECT_EQ(rate, Rate(c.rate)) << std::hex << c.status;
    }
}
