#pragma once

#include "FrmBuf.h"
#include "XVidC.h"

#include <cstdint>

class FpgaMemAdapter;

// The unit's own block around a frame-buffer IP: it hands the IP the buffer addresses frame by
// frame (a safe pair when no frame is ready), converts 4:2:0 to 4:2:2 and delays and buffers the
// read-out on the read side, and time-stamps every frame. It drives its FrmBuf of the same side.
class FrmBufWrapper
{
public:
    static constexpr uint32_t RD_BASE = 0x80097100;
    static constexpr uint32_t WR_BASE = 0x80098100;

    explicit FrmBufWrapper(bool read);

    // Enables the block and starts the IP on the safe addresses; the IP's Start result.
    bool Start();
    // Disables the block; the IP itself keeps running.
    void Stop();
    // Stops the IP, pulses the block's reset and configures the IP; the IP's Configure result.
    bool Configure(XVidC_ColorFormat format, int width, int height);
    bool Configure(XVidC_ColorFormat format, unsigned stride, unsigned width, unsigned height);
    // Read side only (the write side writes nothing): the two read-out delays in microseconds,
    // programmed as 90 kHz ticks.
    void ConfigureRdDelay(unsigned delay1Us, unsigned delay2Us);
    // Read side only: the FIFO's low and high thresholds.
    void ConfigureFifoDepth(unsigned char low, unsigned char high);
    // Read side only: plays the frames out or holds the output.
    void EnableRdOuput(bool enable);
    // The planes of the next frame.
    void SetBufAddress(unsigned long luma, unsigned long chroma);
    // The planes used when no next frame is ready; Start programs the IP with them too.
    void SetSafeAddress(unsigned long luma, unsigned long chroma);
    void SetColorFormatConvert(bool convert);
    uint32_t GetCurrentFrameAddress();
    // The luma address of the frame the IP has finished with.
    uint32_t GetReadyFrameAddress();
    bool IsReadDone();
    void ClearReadDone();
    uint32_t GetLineCnt();
    // Times in microseconds: the FPGA's now, when the current frame began, when the last ended.
    uint64_t GetTimeUsTicks();
    uint64_t GetFrameBeginTimeStamp();
    uint64_t GetFrameEndTimeStamp();
    uint32_t GetFrameTimeStampNsec();
    uint32_t GetFrameTimeStampSec();
    uint32_t GetFrameTimeStamp90k();
    void SetFrameTimeStamp90k(unsigned stamp);
    // The FPGA's free-running 90 kHz time, whichever the side.
    uint32_t GetTimeStamp90kTicks();

private:
    void StopAndReset();
    uint64_t ReadTimeUs(uint32_t nsecOffset);
    void WriteAddress(uint32_t lowOffset, uint64_t address);
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);

    uint64_t m_SafeLuma = 0;
    uint64_t m_SafeChroma = 0;
    FpgaMemAdapter& m_Mem;
    FrmBuf m_FrmBuf;
    uint32_t m_Base;
    bool m_Read;
};
