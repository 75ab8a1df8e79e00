/*
 * Feeds hand-made pictures to a decoder output and checks the register writes and log lines that
 * follow, with a recording store in place of the FPGA. Decoded describes a picture with fixed
 * plane addresses, the output turns it into writes, and the fixture reads them back from the
 * record. The first picture of a format reprograms the read side; later ones of that format count
 * towards the write of 1 that turns the read output on. The record grows until it is cleared, so
 * counts are taken after a clear or against an earlier count.
 */
#include "FpgaMemAdapter.h"
#include "FrmBuf.h"
#include "FrmBufWrapper.h"
#include "RecordingMemAdapter.h"
#include "VcuDecoderOutput.h"
#include "VcuPictureInfo_t.h"

#include "../LogCapture.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Info = Vzm::PictureInfo_t;
using Write_t = RecordingMemAdapter::Write_t;

// The record holds offsets from the start of the register window, so the absolute base addresses
// are brought down to offsets before they are compared.
constexpr uint32_t RD_IP = FrmBuf::RD_BASE - FpgaMemAdapter::WINDOW_BASE;
constexpr uint32_t RD_WRAPPER = FrmBufWrapper::RD_BASE - FpgaMemAdapter::WINDOW_BASE;
constexpr uint32_t READ_OUTPUT = RD_WRAPPER + 0x54;
constexpr uint32_t TIME_90K = 0x90AA0;
constexpr uint32_t LUMA = 0x7B000000;
constexpr uint32_t CHROMA = 0x7B200000;

// The description has to be a VcuPictureInfo_t, since the output does not play a picture with the
// plain base type. Addresses and pitches stay the same for each format and size, so only the
// arguments tell two pictures apart.
Vzm::Picture Decoded(Info::PixelFormat_e format, uint64_t pts90k = 9000, uint64_t width = 1920, uint64_t height = 1080)
{
    auto info = std::make_shared<VcuPictureInfo_t>();
    info->width = width;
    info->height = height;
    info->frameRateNum = 60;
    info->pixelFormat = {format, true};
    info->scanType = Info::SCAN_TYPE_PROGRESSIVE;
    info->lumaPhysAddr = LUMA;
    info->chromaPhysAddr = CHROMA;
    info->lumaPitch = 1920;
    info->chromaPitch = 1920;
    return Vzm::Picture(info, Vzm::Pcr(pts90k), true);
}

class VcuDecoderOutputTest : public ::testing::Test
{
protected:
    // Counts the writes of 1 still in the record. The 0 that a stop writes to the same register is
    // left out.
    size_t OutputEnables() const
    {
        const std::vector<uint32_t> writes = m_Mem.WritesTo(READ_OUTPUT);
        return size_t(std::count(writes.begin(), writes.end(), 1u));
    }

    // Same-format pictures until the read output comes on; how many it took (0: not within limit).
    unsigned PicturesUntilOutput(VcuDecoderOutput& output, unsigned limit = 400)
    {
        // Comparing with the count at entry lets the helper work after an earlier enable. The
        // returned number includes the picture that turned the output on, so 1 means the very next
        // one.
        const size_t before = OutputEnables();
        for (unsigned i = 1; i <= limit; ++i)
        {
            output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
            if (OutputEnables() > before)
                return i;
        }
        return 0;
    }

    RecordingMemAdapter m_Mem;
    // The store refers to m_Mem, so it is declared after it and destroyed before it.
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    LogCapture m_Log{"kvz.vcudecout"};
};

TEST_F(VcuDecoderOutputTest, TheReadOutputComesOnAfterTheIgnoreCount)
{
    struct Case_t
    {
        const char* name;
        std::function<void(VcuDecoderOutput&)> afterFirst;
        unsigned expected;
    };
    const auto configured = [](uint64_t num, uint64_t den) {
        // The inner function runs long after the outer one has returned, so it holds copies of the
        // two numbers.
        return [num, den](VcuDecoderOutput& output) {
            VcuDecodeOutputConfig_t config;
            config.iFrameFound = 1;
            config.frameRateNum = num;
            config.frameRateDen = den;
            output.Configure(config);
        };
    };
    // The expected numbers count pictures after the first, which only reprograms. The count set by
    // afterFirst replaces the one from Start, and a frame rate of 0 still gives a finite count.
    const Case_t cases[] = {
        {"start alone", [](VcuDecoderOutput&) {}, 135},
        {"one", [](VcuDecoderOutput& output) { output.SetIgnoreFrameNumber(1); }, 1},
        {"twelve", [](VcuDecoderOutput& output) { output.SetIgnoreFrameNumber(12); }, 12},
        // No pictures to hold: the first of the format.
        {"zero", [](VcuDecoderOutput& output) { output.SetIgnoreFrameNumber(0); }, 1},
        {"an I frame at 30000/1001", configured(30000, 1001), 37},
        {"an I frame without a frame rate", configured(0, 1), 78},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case has its own output, so no remaining count or known format carries over.
        VcuDecoderOutput output;
        output.Start();
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));  // reprograms, does not count
        EXPECT_EQ(OutputEnables(), 0u);
        c.afterFirst(output);
        EXPECT_EQ(PicturesUntilOutput(output), c.expected);
        // Once only.
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
        EXPECT_EQ(OutputEnables(), 1u);
        output.Stop();
        // Without this the enable of this case would still be in the record, and the check for 0
        // in the next case would fail.
        m_Mem.ClearRecord();
    }
}

TEST_F(VcuDecoderOutputTest, AFormatChangeReprogramsWithoutTouchingTheCountAndALaterCountTakesTheNextPicture)
{
    VcuDecoderOutput output;
    output.Start();
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
    // With the start count of 135, these 100 pictures leave 35 to go. The format change neither
    // uses one up nor starts the count again, which is why 35 more are needed below.
    for (int i = 0; i < 100; ++i)
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV16));  // reprograms, does not count
    EXPECT_EQ(m_Mem.WritesTo(RD_WRAPPER + 0x14).back() & 0x10, 0u) << "4:2:2 needs no conversion";
    unsigned more = 0;
    // The limit of 100 ends the loop if the output never comes on; the check after it then fails
    // instead of hanging.
    while (OutputEnables() == 0 && more < 100)
    {
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV16));
        ++more;
    }
    EXPECT_EQ(more, 35u);
    output.SetIgnoreFrameNumber(1);
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV16));
    // The first enable is still in the record, so the new count of 1 adds a second one with the
    // very next picture.
    EXPECT_EQ(OutputEnables(), 2u);
}

TEST_F(VcuDecoderOutputTest, AFourTwoZeroPictureReprogramsTheReadIpInOrder)
{
    VcuDecoderOutput output;
    output.Configure(VcuDecodeOutputConfig_t());
    output.Start();
    // Configuration and start are dropped from the record, so what follows was written for the one
    // picture.
    m_Mem.ClearRecord();
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12, 123456));
    const std::vector<Write_t> writes = m_Mem.Writes();
    // Returns the position of the first matching write. A missing write is reported here and
    // yields the end position, so the order checks below can still run.
    const auto at = [&](const Write_t& wanted) {
        const auto found = std::find(writes.begin(), writes.end(), wanted);
        EXPECT_NE(found, writes.end()) << std::hex << wanted.offset << " = " << wanted.value;
        return found - writes.begin();
    };
    const auto stop = at({RD_WRAPPER + 0x18, 0});
    const auto convert = at({RD_WRAPPER + 0x14, 0x10});
    const auto delay1 = at({RD_WRAPPER + 0x60, 900});
    const auto delay2 = at({RD_WRAPPER + 0x64, 180});
    const auto fifo = at({RD_WRAPPER + 0x6C, 0xFFFF});
    const auto stride = at({RD_IP + 0x20, 1920});
    const auto luma = at({RD_WRAPPER + 0x20, LUMA});
    const auto chroma = at({RD_WRAPPER + 0x28, CHROMA});
    const auto stamp = at({RD_WRAPPER + 0x98, 123456});
    // The register that got 0 at the beginning gets 1 only after strides, addresses and stamp are
    // in place, so reading never runs on a half-written set.
    const auto start = at({RD_WRAPPER + 0x18, 1});
    EXPECT_LT(stop, convert);
    EXPECT_LT(convert, delay1);
    EXPECT_LT(delay1, delay2);
    EXPECT_LT(delay2, fifo);
    EXPECT_LT(fifo, stride);
    EXPECT_LT(stride, luma);
    EXPECT_LT(luma, chroma);
    EXPECT_LT(chroma, stamp);
    EXPECT_LT(stamp, start);
    EXPECT_TRUE(m_Mem.WritesTo(READ_OUTPUT).empty());
    EXPECT_TRUE(m_Log.WaitForLine("first frame 1920x1080 7b000000 7b200000."));
}

TEST_F(VcuDecoderOutputTest, TheDelayCheckWarnsOutsideItsTolerance)
{
    struct Case_t
    {
        uint32_t target, tolerance, delayUs;
        bool warns;
    };
    // The limits themselves warn: 40000 +- 10000 warns at 30000 and at 50000 but not at 31000 or
    // 49000.
    const Case_t cases[] = {
        {40000, 10000, 30000, true}, {40000, 10000, 31000, false}, {40000, 10000, 49000, false},
        {40000, 10000, 50000, true},
        // A tolerance wider than the target leaves 0 as the only low delay to warn of.
        {5000, 10000, 3000, false},   {5000, 10000, 0, true},
    };
    constexpr uint32_t PTS = 900000;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.target) + " +- " + std::to_string(c.tolerance) + ": " + std::to_string(c.delayUs));
        VcuDecoderOutput output;
        VcuDecodeOutputConfig_t config;
        config.outputLogDelayTarget = c.target;
        config.outputLogDelayTolerance = c.tolerance;
        output.Configure(config);
        output.Start();
        // The first picture of the format only sets the output up; the second one is measured.
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12, PTS));
        // 31000 us become 31 * 90 = 2790 ticks of the 90 kHz clock. Dividing first loses nothing
        // because the delays are whole milliseconds.
        m_Mem.SetWord(TIME_90K, PTS + c.delayUs / 1000 * 90);
        // Log and clock word both outlast a case, so lines that the first picture may have caused
        // against the old clock value must not count.
        const size_t before = m_Log.Lines().size();
        output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12, PTS));
        const std::vector<std::string> lines = m_Log.Lines();
        const bool warned = std::any_of(lines.begin() + long(before), lines.end(), [](const std::string& line) {
            return line.find("WARN Frame cur90kTs") == 0;
        });
        EXPECT_EQ(warned, c.warns);
        output.Stop();
    }
}

TEST_F(VcuDecoderOutputTest, AStoppedOutputHoldsTheReadOutputAndTheNextPictureAcknowledges)
{
    VcuDecoderOutput output;
    output.Start();
    output.SetIgnoreFrameNumber(1);
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
    output.Stop();
    // A count of 1 was pending, but the only picture was the one that reprograms, so the 0 from
    // the stop is the only write to the register.
    EXPECT_EQ(m_Mem.WritesTo(READ_OUTPUT), std::vector<uint32_t>{0});
    m_Mem.ClearRecord();
    output.ReceivePicture(Decoded(Info::PIXEL_FORMAT_NV12));
    EXPECT_TRUE(m_Mem.Writes().empty());
    // A picture that does not lie in VCU memory is not played.
    output.Start();
    // The base type carries no physical addresses to read from. The record was cleared before the
    // restart, so the empty result also shows that Start itself writes no register.
    output.ReceivePicture(Vzm::Picture(std::make_shared<Info>(), Vzm::Pcr(0)));
    EXPECT_TRUE(m_Mem.Writes().empty());
}
}  // namespace
