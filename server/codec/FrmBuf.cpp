/*
 * Drives the frame-buffer registers of one side, chosen by the base address set at construction.
 * Configure waits for idle, writes the format and prepares the interrupts; it neither sets the
 * buffer addresses nor starts the IP, so SetBufAddress and Start are left to the caller. Stop and
 * WaitForIdle share one bounded polling loop.
 */
#include "FrmBuf.h"

#include "CThread.h"
#include "FpgaMemAdapter.h"

#include <log4cpp/Category.hh>

namespace
{
enum Register_e : uint32_t
{
    REG_CONTROL = 0x00,
    REG_GLOBAL_INTERRUPT_ENABLE = 0x04,
    REG_INTERRUPT_ENABLE = 0x08,
    REG_INTERRUPT_STATUS = 0x0C,
    REG_WIDTH = 0x10,
    REG_HEIGHT = 0x18,
    REG_STRIDE = 0x20,
    REG_VIDEO_FORMAT = 0x28,
    REG_LUMA_LOW = 0x30,
    REG_LUMA_HIGH = 0x34,
    REG_CHROMA_LOW = 0x3C,
    REG_CHROMA_HIGH = 0x40,
};

constexpr uint32_t CONTROL_START = 0x01;
constexpr uint32_t CONTROL_IDLE = 0x04;
constexpr uint32_t CONTROL_STOP_REQUEST = 0x20;
constexpr uint32_t CONTROL_STOPPED = 0x40;
constexpr uint32_t CONTROL_KEPT = 0x80;

constexpr unsigned POLLS = 25;
constexpr uint32_t POLL_SLEEP_MS = 2;

// Bytes per pixel of the luma plane of the memory formats 12 to 39, as a fraction.
struct BytesPerPixel_t
{
    unsigned numerator;
    unsigned denominator;
};
// Indexed by format minus 12, so the order of the rows is the order of the format numbers; the
// assertion below holds the count at 28.
constexpr BytesPerPixel_t BYTES_PER_PIXEL[] = {
    {2, 1},                                  // 12 YUYV8
    {4, 1}, {4, 1}, {4, 1}, {4, 1}, {4, 1},  // 13 RGBA8, YUVA8, RGBX10, YUVX10, RGB565
    {1, 1}, {1, 1},                          // 18 Y_UV8, Y_UV8_420
    {3, 1}, {3, 1},                          // 20 RGB8, YUV8
    {4, 3}, {4, 3},                          // 22 Y_UV10, Y_UV10_420
    {1, 1},                                  // 24 Y8
    {4, 3},                                  // 25 Y10
    {4, 1}, {4, 1},                          // 26 BGRA8, BGRX8
    {2, 1},                                  // 28 UYVY8
    {3, 1},                                  // 29 BGR8
    {5, 1}, {5, 1},                          // 30 RGBX12, YUVX12
    {3, 2}, {3, 2}, {3, 2},                  // 32 Y_UV12, Y_UV12_420, Y12
    {6, 1}, {6, 1},                          // 35 RGB16, YUV16
    {2, 1}, {2, 1}, {2, 1},                  // 37 Y_UV16, Y_UV16_420, Y16
};
constexpr uint32_t FIRST_MEMORY_FORMAT = 12;
static_assert(sizeof(BYTES_PER_PIXEL) / sizeof(BYTES_PER_PIXEL[0]) == 39 - FIRST_MEMORY_FORMAT + 1);

BytesPerPixel_t BytesPerPixel(XVidC_ColorFormat format)
{
    // The subtraction is unsigned, so a format below 12 wraps to a huge index and fails the range
    // test just like one above 39. Both get 4 bytes per pixel.
    const uint32_t index = uint32_t(format) - FIRST_MEMORY_FORMAT;
    return index < sizeof(BYTES_PER_PIXEL) / sizeof(BYTES_PER_PIXEL[0]) ? BYTES_PER_PIXEL[index] : BytesPerPixel_t{4, 1};
}
}  // namespace

FrmBuf::FrmBuf(bool read)
    : m_Mem(*FpgaMemAdapter::Instance()),
      m_Base(read ? RD_BASE : WR_BASE),
      m_Read(read),
      m_Log(log4cpp::Category::getInstance("kvz.vcufrmbuf"))
{
}

uint32_t FrmBuf::Read(uint32_t offset)
{
    return m_Mem.ReadPhysicalAddr(m_Base + offset);
}

void FrmBuf::Write(uint32_t offset, uint32_t value)
{
    m_Mem.WritePhysicalAddr(m_Base + offset, value);
}

bool FrmBuf::Start()
{
    // Reads first to carry bit 7 over; the other control bits are written as 0 apart from the
    // start bit.
    Write(REG_CONTROL, (Read(REG_CONTROL) & CONTROL_KEPT) | CONTROL_START);
    return true;
}

bool FrmBuf::WaitForControlBit(uint32_t mask)
{
    if (Read(REG_CONTROL) & mask)
        return true;
    for (unsigned i = 0; i < POLLS; ++i)
    {
        QW::CThread::Sleep(POLL_SLEEP_MS);
        if (Read(REG_CONTROL) & mask)
            return true;
    }
    return false;
}

bool FrmBuf::Stop()
{
    // Both writes replace the whole register, so bit 7 is not carried over here as it is in Start.
    Write(REG_CONTROL, 0);
    Write(REG_CONTROL, CONTROL_STOP_REQUEST);
    return WaitForControlBit(CONTROL_STOPPED);
}

bool FrmBuf::WaitForIdle()
{
    return WaitForControlBit(CONTROL_IDLE);
}

void FrmBuf::SetFormat(XVidC_ColorFormat format, unsigned stride, unsigned width, unsigned height)
{
    m_Log.debug("set format: format %d, stride %u, width %u, height %u", int(format), stride, width, height);
    Write(REG_WIDTH, width);
    Write(REG_HEIGHT, height);
    Write(REG_STRIDE, stride);
    Write(REG_VIDEO_FORMAT, uint32_t(format));
}

void FrmBuf::SetBufAddress(unsigned long luma, unsigned long chroma)
{
    Write(REG_LUMA_LOW, uint32_t(luma));
    // Widened to 64 bits before the shift, because shifting by 32 is undefined where unsigned long
    // has 32 bits. An address of 0x123456000 is split into 0x23456000 and 1.
    Write(REG_LUMA_HIGH, uint32_t(uint64_t(luma) >> 32));
    Write(REG_CHROMA_LOW, uint32_t(chroma));
    Write(REG_CHROMA_HIGH, uint32_t(uint64_t(chroma) >> 32));
}

uint32_t FrmBuf::GetFrameAddress()
{
    return Read(REG_LUMA_LOW);
}

void FrmBuf::EnableInterrupt()
{
    Write(REG_INTERRUPT_ENABLE, 1);
    Write(REG_GLOBAL_INTERRUPT_ENABLE, 1);
    // Clears the whole control register, start bit included, so Start has to come after Configure.
    Write(REG_CONTROL, 0);
}

bool FrmBuf::IsTransactionDone()
{
    return Read(REG_INTERRUPT_STATUS) & 1;
}

void FrmBuf::ClearInterruptStatus()
{
    Write(REG_INTERRUPT_STATUS, 1);
}

bool FrmBuf::Configure(XVidC_ColorFormat format, int stride, int width, int height)
{
    if (!WaitForIdle())
        m_Log.warn("%s WaitForIdle failed\n", "Configure");
    SetFormat(format, unsigned(stride), unsigned(width), unsigned(height));
    EnableInterrupt();
    return true;
}

bool FrmBuf::Configure(XVidC_ColorFormat format, int width, int height)
{
    // For format 18 and a width of 1920, a line has 1920 bytes: the read side rounds it up to
    // 2048, while the write side keeps 1920, already 30 times 64.
    const unsigned stride = CalculateStride(format, m_Read ? 256 : 64, unsigned(width));
    return Configure(format, int(stride), width, height);
}

unsigned FrmBuf::CalculateStride(XVidC_ColorFormat format, unsigned alignment, unsigned width)
{
    const BytesPerPixel_t bytes = BytesPerPixel(format);
    // The product is formed in 64 bits so that a large width cannot overflow it.
    const uint64_t line = uint64_t(width) * bytes.numerator / bytes.denominator;
    // An alignment of 0 counts as 1, which avoids a division by zero and leaves the line length
    // unrounded.
    const uint64_t align = alignment ? alignment : 1;
    return unsigned((line + align - 1) / align * align);
}
