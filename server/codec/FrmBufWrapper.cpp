/*
 * Drives one side, read or write, of the register block around a frame-buffer IP, together with
 * the FrmBuf object of that side. The constructor picks the base address once, and Read and Write
 * add it to the offsets below, so the same code serves both sides. Configuring goes first because
 * it stops the IP and pulses the block's reset; safe addresses must be recorded before Start,
 * which passes them to the IP. After that, frames are steered by SetBufAddress and followed
 * through the ready, read-done and time-stamp registers.
 */
#include "FrmBufWrapper.h"

#include "CThread.h"
#include "FpgaMemAdapter.h"

namespace
{
// Offsets from m_Base. An address takes two words, low then high at +4; a time likewise has its
// seconds at +4 from its nanoseconds, which is how WriteAddress and ReadTimeUs reach words that
// have no name here.
enum Register_e : uint32_t
{
    REG_RESET = 0x10,
    REG_CONTROL = 0x14,
    REG_ENABLE = 0x18,
    REG_NEXT_LUMA = 0x20,
    REG_NEXT_CHROMA = 0x28,
    REG_SAFE_LUMA = 0x30,
    REG_SAFE_CHROMA = 0x38,
    REG_READY_FRAME = 0x40,
    REG_ADDRESS_UPDATE = 0x50,
    REG_READ_OUTPUT_ENABLE = 0x54,
    REG_READ_DELAY_1 = 0x60,
    REG_READ_DELAY_2 = 0x64,
    REG_FIFO_DEPTH = 0x6C,
    REG_TIME_NSEC = 0x80,
    REG_FRAME_BEGIN_NSEC = 0x88,
    REG_FRAME_BEGIN_SEC = 0x8C,
    REG_FRAME_END_NSEC = 0x90,
    REG_FRAME_90K = 0x98,
    REG_LINE_COUNT = 0xA0,
    REG_READ_DONE = 0xB0,
    REG_CLEAR_READ_DONE = 0xB4,
};

constexpr uint32_t CONTROL_CONVERT_420_TO_422 = 0x10;

// The FPGA's 90 kHz time, in the window outside both blocks: latched, then read.
constexpr uint32_t TIME_90K_LATCH = 0x90A8C;
constexpr uint32_t TIME_90K = 0x90AA0;

// Microseconds as 90 kHz ticks.
uint32_t Ticks90k(unsigned us)
{
    // Rounds down: 16667 us gives 1500 ticks. The product is formed in 64 bits because a 32-bit
    // one would overflow beyond about 47.7 seconds.
    return uint32_t(uint64_t(us) * 90 / 1000);
}
}  // namespace

FrmBufWrapper::FrmBufWrapper(bool read)
    : m_Mem(*FpgaMemAdapter::Instance()), m_FrmBuf(read), m_Base(read ? RD_BASE : WR_BASE), m_Read(read)
{
}

uint32_t FrmBufWrapper::Read(uint32_t offset)
{
    return m_Mem.ReadPhysicalAddr(m_Base + offset);
}

void FrmBufWrapper::Write(uint32_t offset, uint32_t value)
{
    m_Mem.WritePhysicalAddr(m_Base + offset, value);
}

void FrmBufWrapper::WriteAddress(uint32_t lowOffset, uint64_t address)
{
    // For 0x120000000 the low word is 0x20000000 and the high word is 1.
    Write(lowOffset, uint32_t(address));
    Write(lowOffset + 4, uint32_t(address >> 32));
}

bool FrmBufWrapper::Start()
{
    // Until SetSafeAddress has been called both recorded addresses are 0, and that is what the IP
    // would be started on.
    Write(REG_ENABLE, 1);
    m_FrmBuf.SetBufAddress(m_SafeLuma, m_SafeChroma);
    return m_FrmBuf.Start();
}

void FrmBufWrapper::Stop()
{
    Write(REG_ENABLE, 0);
}

void FrmBufWrapper::StopAndReset()
{
    // The IP goes on after about 50 ms even when it does not acknowledge the stop.
    m_FrmBuf.Stop();
    // The reset has to be held for a moment and then released, and the IP is stopped first so that
    // it isn't running while its surrounding block resets.
    Write(REG_RESET, 1);
    QW::CThread::Sleep(1);
    Write(REG_RESET, 0);
}

bool FrmBufWrapper::Configure(XVidC_ColorFormat format, int width, int height)
{
    StopAndReset();
    return m_FrmBuf.Configure(format, width, height);
}

bool FrmBufWrapper::Configure(XVidC_ColorFormat format, unsigned stride, unsigned width, unsigned height)
{
    StopAndReset();
    return m_FrmBuf.Configure(format, int(stride), int(width), int(height));
}

void FrmBufWrapper::ConfigureRdDelay(unsigned delay1Us, unsigned delay2Us)
{
    if (!m_Read)
        return;
    Write(REG_READ_DELAY_1, Ticks90k(delay1Us));
    Write(REG_READ_DELAY_2, Ticks90k(delay2Us));
}

void FrmBufWrapper::ConfigureFifoDepth(unsigned char low, unsigned char high)
{
    // Packs the two thresholds into one word, low in bits 0-7 and high in bits 8-15: low 0x10 with
    // high 0x20 writes 0x2010.
    if (m_Read)
        Write(REG_FIFO_DEPTH, uint32_t(low) + uint32_t(high) * 256);
}

void FrmBufWrapper::EnableRdOuput(bool enable)
{
    if (m_Read)
        Write(REG_READ_OUTPUT_ENABLE, enable ? 1 : 0);
}

void FrmBufWrapper::SetBufAddress(unsigned long luma, unsigned long chroma)
{
    WriteAddress(REG_NEXT_LUMA, luma);
    WriteAddress(REG_NEXT_CHROMA, chroma);
    // The four address words are written one by one, so the update pulse comes last, when the pair
    // is complete. Writing 0 first gives a rising edge whatever the register held.
    Write(REG_ADDRESS_UPDATE, 0);
    Write(REG_ADDRESS_UPDATE, 1);
    Write(REG_ADDRESS_UPDATE, 0);
}

void FrmBufWrapper::SetSafeAddress(unsigned long luma, unsigned long chroma)
{
    WriteAddress(REG_SAFE_LUMA, luma);
    WriteAddress(REG_SAFE_CHROMA, chroma);
    // Kept as well as written, because Start needs them for the IP's own address registers.
    m_SafeLuma = luma;
    m_SafeChroma = chroma;
}

void FrmBufWrapper::SetColorFormatConvert(bool convert)
{
    // Read, modify, write, so the other control bits survive: 0x03 becomes 0x13 with conversion on
    // and 0x03 again with it off.
    const uint32_t control = Read(REG_CONTROL);
    Write(REG_CONTROL, convert ? control | CONTROL_CONVERT_420_TO_422 : control & ~CONTROL_CONVERT_420_TO_422);
}

uint32_t FrmBufWrapper::GetCurrentFrameAddress()
{
    return m_FrmBuf.GetFrameAddress();
}

uint32_t FrmBufWrapper::GetReadyFrameAddress()
{
    return Read(REG_READY_FRAME);
}

bool FrmBufWrapper::IsReadDone()
{
    return Read(REG_READ_DONE) != 0;
}

void FrmBufWrapper::ClearReadDone()
{
    Write(REG_CLEAR_READ_DONE, 1);
    Write(REG_CLEAR_READ_DONE, 0);
}

uint32_t FrmBufWrapper::GetLineCnt()
{
    return Read(REG_LINE_COUNT);
}

uint64_t FrmBufWrapper::ReadTimeUs(uint32_t nsecOffset)
{
    const uint32_t nsec = Read(nsecOffset);
    const uint32_t sec = Read(nsecOffset + 4);
    // Seconds are widened before multiplying, as 32 bits would overflow after 4294 seconds. With
    // sec 2 and nsec 500999 the result is 2000500; the part below a microsecond is dropped.
    return uint64_t(sec) * 1000000 + nsec / 1000;
}

uint64_t FrmBufWrapper::GetTimeUsTicks()
{
    return ReadTimeUs(REG_TIME_NSEC);
}

uint64_t FrmBufWrapper::GetFrameBeginTimeStamp()
{
    return ReadTimeUs(REG_FRAME_BEGIN_NSEC);
}

uint64_t FrmBufWrapper::GetFrameEndTimeStamp()
{
    return ReadTimeUs(REG_FRAME_END_NSEC);
}

uint32_t FrmBufWrapper::GetFrameTimeStampNsec()
{
    return Read(REG_FRAME_BEGIN_NSEC);
}

uint32_t FrmBufWrapper::GetFrameTimeStampSec()
{
    return Read(REG_FRAME_BEGIN_SEC);
}

uint32_t FrmBufWrapper::GetFrameTimeStamp90k()
{
    return Read(REG_FRAME_90K);
}

void FrmBufWrapper::SetFrameTimeStamp90k(unsigned stamp)
{
    Write(REG_FRAME_90K, stamp);
}

uint32_t FrmBufWrapper::GetTimeStamp90kTicks()
{
    // The pulse has to precede the read, which returns the latched value. These addresses go to
    // m_Mem directly, without m_Base, so a read-side and a write-side object use the same clock.
    m_Mem.Write(TIME_90K_LATCH, 1);
    m_Mem.Write(TIME_90K_LATCH, 0);
    return m_Mem.Read(TIME_90K);
}
