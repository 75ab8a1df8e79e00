// VcuEncoderOutput on a test FPGA: a recording window whose read position the test sets, and a
// ring in test memory.

#include "FpgaMemAdapter.h"
#include "RecordingMemAdapter.h"
#include "VcuEncoderOutput.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
// The ring is 0x1000000 bytes long. Positions are offsets into it that wrap to 0 at this size.
constexpr uint32_t RING = VcuEncoderOutput::DDR_RBUF_SIZE;
constexpr uint32_t READ = VcuEncoderOutput::REG_READ_POS;
constexpr uint32_t WRITE = VcuEncoderOutput::REG_WRITE_POS;

// A valid time stamp makes the unit a closing one, which the writer pads to a block boundary. The
// fill 0xAB differs from the ring's 0x55 and from the zero bytes of the padding, so a check can
// tell all three apart.
Vzm::Fragment Data(size_t size, bool timeStamp, uint8_t fill = 0xAB)
{
    QW::CSlice<uint8_t> bytes(size);
    std::fill(bytes.Data(), bytes.Data() + size, fill);
    return Vzm::Fragment(bytes, timeStamp ? Vzm::Pcr(1234) : Vzm::Pcr());
}

class VcuEncoderOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The route to the test memory has to be in place first, because the output maps the ring
        // when it is built, before any Start().
        m_Route = std::make_unique<VcuRingMemory::CScopedMemory>(m_Ring.data());
        m_Output = std::make_unique<VcuEncoderOutput>();
    }

    // The FPGA has read up to `read`, and the writer stands at `write`.
    void Positions(uint32_t read, uint32_t write)
    {
        m_Fpga.SetWord(READ, read);
        m_Fpga.SetWord(WRITE, write);
    }
    uint32_t WritePosition() const { return m_Fpga.Word(WRITE); }
    std::string RingBytes(uint32_t from, uint32_t length) const
    {
        std::string bytes;
        // The index wraps, so a range that crosses the end of the ring is read as one piece.
        for (uint32_t i = 0; i < length; ++i)
            bytes += char(m_Ring[(from + i) % RING]);
        return bytes;
    }
    size_t Count(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& line : m_Log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }

    // Bytes that still read 0x55 were not written. The ring and the register store are declared
    // before the output, so they still exist when the output is destroyed.
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(RING, 0x55);
    RecordingMemAdapter m_Fpga;
    FpgaMemAdapter::CScopedStore m_Store{m_Fpga};
    LogCapture m_Log{"kvz.vcuencout"};
    std::unique_ptr<VcuRingMemory::CScopedMemory> m_Route;
    std::unique_ptr<VcuEncoderOutput> m_Output;
};

TEST_F(VcuEncoderOutputTest, StartProgramsAnEmptyRingAndFragmentsBeforeItAreIgnored)
{
    EXPECT_EQ(Count("INFO map success"), 1u);
    m_Output->ReceiveFragment(Data(10, true));
    EXPECT_TRUE(m_Fpga.Writes().empty());
    EXPECT_EQ(m_Ring[0], 0x55);

    // A position left over from earlier use, which Start() must put back to 0 so that writing
    // begins at the start of the ring.
    m_Fpga.SetWord(WRITE, 0x1234);
    EXPECT_TRUE(m_Output->Start());
    // Register 0x99030 is cleared first and set last, so the address, size and position in between
    // change only while it is 0.
    const std::vector<Write_t> expected = {{0x99030, 0}, {0x99024, 8}, {0x99020, 0x7D000000},
                                           {0x99034, 0x1000000}, {0x99038, 0}, {0x99030, 1}};
    EXPECT_EQ(m_Fpga.Writes(), expected);
    EXPECT_EQ(Count("DEBUG reset ring buffer"), 1u);
}

TEST_F(VcuEncoderOutputTest, AUnitThatWouldReachUnreadBytesIsDroppedWhole)
{
    struct Case_t
    {
        const char* name;
        uint32_t read, write;
        size_t size;
        bool timeStamp;
        uint32_t writeAfter;  // == write: dropped
    };
    // Free space is (read - write) modulo the ring size, or the whole ring when both are equal,
    // and a unit must need less than that. 94 + 6 is 100 and is dropped, 93 + 6 is 99 and fits. A
    // closing unit is first rounded up: 1000 + 6 from 5000 ends at 6006 and moves on to 6144. In
    // the last case 10 + 20 bytes are free and 23 + 6 are needed.
    const Case_t cases[] = {
        {"100 free: 94 bytes and their six zero bytes would fill it", 100, 0, 94, false, 0},
        {"100 free: 93 bytes fit", 100, 0, 93, false, 93},
        {"equal positions: the whole ring is free", 5000, 5000, 1000, true, 6144},
        {"a closing unit counts its zero fill: 100 + 6 + 406 do not fit in 512", 512, 0, 100, true, 0},
        {"one byte more and they do", 513, 0, 100, true, 512},
        {"free space across the end of the ring", 10, RING - 20, 23, false, 3},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Output->Start();
        Positions(c.read, c.write);
        const std::string unread = RingBytes(c.read, 16);
        m_Output->ReceiveFragment(Data(c.size, c.timeStamp));
        EXPECT_EQ(WritePosition(), c.writeAfter);
        // With equal positions nothing is unread, so the bytes there may be overwritten.
        if (c.read != c.write)
            EXPECT_EQ(RingBytes(c.read, 16), unread) << "bytes the FPGA has not read";
    }
    EXPECT_EQ(Count("WARN dropping data to prevent the fifo from getting full"), 2u);
    EXPECT_EQ(Count("WARN rd pos 100, wr pos 0, empty size 100, frag size 94"), 1u);
    EXPECT_EQ(Count("WARN rd pos 512, wr pos 0, empty size 512, frag size 100"), 1u);
}

TEST_F(VcuEncoderOutputTest, AClosingUnitIsFollowedBySixZeroBytesAndZeroFillToTheNextBlock)
{
    struct Case_t
    {
        const char* name;
        uint32_t write;
        size_t size;
        bool timeStamp;
        uint32_t writeAfter;
        uint32_t zerosFrom, zeros;  // the zero bytes written after the data
    };
    // The six zero bytes come first, then the fill up to a multiple of 512. From RING - 14, ten
    // data bytes end at RING - 4; the six zeros reach offset 2 and the fill goes on to 512, which
    // makes 4 + 512 = 516 zero bytes. At 506 the six zeros end exactly on 512 and no further block
    // is added.
    const Case_t cases[] = {
        {"ending at 0xFFFFFA: six zero bytes up to the end", RING - 16, 10, true, 0, RING - 6, 6},
        {"ending four bytes before the end: two zero bytes at the start, fill to 512", RING - 14, 10, true, 512,
         RING - 4, 516},
        {"ending at 506: the zero bytes end on a boundary", 500, 6, true, 512, 506, 6},
        {"ending at 10: fill to 512", 0, 10, true, 512, 10, 502},
        {"no time stamp: unaligned", 700, 9, false, 709, 709, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Output->Start();
        std::fill(m_Ring.begin(), m_Ring.end(), 0x55);
        // The read position stands half a ring ahead, so no case here is dropped for lack of
        // space.
        Positions((c.write + RING / 2) % RING, c.write);
        m_Output->ReceiveFragment(Data(c.size, c.timeStamp));
        EXPECT_EQ(WritePosition(), c.writeAfter);
        EXPECT_EQ(RingBytes(c.write, uint32_t(c.size)), std::string(c.size, '\xAB'));
        EXPECT_EQ(RingBytes(c.zerosFrom, c.zeros), std::string(c.zeros, '\0'));
        EXPECT_EQ(m_Ring[(c.zerosFrom + c.zeros) % RING], 0x55) << "nothing beyond";
    }
}

TEST_F(VcuEncoderOutputTest, EmptyFragmentsWriteFillerWhileRunningAndEndOfStreamOnStop)
{
    struct Case_t
    {
        Vcu::Codec_e codec;
        std::string filler;
        std::string end;
    };
    // The strings are built with explicit lengths because they begin with zero bytes, where a
    // plain literal would end.
    const Case_t cases[] = {
        {Vcu::CODEC_AVC, std::string("\0\0\x01\x0C\xEE\xEE\x80", 7), std::string("\0\0\x01\x0B", 4)},
        {Vcu::CODEC_HEVC, std::string("\0\0\x01\x4C\x01\xEE\x80", 7), std::string("\0\0\x01\x4A\x01", 5)},
    };
    for (const Case_t& c : cases)
    {
        m_Output->ReceiveCodec(c.codec);
        m_Output->Start();
        m_Output->ReceiveFragment(Vzm::Fragment());
        EXPECT_EQ(RingBytes(0, 512), c.filler + std::string(512 - c.filler.size(), '\0'));
        EXPECT_EQ(WritePosition(), 512u);
        // Stop() writes the end of stream as a block of its own, from 512 to 1023, behind the
        // filler block. After that the position must not move any more.
        m_Output->Stop();
        EXPECT_EQ(RingBytes(512, 512), c.end + std::string(512 - c.end.size(), '\0'));
        EXPECT_EQ(WritePosition(), 1024u);
        m_Output->ReceiveFragment(Data(10, true));
        EXPECT_EQ(WritePosition(), 1024u) << "stopped";
    }
    EXPECT_EQ(Count("INFO receive codec HEVC"), 1u);
    EXPECT_EQ(Count("INFO stop writing"), 2u);
}

TEST_F(VcuEncoderOutputTest, TheFrameLogCountsClosingUnits)
{
    m_Output->Configure({2});
    m_Output->Start();
    Positions(RING / 2, 0);
    for (int i = 0; i < 4; ++i)
    {
        m_Output->ReceiveFragment(Data(10, false));
        m_Output->ReceiveFragment(Vzm::Fragment());
    }
    // Each round writes 10 bytes and then closes the block, so frame 2 ends at 1024, which is
    // 0x400, and frame 4 at 0x800. The empty size is taken before the closing unit is written:
    // 0x800000 - 522 is 8388086. The data fragments are not counted, so eight fragments give two
    // log lines.
    EXPECT_EQ(Count("DEBUG frame 2: wr next 00000400 [old: rd 00800000 empty 8388086]"), 1u);
    EXPECT_EQ(Count("DEBUG frame 4: wr next 00000800"), 1u);
    EXPECT_EQ(Count("DEBUG frame "), 2u);
}

TEST(VcuEncoderOutputUnmapped, WithoutAMappingFragmentsAreIgnoredAndStopReturns)
{
    RecordingMemAdapter fpga;
    FpgaMemAdapter::CScopedStore store(fpga);
    LogCapture log("kvz.vcuencout");
    VcuRingMemory::CScopedMemory route(nullptr);
    VcuEncoderOutput output;
    EXPECT_TRUE(log.WaitForLine("ERROR map failed"));
    output.Start();
    // Whatever Start() wrote is dropped from the record, so the last check covers the fragment and
    // Stop() alone.
    fpga.ClearRecord();
    output.ReceiveFragment(Data(10, true));
    output.Stop();
    EXPECT_TRUE(fpga.Writes().empty());
}
}  // namespace
