#pragma once

#include "XVidC.h"

#include <cstdint>

namespace log4cpp
{
class Category;
}
class FpgaMemAdapter;

// The FPGA's video frame-buffer IP of one side: the read side plays pictures from memory into the
// HDMI output path, the write side stores the HDMI input's pictures in memory. A thin register
// driver: every operation is a short, fixed sequence of register accesses on the FPGA window, by
// physical address.
class FrmBuf
{
public:
    static constexpr uint32_t RD_BASE = 0x80097000;
    static constexpr uint32_t WR_BASE = 0x80098000;

    // Touches no register.
    explicit FrmBuf(bool read);

    // Starts the IP, keeping bit 7 of its control register; true.
    bool Start();
    // Asks the IP to stop; false when it did not acknowledge within about 50 ms.
    bool Stop();
    // False when the IP did not become idle within about 50 ms.
    bool WaitForIdle();
    void SetFormat(XVidC_ColorFormat format, unsigned stride, unsigned width, unsigned height);
    void SetBufAddress(unsigned long luma, unsigned long chroma);
    // The low word of the luma address programmed.
    uint32_t GetFrameAddress();
    void EnableInterrupt();
    bool IsTransactionDone();
    void ClearInterruptStatus();
    // Waits for idle (a time-out is logged and the format programmed all the same), programs the
    // format and sets the interrupts up; true.
    bool Configure(XVidC_ColorFormat format, int stride, int width, int height);
    // The same with the stride of the format: 256-aligned on the read side, 64 on the write side.
    bool Configure(XVidC_ColorFormat format, int width, int height);
    // Bytes of a line of `width` pixels of the format's luma plane, rounded up to the alignment.
    static unsigned CalculateStride(XVidC_ColorFormat format, unsigned alignment, unsigned width);

private:
    // True when the control bit rose: read at once, then after each of 25 sleeps of 2 ms.
    bool WaitForControlBit(uint32_t mask);
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);

    FpgaMemAdapter& m_Mem;
    uint32_t m_Base;
    bool m_Read;
    log4cpp::Category& m_Log;
};
