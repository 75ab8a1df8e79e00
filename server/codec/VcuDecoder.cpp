/*
 * Feeds compressed H.264 or HEVC packets to the VCU library and publishes the decoded pictures,
 * HDR10 records and ignore-frame counts to subscribers. Input calls copy their data into m_Queue,
 * and one thread repeats Decode, which paces itself, takes a packet, builds the decoder if needed
 * and pushes the bytes. The library answers through static callbacks: the resolution report
 * creates the display buffers, end of parsing carries the time stamp over to the frame, and
 * display publishes the frame and hands it back. Configure must come first, as it makes the pools
 * and starts the thread. An empty packet marks the end of the stream, and Drain and Stop use one
 * to wake the thread.
 */
#include "VcuDecoder.h"

#include "AlLayout.h"
#include "Clock.h"
#include "VcuConversions.h"
#include "VcuPictureInfo_t.h"
#include "VcuPictures.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{
using Info = Vzm::VideoCodecInfo_t;

// An input call that cannot queue its packet within this wait drops the packet.
constexpr uint32_t PUT_WAIT_MS = 10;
constexpr uint32_t DRAIN_WAIT_MS = 2000;
constexpr uint32_t STOP_WAIT_MS = 2000;
constexpr uint32_t JOIN_PAUSE_US = 50;
constexpr uint32_t CACHING_PAUSE_MS = 1;
// The decode thread's pause after the pool it waited on was withdrawn.
constexpr uint32_t DECOMMITTED_PAUSE_MS = 10;
constexpr uint8_t FLAGS_ACCESS_UNIT = 6;
constexpr int32_t LOW_LATENCY_MODE = 3;
constexpr int32_t EARLY_CALLBACK_MODE = 5;
constexpr int32_t NO_REORDER_MODE = 2;
// The measured pacing needs more push times than this; up to nine, Pace sleeps a plain frame
// interval.
constexpr size_t PACING_HISTORY = 9;
constexpr uint32_t COLOUR_DESCRIPTION_BT2020 = 6;
constexpr uint32_t TRANSFER_SMPTE_ST2084 = 16;
constexpr uint32_t MATRIX_BT2020_NCL = 9;
// Library results up to this value are warnings, so the decoder or frame is still used; larger
// ones are failures.
constexpr int32_t MAX_WARNING = 127;
constexpr AL_ERR WARN_SPS_NOT_COMPATIBLE = 5;
constexpr AL_ERR WARN_SEI_OVERFLOW = 6;
constexpr uint8_t SINK_FILL = 0xDE;

// Process-wide, as the library's failure reports are shared by every engine.
std::atomic<bool> s_AuFailureLogged{false};
std::atomic<bool> s_FragmentFailureLogged{false};
std::atomic<uint64_t> s_PreviousPushUs{0};

uint64_t NowUs()
{
    return QW::Clock::NowUs();
}

// Modes 3 and 5 share the start-up caching, the joining of packets and the low-latency decoder
// settings.
bool LowLatency(int32_t mode)
{
    return mode == LOW_LATENCY_MODE || mode == EARLY_CALLBACK_MODE;
}

// The cast holds because AllocateDecoderContext registers this engine as the user pointer of its
// callbacks.
VcuDecoder* Engine(void* user)
{
    return static_cast<VcuDecoder*>(user);
}
}  // namespace

// The thread is only set up here; Configure starts it. Its body returns true to be called again
// and false to end.
VcuDecoder::VcuDecoder(Vcu::Codec_e codec)
    : m_Codec(codec),
      m_Thread(QW::CFunctor<bool()>(this, &VcuDecoder::DecodeThreadBody),
               codec == Vcu::CODEC_AVC ? "KVZ-VcuAvcDec" : "KVZ-VcuHevcDec", QW::CThread::GetHighestPriority(), 1),
      m_Log(log4cpp::Category::getInstance(codec == Vcu::CODEC_AVC ? "kvz.vcuavcdecoder" : "kvz.vcuhevcdecoder"))
{
    AL_DecSettings_SetDefaults(&m_Settings);
    // Without the hook a thread blocked on an empty queue would not notice that it is cancelled.
    m_Thread.SetCancelHook(QW::CFunctor<void()>(this, &VcuDecoder::WakeDecodeThread));
    m_Log.info("construct");
}

// The order matters. The thread ends first so that nothing more is pushed, then the decoder goes,
// because it was created with the scheduler and the allocator and works on buffers of both pools.
// The allocator goes after everything that took memory from it.
VcuDecoder::~VcuDecoder()
{
    m_Log.info("destruct");
    m_Running = false;
    // Set before Cancel, so that a thread woken by the hook's empty packet leaves Decode instead
    // of taking the packet for an end of stream.
    m_Cancelled = true;
    m_Thread.Cancel();
    DeleteDecoderContext();
    if (m_SrcPoolInit)
        UninitSrcBufPool();
    if (m_SinkPoolInit)
        UninitSinkBufPool();
    if (m_Scheduler)
        AL_IDecScheduler_Destroy(m_Scheduler);
    AL_Allocator_Destroy(m_Allocator);
    m_Queue.Clear();
    m_Pictures.Clear();
    m_IgnoreFrames.Clear();
    m_Hdr10Metas.Clear();
}

void VcuDecoder::WakeDecodeThread()
{
    // A thread waiting for a packet takes this one and sees the cancellation.
    m_Queue.Put(VcuPacket_t(), 0);
}

void VcuDecoder::Subscribe(const PictureFunctor_t& functor)
{
    m_Pictures.Subscribe(functor);
}

void VcuDecoder::Unsubscribe(const PictureFunctor_t& functor)
{
    m_Pictures.Unsubscribe(functor);
}

// Subscribers receive a number of frames, which OnError works out from the frame rate.
void VcuDecoder::SubscribeIgnoreFrame(const IgnoreFrameFunctor_t& functor)
{
    m_IgnoreFrames.Subscribe(functor);
}

void VcuDecoder::UnsubscribeIgnoreFrame(const IgnoreFrameFunctor_t& functor)
{
    m_IgnoreFrames.Unsubscribe(functor);
}

// Subscribers are called when the record differs from the last one published, and with an empty
// record at the end of the stream.
void VcuDecoder::SubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor)
{
    m_Hdr10Metas.Subscribe(functor);
}

void VcuDecoder::UnsubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor)
{
    m_Hdr10Metas.Unsubscribe(functor);
}

void VcuDecoder::AllowInputBlocking(bool allowed)
{
    m_InputBlockingAllowed = allowed;
}

// Returns a copy taken under the lock, so the decode thread can build a decoder from it while
// SetCodecInfo replaces the codec information.
VcuDecodeConfig_t VcuDecoder::GetConfig() const
{
    std::lock_guard lock(m_ConfigMutex);
    return m_Config;
}

// A zero numerator or denominator is replaced, which keeps the divisions here and in the callers
// from dividing by zero. The interval is truncated to whole microseconds: 50/1 gives 20000 and
// 60000/1001 gives 16683.
void VcuDecoder::SetFrameRate(uint32_t num, uint32_t den)
{
    m_FrameRateNum = num ? num : DEFAULT_FRAME_RATE;
    m_FrameRateDen = den ? den : 1;
    m_FrameIntervalUs = uint32_t(1000000u * m_FrameRateDen / m_FrameRateNum);
}

// The dynamic type of the configuration picks the mode. A VcuDecodeConfig_t brings its own
// settings; any other type gives whole-stream input with no logging, no caching depth and the
// default frame rate.
void VcuDecoder::Configure(const Vzm::VideoDecoder::Config_t& config)
{
    if (const auto* advanced = dynamic_cast<const VcuDecodeConfig_t*>(&config))
    {
        {
            std::lock_guard lock(m_ConfigMutex);
            m_Config = *advanced;
        }
        m_SplitAu = advanced->splitAu != 0;
        m_LatencyMode = advanced->latencyMode;
        m_LogFreq = uint32_t(advanced->logFreq);
        m_SinkBufNum = uint32_t(advanced->sinkBufNum);
        m_BFrames = advanced->bFrames != 0;
        SetFrameRate(advanced->codecInfo.frameRateNum, advanced->codecInfo.frameRateDen);
        // Turns the caching time into a number of packets and so must follow SetFrameRate. 1000 ms
        // at 50/1 gives 50; 500 ms at 60000/1001 gives 29.
        m_CachingFrames = uint32_t(uint32_t(advanced->srcQueueCachingMs) * m_FrameRateNum / m_FrameRateDen / 1000);
        m_Log.info("advanced mode config, lm %d, bf %d, split %d, fps %d/%d, caching %d", advanced->latencyMode,
                   int(advanced->bFrames), int(advanced->splitAu), int(m_FrameRateNum.load()),
                   int(m_FrameRateDen.load()), int(m_CachingFrames.load()));
    }
    else
    {
        {
            std::lock_guard lock(m_ConfigMutex);
            m_Config = VcuDecodeConfig_t();
        }
        m_SplitAu = false;
        m_LogFreq = 0;
        m_SinkBufNum = 0;
        m_BFrames = false;
        m_FrameRateNum = DEFAULT_FRAME_RATE;
        m_FrameRateDen = 1;
        m_FrameIntervalUs = 0;
        // A depth of zero turns the queue pacing off, so the zero frame interval set above is not
        // used for it.
        m_CachingFrames = 0;
        m_Log.info("simple mode config");
    }
    // The decoder is not touched here. The decode thread sees the cleared flag at its next packet,
    // destroys the old decoder and builds one from the new configuration.
    m_ContextCurrent = false;
    Init();
    // Start of the time windows in which Pace holds packets back and GetPacket joins them.
    m_ConfigureUs = NowUs();
    m_Running = true;
    // Requests left from an earlier run are cleared before the thread starts, or its first packet
    // could be taken for the end of that run.
    m_DrainRequested = false;
    m_StopRequested = false;
    m_Thread.Run();
}

void VcuDecoder::Init()
{
    // A repeated configuration builds on what the first one made.
    if (!m_Allocator)
        m_Allocator = AL_DmaAlloc_Create(VCU_DEC_DEVICE);
    if (!m_Allocator)
    {
        m_Log.error("VCU Decoder DMA alloc failed");
        return;
    }
    if (!m_Scheduler)
        m_Scheduler = AL_DecSchedulerMcu_Create(AL_GetHardwareDriver(), VCU_DEC_DEVICE);
    if (!m_Scheduler)
        m_Log.error("VCU Decoder Scheduler create failed\n");
    if (m_SrcPoolInit)
        return;
    AL_TBufPoolConfig config;
    config.uNumBuf = SRC_BUFFER_NUM;
    config.uSize = SRC_BUFFER_SIZE;
    config.debugName = "dec_src_buf";
    // Split input draws its buffers from the VCU's DMA allocator, whole-stream input from the
    // default one. The pool is kept across configurations, so the choice is made once, by the
    // first configuration that gets here.
    if (!m_SrcPool.Init(m_SplitAu ? m_Allocator : AL_GetDefaultAllocator(), config))
        m_Log.error("Failed to create src buf pool");
    m_SrcPoolInit = true;
    m_Log.info("Init src buf pool: %zu x %u", SRC_BUFFER_SIZE, SRC_BUFFER_NUM);
}

// Replaces the stored stream information and the frame rate only. A decoder already built goes on
// unchanged, as its settings are read when the next one is created, and the caching depth stays as
// Configure computed it.
void VcuDecoder::SetCodecInfo(const Vzm::VideoCodecInfo_t& info)
{
    {
        std::lock_guard lock(m_ConfigMutex);
        m_Config.codecInfo = info;
    }
    SetFrameRate(info.frameRateNum, info.frameRateDen);
    // Both sides must be below 4K: 1920x1080 turns the joining of packets off, while 3840x2160
    // leaves it on.
    if (LowLatency(m_LatencyMode) && info.width <= 3839 && info.height <= 2159)
    {
        m_PacketBufferProcess = false;
        m_Log.info("Low latency mode, disable PacketBufferProcess for less than 4k format");
    }
}

// Keeps a sliding window of arrival times. N times enclose N - 1 intervals, so 51 arrivals 20 ms
// apart span 1000000 us and give 50.
void VcuDecoder::MeasureArrival()
{
    std::lock_guard lock(m_ArrivalMutex);
    const uint64_t now = NowUs();
    m_ArrivalTimes.push_back(now);
    const uint64_t span = now - m_ArrivalTimes.front();
    // The first arrival has nothing to be measured against; this also avoids a division by zero.
    if (span == 0)
    {
        m_ArrivalFps = 0;
        return;
    }
    m_ArrivalFps = uint32_t((m_ArrivalTimes.size() - 1) * 1000000 / span);
    // One old time leaves for each new one, so the window stays near the set length instead of
    // growing.
    if (span > INPUT_FRAME_RATE_COMPUTE_TIME_US)
        m_ArrivalTimes.pop_front();
}

// Copies the bytes, so the caller's memory is free again on return. An empty input is queued with
// a null buffer and size 0, which the decode thread reads as the end-of-stream marker.
void VcuDecoder::QueuePacket(const uint8_t* data, size_t size, Vzm::Pcr pts, bool isAu,
                             std::atomic<bool>& failureLogged, const char* failure)
{
    VcuPacket_t packet;
    if (size > 0)
    {
        packet.buffer = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
        std::memcpy(packet.buffer.get(), data, size);
    }
    packet.data = packet.buffer.get();
    packet.size = size;
    packet.pts = pts;
    packet.isAu = isAu;
    if (m_Queue.Put(packet, PUT_WAIT_MS))
    {
        // A success arms the warning again, so each run of failures is logged once and not once
        // per packet.
        failureLogged = false;
        return;
    }
    if (!failureLogged.exchange(true))
        m_Log.warn("%s", failure);
}

void VcuDecoder::PutAu(const Vzm::VideoAccessUnit& unit)
{
    // The arrival rate only appears in log lines, so it is not measured while logging is off.
    if (m_LogFreq != 0)
        MeasureArrival();
    QueuePacket(unit.GetData(), unit.GetSize(), unit.GetPts(), true, s_AuFailureLogged, "Failed to queue au");
}

void VcuDecoder::PutFragment(const Vzm::Fragment& fragment)
{
    QueuePacket(fragment.GetData(), fragment.GetSize(), fragment.GetPts(), false, s_FragmentFailureLogged,
                "Failed to queue packet");
}

// The request takes effect at the next packet the thread takes, which is discarded, so packets
// still queued are not decoded first. The wait ends when the library reports the end of the stream
// through OnDisplay, when Flush finds no decoder, or at the time limit.
void VcuDecoder::Drain()
{
    m_Log.info("Drain Requested");
    // The flags are set before the marker is queued, so the pass that takes the marker already
    // sees them.
    m_Running = false;
    m_DrainRequested = true;
    m_Queue.Put(VcuPacket_t());
    m_DrainDone.Wait(DRAIN_WAIT_MS);
}

// Unlike Drain this does not flush the decoder or end the thread, which goes on taking and
// discarding packets until the next Configure.
void VcuDecoder::Stop()
{
    m_Log.info("Stop Requested");
    m_Running = false;
    m_StopRequested = true;
    m_Queue.Put(VcuPacket_t());
    m_StopDone.Wait(STOP_WAIT_MS);
}

bool VcuDecoder::DecodeThreadBody()
{
    try
    {
        return Decode() && !m_Cancelled;
    }
    catch (const bufpool_decommited_error& error)
    {
        // The pool is only withdrawn at tear-down; the pass is given up and the thread goes on.
        m_Log.warn("VcuDecoder::Decode() %s", error.what());
        QW::CThread::Sleep(DECOMMITTED_PAUSE_MS);
        return !m_Cancelled;
    }
}

// Tells how long to wait before the next push. m is the time left until a frame interval has
// passed since the last push, and it is stretched when pushes have been too fast and shortened
// when too slow. With an interval of 20000 us and the last push 12000 us ago, m is 8000: an
// average below 15000 us gives 10000, one of 25000 us or more gives 6000.
uint64_t VcuDecoder::PacingSleepUs(uint64_t now, size_t n) const
{
    const uint64_t l = m_FrameIntervalUs;
    const uint64_t q = m_CachingFrames;
    const uint64_t back = m_PushTimes.back();
    const uint64_t front = m_PushTimes.front();
    // The next push is already due. The test also keeps the subtraction for m from wrapping below
    // zero.
    if (now - back >= l)
        return 0;
    // The recorded times together with now enclose as many intervals as there are times, hence
    // size() and not size() - 1. Pace guarantees that the history is not empty.
    const uint64_t e = (now - front) / m_PushTimes.size();
    const uint64_t m = back + l - now;
    if (e < 3 * l / 4)
        return 5 * m / 4;
    if (e < 15 * l / 16)
        return 9 * m / 8;
    // Within a sixteenth of the nominal interval the queue depth decides, to steer it towards q.
    // With q = 50 and m = 8000, a depth below 37 waits 9000 us so that the queue fills, below 50
    // waits 8500, below 62 waits 7500, and anything deeper waits 7000.
    if (e < 17 * l / 16)
    {
        if (n < 3 * q / 4)
            return 18 * m / 16;
        if (n < q)
            return 17 * m / 16;
        if (n < 20 * q / 16)
            return 15 * m / 16;
        return 14 * m / 16;
    }
    if (e < 5 * l / 4)
        return 14 * m / 16;
    return 12 * m / 16;
}

// Before a packet is taken: false ends the pass (to be tried again).
bool VcuDecoder::Pace(size_t n)
{
    const uint32_t q = m_CachingFrames;
    const uint32_t l = m_FrameIntervalUs;
    // Applies once CountPush has counted as many pushes as the caching depth; before that only the
    // low-latency hold further down can delay a pass.
    if (q != 0 && m_PacingStarted.load(std::memory_order_acquire))
    {
        if (m_CacheFilling.load(std::memory_order_acquire))
        {
            // Nothing is taken until the queue holds the full caching depth; the pass is repeated
            // after about one frame interval.
            if (n < q)
            {
                QW::CThread::Sleep(l / 1000);
                return false;
            }
            m_Log.info("au queue cache full");
            m_CacheFilling = false;
        }
        // At twice the caching depth one packet is thrown away and the next is taken without a
        // wait, so the backlog shrinks. With a depth of 50 this begins at 100 packets.
        if (n >= 2 * size_t(q))
        {
            VcuPacket_t dropped;
            GetPacket(dropped);
            m_Log.warn("%" PRIu64 ": drop for queue full, queue size %zu, au fps %u", m_PushedCount, n,
                       m_ArrivalFps.load());
        }
        else if (n <= 1)
        {
            // An almost empty queue gets two frame intervals to refill.
            QW::CThread::Sleep(2 * l / 1000);
            m_Log.warn("%" PRIu64 ": wait for queue empty, queue size %zu, au fps %u", m_PushedCount, n,
                       m_ArrivalFps.load());
        }
        else if (m_PushTimes.size() <= PACING_HISTORY)
        {
            QW::CThread::Sleep(l / 1000);
        }
        else
        {
            const uint64_t now = NowUs();
            const uint64_t sleepUs = PacingSleepUs(now, n);
            if (sleepUs)
                QW::CThread::Sleep(uint32_t(sleepUs / 1000));
            // At most one time leaves per pass and each push adds one, which keeps the history
            // near its set length.
            if (now - m_PushTimes.front() > DECODE_FRAME_RATE_COMPUTE_TIME_US)
                m_PushTimes.pop_front();
        }
        return true;
    }
    if (LowLatency(m_LatencyMode) && m_CacheFilling.load(std::memory_order_acquire))
    {
        // For a set time after Configure packets are left to gather in the queue; each refused
        // pass sleeps briefly so that the thread does not spin.
        if (NowUs() - m_ConfigureUs <= DECODE_CACHING_TIME_US)
        {
            QW::CThread::Sleep(CACHING_PAUSE_MS);
            return false;
        }
        m_Log.info("The cached data is full, the queue size is %zu", n);
        // The paced branch tests the same flag, so after this it does not wait for the queue to
        // fill up again.
        m_CacheFilling = false;
    }
    return true;
}

// Gathers packets into one block of at least the minimum size, waiting on the queue as long as it
// takes. The result has the isAu flag of the last packet gathered and a default time stamp.
bool VcuDecoder::JoinPackets(VcuPacket_t& joined)
{
    std::vector<uint8_t> bytes;
    bool isAu = false;
    while (bytes.size() < DECODE_PACKET_BUFFER_MIN_SIZE)
    {
        if (!bytes.empty())
            QW::CThread::SleepUs(JOIN_PAUSE_US);
        VcuPacket_t packet;
        m_Queue.Get(packet);
        if (packet.size == 0)
        {
            // The bytes gathered go out first, the marker after them.
            m_MarkerPending = !bytes.empty();
            break;
        }
        bytes.insert(bytes.end(), packet.data, packet.data + packet.size);
        isAu = packet.isAu;
    }
    joined = VcuPacket_t();
    // If the marker came first nothing was gathered, and the empty result serves as the marker
    // itself.
    if (!bytes.empty())
    {
        joined.buffer = std::shared_ptr<uint8_t[]>(new uint8_t[bytes.size()]);
        std::memcpy(joined.buffer.get(), bytes.data(), bytes.size());
        joined.data = joined.buffer.get();
        joined.size = bytes.size();
    }
    joined.isAu = isAu;
    return true;
}

bool VcuDecoder::GetPacket(VcuPacket_t& packet)
{
    // A marker that JoinPackets met behind other bytes is delivered before anything newer is read
    // from the queue.
    if (m_MarkerPending)
    {
        m_MarkerPending = false;
        packet = VcuPacket_t();
        return true;
    }
    if (LowLatency(m_LatencyMode) && m_PacketBufferProcess)
    {
        // Packets are joined only for a set time after Configure; after that each queued packet is
        // passed on by itself.
        if (NowUs() - m_ConfigureUs < DECODE_PACKET_BUFFER_TIME_US)
            return JoinPackets(packet);
        m_Log.info("The packet buffer process is done.");
        m_PacketBufferProcess = false;
    }
    return m_Queue.Get(packet);
}

// One pass of the thread. True asks for another pass; false ends the thread's run, and Configure
// starts it again.
bool VcuDecoder::Decode()
{
    if (!Pace(m_Queue.Count()))
        return true;
    VcuPacket_t packet;
    // Cancellation is tested after the wait, because the packet that ended the wait may be the one
    // WakeDecodeThread queued.
    if (!GetPacket(packet) || m_Cancelled)
        return false;
    // The decoder is built on this thread, and only once a packet is there. The exchange makes
    // each change of configuration rebuild it once; the branch below tries again, at every packet,
    // after a failed creation.
    if (!m_ContextCurrent.exchange(true))
    {
        DeleteDecoderContext();
        AllocateDecoderContext();
    }
    else if (!m_Decoder)
    {
        AllocateDecoderContext();
    }
    // The packet taken is discarded here. A drain flushes and ends the thread; a stop is only
    // acknowledged.
    if (!m_Running)
    {
        if (m_DrainRequested.exchange(false))
        {
            Flush();
            return false;
        }
        if (m_StopRequested.exchange(false))
            m_StopDone.Signal();
        return true;
    }
    // An empty packet while running is the end of the stream, and it ends the thread's run as a
    // drain does.
    if (packet.size == 0)
    {
        Flush();
        return false;
    }
    Push(packet);
    return true;
}

void VcuDecoder::Push(const VcuPacket_t& packet)
{
    const AL_HDecoder decoder = m_Decoder;
    if (!decoder)
    {
        m_Log.warn("No decoder, drop packet of %" PRIu64 " bytes", packet.size);
        return;
    }
    // Waits until a stream buffer is free, which holds the thread back to the decoder's speed. A
    // null result means the pool was withdrawn, and DecodeThreadBody catches the exception.
    const std::shared_ptr<AL_TBuffer> buffer = m_SrcPool.GetSharedBuffer(AL_BUF_MODE_BLOCK);
    if (!buffer)
        throw bufpool_decommited_error();
    const size_t room = AL_Buffer_GetSize(buffer.get());
    // A packet that does not fit is dropped whole; a cut one is not pushed.
    if (packet.size > room)
    {
        m_Log.error("AU size %ld is more than the decoder input buffer size %ld", long(packet.size), long(room));
        return;
    }
    std::memcpy(AL_Buffer_GetData(buffer.get()), packet.data, packet.size);
    // OnEndParsing later copies this stamp to the decoded frame. Mode 5 skips both steps.
    if (m_LatencyMode != EARLY_CALLBACK_MODE)
    {
        auto* pts = static_cast<AL_TPtsMetaData*>(AL_Buffer_GetMetaData(buffer.get(), AL_META_TYPE_PTS));
        if (pts)
        {
            // Pool buffers come round again with the record of their last use, so it is
            // overwritten rather than added a second time.
            pts->pts90k = packet.pts.GetBase();
            pts->sec = 0;
            pts->nsec = 0;
        }
        else if ((pts = AL_PtsMetaData_Create()) && AL_Buffer_AddMetaData(buffer.get(), pts))
        {
            pts->pts90k = packet.pts.GetBase();
            m_Log.debug("Create PTS meta data success");
        }
        else
        {
            // The buffer owns the record only after it was added, so one that was not is destroyed
            // here.
            AL_MetaData_Destroy(pts);
            m_Log.error("Create PTS meta data failed");
        }
    }
    if (!AL_Decoder_PushStreamBuffer(decoder, buffer.get(), packet.size, packet.isAu ? FLAGS_ACCESS_UNIT : 0))
        m_Log.error("VCU Decode failed, flags %x, isAu %d", packet.isAu ? FLAGS_ACCESS_UNIT : 0, int(packet.isAu));
    // Pushes count only for split input and after the resolution is known. Pacing starts from this
    // count, so it does not begin before then.
    if (m_SplitAu && m_ResolutionFound.load(std::memory_order_acquire))
        CountPush();
}

void VcuDecoder::CountPush()
{
    ++m_PushedCount;
    const uint32_t q = m_CachingFrames;
    const uint32_t logFreq = m_LogFreq;
    const uint64_t now = NowUs();
    if (q != 0)
    {
        const uint64_t gap = m_PushTimes.empty() ? 0 : now - m_PushTimes.back();
        m_PushTimes.push_back(now);
        // With a depth of 50, the 50th counted push switches the pacing in Pace on.
        if (m_PushedCount == q)
            m_PacingStarted = true;
        if (m_PushedCount > q && logFreq != 0 && m_PushedCount % logFreq == 0)
        {
            const uint64_t span = now - m_PushTimes.front();
            // The rate is computed in tenths and rounded to the nearest whole: 30 intervals over
            // 1001000 us give 299 tenths, plus 5, divided by 10, which is 30 where plain
            // truncation would print 29.
            const size_t intervals = m_PushTimes.size() - 1;
            // Over no time at all there is no rate to tell.
            const uint32_t rate = span ? uint32_t((intervals * 10000000 / span + 5) / 10) : 0;
            m_Log.info("%" PRIu64 ": fps %u(%u), queue %zu, duration %" PRIu64 " - %" PRIu64, m_PushedCount, rate,
                       m_ArrivalFps.load(), m_Queue.Count(), gap, intervals ? span / intervals : 0);
        }
        return;
    }
    if (logFreq == 0)
        return;
    // Exchanged at every push, not only at logged ones, so the duration printed is the gap to the
    // push just before.
    const uint64_t previous = s_PreviousPushUs.exchange(now);
    if (m_PushedCount % logFreq == 0)
        m_Log.info("%" PRIu64 ": fps %u, duration %" PRIu64, m_PushedCount, m_ArrivalFps.load(),
                   previous ? now - previous : 0);
}

// The flush finishes later: the library reports its end by a display callback without frame and
// info, and OnDisplay then signals the drain. Clearing the flag makes the next packet of a new run
// build a fresh decoder.
void VcuDecoder::Flush()
{
    m_ContextCurrent = false;
    if (const AL_HDecoder decoder = m_Decoder)
    {
        AL_Decoder_Flush(decoder);
    }
    else
    {
        // No decoder to flush: nothing will end the stream but this.
        m_DrainDone.Signal();
    }
    m_Log.info("End of stream. Flush decoder");
}

// On any failure m_Decoder stays null, so Push drops the packet and Decode tries again with the
// next one.
void VcuDecoder::AllocateDecoderContext()
{
    const VcuDecodeConfig_t config = GetConfig();
    // Starts from the defaults each time, or switches set for an earlier configuration would
    // remain.
    AL_DecSettings_SetDefaults(&m_Settings);
    m_Settings.eCodec = m_Codec == Vcu::CODEC_HEVC ? AL_CODEC_HEVC : AL_CODEC_AVC;
    // With split input the stream's format is given up front, taken from the configured codec
    // information.
    if (m_SplitAu)
    {
        m_Settings.bSplitInput = true;
        const Info& info = config.codecInfo;
        AL_TStreamSettings& stream = m_Settings.tStream;
        stream.tDim = {int32_t(info.width), int32_t(info.height)};
        stream.eSequenceMode = AL_ESequenceMode(ConvertVideoScanTypeToVcuSequenceMode(info.scanType));
        stream.eChroma = ConvertVideoChromaToVcuChroma(Vzm::GetPictureChroma(info.pixelFormat.format));
        stream.iBitDepth = int32_t(Vzm::GetPictureBitDepth(info.pixelFormat.format));
        stream.iProfileIdc = ConvertVideoProfileToVcuProfile(info.profile);
        stream.iLevel = ConvertVideoLevelToVcuLevel(info.level) & 0xFF;
        m_Log.info("prealloc args: %dx%d:%d:%d:%d:%XH:%d", stream.tDim.iWidth, stream.tDim.iHeight,
                   int(stream.eSequenceMode), int(stream.eChroma), stream.iBitDepth, unsigned(stream.iProfileIdc),
                   stream.iLevel);
    }
    const int32_t mode = m_LatencyMode;
    // B frames are shown in another order than they are decoded, so the settings that skip
    // reordering are left off when the stream has them. Without B frames mode 2 only drops the
    // reordering, mode 3 adds low latency and sub-frame units, and mode 5 adds the early callback
    // to those.
    if (!m_BFrames)
    {
        if (mode == NO_REORDER_MODE || LowLatency(mode))
            m_Settings.bDisplayWithoutReordering = true;
        if (LowLatency(mode))
        {
            m_Settings.bLowLat = true;
            m_Settings.bSubframeUnit = true;
        }
        if (mode == EARLY_CALLBACK_MODE)
            m_Settings.bUseEarlyCallback = true;
    }
    if (mode == LOW_LATENCY_MODE)
        m_Settings.uLatencySwitch = 1;
    if (AL_DecSettings_CheckValidity(&m_Settings, stdout) != 0)
    {
        m_Log.error("Invalid settings");
        return;
    }
    // Only -1 is fatal here, whereas the validity check above refuses every non-zero result.
    if (AL_DecSettings_CheckCoherency(&m_Settings, stdout) == -1)
    {
        m_Log.error("Fatal coherency error in settings");
        return;
    }
    AL_TDecCallBacks callbacks;
    callbacks.endParsingCB = {&VcuDecoder::DecodingCallbackEndParsing, this};
    callbacks.endDecodingCB = {&VcuDecoder::DecodingCallbackEndDecoding, this};
    callbacks.displayCB = {&VcuDecoder::DecodingCallbackDisplay, this};
    callbacks.resolutionFoundCB = {&VcuDecoder::DecodingCallbackResolutionFound, this};
    callbacks.errorCB = {&VcuDecoder::DecodingError, this};
    AL_HDecoder decoder = nullptr;
    const AL_ERR result = AL_Decoder_Create(&decoder, m_Scheduler, m_Allocator, &m_Settings, &callbacks);
    // A warning still yields a usable decoder, so only results above the warning range give up.
    if (result > AL_ERR(MAX_WARNING))
    {
        m_Log.error("Create decoder failed: %s, error code: 0x%X", AL_Codec_ErrorToString(result), result);
        return;
    }
    m_Decoder = decoder;
    // The new decoder needs display buffers of its own, and OnResolutionFound skips making them
    // while this flag is set. No packet reaches the decoder before this function returns, so the
    // report cannot come too early.
    m_SinkPoolInit = false;
}

void VcuDecoder::DeleteDecoderContext()
{
    // The member is cleared before the decoder is destroyed, so a display callback that reads it
    // from then on finds null and returns no frame to it.
    if (const AL_HDecoder decoder = m_Decoder.exchange(nullptr))
        AL_Decoder_Destroy(decoder);
}

void VcuDecoder::UninitSrcBufPool()
{
    m_Log.info("Uninit src buffer pool");
    m_SrcPool.Uninit();
    m_SrcPoolInit = false;
}

void VcuDecoder::UninitSinkBufPool()
{
    m_Log.info("Uninit sink buffer pool");
    m_SinkPool.Uninit();
    m_SinkPoolInit = false;
}

AL_ERR VcuDecoder::DecodingCallbackResolutionFound(int bufferNumber, const AL_TStreamSettings* settings,
                                                   const t_CropInfo*, void* user)
{
    return settings ? Engine(user)->OnResolutionFound(bufferNumber, *settings) : AL_ERR_REQUEST_MALFORMED;
}

void VcuDecoder::DecodingCallbackEndParsing(AL_TBuffer* frame, void* user, int parsingId)
{
    Engine(user)->OnEndParsing(frame, parsingId);
}

void VcuDecoder::DecodingCallbackEndDecoding(AL_TBuffer*, void*)
{
}

void VcuDecoder::DecodingCallbackDisplay(AL_TBuffer* frame, t_InfoDecode* info, void* user)
{
    Engine(user)->OnDisplay(frame, info);
}

void VcuDecoder::DecodingError(AL_ERR error, void* user)
{
    Engine(user)->OnError(error);
}

bool VcuDecoder::InitSinkPool(uint32_t count, size_t)
{
    return m_SinkPool.Init(m_Allocator, count, "dec_sink_buf");
}

// Creates the display buffers for the format the library found and gives them to the decoder
// before returning. An error returned here tells the library that there are none.
AL_ERR VcuDecoder::OnResolutionFound(int bufferNumber, const AL_TStreamSettings& settings)
{
    std::lock_guard lock(m_ResolutionMutex);
    // A further report for the same decoder keeps the buffers it already has.
    if (m_SinkPoolInit)
    {
        m_Log.info("VCU Decoder Resolution Found2");
        return AL_SUCCESS;
    }
    m_Log.info("VCU Decoder Resolution Found:");
    const uint8_t bitDepth = uint8_t(settings.iBitDepth);
    const AL_TPicFormat format =
        AL_GetDecPicFormat(settings.eChroma, bitDepth, m_Settings.eFBStorageMode, m_Settings.bFrameBufferCompression);
    const int32_t minPitch = AL_Decoder_GetMinPitch(settings.tDim.iWidth, bitDepth, m_Settings.eFBStorageMode);
    const uint32_t fourCC = AL_GetFourCC(format);
    // The library's own need plus a reserve, or the configured minimum if that is larger: a sum of
    // 12 with sinkBufNum 16 gives 16.
    uint32_t count = std::max<uint32_t>(uint32_t(bufferNumber) + SINK_BUFFER_NUM, m_SinkBufNum);

    // The pool of a previous decoder goes; its buffers are freed as they come back.
    m_SinkPool.Uninit();
    m_SinkPool.SetFormat(settings.tDim, fourCC);
    std::vector<PixMapBufPool::PlaneDescription_t> planes;
    size_t bufferSize = 0;
    for (const AL_EPlaneId plane : AL_Plane_GetBufferPixelPlanes(AL_GetChromaOrder(fourCC)))
    {
        const int32_t pitch = plane == AL_PLANE_Y ? minPitch : AL_GetChromaPitch(fourCC, minPitch);
        // All planes lie in one chunk, one behind the other, so a plane starts at the total size
        // of those before it.
        planes.push_back({plane, int32_t(bufferSize), pitch});
        bufferSize += AL_GetAllocSizeSrc_PixPlane(m_Settings.eFBStorageMode, pitch, settings.tDim.iHeight,
                                                  settings.eChroma, plane);
    }
    m_SinkPool.AddChunk(bufferSize, planes);

    if (!InitSinkPool(count, bufferSize))
    {
        m_Log.error("SinkBufPool init failed %d x %d(%d)", int(bufferSize), int(count), bufferNumber);
        const uint32_t freeKb = GetCmaFreeSizeFromSystem();
        const int32_t needKb = int32_t(bufferSize * count / 1024);
        if (bufferSize > 0 && freeKb < uint32_t(needKb))
        {
            m_Log.warn("Cma memory not enough, need: %uKB, free: %uKB", uint32_t(needKb), freeKb);
            // Fits the count into 95% of the free memory. With buffers of 4000000 bytes, 30 of
            // them need 117187 kB; if 100000 kB are free, 97280000 bytes may be used and the count
            // becomes 24.
            count = uint32_t(freeKb * 95 / 100 * 1024) / uint32_t(bufferSize);
        }
        if (!InitSinkPool(count, bufferSize))
        {
            m_Log.error("SinkBufPool init failed again %d x %d(%d)", int(bufferSize), int(count), bufferNumber);
            return AL_ERR_NO_MEMORY;
        }
    }
    m_Log.info("Init sink buf pool: %d x %d(%d)", int(bufferSize), int(count), bufferNumber);
    m_SinkPoolInit = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Does not wait, so if the pool has no buffer left the loop ends instead of blocking
        // inside the callback.
        AL_TBuffer* buffer = m_SinkPool.GetBuffer(AL_BUF_MODE_NONBLOCK);
        if (!buffer)
            break;
        AL_Buffer_MemSet(buffer, SINK_FILL);
        // PublishHdr10Meta reads the stream's HDR values from this record, so every display buffer
        // carries one.
        if (!AL_Buffer_GetMetaData(buffer, AL_META_TYPE_HDR))
            AL_Buffer_AddMetaData(buffer, AL_HDRMetaData_Create());
        AL_Decoder_PutDisplayPicture(m_Decoder, buffer);
        // Gives up the reference GetBuffer returned, now that the decoder has been handed the
        // buffer.
        AL_Buffer_Unref(buffer);
    }
    m_Log.info("VCU Decoder Stream Info:");
    m_Log.info("Resolution: %dx%d", settings.tDim.iWidth, settings.tDim.iHeight);
    m_Log.info("FourCC: %c%c%c%c", char(fourCC), char(fourCC >> 8), char(fourCC >> 16), char(fourCC >> 24));
    m_Log.info("Profile: %d", settings.iProfileIdc);
    m_Log.info("Level: %d", settings.iLevel);
    m_Log.info("Bitdepth: %d", settings.iBitDepth);
    // OnError measures from this moment how soon after the start a codec error comes.
    m_ResolutionFoundUs = NowUs();
    // Set last, with release order, so that Push sees the finished set-up when it reads the flag
    // and begins to count.
    m_ResolutionFound.store(true, std::memory_order_release);
    return AL_SUCCESS;
}

// Carries the time stamp from the stream buffer that held the frame's data over to the frame. Any
// failed check leaves the frame without a stamp from here and does not stop the decoding.
void VcuDecoder::OnEndParsing(AL_TBuffer* frame, int parsingId)
{
    if (m_LatencyMode == EARLY_CALLBACK_MODE || !frame)
        return;
    const auto* handles = static_cast<const AL_THandleMetaData*>(AL_Buffer_GetMetaData(frame, AL_META_TYPE_HANDLE));
    if (!handles)
    {
        m_Log.debug("HandleMetaData null");
        return;
    }
    if (parsingId < 0 || size_t(parsingId) >= handles->handles.size())
    {
        m_Log.warn("ParsingID is out of bounds");
        return;
    }
    const AL_THandleMetaData::Handle_t& handle = handles->handles[size_t(parsingId)];
    if (handle.state != 1)
    {
        m_Log.warn("DecMetaData ignore state %d", handle.state);
        return;
    }
    if (!handle.buffer)
    {
        m_Log.warn("TBuffer is not allocated");
        return;
    }
    const auto* pts = static_cast<const AL_TPtsMetaData*>(AL_Buffer_GetMetaData(handle.buffer, AL_META_TYPE_PTS));
    if (!pts)
    {
        m_Log.warn("PTS meta data null");
        return;
    }
    // Parsing may be reported more than once for a frame; the first stamp stays.
    if (AL_Buffer_GetMetaData(frame, AL_META_TYPE_PTS))
        return;
    // A clone is needed because the stream buffer keeps its own record, which Push overwrites when
    // the buffer is used again.
    AL_TPtsMetaData* clone = AL_PtsMetaData_Clone(pts);
    if (!clone || !AL_Buffer_AddMetaData(frame, clone))
    {
        AL_MetaData_Destroy(clone);
        m_Log.warn("Clone PTS meta data failed");
    }
}

// The arguments tell the cases apart: frame and info are a picture, a frame without info is a
// release, and neither is the end of the stream.
void VcuDecoder::OnDisplay(AL_TBuffer* frame, t_InfoDecode* info)
{
    std::lock_guard lock(m_DisplayMutex);
    // Drops stale cache contents, so the processor reads what the hardware wrote to memory.
    if (frame)
        AL_Buffer_InvalidateMemory(frame);
    const AL_HDecoder decoder = m_Decoder;
    const AL_ERR error = frame && decoder ? AL_Decoder_GetFrameError(decoder, frame) : AL_SUCCESS;
    if (error <= AL_ERR(MAX_WARNING) && (frame || info))
    {
        if (!info)
        {
            m_Log.debug("Released");
            return;
        }
        if (info->eOutputID != 1 && info->eOutputID != 2)
        {
            // Not a picture to show: it goes back to the decoder unpublished, so that the decoder
            // does not run out of display buffers.
            m_Log.warn("Why come here?");
            if (frame && decoder)
                AL_Decoder_PutDisplayPicture(decoder, frame);
            return;
        }
        // Both publishing steps come before the frame goes back, because the decoder may then
        // write to it again.
        PublishPicture(frame, info);
        if (frame)
        {
            PublishHdr10Meta(frame);
            if (decoder)
                AL_Decoder_PutDisplayPicture(decoder, frame);
        }
        return;
    }
    if (error == WARN_SPS_NOT_COMPATIBLE)
        m_Log.warn("SPS not compatible with the channel settings");
    else if (error == WARN_SEI_OVERFLOW)
        m_Log.warn("SEI metadata buffer was too small");
    else if (error > AL_ERR(MAX_WARNING))
        m_Log.error("Unknown error: %d", int(error));
    if (frame || info)
    {
        // A frame that cannot be shown still goes back, or the decoder runs out of display buffers.
        if (frame && decoder)
            AL_Decoder_PutDisplayPicture(decoder, frame);
        return;
    }
    if (!m_Hdr10Metas.IsEmpty())
    {
        m_Log.info("Flush HDR meta");
        m_Hdr10Metas(Hdr10Meta_t());
    }
    // Signalled after the HDR record was reset, so a caller waiting in Drain returns only when
    // subscribers have been told.
    m_DrainDone.Signal();
    m_Log.info("End of stream. Flush done");
}

void VcuDecoder::PublishPicture(AL_TBuffer* frame, t_InfoDecode* info)
{
    Vzm::Picture converted = ConvertVcuFrameToHwPicture(frame, info);
    const std::shared_ptr<VcuPictureInfo_t> original = GetVcuPicInfoFromHwPicture(converted);
    if (!original)
        return;
    // The frame rate is filled in on a copy, which leaves the converted picture's own record
    // unchanged.
    auto copy = std::make_shared<VcuPictureInfo_t>(*original);
    // Streams that carry no frame rate get the configured one.
    if (copy->frameRateNum == 0 || copy->frameRateDen == 0)
    {
        copy->frameRateNum = m_FrameRateNum;
        copy->frameRateDen = m_FrameRateDen;
    }
    const Vzm::Picture picture(copy, converted.GetPts(), true);
    converted = Vzm::Picture();
    // The frame will be reused, and OnEndParsing leaves a stamped frame alone, so a stamp left
    // here would end up on a later picture.
    if (AL_TMetaData* pts = AL_Buffer_GetMetaData(frame, AL_META_TYPE_PTS))
    {
        AL_Buffer_RemoveMetaData(frame, pts);
        AL_MetaData_Destroy(pts);
    }
    m_Pictures(picture);
}

void VcuDecoder::PublishHdr10Meta(AL_TBuffer* frame)
{
    Hdr10Meta_t meta;
    if (const auto* hdr = static_cast<const AL_THDRMetaData*>(AL_Buffer_GetMetaData(frame, AL_META_TYPE_HDR)))
    {
        // Only the combination of all three counts as HDR10. Otherwise the record stays empty, so
        // a stream that leaves HDR10 publishes an empty record as a change.
        if (hdr->eColourDescription == COLOUR_DESCRIPTION_BT2020 &&
            hdr->eTransferCharacteristics == TRANSFER_SMPTE_ST2084 && hdr->eColourMatrixCoeffs == MATRIX_BT2020_NCL)
            meta = ConvertXilinxHdr10MetaToHdr10Meta(hdr->tHDRSEIs);
    }
    if (meta == m_LastHdr10Meta)
        return;
    m_Log.info("Update HDR meta %d %d", int(meta.hasMasteringDisplay), int(meta.hasContentLightLevel));
    m_LastHdr10Meta = meta;
    m_Hdr10Metas(meta);
}

// A codec error within a second of the resolution being found makes subscribers ignore a stretch
// of frames; later ones are only logged.
void VcuDecoder::OnError(AL_ERR error)
{
    if (error == AL_ERR_CODEC)
    {
        const uint64_t elapsed = NowUs() - m_ResolutionFoundUs;
        uint64_t windowMs = 0;
        // Errors in the first 300 ms ask for 8000 ms of frames, those up to one second for 6500
        // ms.
        if (elapsed >= 1 && elapsed <= 299999)
            windowMs = 8000;
        else if (elapsed >= 300000 && elapsed <= 1000000)
            windowMs = 6500;
        if (windowMs && !m_IgnoreFrames.IsEmpty())
        {
            // At 50/1 the two windows give 400 and 325 frames; at 60000/1001 the longer one gives
            // 479.
            const uint32_t frames = uint32_t(windowMs * m_FrameRateNum / m_FrameRateDen / 1000);
            m_Log.warn("DecodingError error: %s, Ignore frame number: %u", AL_Codec_ErrorToString(error), frames);
            m_IgnoreFrames(frames);
        }
    }
    if (error > AL_ERR(MAX_WARNING))
        m_Log.error("DecodingError error: %s, error code: 0x%X", AL_Codec_ErrorToString(error), error);
}
