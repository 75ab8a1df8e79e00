#pragma once

#include "AlBufPool.h"
#include "AlDecoder.h"
#include "CDelegate.h"
#include "CMessageQueue.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "Fragment.h"
#include "Hdr10Meta_t.h"
#include "Pcr.h"
#include "Picture.h"
#include "VcuCodec.h"
#include "VcuDecodeConfig_t.h"
#include "VideoAccessUnit.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace log4cpp
{
class Category;
}

// One packet of the decoder's queue: a whole access unit or a stream fragment, copied. An empty
// packet is a control marker (drain, stop).
struct VcuPacket_t
{
    std::shared_ptr<uint8_t[]> buffer;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    Vzm::Pcr pts;
    bool isAu = false;
};

// Decodes one H.264 or HEVC stream on the VCU. Access units and fragments are copied into a
// bounded queue; the decode thread takes them, paces them so that the queue holds the configured
// caching depth, and pushes them into the library's stream buffers. The library's callbacks build
// the display pool, carry time stamps over, publish each displayed frame as a picture and the HDR10
// metadata when it changes, end a drain, and ask the ignore-frame subscribers to skip frames after
// an early decoding error.
class VcuDecoder
{
public:
    static constexpr const char* VCU_DEC_DEVICE = "/dev/allegroDecodeIP";
    static constexpr size_t MAX_QUEUE_SIZE = 3000;
    static constexpr uint32_t SRC_BUFFER_NUM = 2;
    static constexpr size_t SRC_BUFFER_SIZE = 0x400000;
    static constexpr uint32_t SINK_BUFFER_NUM = 2;
    static constexpr uint32_t DEFAULT_FRAME_RATE = 60;
    static constexpr size_t DECODE_PACKET_BUFFER_MIN_SIZE = 512;
    static constexpr uint64_t DECODE_PACKET_BUFFER_TIME_US = 3000000;
    static constexpr uint64_t DECODE_CACHING_TIME_US = 800000;
    static constexpr uint64_t DECODE_FRAME_RATE_COMPUTE_TIME_US = 1000000;
    static constexpr uint64_t INPUT_FRAME_RATE_COMPUTE_TIME_US = 1000000;

    using PictureFunctor_t = QW::CFunctor<void(const Vzm::Picture&)>;
    using IgnoreFrameFunctor_t = QW::CFunctor<void(unsigned int)>;
    using Hdr10MetaFunctor_t = QW::CFunctor<void(const Hdr10Meta_t&)>;

    explicit VcuDecoder(Vcu::Codec_e codec);
    virtual ~VcuDecoder();
    VcuDecoder(const VcuDecoder&) = delete;
    VcuDecoder& operator=(const VcuDecoder&) = delete;

    // A VcuDecodeConfig_t is taken whole (advanced mode); anything else gives the simple mode.
    // Starts the decode thread.
    void Configure(const Vzm::VideoDecoder::Config_t& config);
    // Queue a copy, waiting at most 10 ms for a free slot.
    void PutAu(const Vzm::VideoAccessUnit& unit);
    void PutFragment(const Vzm::Fragment& fragment);
    void SetCodecInfo(const Vzm::VideoCodecInfo_t& info);
    // Flushes the decoder; returns at the end-of-stream display, or after 2000 ms.
    void Drain();
    // The thread discards every packet until the next Configure.
    void Stop();
    void AllowInputBlocking(bool allowed);

    void Subscribe(const PictureFunctor_t& functor);
    void Unsubscribe(const PictureFunctor_t& functor);
    void SubscribeIgnoreFrame(const IgnoreFrameFunctor_t& functor);
    void UnsubscribeIgnoreFrame(const IgnoreFrameFunctor_t& functor);
    void SubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor);
    void UnsubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor);

    void DeleteDecoderContext();
    void UninitSrcBufPool();
    void UninitSinkBufPool();

    // The library's callbacks, each with the engine as its user parameter.
    static AL_ERR DecodingCallbackResolutionFound(int bufferNumber, const AL_TStreamSettings* settings,
                                                  const t_CropInfo* crop, void* user);
    static void DecodingCallbackEndParsing(AL_TBuffer* frame, void* user, int parsingId);
    static void DecodingCallbackEndDecoding(AL_TBuffer* frame, void* user);
    static void DecodingCallbackDisplay(AL_TBuffer* frame, t_InfoDecode* info, void* user);
    static void DecodingError(AL_ERR error, void* user);

private:
    void Init();
    bool DecodeThreadBody();
    bool Decode();
    bool Pace(size_t count);
    uint64_t PacingSleepUs(uint64_t now, size_t count) const;
    bool GetPacket(VcuPacket_t& packet);
    bool JoinPackets(VcuPacket_t& packet);
    void Push(const VcuPacket_t& packet);
    void CountPush();
    void Flush();
    void AllocateDecoderContext();
    void QueuePacket(const uint8_t* data, size_t size, Vzm::Pcr pts, bool isAu, std::atomic<bool>& failureLogged,
                     const char* failure);
    void MeasureArrival();
    void SetFrameRate(uint32_t num, uint32_t den);
    VcuDecodeConfig_t GetConfig() const;
    void WakeDecodeThread();

    AL_ERR OnResolutionFound(int bufferNumber, const AL_TStreamSettings& settings);
    bool InitSinkPool(uint32_t count, size_t bufferSize);
    void OnEndParsing(AL_TBuffer* frame, int parsingId);
    void OnDisplay(AL_TBuffer* frame, t_InfoDecode* info);
    void PublishPicture(AL_TBuffer* frame, t_InfoDecode* info);
    void PublishHdr10Meta(AL_TBuffer* frame);
    void OnError(AL_ERR error);

    const Vcu::Codec_e m_Codec;
    VcuDecodeConfig_t m_Config;
    mutable std::mutex m_ConfigMutex;  // guards m_Config
    std::atomic<bool> m_SplitAu{false};
    std::atomic<int32_t> m_LatencyMode{3};
    std::atomic<uint32_t> m_LogFreq{0};
    std::atomic<uint32_t> m_SinkBufNum{0};
    std::atomic<bool> m_BFrames{false};

    AL_TDecSettings m_Settings;
    std::atomic<AL_HDecoder> m_Decoder{nullptr};
    AL_IDecScheduler* m_Scheduler = nullptr;
    AL_TAllocator* m_Allocator = nullptr;
    BufPool m_SrcPool;
    bool m_SrcPoolInit = false;
    PixMapBufPool m_SinkPool;
    std::atomic<bool> m_SinkPoolInit{false};

    QW::CMessageQueue<VcuPacket_t> m_Queue{MAX_QUEUE_SIZE};
    std::atomic<bool> m_Cancelled{false};
    QW::CThread m_Thread;

    std::atomic<uint32_t> m_FrameRateNum{DEFAULT_FRAME_RATE};
    std::atomic<uint32_t> m_FrameRateDen{1};
    std::atomic<uint32_t> m_FrameIntervalUs{0};
    std::atomic<uint32_t> m_CachingFrames{0};

    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_DrainRequested{false};
    std::atomic<bool> m_StopRequested{false};
    std::atomic<bool> m_ContextCurrent{false};
    std::atomic<bool> m_ResolutionFound{false};
    std::atomic<bool> m_CacheFilling{true};
    std::atomic<bool> m_PacingStarted{false};
    std::atomic<bool> m_PacketBufferProcess{true};
    bool m_MarkerPending = false;  // the decode thread's: a marker that ended a join comes next
    std::atomic<bool> m_InputBlockingAllowed{true};

    std::atomic<uint64_t> m_ConfigureUs{0};
    std::atomic<uint64_t> m_ResolutionFoundUs{0};
    uint64_t m_PushedCount = 0;  // the decode thread's
    std::deque<uint64_t> m_PushTimes;  // likewise
    std::deque<uint64_t> m_ArrivalTimes;
    std::mutex m_ArrivalMutex;  // guards m_ArrivalTimes
    std::atomic<uint32_t> m_ArrivalFps{0};
    Hdr10Meta_t m_LastHdr10Meta;  // display mutex held

    QW::CDelegate<void(const Vzm::Picture&)> m_Pictures;
    QW::CDelegate<void(unsigned int)> m_IgnoreFrames;
    QW::CDelegate<void(const Hdr10Meta_t&)> m_Hdr10Metas;

    QW::CSemaphore m_DrainDone{0};
    QW::CSemaphore m_StopDone{0};
    std::mutex m_DisplayMutex;
    std::mutex m_ResolutionMutex;

    log4cpp::Category& m_Log;
};
