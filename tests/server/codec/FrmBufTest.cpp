/*
 * Drives FrmBuf and FrmBufWrapper against a recording memory store in place of the FPGA and
 * compares the exact register writes. The fixture installs the store and a manual clock, so
 * register polling takes no real time. Each test first seeds the registers that the code reads
 * back, then clears the record and makes the call. The order of the writes is part of what is
 * checked, because addresses and sizes must be in place before the write that makes the block use
 * them.
 */
#include "FpgaMemAdapter.h"
#include "FrmBuf.h"
#include "FrmBufWrapper.h"
#include "RecordingMemAdapter.h"

#include "../../support/ManualClockRun.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Writes_t = std::vector<Write_t>;

// The frame-buffer blocks as the recording store sees them: offsets in the FPGA window.
constexpr uint32_t RD_IP = FrmBuf::RD_BASE - FpgaMemAdapter::WINDOW_BASE;
constexpr uint32_t WR_IP = FrmBuf::WR_BASE - FpgaMemAdapter::WINDOW_BASE;
constexpr uint32_t RD_WRAPPER = FrmBufWrapper::RD_BASE - FpgaMemAdapter::WINDOW_BASE;
constexpr uint32_t WR_WRAPPER = FrmBufWrapper::WR_BASE - FpgaMemAdapter::WINDOW_BASE;

// The order of the members matters: the memory is built before the scope that installs it and is
// destroyed after it, so the adapter never refers to a store that is gone.
class FrmBufTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    QW::Clock::CManualScope m_Clock;
};

TEST_F(FrmBufTest, WrapperOperationsWriteTheirRegistersAndOnlyTheReadSideDelaysAndBuffers)
{
    struct Case_t
    {
        const char* name;
        // Picks the side the wrapper is built for, and with it the register base.
        bool read;
        std::function<void(FrmBufWrapper&)> call;
        Writes_t expected;
    };
    // Delays go in as microseconds and are cut to whole ticks: 10000 x 90 / 1000 = 900, while 11
    // gives 0.99 and so 0. The FIFO pair 1 and 3 shares one word, the second value from bit 8 up:
    // 0x301. A 64-bit address is split into its low word and then its high word, so 0x87B000000
    // becomes 0x7B000000 and 8.
    const Case_t cases[] = {
        {"read delays in 90 kHz ticks", true, [](FrmBufWrapper& w) { w.ConfigureRdDelay(10000, 2000); },
         {{RD_WRAPPER + 0x60, 900}, {RD_WRAPPER + 0x64, 180}}},
        {"a delay below one tick", true, [](FrmBufWrapper& w) { w.ConfigureRdDelay(11, 0); },
         {{RD_WRAPPER + 0x60, 0}, {RD_WRAPPER + 0x64, 0}}},
        {"FIFO thresholds", true, [](FrmBufWrapper& w) { w.ConfigureFifoDepth(1, 3); }, {{RD_WRAPPER + 0x6C, 0x301}}},
        {"output enable", true, [](FrmBufWrapper& w) { w.EnableRdOuput(true); }, {{RD_WRAPPER + 0x54, 1}}},
        {"no read-side settings on the write side", false,
         [](FrmBufWrapper& w) {
             w.ConfigureRdDelay(10000, 2000);
             w.ConfigureFifoDepth(1, 3);
             w.EnableRdOuput(true);
         },
         {}},
        {"next frame: both 64-bit addresses, then the update pulse", false,
         [](FrmBufWrapper& w) { w.SetBufAddress(0x87B000000, 0x87C000000); },
         {{WR_WRAPPER + 0x20, 0x7B000000},
          {WR_WRAPPER + 0x24, 8},
          {WR_WRAPPER + 0x28, 0x7C000000},
          {WR_WRAPPER + 0x2C, 8},
          {WR_WRAPPER + 0x50, 0},
          {WR_WRAPPER + 0x50, 1},
          {WR_WRAPPER + 0x50, 0}}},
        {"safe addresses, then a start on them", true,
         [](FrmBufWrapper& w) {
             // Start copies the stored safe addresses into the IP's own registers and sets the
             // start bit last, so the block never runs on an old address.
             w.SetSafeAddress(0x87B100000, 0x87B200000);
             w.Start();
         },
         {{RD_WRAPPER + 0x30, 0x7B100000},
          {RD_WRAPPER + 0x34, 8},
          {RD_WRAPPER + 0x38, 0x7B200000},
          {RD_WRAPPER + 0x3C, 8},
          {RD_WRAPPER + 0x18, 1},
          {RD_IP + 0x30, 0x7B100000},
          {RD_IP + 0x34, 8},
          {RD_IP + 0x3C, 0x7B200000},
          {RD_IP + 0x40, 8},
          {RD_IP + 0x00, 0x81}}},
        {"stop disables the block only", true, [](FrmBufWrapper& w) { w.Stop(); }, {{RD_WRAPPER + 0x18, 0}}},
        {"4:2:0 conversion keeps the other control bits", true, [](FrmBufWrapper& w) { w.SetColorFormatConvert(true); },
         {{RD_WRAPPER + 0x14, 0x13}}},
        {"read done cleared by a pulse", true, [](FrmBufWrapper& w) { w.ClearReadDone(); },
         {{RD_WRAPPER + 0xB4, 1}, {RD_WRAPPER + 0xB4, 0}}},
        {"the FPGA's 90 kHz time is latched first", false, [](FrmBufWrapper& w) { w.GetTimeStamp90kTicks(); },
         {{0x90A8C, 1}, {0x90A8C, 0}}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Mem.SetWord(RD_IP, 0x80);  // bit 7 of the IP's control is kept when it starts
        // Control bits that the conversion has to preserve: 0x03 with 0x10 added gives the
        // expected 0x13.
        m_Mem.SetWord(RD_WRAPPER + 0x14, 0x03);
        FrmBufWrapper wrapper(c.read);
        // Comes after the construction, so writes made by the constructor are not compared.
        m_Mem.ClearRecord();
        c.call(wrapper);
        EXPECT_EQ(m_Mem.Writes(), c.expected);
    }
}

TEST_F(FrmBufTest, StridesFollowTheFormatAndTheSidesAlignment)
{
    struct Case_t
    {
        bool read;
        XVidC_ColorFormat format;
        int width;
        uint32_t stride;
    };
    // Packed 10-bit formats hold three samples in four bytes: 1920 x 4 / 3 = 2560. The read side
    // rounds up to 256 bytes and the write side to 64, which shows only for widths that are not
    // already aligned: 1333 becomes 1536 or 1344.
    const Case_t cases[] = {
        {false, XVIDC_CSF_MEM_Y_UV10_420, 1920, 2560},
        {true, XVIDC_CSF_MEM_Y_UV10_420, 1920, 2560},
        {false, XVIDC_CSF_MEM_Y_UV8, 1000, 1024},
        {true, XVIDC_CSF_MEM_Y_UV8, 1000, 1024},
        {false, XVIDC_CSF_MEM_Y_UV8_420, 1000, 1024},
        {false, XVidC_ColorFormat(10), 1920, 7680},  // outside the memory formats: four bytes a pixel
        {true, XVIDC_CSF_MEM_Y_UV10, 1000, 1536},    // 1333 bytes rounded up to 256
        {false, XVIDC_CSF_MEM_Y_UV10, 1000, 1344},   // and to 64
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << (c.read ? " read" : " write"));
        const uint32_t ip = c.read ? RD_IP : WR_IP;
        // With the idle bit set, Configure has nothing to wait for and needs no help from the
        // clock.
        m_Mem.SetWord(ip, 0x04);  // idle
        FrmBuf frmBuf(c.read);
        m_Mem.ClearRecord();
        EXPECT_TRUE(frmBuf.Configure(c.format, c.width, 1080));
        // Width, height, stride and format come first; the two registers set to 1 and the cleared
        // control word follow once the geometry is complete.
        const Writes_t expected = {{ip + 0x10, uint32_t(c.width)}, {ip + 0x18, 1080}, {ip + 0x20, c.stride},
                                   {ip + 0x28, uint32_t(c.format)}, {ip + 0x08, 1},  {ip + 0x04, 1},
                                   {ip + 0x00, 0}};
        EXPECT_EQ(m_Mem.Writes(), expected);
    }
    // The alignment is an argument here: 1280 x 4 / 3 = 1706, rounded up to 7 x 256 = 1792.
    EXPECT_EQ(FrmBuf::CalculateStride(XVIDC_CSF_MEM_Y_UV10_420, 256, 1280), 1792u);
}

TEST_F(FrmBufTest, ReconfigurationStopsTheIpWaitsAboutFiftyMillisecondsAndGoesOn)
{
    // The IP neither acknowledges the stop nor becomes idle: each wait reads 26 times over 50 ms.
    FrmBufWrapper wrapper(false);
    FrmBuf frmBuf(false);
    m_Mem.ClearRecord();
    const uint64_t start = QW::Clock::NowMs();
    // The wait blocks on the manual clock, so the call has to run where that clock is moved on for
    // it.
    EXPECT_FALSE(TestSupport::RunOnManualClock([&] { return frmBuf.Stop(); }, {}, 2));
    EXPECT_EQ(QW::Clock::NowMs() - start, 50u);
    size_t reads = 0;
    for (const auto& access : m_Mem.Accesses())
        reads += !access.write && access.offset == WR_IP;
    // One read at the start and one after each of 25 pauses, which average 2 ms over the 50 ms.
    EXPECT_EQ(reads, 26u);
    EXPECT_EQ(m_Mem.Writes(), (Writes_t{{WR_IP, 0}, {WR_IP, 0x20}}));

    m_Mem.ClearRecord();
    // The failed stop does not end the configuration: after the wait the wrapper pulses its own
    // register at 0x10, writes the geometry and returns true.
    EXPECT_TRUE(TestSupport::RunOnManualClock([&] { return wrapper.Configure(XVIDC_CSF_MEM_Y_UV8_420, 1920, 1080); },
                                              {}, 1));
    const Writes_t expected = {{WR_IP, 0},          {WR_IP, 0x20},         {WR_WRAPPER + 0x10, 1},
                               {WR_WRAPPER + 0x10, 0}, {WR_IP + 0x10, 1920}, {WR_IP + 0x18, 1080},
                               {WR_IP + 0x20, 1920}, {WR_IP + 0x28, 19},    {WR_IP + 0x08, 1},
                               {WR_IP + 0x04, 1},    {WR_IP, 0}};
    EXPECT_EQ(m_Mem.Writes(), expected);

    // An IP that acknowledges at once.
    m_Mem.ScriptReads(WR_IP, {0x40, 0x04});
    // The two scripted values are used up in turn: 0x40 answers the stop and 0x04 the idle check.
    // Neither has to wait, so no clock run is needed.
    EXPECT_TRUE(frmBuf.Stop());
    EXPECT_TRUE(frmBuf.WaitForIdle());
}

TEST_F(FrmBufTest, TimesAreReadNanosecondsFirstAsMicroseconds)
{
    FrmBufWrapper wrapper(true);
    // 1999 ns is cut to 1 microsecond, and 2 s add 2,000,000, which makes 2000001. The frame time
    // joins its two registers in the same way: 7 s and 500000 ns give 7000500.
    m_Mem.SetWord(RD_WRAPPER + 0x80, 1999);
    m_Mem.SetWord(RD_WRAPPER + 0x84, 2);
    m_Mem.SetWord(RD_WRAPPER + 0x88, 500000);
    m_Mem.SetWord(RD_WRAPPER + 0x8C, 7);
    m_Mem.SetWord(RD_WRAPPER + 0x98, 123456);
    m_Mem.SetWord(RD_WRAPPER + 0xA0, 540);
    m_Mem.SetWord(0x90AA0, 0xABCDEF);
    m_Mem.ClearRecord();
    EXPECT_EQ(wrapper.GetTimeUsTicks(), 2000001u);
    const auto accesses = m_Mem.Accesses();
    // Exactly one read for each half of the time, with the nanoseconds first.
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].offset, RD_WRAPPER + 0x80);
    EXPECT_EQ(wrapper.GetFrameBeginTimeStamp(), 7000500u);
    EXPECT_EQ(wrapper.GetFrameTimeStampNsec(), 500000u);
    EXPECT_EQ(wrapper.GetFrameTimeStampSec(), 7u);
    EXPECT_EQ(wrapper.GetFrameTimeStamp90k(), 123456u);
    EXPECT_EQ(wrapper.GetLineCnt(), 540u);
    EXPECT_FALSE(wrapper.IsReadDone());
    EXPECT_EQ(wrapper.GetTimeStamp90kTicks(), 0xABCDEFu);
}
}  // namespace
