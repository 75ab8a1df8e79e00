#pragma once

#include "AlBufPool.h"
#include "AlEncoder.h"
#include "CDelegate.h"
#include "CMessageQueue.h"
#include "CSemaphore.h"
#include "CSlice.h"
#include "CThread.h"
#include "Fragment.h"
#include "Picture.h"
#include "SyncIpControlHal.h"
#include "VcuCodec.h"
#include "VcuEncodeConfig_t.h"
#include "VideoAccessUnit.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace log4cpp
{
class Category;
}

// Codes pictures to H.264 or HEVC on the VCU. The engine owns the library encoder with its
// scheduler and DMA allocator, a pool of source buffers that the capture stage fills directly, a
// pool of stream buffers, a queue of pictures and one encode thread. Configure makes the encode
// thread (re)build the library context; Start lets pictures in; Drain flushes and lets the context
// go. Coded output leaves on the library's thread through the delegates: each section as a
// fragment, preceded at the start of each access unit by a 32-byte time-stamp marker and closed
// at each frame end by an empty fragment, and each stream buffer as one access unit.
class VcuEncoder
{
public:
    static constexpr const char* VCU_ENC_DEVICE = "/dev/allegroIP";
    static constexpr uint32_t SRC_BUFFER_NUM = 16;
    static constexpr uint32_t SINK_BUFFER_NUM = 2;
    static constexpr size_t MAX_QUEUE_SIZE = 150;
    static constexpr uint32_t CPB_CLOCK_UNITS = 90000;
    static constexpr uint16_t MAX_STREAM_SECTIONS = 404;
    static constexpr size_t MARKER_SIZE = 32;

    using AccessUnitFunctor_t = QW::CFunctor<void(const Vzm::VideoAccessUnit&)>;
    using FragmentFunctor_t = QW::CFunctor<void(const Vzm::Fragment&)>;
    using CodecFunctor_t = QW::CFunctor<void(const Vcu::Codec_e&)>;
    using DelayFunctor_t = QW::CFunctor<void(uint64_t)>;

    explicit VcuEncoder(Vcu::Codec_e codec);
    virtual ~VcuEncoder();
    VcuEncoder(const VcuEncoder&) = delete;
    VcuEncoder& operator=(const VcuEncoder&) = delete;

    void Subscribe(const AccessUnitFunctor_t& functor);
    void Unsubscribe(const AccessUnitFunctor_t& functor);
    void SubscribeFragment(const FragmentFunctor_t& functor);
    void UnsubscribeFragment(const FragmentFunctor_t& functor);
    // Told the codec when the engine starts.
    void SubscribeCodec(const CodecFunctor_t& functor);
    void UnsubscribeCodec(const CodecFunctor_t& functor);
    // Told the encode delay in microseconds at the start of every access unit.
    void SubscribeDelay(const DelayFunctor_t& functor);
    void UnsubscribeDelay(const DelayFunctor_t& functor);

    // A VcuEncodeConfig_t in expert mode is taken whole; anything else gives the simple-mode
    // settings. The encode thread rebuilds the context.
    void Configure(const Vzm::VideoEncoder::VideoEncoderConfig_t& config);
    void Start();
    // Flushes the library and lets the context go; at once when the engine is not running.
    void Drain();
    void RestartGop();
    // Queues a picture while running; a hardware frame goes to the library as it is, any other
    // picture is copied into a source buffer.
    void PutPicture(const Vzm::Picture& picture);
    // A hardware frame over a free source buffer, waiting for one; empty while no context is
    // ready. Throws bufpool_decommited_error when the pool is withdrawn during the wait.
    Vzm::Picture RequestPicture();
    // With blocking not allowed, a full queue drops the picture instead of waiting.
    void AllowInputBlocking(bool allowed);

    // The library's end-of-encoding callback, with the engine as its user data.
    static void EncodingCallback(void* user, AL_TBuffer* stream, AL_TBuffer* source, int layer);
    void PutFragment(AL_TBuffer* stream, AL_TBuffer* source);
    void PutAccessUnit(AL_TBuffer* stream, AL_TBuffer* source);
    // Completes a filler NAL unit in place: its payload from the first 0xFF on becomes 0xFF up to
    // the trailing 0x80.
    bool FillSectionFillerData(uint8_t* section, uint32_t length);

private:
    // The bytes of one section: a view into the stream buffer, in two parts when the section runs
    // past the buffer's end.
    struct SectionView_t
    {
        uint8_t* first = nullptr;
        uint32_t firstLength = 0;
        uint8_t* second = nullptr;  // from the buffer's start
        uint32_t secondLength = 0;
    };

    void Init();
    bool EncodeThreadBody();
    bool Encode();
    bool EncodeHardwareFrame(const Vzm::Picture& picture);
    bool EncodeSoftwarePicture(const Vzm::Picture& picture);
    void RebuildContext();
    bool AllocateEncoderContext();
    void DeleteEncoderContext();  // m_ContextMutex held
    void FillSettings(const VcuEncodeConfig_t& config, AL_TEncSettings& settings);
    bool SetUpSourcePool(const AL_TEncSettings& settings);
    bool SetUpStreamPool(const AL_TEncSettings& settings, const VcuEncodeConfig_t& config);
    void QueuePicture(const Vzm::Picture& picture);
    void WakeEncodeThread();
    bool ViewSection(AL_TBuffer* stream, const AL_TStreamSection& section, int index, int count,
                     SectionView_t& view);
    // A filler section completed in place (through `scratch` when it runs past the buffer's end);
    // null when it cannot be completed.
    const uint8_t* CompleteFiller(const SectionView_t& view, std::vector<uint8_t>& scratch);
    void StartAccessUnit(AL_TBuffer* source);
    bool LogDue() const;
    VcuEncodeConfig_t GetConfig() const;

    const Vcu::Codec_e m_Codec;
    AL_TEncSettings m_Settings;
    std::atomic<AL_HEncoder> m_Encoder{nullptr};
    AL_IEncScheduler* m_Scheduler = nullptr;
    AL_TAllocator* m_Allocator = nullptr;
    std::mutex m_ContextMutex;  // orders the library encoder's creation, use and destruction
    PixMapBufPool m_SrcPool;
    BufPool m_StreamPool;
    Vzm::VideoCodecInfo_t m_CodecInfo;
    QW::CMessageQueue<Vzm::Picture> m_Queue{MAX_QUEUE_SIZE};
    std::atomic<bool> m_Stopping{false};
    QW::CThread m_Thread;
    QW::CSemaphore m_EndOfStream{0};

    std::atomic<bool> m_ConfigApplied{false};
    std::atomic<bool> m_ContextReady{false};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_InputBlockingAllowed{true};

    VcuEncodeConfig_t m_Config;
    mutable std::mutex m_ConfigMutex;  // guards m_Config

    // Logging settings, copied from the configuration.
    std::atomic<uint32_t> m_LogFreq{0};
    std::atomic<bool> m_LogDetailed{false};
    std::atomic<uint32_t> m_LogDelayTarget{0};
    std::atomic<uint32_t> m_LogDelayTolerance{0};
    std::atomic<uint32_t> m_LogFrameDurationMaxTolerance{0};
    std::atomic<uint32_t> m_FrameCounter{0};  // end-of-frame sections since the context was made

    QW::CSlice<uint8_t> m_Marker{MARKER_SIZE};
    uint64_t m_FrameTs27M = 0;  // the access unit being published; the library's thread only
    std::vector<uint8_t> m_FillerScratch;  // likewise

    std::atomic<bool> m_SyncIpState{false};
    SyncIpControlHal m_SyncIp;

    QW::CDelegate<void(const Vzm::VideoAccessUnit&)> m_AccessUnits;
    QW::CDelegate<void(const Vzm::Fragment&)> m_Fragments;
    QW::CDelegate<void(const Vcu::Codec_e&)> m_CodecDelegate;
    QW::CDelegate<void(uint64_t)> m_Delays;

    // The capture side: what its requests log once, and when the last one was.
    std::atomic<bool> m_NotReadyLogged{false};
    std::atomic<bool> m_NoPixMapLogged{false};
    std::atomic<uint64_t> m_LastRequestUs{0};

    log4cpp::Category& m_Log;
};
