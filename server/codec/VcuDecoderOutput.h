#pragma once

#include "CSemaphore.h"
#include "FrmBufWrapper.h"
#include "Picture.h"
#include "PictureInfo_t.h"
#include "VcuDecodeOutputConfig_t.h"

#include <atomic>
#include <cstdint>

namespace log4cpp
{
class Category;
}

// Plays decoded pictures out of VCU memory through the frame-buffer read IP: the first picture of
// a new format reprograms and starts the IP, every picture hands over its plane addresses and time
// stamp. After each start the read output stays held for a number of pictures (the ignore count),
// so the display shows nothing until the decoder has settled.
class VcuDecoderOutput
{
public:
    static constexpr uint32_t START_IGNORE_COUNT = 135;

    VcuDecoderOutput();
    ~VcuDecoderOutput();
    VcuDecoderOutput(const VcuDecoderOutput&) = delete;
    VcuDecoderOutput& operator=(const VcuDecoderOutput&) = delete;

    void Configure(const VcuDecodeOutputConfig_t& config);
    // The next picture reprograms the IP; the output comes on after START_IGNORE_COUNT more.
    void Start();
    // Holds the output; the next picture acknowledges (waits at most 10 ms for it).
    void Stop();
    // The output comes on with the count-th picture of the current format from now.
    void SetIgnoreFrameNumber(unsigned count);
    // On the decoder's display thread.
    void ReceivePicture(const Vzm::Picture& picture);

private:
    void Reprogram(const Vzm::Picture& picture);
    void CountTowardsOutput();
    void LogTiming(const Vzm::Picture& picture, uint32_t lumaAddress);

    FrmBufWrapper m_Wrapper{true};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_StopRequested{false};
    QW::CSemaphore m_StopDone{0};
    Vzm::PictureInfo_t m_Format;
    uint32_t m_PictureCounter = 0;

    uint32_t m_LogFreq = 0;
    uint32_t m_LocalTimestamp = 2;
    uint32_t m_DelayTarget = 0;
    uint32_t m_DelayTolerance = 0;
    uint32_t m_FrameIntervalTolerance = 0;
    std::atomic<uint32_t> m_Ignored{0};
    std::atomic<uint32_t> m_IgnoreCount{0};
    uint32_t m_Delay1Us = 0;
    uint32_t m_Delay2Us = 0;
    uint8_t m_FifoLow = 0;
    uint8_t m_FifoHigh = 1;

    log4cpp::Category& m_Log;
};
