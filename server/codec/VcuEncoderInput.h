#pragma once

#include "CDelegate.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "FrmBufWrapper.h"
#include "Picture.h"
#include "VcuEncodeInputConfig_t.h"
#include "VcuPictureInfo_t.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace log4cpp
{
class Category;
}

// The capture stage of the encoder: the thread "KVZ-VcuEncIn" asks the engine for an empty VCU
// source buffer, points the FPGA's frame-buffer write IP at it, waits until the FPGA has written
// the frame (or, in low latency, enough of its lines), stamps the picture with its capture time and
// hands it to the engine. Pictures are never copied: the FPGA writes into the buffer the engine
// codes. A frame whose buffer was not programmed in time goes to a reserved safe area.
class VcuEncoderInput
{
public:
    static constexpr uint32_t WAIT_FRAME_TIMEOUT_MS = 5;
    static constexpr uint32_t MAX_DRAIN_WAIT_MS = 2000;
    static constexpr uint64_t FRMBUF_WR_SAFE_BUF_BASE = 0x87B000000;
    static constexpr uint64_t FRMBUF_WR_SAFE_BUF_SIZE = 0x2000000;
    static constexpr uint64_t FRMBUF_WR_SAFE_PLANE0_ADDR = 0x87B000000;
    static constexpr uint64_t FRMBUF_WR_SAFE_PLANE1_ADDR = 0x87C000000;

    using RequestFunctor_t = QW::CFunctor<Vzm::Picture()>;
    using PictureFunctor_t = QW::CFunctor<void(const Vzm::Picture&)>;

    // Starts the thread, which captures once configured and started.
    VcuEncoderInput();
    ~VcuEncoderInput();
    VcuEncoderInput(const VcuEncoderInput&) = delete;
    VcuEncoderInput& operator=(const VcuEncoderInput&) = delete;

    // The source of empty buffers (one at a time) and the receivers of captured pictures.
    void SubscribeRequestPicture(const RequestFunctor_t& functor);
    void UnsubscribeRequestPicture(const RequestFunctor_t& functor);
    void Subscribe(const PictureFunctor_t& functor);
    void Unsubscribe(const PictureFunctor_t& functor);

    // A valid pixel format makes the next buffer set the write IP up again.
    void Configure(const VcuEncodeInputConfig_t& config);
    void Start();
    // Waits (at most MAX_DRAIN_WAIT_MS) until the thread has let its buffers go.
    void Stop();

    // One round of the thread.
    bool ProcessReadThread();

private:
    struct Settings_t
    {
        Vzm::PictureInfo_t pictureInfo;
        uint32_t inputDelayRatio = 35;
        uint32_t logFreq = 0;
        uint64_t frameIntervalUs = 0;
        bool syncIpState = false;
        uint32_t latencyMode = 0;
    };

    Vzm::Picture Request();
    void SetUpFirstFrame();
    void CaptureNormal();
    void CaptureLowLatency();
    void Stamp(VcuPictureInfo_t& info);
    void HandOn(const VcuPictureInfo_t& info);
    // Polls every `us` while running until `done` holds, at most `polls` times (0: no limit);
    // whether it held.
    bool PollUntil(const std::function<bool()>& done, uint32_t us, uint64_t polls = 0);
    bool WaitCaptureFrameLine(uint32_t line, uint32_t limitMs);
    bool WaitCurrentFrameAddress(uint32_t address, uint32_t limitMs);
    bool WaitReadDone(uint32_t us);
    uint64_t NowUs() const;
    void Pause(uint32_t ms);
    void Wake();

    FrmBufWrapper m_FrmBuf{false};
    std::atomic<bool> m_Reconfigure{false};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_StopRequested{false};

    // Written by Configure before m_Reconfigure is set, read by the thread after it clears it.
    std::mutex m_SettingsMutex;
    Settings_t m_Pending;
    // The thread's own copy and state.
    Settings_t m_Settings;
    std::shared_ptr<VcuPictureInfo_t> m_NextInfo;
    std::shared_ptr<VcuPictureInfo_t> m_CurrentInfo;
    uint32_t m_FrameCounter = 0;
    uint64_t m_LastLogUs = 0;

    QW::CDelegate<Vzm::Picture()> m_Request;
    QW::CDelegate<void(const Vzm::Picture&)> m_Pictures;
    QW::CSemaphore m_Stopped{0};
    QW::CSemaphore m_Wake{0};  // ends the thread's idle pauses early

    log4cpp::Category& m_Log;
    QW::CThread m_Thread;
};
