/*
 * Encodes pictures through the VCU encoder library on a dedicated thread and publishes the stream
 * as fragments, access units or both. Pictures, configuration changes and flushes share m_Queue,
 * so they take effect in the order they were queued: a picture without a format asks for a new
 * context, one of zero size for a flush. Configure must have led to a context before pictures can
 * be encoded, and Start opens the input for PutPicture. Finished stream buffers come back through
 * EncodingCallback, which publishes them and returns them to the library. m_ContextMutex keeps the
 * encoder from being destroyed while the encode thread, Drain or RestartGop uses it.
 */
#include "VcuEncoder.h"

#include "AlLayout.h"
#include "Clock.h"
#include "VcuConversions.h"
#include "VcuPictures.h"

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{
using Info = Vzm::VideoCodecInfo_t;

// The fixed first 8 bytes of m_Marker, copied in once by the constructor. StartAccessUnit rewrites
// only the bytes from offset 8 on, so this head must stay exactly 8 bytes long.
constexpr uint8_t MARKER_HEAD[8] = {0x00, 0x00, 0x01, 0x0C, 0xAB, 0xCD, 0xEF, 0x80};
// The encode thread's pause after the pool it waited on was withdrawn.
constexpr uint32_t DECOMMITTED_PAUSE_MS = 10;
// Waited between destroying an old context and creating the next one; skipped when there was no
// old context.
constexpr uint32_t REBUILD_PAUSE_MS = 1000;
// Upper bound of Drain's wait for the end of stream. When it runs out, the context is deleted all
// the same.
constexpr uint32_t FLUSH_WAIT_MS = 2000;
// A picture with this format is treated like one without any info: it triggers a rebuild of the
// context.
constexpr int32_t INVALID_FORMAT = -1;

// One microsecond is 27 ticks of a 27 MHz clock, so the result moves in steps of 27.
uint64_t Now27M()
{
    return QW::Clock::NowUs() * 27;
}

// A 27 MHz time stamp as the framework's.
Vzm::Pcr Pcr27M(uint64_t ticks)
{
    // Quotient and remainder of the same division, so base and extension together keep every tick.
    return Vzm::Pcr(ticks / Vzm::Pcr::EXTENSION_TICKS, uint16_t(ticks % Vzm::Pcr::EXTENSION_TICKS));
}

// Writes exactly 4 bytes, the most significant first whatever the host's byte order: 0x12345678
// becomes 12 34 56 78.
void PutBigEndian(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Saturates where a plain cast would wrap: 5000000000 becomes 4294967295, not 705032704.
uint32_t Clamp32(uint64_t value)
{
    return uint32_t(std::min<uint64_t>(value, UINT32_MAX));
}

// The configured number is an index into this table, so the order of the entries is part of the
// configuration's meaning: 1 gives AL_GOP_MODE_LOW_DELAY_P. A negative or too large number gives
// AL_GOP_MODE_MAX_ENUM instead of reading outside the table.
int32_t GopCtrlMode(int32_t mode)
{
    static constexpr int32_t MODES[] = {AL_GOP_MODE_DEFAULT,     AL_GOP_MODE_LOW_DELAY_P,
                                        AL_GOP_MODE_LOW_DELAY_B, AL_GOP_MODE_LONG_TERM,
                                        AL_GOP_MODE_ADAPTIVE,    AL_GOP_MODE_PYRAMIDAL,
                                        AL_GOP_MODE_PYRAMIDAL_LONG_TERM};
    return mode >= 0 && mode < int32_t(std::size(MODES)) ? MODES[mode] : AL_GOP_MODE_MAX_ENUM;
}

// 1 is vertical, 2 horizontal; any other number, negative ones included, turns the refresh off.
int32_t GdrMode(int32_t mode)
{
    return mode == 1 ? AL_GDR_VERTICAL : mode == 2 ? AL_GDR_HORIZONTAL : AL_GDR_OFF;
}

// Numbers from AL_RC_CONST_QP to AL_RC_CAPPED_VBR are passed on unchanged, so there the
// configuration uses the library's own values. Only 5 and 6 are translated, and the rest ends as
// AL_RC_MAX_ENUM.
int32_t RateCtrlMode(int32_t mode)
{
    if (mode >= AL_RC_CONST_QP && mode <= AL_RC_CAPPED_VBR)
        return mode;
    return mode == 5 ? AL_RC_BYPASS : mode == 6 ? AL_RC_PLUGIN : AL_RC_MAX_ENUM;
}

// The QP control and QP table modes of a coding-unit QP mode.
std::pair<int32_t, int32_t> QpModes(int32_t mode)
{
    // The first number of each pair goes to eQpCtrlMode, the second to eQpTableMode. At most one
    // of them is non-zero, and unlisted modes such as 0 and 4 leave both at zero.
    switch (mode)
    {
    case -1:
    case 1:
        return {1, 0};
    case 2:
        return {0, 2};
    case 3:
        return {2, 0};
    case 5:
        return {0, 1};
    default:
        return {0, 0};
    }
}

// The library's intra-only H.264 profile class.
bool IntraOnlyAvcProfile(int32_t profile)
{
    // Bit 20 must be set, bit 21 clear and the top byte zero; then either a low byte of 44 or bit
    // 11 decides. The unsigned copy keeps the shift free of sign extension. SetUpStreamPool sizes
    // its buffers by the answer.
    const uint32_t value = uint32_t(profile);
    return (value & (1u << 20)) && !(value & (1u << 21)) && (value >> 24) == 0 &&
           ((value & 0xFF) == 44 || (value & (1u << 11)));
}
}  // namespace

// The codec is fixed for the object's life and also picks the thread name and the log category.
// Settings, marker, allocator and scheduler are all in place before the thread runs, since the
// thread uses them without checking that construction is over.
VcuEncoder::VcuEncoder(Vcu::Codec_e codec)
    : m_Codec(codec),
      m_Thread(QW::CFunctor<bool()>(this, &VcuEncoder::EncodeThreadBody),
               codec == Vcu::CODEC_AVC ? "KVZ-VcuAvcEnc" : "KVZ-VcuHevcEnc", QW::CThread::GetHighestPriority(), 1),
      m_Log(log4cpp::Category::getInstance(codec == Vcu::CODEC_AVC ? "kvz.vcuavcencoder" : "kvz.vcuhevcencoder"))
{
    AL_Settings_SetDefaults(&m_Settings);
    std::memcpy(m_Marker.Data(), MARKER_HEAD, sizeof MARKER_HEAD);
    Init();
    // Set before Run, because the thread spends its idle time waiting in m_Queue.Get and needs a
    // queued picture to notice a cancellation.
    m_Thread.SetCancelHook(QW::CFunctor<void()>(this, &VcuEncoder::WakeEncodeThread));
    m_Thread.SetAffinity(3);
    m_Thread.Run();
}

// The order matters. Drain comes first because the flush needs a working encode thread. m_Stopping
// is set before Cancel so that the picture queued by the cancel hook finds it set. The context
// goes before the scheduler and the allocator it was created with.
VcuEncoder::~VcuEncoder()
{
    m_Log.info("destruct");
    Drain();
    m_Stopping = true;
    m_Thread.Cancel();
    {
        // A context that was made but never started and drained goes too.
        std::lock_guard lock(m_ContextMutex);
        DeleteEncoderContext();
    }
    if (m_SyncIpState)
        m_SyncIp.Stop();
    m_AccessUnits.Clear();
    m_Fragments.Clear();
    m_CodecDelegate.Clear();
    m_Delays.Clear();
    m_Queue.Clear();
    m_StreamPool.Uninit();
    m_SrcPool.Uninit();
    // Reverse order of creation: the scheduler was made with the allocator and must not outlive
    // it.
    AL_IEncScheduler_Destroy(m_Scheduler);
    AL_Allocator_Destroy(m_Allocator);
}

// A failure is logged and leaves the pointer null; construction goes on. AllocateEncoderContext
// tests both pointers and refuses to build a context without them.
void VcuEncoder::Init()
{
    m_Allocator = AL_DmaAlloc_Create(VCU_ENC_DEVICE);
    if (!m_Allocator)
    {
        m_Log.error("VCU DMA alloc failed");
        return;
    }
    m_Scheduler = AL_SchedulerMcu_Create(AL_GetHardwareDriver(), m_Allocator, VCU_ENC_DEVICE);
    if (!m_Scheduler)
        m_Log.error("VCU Scheduler create failed");
}

// Access units are assembled only while this delegate has a subscriber, which saves copying the
// stream when nobody wants it.
void VcuEncoder::Subscribe(const AccessUnitFunctor_t& functor)
{
    m_AccessUnits.Subscribe(functor);
}

void VcuEncoder::Unsubscribe(const AccessUnitFunctor_t& functor)
{
    m_AccessUnits.Unsubscribe(functor);
}

// Fragments are delivered from within the library's callback, section by section, so a slow
// subscriber delays the return of the stream buffer.
void VcuEncoder::SubscribeFragment(const FragmentFunctor_t& functor)
{
    m_Fragments.Subscribe(functor);
}

void VcuEncoder::UnsubscribeFragment(const FragmentFunctor_t& functor)
{
    m_Fragments.Unsubscribe(functor);
}

// Subscribers are told the codec on each Start, not when they subscribe.
void VcuEncoder::SubscribeCodec(const CodecFunctor_t& functor)
{
    m_CodecDelegate.Subscribe(functor);
}

void VcuEncoder::UnsubscribeCodec(const CodecFunctor_t& functor)
{
    m_CodecDelegate.Unsubscribe(functor);
}

// Delays are in microseconds, one per started frame. They are measured on the fragment path, so
// values arrive only while there is a fragment subscriber as well.
void VcuEncoder::SubscribeDelay(const DelayFunctor_t& functor)
{
    m_Delays.Subscribe(functor);
}

void VcuEncoder::UnsubscribeDelay(const DelayFunctor_t& functor)
{
    m_Delays.Unsubscribe(functor);
}

// Returns a copy made under the lock, so a caller works with one consistent set even if Configure
// replaces it meanwhile.
VcuEncodeConfig_t VcuEncoder::GetConfig() const
{
    std::lock_guard lock(m_ConfigMutex);
    return m_Config;
}

// Works out the complete settings in a local copy, publishes them, then leaves the rebuild to the
// encode thread; it returns before the new context exists. Clearing m_ContextReady first makes
// RequestPicture hand out empty pictures until the rebuild is done.
void VcuEncoder::Configure(const Vzm::VideoEncoder::VideoEncoderConfig_t& config)
{
    m_ContextReady = false;
    // The caller may pass the framework's plain settings; then this is null, and each value of the
    // engine's own falls back to a default.
    const auto* vcu = dynamic_cast<const VcuEncodeConfig_t*>(&config);
    const bool expert = vcu && vcu->expertModeState;
    m_Log.info(expert ? "expert mode config" : "simple mode config");
    VcuEncodeConfig_t next;
    if (expert)
    {
        // Expert settings are taken as they are. The profile and level fallbacks below apply to
        // simple mode only.
        next = *vcu;
    }
    else
    {
        const bool isAvc = m_Codec == Vcu::CODEC_AVC;
        next.targetBitrate = config.targetBitrate;
        next.maxBitrate = config.maxBitrate;
        next.pictureInfo = config.pictureInfo;
        next.profile = config.profile;
        next.level = config.level;
        // In simple mode encodeMode steers the derived values: 2 selects one set, any other number
        // the other. autoBitrate only feeds the QP limits.
        next.encodeMode = vcu ? vcu->encodeMode : 1;
        next.autoBitrate = vcu ? vcu->autoBitrate : true;
        next.minQpI = next.minQpP = next.minQpB = 0;
        const bool modeOne = next.encodeMode == 1;
        const unsigned bitrate = Clamp32(next.targetBitrate);
        // The upper QP limits depend on slice type, mode and target bitrate, while the lower
        // limits stay at 0. The bitrate is clamped to 32 bits first.
        next.maxQpI = int32_t(CaculateMaxQp(SLICE_I, modeOne, next.autoBitrate, bitrate));
        next.maxQpP = int32_t(CaculateMaxQp(SLICE_P, modeOne, next.autoBitrate, bitrate));
        next.maxQpB = int32_t(CaculateMaxQp(SLICE_B, modeOne, next.autoBitrate, bitrate));
        const Vzm::PictureInfo_t& picture = next.pictureInfo;
        // Whole frames per second, rounded down: 60000/1001 gives 59. A zero denominator gives 0
        // instead of a division by zero.
        const uint32_t fps = picture.frameRateDen ? picture.frameRateNum / picture.frameRateDen : 0;
        const bool modeTwo = next.encodeMode == 2;
        // One second of pictures in mode 2, two seconds otherwise: at 59 fps that is 59 or 118.
        // The IDR and freqRp intervals below take the same length.
        next.gopLength = modeTwo ? fps : 2 * fps;
        next.rateCtrlMode = modeTwo ? 1 : 3;
        next.maxPictureSizeKbI = modeTwo ? 25000 : 2500;
        next.maxPictureSizeKbP = 2500;
        next.maxPictureSizeKbB = 2500;
        // An index for GopCtrlMode: 0 is the library's default structure, 1 is low delay P.
        next.gopCtrlMode = modeTwo ? 0 : 1;
        next.freqIdr = int32_t(next.gopLength);
        next.freqRp = next.gopLength;
        // The slice count also sizes the stream pool. latencyMode keeps its default of 3 in simple
        // mode, which means sub-frame latency and two stream buffers per slice: 16 for 8 slices, 4
        // for 2.
        next.numSlices = modeTwo ? 2 : 8;
        // A profile that does not fit this codec is replaced, not refused, so switching codec with
        // an old profile still gives usable settings. The level below is handled alike.
        if (!CheckVcuCodecProfile(next.profile, isAvc))
        {
            const Info::Profile_e profile = isAvc ? Info::PROFILE_AVC_HIGH422 : Info::PROFILE_HEVC_MAIN422_10;
            m_Log.debug("Profile %d not valid. Set profile to %d", int(next.profile), int(profile));
            next.profile = profile;
        }
        if (!CheckVcuCodecLevel(next.level, isAvc))
        {
            const Info::Level_e level = isAvc ? Info::LEVEL_5_2 : Info::LEVEL_5_1;
            m_Log.debug("Level %d not valid. Set level to %d", int(next.level), int(level));
            next.level = level;
        }
        // Prefetch is on by default. For HEVC in 4:2:2 it stays on only if width, height and frame
        // rate numerator all pass their thresholds; 1920x1080 turns it off, because creating the
        // encoder would fail otherwise.
        next.prefetchState = true;
        if (!isAvc && Vzm::GetPictureChroma(picture.pixelFormat.format) == Vzm::PictureInfo_t::CHROMA_FORMAT_422 &&
            (picture.width < 3840 || picture.height < 2160 || picture.frameRateNum <= 49))
        {
            next.prefetchState = false;
            m_Log.debug("The vcu create will be failure when enable frame buffer, diable frame buffer to avoid error.");
        }
        // HDR metadata cannot be derived from the base settings, so it is carried over even in
        // simple mode.
        if (vcu)
            next.hdr10Meta = vcu->hdr10Meta;
    }
    // Logging and the sync IP are independent of expert mode: they follow the engine's settings
    // whenever there are any.
    if (vcu)
    {
        next.logFreq = vcu->logFreq;
        next.logDetailedState = vcu->logDetailedState;
        next.logDelayTarget = vcu->logDelayTarget;
        next.logDelayTolerance = vcu->logDelayTolerance;
        next.logFrameDurationMaxTolerance = vcu->logFrameDurationMaxTolerance;
        next.syncIpState = vcu->syncIpState;
    }
    else
    {
        next.logFreq = next.logDelayTarget = next.logDelayTolerance = next.logFrameDurationMaxTolerance = 0;
        next.logDetailedState = false;
        next.syncIpState = false;
    }
    {
        std::lock_guard lock(m_ConfigMutex);
        m_Config = next;
    }
    // Copies for the picture and callback paths, which read them per frame without taking
    // m_ConfigMutex.
    m_LogFreq = uint32_t(next.logFreq);
    m_LogDetailed = next.logDetailedState;
    m_LogDelayTarget = uint32_t(next.logDelayTarget);
    m_LogDelayTolerance = uint32_t(next.logDelayTolerance);
    m_LogFrameDurationMaxTolerance = uint32_t(next.logFrameDurationMaxTolerance);
    m_SyncIpState = next.syncIpState;

    // Must be cleared before the picture below is queued. Otherwise the encode thread could take
    // that picture, find the configuration already applied and keep the old context.
    m_ConfigApplied = false;
    m_Log.info("Configure VCU encoder");
    if (next.syncIpState)
        m_SyncIp.Start();
    // The picture without a format tells the encode thread to rebuild the context.
    QueuePicture(Vzm::Picture());
}

// Only opens the input and announces the codec. The context comes from the picture Configure
// queued, so it may still be under construction here.
void VcuEncoder::Start()
{
    m_Running = true;
    m_CodecDelegate(m_Codec);
}

// Stops the input, pushes what is in the encoder out and deletes the context. The exchange makes a
// second call, such as the destructor's after an explicit Drain, return at once. Without a ready
// context there is nothing to flush, but the input is closed all the same.
void VcuEncoder::Drain()
{
    if (!m_Running.exchange(false) || !m_ContextReady)
        return;
    m_Log.info("VcuEncoder::Drain Requested");
    // A late signal of an earlier flush must not end this one.
    while (m_EndOfStream.TryWait())
    {
    }
    // The flush picture keeps the default size of its info and gets a real format. The format
    // matters: an invalid one would make Encode rebuild the context instead of flushing. It goes
    // straight to QueuePicture, since PutPicture refuses pictures once m_Running is false.
    auto flush = std::make_shared<Vzm::PictureInfo_t>();
    flush->pixelFormat = GetConfig().pictureInfo.pixelFormat;
    QueuePicture(Vzm::Picture(flush, Vzm::Pcr(), true));
    // Waited for without m_ContextMutex, because the encode thread needs that lock to hand the
    // flush to the library.
    m_EndOfStream.Wait(FLUSH_WAIT_MS);
    std::lock_guard lock(m_ContextMutex);
    DeleteEncoderContext();
}

// The lock spans test and call, so the encoder cannot be destroyed between them. Without a running
// encoder the request is dropped, not remembered.
void VcuEncoder::RestartGop()
{
    std::lock_guard lock(m_ContextMutex);
    if (m_Running && m_Encoder)
        AL_Encoder_RestartGop(m_Encoder);
}

// Chooses what PutPicture does at a full queue: go on to the queue's Put, or drop the new picture.
void VcuEncoder::AllowInputBlocking(bool allowed)
{
    m_InputBlockingAllowed = allowed;
}

// Used directly for the rebuild and flush pictures, so that they bypass PutPicture's running test
// and length limit and are not dropped there.
void VcuEncoder::QueuePicture(const Vzm::Picture& picture)
{
    if (!m_Queue.Put(picture, -1))
        m_Log.error("VcuEncoder:: Failed to queue packet");
}

void VcuEncoder::PutPicture(const Vzm::Picture& picture)
{
    if (!m_Running)
        return;
    // When blocking is not allowed, the newest picture is the one lost; those already queued keep
    // their place. The count is read before the put, so with several producers the limit is
    // approximate.
    if (!m_InputBlockingAllowed && m_Queue.Count() >= MAX_QUEUE_SIZE)
    {
        m_Log.warn("%s()%d: VcuEncoder:: dropping picture", "PutPicture", 274);
        return;
    }
    QueuePicture(picture);
}

// The cancel hook. An empty picture would normally mean a rebuild, but Encode tests m_Stopping
// before it looks at the format, so here it just ends the thread.
void VcuEncoder::WakeEncodeThread()
{
    m_Queue.Put(Vzm::Picture(), 0);
}

bool VcuEncoder::LogDue() const
{
    // Read once, so the zero test and the modulo see the same value even if Configure changes it
    // in between. With 120, frames 0, 120, 240 and so on are due.
    const uint32_t frequency = m_LogFreq;
    return frequency != 0 && m_FrameCounter % frequency == 0;
}

// Lends the caller a source buffer to fill in place; the picture is meant to come back through
// PutPicture as a hardware frame. An empty picture means not ready, so callers must test for it. A
// pool withdrawn during the wait is reported by an exception.
Vzm::Picture VcuEncoder::RequestPicture()
{
    if (!m_ContextReady)
    {
        // Logged once per series of failures. The flag is reset further down as soon as a request
        // succeeds, and m_NoPixMapLogged works the same way.
        if (!m_NotReadyLogged.exchange(true))
            m_Log.error("Request VCU encoder buffer failed: source buffers not ready");
        return Vzm::Picture();
    }
    const uint64_t start = QW::Clock::NowUs();
    // Waits while all source buffers are in use, which slows the producer to the encoder's pace.
    // The time from start to now is that wait.
    std::shared_ptr<AL_TBuffer> buffer = m_SrcPool.GetSharedBuffer(AL_BUF_MODE_BLOCK);
    if (!buffer)
        throw bufpool_decommited_error();
    const uint64_t now = QW::Clock::NowUs();
    // Swaps in the new time and gets the old one in one step. The first request has no predecessor
    // and logs an interval of 0.
    const uint64_t previous = m_LastRequestUs.exchange(now);
    if (LogDue())
        m_Log.info("%u: req pic interval %" PRIu64 "us, delay %" PRIu64 "us", m_FrameCounter.load(),
                   previous ? now - previous : 0, now - start);
    const auto* pixMap = static_cast<const AL_TPixMapMetaData*>(AL_Buffer_GetMetaData(buffer.get(), AL_META_TYPE_PIXMAP));
    if (!pixMap)
    {
        if (!m_NoPixMapLogged.exchange(true))
            m_Log.error("Request VCU encoder buffer failed: pixmap meta not found");
        return Vzm::Picture();
    }
    m_NotReadyLogged = false;
    m_NoPixMapLogged = false;
    auto info = std::make_shared<VcuPictureInfo_t>();
    static_cast<Vzm::PictureInfo_t&>(*info) = GetConfig().pictureInfo;
    // The picture lies in a VCU buffer whatever the configured format says.
    info->pixelFormat.hwFrame = true;
    // The info shares ownership of the buffer, so the buffer stays in use for as long as any copy
    // of this info lives.
    info->vcuBuffer = buffer;
    info->lumaPhysAddr = AL_Allocator_GetPhysicalAddr(buffer.get());
    // Both planes lie in one buffer, so the chroma address is the luma address plus the plane
    // offset that SetUpSourcePool laid down.
    info->chromaPhysAddr = info->lumaPhysAddr + uint32_t(pixMap->tPlanes[AL_PLANE_UV].iOffset);
    info->lumaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(buffer.get(), AL_PLANE_Y));
    info->chromaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(buffer.get(), AL_PLANE_UV));
    info->fourCC = pixMap->tFourCC;
    info->dmaBufFd = AL_Allocator_GetFd(buffer.get());
    return Vzm::Picture(info, Vzm::Pcr(), true);
}

// The result tells the thread whether to run the body again.
bool VcuEncoder::EncodeThreadBody()
{
    // A pool withdrawn under the thread's feet does not end it.
    try
    {
        return Encode();
    }
    catch (const bufpool_decommited_error& error)
    {
        m_Log.warn("VcuEncoder::Encode() %s", error.what());
        QW::CThread::Sleep(DECOMMITTED_PAUSE_MS);
        // The pause keeps the thread from spinning while the pool is away; after it, the thread
        // goes on unless it is being stopped.
        return !m_Stopping;
    }
}

// Handles one queued picture. What it is gets decided in a fixed order: stop, rebuild, flush,
// hardware frame, software picture. Only stopping ends the thread; a failed picture does not.
bool VcuEncoder::Encode()
{
    Vzm::Picture picture;
    if (!m_Queue.Get(picture, -1))
        return !m_Stopping;
    if (m_Stopping)
        return false;
    const std::shared_ptr<const Vzm::PictureInfo_t> info = picture.GetInfo();
    // Tested before the size, because a picture without info has no size to look at.
    if (!info || info->pixelFormat.format == INVALID_FORMAT)
    {
        RebuildContext();
        return true;
    }
    bool encoded;
    if (info->width == 0 || info->height == 0)
    {
        std::lock_guard lock(m_ContextMutex);
        // Two null buffers tell the library to finish what it holds. It answers with a callback
        // whose buffers are both null, which releases Drain.
        encoded = AL_Encoder_Process(m_Encoder, nullptr, nullptr);
    }
    else if (info->pixelFormat.hwFrame)
    {
        encoded = EncodeHardwareFrame(picture);
    }
    else
    {
        encoded = EncodeSoftwarePicture(picture);
    }
    if (!encoded)
    {
        m_Log.error("VcuEncoder::Encode() Encode failed");
        // Marks the context as stale: the next picture without a format then destroys and rebuilds
        // it, although the configuration itself has not changed.
        m_ConfigApplied = false;
    }
    return true;
}

// Runs on the encode thread for each picture without a format. With a new configuration it
// replaces the context; with an unchanged one it keeps an existing encoder and only retries when
// there is none.
void VcuEncoder::RebuildContext()
{
    m_Log.error("VcuEncoder::Encode() Unknown picture pixel format");
    // The exchange claims the configuration before the work starts. If Configure is called during
    // the rebuild, it clears the flag again and its own picture leads to another round.
    if (!m_ConfigApplied.exchange(true))
    {
        m_Log.info("Get new encoder config");
        bool deleted = false;
        {
            std::lock_guard lock(m_ContextMutex);
            if (m_Encoder)
            {
                DeleteEncoderContext();
                deleted = true;
            }
        }
        // Slept after the lock is released, so Drain and RestartGop are not held up for the
        // second.
        if (deleted)
            QW::CThread::Sleep(REBUILD_PAUSE_MS);
    }
    if (m_Encoder)
        return;
    if (AllocateEncoderContext())
        m_Log.info("Allocate VCU encoder context success");
    else
        m_Log.error("Allocate VCU encoder context failed");
}

// Attaches the time stamps to the caller's buffer and encodes it in place, without a copy. A
// picture that carries no VCU buffer is skipped with true, because false would mark the whole
// context as stale.
bool VcuEncoder::EncodeHardwareFrame(const Vzm::Picture& picture)
{
    const std::shared_ptr<VcuPictureInfo_t> info = GetVcuPicInfoFromHwPicture(picture);
    if (!info || !info->vcuBuffer)
    {
        m_Log.error("VcuEncoder::Encode() Get VCU frame failed");
        return true;
    }
    AL_TBuffer* buffer = info->vcuBuffer.get();
    // Source buffers circulate, so the metadata is created the first time a buffer passes and
    // found again later. Once added it belongs to the buffer; if adding fails it is destroyed
    // here. The picture is encoded either way.
    auto* pts = static_cast<AL_TPtsMetaData*>(AL_Buffer_GetMetaData(buffer, AL_META_TYPE_PTS));
    if (!pts)
    {
        pts = AL_PtsMetaData_Create();
        if (pts && AL_Buffer_AddMetaData(buffer, pts))
        {
            m_Log.debug("Create PTS meta data success");
        }
        else
        {
            AL_MetaData_Destroy(pts);
            pts = nullptr;
            m_Log.error("Create PTS meta data failed");
        }
    }
    if (pts)
    {
        // The stamps travel with the source buffer to EncodingCallback, where StartAccessUnit and
        // PutAccessUnit read them. They are overwritten each time, since a reused buffer still
        // holds those of an earlier picture.
        pts->sec = info->frameTsSec;
        pts->nsec = info->frameTsNsec;
        pts->pts90k = info->frameTs90k;
        pts->pts27M = info->pts27M;
    }
    // The sync channel learns the buffer's layout before the encoder gets the buffer, since it has
    // to hold the encoder back from the first line on.
    if (m_SyncIpState)
    {
        const SyncIpControlHal::Config_t sync = {uint32_t(info->width), uint32_t(info->height), info->fourCC,
                                                 info->lumaPitch,        info->chromaPitch,       uint32_t(info->dmaBufFd)};
        m_SyncIp.EncSyncChanAddBuffer(sync);
    }
    std::lock_guard lock(m_ContextMutex);
    return AL_Encoder_Process(m_Encoder, buffer, nullptr);
}

bool VcuEncoder::EncodeSoftwarePicture(const Vzm::Picture& picture)
{
    // Waited for before m_ContextMutex is taken, so that a full pool does not block Drain or
    // RestartGop.
    std::shared_ptr<AL_TBuffer> buffer = m_SrcPool.GetSharedBuffer(AL_BUF_MODE_BLOCK);
    if (!buffer)
        throw bufpool_decommited_error();
    // A picture that cannot be converted is skipped with true, for the same reason as an unusable
    // hardware frame: the encoder itself has not failed.
    if (!GetVcuFrameFromSwPicture(picture, buffer))
    {
        m_Log.error("Get VCU frame from picture failed");
        return true;
    }
    std::lock_guard lock(m_ContextMutex);
    return AL_Encoder_Process(m_Encoder, buffer.get(), nullptr);
}

// Translates the configuration into the library's first channel. It expects settings that already
// hold the library's defaults and overwrites only what it knows. Values too large for a narrower
// field are mostly limited to its maximum, so a width of 70000 becomes 65535 and not 4464.
void VcuEncoder::FillSettings(const VcuEncodeConfig_t& config, AL_TEncSettings& settings)
{
    const bool isAvc = m_Codec == Vcu::CODEC_AVC;
    const Vzm::PictureInfo_t& picture = config.pictureInfo;
    AL_TEncChanParam& channel = settings.tChParam[0];
    channel.uEncWidth = channel.uSrcWidth = uint16_t(std::min<uint64_t>(picture.width, UINT16_MAX));
    channel.uEncHeight = channel.uSrcHeight = uint16_t(std::min<uint64_t>(picture.height, UINT16_MAX));
    channel.ePicFormat = ConvertVideoFormatToVcuPicFormat(picture.pixelFormat.format);
    channel.uSrcBitDepth = uint8_t(Vzm::GetPictureBitDepth(picture.pixelFormat.format));
    // If either value does not fit the codec, profile, level and tier all keep the library's
    // defaults. That can happen only with expert settings, since simple mode has replaced such
    // values already.
    if (CheckVcuCodecProfile(config.profile, isAvc) && CheckVcuCodecLevel(config.level, isAvc))
    {
        channel.eProfile = ConvertVideoProfileToVcuProfile(config.profile);
        channel.uLevel = ConvertVideoLevelToVcuLevel(config.level);
        // H.264 has no tiers, so the field is zero there.
        channel.uTier = isAvc ? 0 : ConvertVideoTierToVcuTier(Info::Tier_e(config.hevcTier));
    }
    channel.uNumSlices = uint16_t(std::min<uint32_t>(config.numSlices, UINT16_MAX));
    // Also decides in SetUpStreamPool how many stream buffers are made.
    channel.bSubframeLatency = config.latencyMode == 3;
    AL_TGopParam& gop = channel.tGopParam;
    gop.eMode = AL_EGopCtrlMode(GopCtrlMode(config.gopCtrlMode));
    gop.uGopLength = uint16_t(std::min<uint32_t>(config.gopLength, UINT16_MAX));
    gop.uNumB = uint8_t(std::min<uint32_t>(config.numBFrames, UINT8_MAX));
    gop.uFreqIDR = uint32_t(config.freqIdr);
    gop.eGdrMode = GdrMode(config.gopGdrMode);
    gop.uFreqRP = config.freqRp;
    AL_TRCParam& rc = channel.tRCParam;
    rc.eRCMode = AL_ERateCtrlMode(RateCtrlMode(config.rateCtrlMode));
    // Milliseconds to clock units, multiplied in 64 bits before dividing: 500 ms gives half of
    // CPB_CLOCK_UNITS.
    rc.uInitialRemDelay = Clamp32(uint64_t(config.initialDelayMs) * CPB_CLOCK_UNITS / 1000);
    rc.uCPBSize = Clamp32(uint64_t(config.cpbSizeMs) * CPB_CLOCK_UNITS / 1000);
    // Rates of 1001 are kept exact by the clock ratio; any other ratio is reduced to whole frames.
    if (picture.frameRateDen == 1001)
    {
        // 60000/1001 becomes a rate of 60 with a ratio of 1001, which stands for 60 * 1000 / 1001,
        // about 59.94 fps.
        rc.uFrameRate = uint16_t(std::min<uint32_t>(picture.frameRateNum / 1000, UINT16_MAX));
        rc.uClkRatio = 1001;
    }
    else
    {
        // A zero denominator counts as 1. 50/1 gives 50, and 25/2 is cut to 12.
        const uint32_t den = picture.frameRateDen ? picture.frameRateDen : 1;
        rc.uFrameRate = uint16_t(std::min<uint32_t>(picture.frameRateNum / den, UINT16_MAX));
        rc.uClkRatio = 1000;
    }
    rc.uTargetBitRate = Clamp32(config.targetBitrate);
    rc.uMaxBitRate = config.maxBitrate;
    rc.iInitialQP = int16_t(config.sliceQp);
    rc.iMinQP[SLICE_B] = int16_t(config.minQpB);
    rc.iMinQP[SLICE_P] = int16_t(config.minQpP);
    rc.iMinQP[SLICE_I] = int16_t(config.minQpI);
    rc.iMaxQP[SLICE_B] = int16_t(config.maxQpB);
    rc.iMaxQP[SLICE_P] = int16_t(config.maxQpP);
    rc.iMaxQP[SLICE_I] = int16_t(config.maxQpI);
    // The limits are configured in thousands: 25000 becomes 25000000. The 64-bit product is
    // clamped, so a huge limit stays huge instead of wrapping to a small one.
    rc.uMaxPictureSize[SLICE_B] = Clamp32(uint64_t(config.maxPictureSizeKbB) * 1000);
    rc.uMaxPictureSize[SLICE_P] = Clamp32(uint64_t(config.maxPictureSizeKbP) * 1000);
    rc.uMaxPictureSize[SLICE_I] = Clamp32(uint64_t(config.maxPictureSizeKbI) * 1000);
    const auto [qpCtrl, qpTable] = QpModes(config.codecUnitQpMode);
    channel.eQpCtrlMode = qpCtrl;
    channel.eQpTableMode = qpTable;
    channel.bPrefetch = config.prefetchState;
    // Either part of the HDR metadata turns on both SEI messages and switches the colour
    // signalling to BT.2020 with PQ. The flags are added to those already set by the defaults.
    if (config.hdr10Meta.hasMasteringDisplay || config.hdr10Meta.hasContentLightLevel)
    {
        settings.uEnableSEI |= AL_SEI_MDCV | AL_SEI_CLL;
        settings.eColourDescription = AL_COLOUR_DESC_BT_2020;
        settings.eTransferCharacteristics = AL_TRANSFER_CHARAC_BT_2100_PQ;
        settings.eColourMatrixCoeffs = AL_COLOUR_MAT_COEFF_BT_2100_YCBCR;
    }
}

// Builds encoder and pools from one snapshot of the configuration. All checks run before the
// encoder is created, so a refused configuration leaves nothing to undo.
bool VcuEncoder::AllocateEncoderContext()
{
    const VcuEncodeConfig_t config = GetConfig();
    m_Log.info("Setup VCU encoder: %s", Vzm::GetPictureInfoString(config.pictureInfo).c_str());
    if (config.pictureInfo.pixelFormat.format == INVALID_FORMAT)
    {
        m_Log.error("VcuEncoder:: Invalid frame! This should never happen");
        return false;
    }
    // The library gets nothing it cannot use.
    if (!m_Allocator || !m_Scheduler)
    {
        m_Log.error("VCU encoder context needs the DMA allocator and the scheduler, which could not be made");
        return false;
    }
    AL_TEncSettings settings;
    AL_Settings_SetDefaults(&settings);
    FillSettings(config, settings);
    // Runs after FillSettings, so the remaining parameters are completed with the chosen settings
    // in view.
    AL_Settings_SetDefaultParam(&settings);
    const AL_TEncChanParam& ch = settings.tChParam[0];
    m_Log.debug("chan: %d %d %d %d %d %d", int(ch.ePicFormat), int(ch.uSrcBitDepth), int(ch.eProfile), int(ch.uLevel),
                int(ch.uNumSlices), int(ch.bSubframeLatency));
    m_Log.debug("gop: %d %d %d %d %d %d", int(ch.tGopParam.uGopLength), int(ch.tGopParam.uFreqIDR),
                int(ch.tGopParam.uNumB), int(ch.tGopParam.eMode), int(ch.tGopParam.eGdrMode), int(ch.tGopParam.uFreqRP));
    const AL_TRCParam& rc = ch.tRCParam;
    m_Log.debug("rc: %u %u %d %u %u %d %d", rc.uCPBSize, rc.uInitialRemDelay, int(rc.eRCMode), rc.uMaxBitRate,
                rc.uTargetBitRate, int(rc.uFrameRate), int(rc.uClkRatio));
    m_Log.debug("rc: minqp %d %d %d, maxqp %d %d %d, picsize %u %u %u", rc.iMinQP[SLICE_I], rc.iMinQP[SLICE_P],
                rc.iMinQP[SLICE_B], rc.iMaxQP[SLICE_I], rc.iMaxQP[SLICE_P], rc.iMaxQP[SLICE_B],
                rc.uMaxPictureSize[SLICE_I], rc.uMaxPictureSize[SLICE_P], rc.uMaxPictureSize[SLICE_B]);
    // Any non-zero result rejects the settings. The coherency check after it is milder: only -1 is
    // fatal, other results are accepted.
    if (AL_Settings_CheckValidity(&settings, &settings.tChParam[0], stdout) != 0)
    {
        m_Log.error("Invalid settings");
        return false;
    }
    if (AL_Settings_CheckCoherency(&settings, &settings.tChParam[0], GetVideoFormatFourCC(config.pictureInfo.pixelFormat),
                                   stdout) == -1)
    {
        m_Log.fatal("Fatal coherency error in settings");
        return false;
    }
    std::lock_guard lock(m_ContextMutex);
    AL_HEncoder encoder = nullptr;
    // The library keeps this object's address for its callbacks, so the encoder has to be
    // destroyed before the object is.
    const AL_ERR result =
        AL_Encoder_Create(&encoder, m_Scheduler, m_Allocator, &settings, {&VcuEncoder::EncodingCallback, this});
    // Codes above 127 are errors; those below are warnings, and the encoder is usable in spite of
    // them. EncodingCallback draws the same line.
    if (result > 127)
    {
        m_Log.error("Create encoder failed: %s, error code: 0x%X", AL_Codec_ErrorToString(result), result);
        return false;
    }
    // Set before the pools are made, because SetUpStreamPool pushes its buffers into m_Encoder.
    m_Encoder = encoder;
    m_Settings = settings;
    if (settings.uEnableSEI & (AL_SEI_MDCV | AL_SEI_CLL))
    {
        const AL_THDRSEIs seis = ConvertHdr10MetaToXilinxHdr10Meta(config.hdr10Meta);
        AL_Encoder_SetHDRSEIs(encoder, &seis);
        m_Log.info("Enable HDR10 with SEI flag: %X", settings.uEnableSEI);
    }
    SetUpSourcePool(settings);
    SetUpStreamPool(settings, config);
    m_FrameCounter = 0;
    // Set last: from here on RequestPicture uses the source pool, and Drain considers a flush
    // worthwhile.
    m_ContextReady = true;
    return true;
}

// Makes the pool that RequestPicture and EncodeSoftwarePicture draw from, with the layout the
// encoder expects for its source.
bool VcuEncoder::SetUpSourcePool(const AL_TEncSettings& settings)
{
    const AL_TEncChanParam& ch = settings.tChParam[0];
    const AL_EFbStorageMode storage = AL_GetSrcStorageMode(ch.eSrcMode);
    const bool compressed = AL_IsSrcCompressed(ch.eSrcMode);
    // The chroma mode is held above the low 8 bits of the picture format.
    const e_ChromaMode chroma = e_ChromaMode(ch.ePicFormat >> 8);
    const uint32_t fourCC = AL_GetFourCC(AL_EncGetSrcPicFormat(chroma, ch.uSrcBitDepth, storage, compressed));
    m_SrcPool.SetFormat({ch.uSrcWidth, ch.uSrcHeight}, fourCC);
    const int32_t pitch = AL_EncGetMinPitch(ch.uSrcWidth, AL_GetBitDepth(fourCC), AL_GetStorageMode(fourCC));
    // Rounded up to a multiple of 8 lines: 1080 stays 1080, 1081 becomes 1088.
    const int32_t height = (ch.uSrcHeight + 7) / 8 * 8;
    std::vector<PixMapBufPool::PlaneDescription_t> planes;
    uint32_t size = 0;
    for (const AL_EPlaneId plane : AL_Plane_GetBufferPixelPlanes(AL_GetChromaOrder(fourCC)))
    {
        // The planes follow each other in one chunk; each starts where the sizes added so far end,
        // so the first has offset 0.
        planes.push_back({plane, int32_t(size), plane == AL_PLANE_Y ? pitch : AL_GetChromaPitch(fourCC, pitch)});
        size += AL_GetAllocSizeSrc_PixPlane(storage, pitch, height, chroma, plane);
    }
    m_SrcPool.AddChunk(size, planes);
    return m_SrcPool.Init(m_Allocator, SRC_BUFFER_NUM, "input");
}

// Makes the output buffers and gives them all to the encoder, which needs them before it can write
// any stream. m_Encoder must be set already.
bool VcuEncoder::SetUpStreamPool(const AL_TEncSettings& settings, const VcuEncodeConfig_t& config)
{
    const AL_TEncChanParam& ch = settings.tChParam[0];
    const AL_TDimension dimension = {ch.uEncWidth, ch.uEncHeight};
    const e_ChromaMode chroma = e_ChromaMode(ch.ePicFormat >> 8);
    uint64_t size = AL_GetMitigatedMaxNalSize(dimension, chroma, ch.uSrcBitDepth);
    // The mitigated size is too small a promise for intra-only profiles, so these get the
    // library's full maximum.
    if (IntraOnlyAvcProfile(ch.eProfile))
        size = AL_GetMaxNalSize(dimension, chroma, ch.uSrcBitDepth, ch.eProfile, ch.uLevel);
    if (size > 0x7FFFFFFF)
    {
        m_Log.error("Stream buffer size error %lu", static_cast<unsigned long>(size));
        return false;
    }
    // With sub-frame latency the stream comes out slice by slice, so the pool grows with the slice
    // count: 8 slices need 16 buffers.
    const uint32_t count = ch.bSubframeLatency ? 2 * config.numSlices : SINK_BUFFER_NUM;
    AL_TStreamMetaData* sections = AL_StreamMetaData_Create(MAX_STREAM_SECTIONS);
    AL_TBufPoolConfig pool;
    pool.uNumBuf = count;
    pool.uSize = size_t(size);
    pool.debugName = "stream";
    pool.pMetaData = sections;
    const bool made = m_StreamPool.Init(m_Allocator, pool);
    // The section metadata is only a pattern for the pool; it stays owned here and is destroyed
    // whether or not Init succeeded.
    AL_MetaData_Destroy(sections);
    if (!made)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The pool is new and holds exactly count buffers, so nothing needs waiting for: a null
        // buffer is a real failure.
        AL_TBuffer* buffer = m_StreamPool.GetBuffer(AL_BUF_MODE_NONBLOCK);
        if (!buffer)
        {
            m_Log.error("Get null stream buffer");
            return false;
        }
        const bool pushed = AL_Encoder_PutStreamBuffer(m_Encoder, buffer);
        // Gives up the reference from GetBuffer whether or not the push worked. The encoder holds
        // its own on what it accepted.
        AL_Buffer_Unref(buffer);
        if (!pushed)
        {
            m_Log.error("Push stream buffer to VCU encoder failed");
            return false;
        }
    }
    return true;
}

// The caller must hold m_ContextMutex. The encoder is destroyed before the pools because it may
// still hold buffers from both. Calling it without an encoder is allowed and only clears the ready
// flag.
void VcuEncoder::DeleteEncoderContext()
{
    if (AL_HEncoder encoder = m_Encoder)
    {
        m_Log.info("Destory VCU encoder contex");
        AL_Encoder_Destroy(encoder);
        m_Encoder = nullptr;
        m_Log.info("Uninit src buffer pool");
        m_SrcPool.Uninit();
        m_Log.info("Uninit sink buffer pool");
        m_StreamPool.Uninit();
    }
    m_ContextReady = false;
}

// Called by the library, with this object as user. Two null buffers mean the flush is complete, a
// single one only reports a released buffer, and two buffers bring stream data with the source
// picture it was made from.
void VcuEncoder::EncodingCallback(void* user, AL_TBuffer* stream, AL_TBuffer* source, int)
{
    auto* self = static_cast<VcuEncoder*>(user);
    if (!stream && !source)
    {
        self->m_EndOfStream.Signal();
        self->m_Log.info("End of stream. Flush done");
        return;
    }
    if (!stream || !source)
    {
        self->m_Log.info("SinkBuf released flag %d, SrcBuf released flag %d", stream ? 1 : 0, source ? 1 : 0);
        return;
    }
    const AL_HEncoder encoder = self->m_Encoder;
    const AL_ERR error = AL_Encoder_GetLastError(encoder);
    // After an error nothing is published, but the stream buffer still goes back to the encoder
    // below. Otherwise each error would cost one buffer.
    if (error > 127)
    {
        self->m_Log.error("Encode process callback last error: %s", AL_Codec_ErrorToString(error));
        // A timed-out encoder may leave the sync channel waiting for a picture that is already
        // given up, so the channel is reset with it.
        if (error == AL_ERR_WATCHDOG_TIMEOUT && self->m_SyncIpState)
        {
            self->m_Log.warn("Because vcu hw watchdog timeout, reset syncip channel to avoid syncip error");
            self->m_SyncIp.Reset();
        }
    }
    else
    {
        if (error != AL_SUCCESS)
            self->m_Log.warn("Encode process callback last warning: %s", AL_Codec_ErrorToString(error));
        if (!self->m_Fragments.IsEmpty())
            self->PutFragment(stream, source);
        if (!self->m_AccessUnits.IsEmpty())
            self->PutAccessUnit(stream, source);
    }
    // Only now, after both publications, may the encoder overwrite the bytes. Until then the
    // buffer is missing from its supply.
    if (!AL_Encoder_PutStreamBuffer(encoder, stream))
        self->m_Log.warn("Push stream buffer to VCU encoder failed");
}

// Describes a section as one or two pieces, because the buffer is used as a ring. In a 1000-byte
// buffer, a section of 300 bytes at 900 gives 100 bytes at 900 and 200 bytes at 0. A null second
// piece means it did not wrap.
bool VcuEncoder::ViewSection(AL_TBuffer* stream, const AL_TStreamSection& section, int index, int count,
                             SectionView_t& view)
{
    uint8_t* data = AL_Buffer_GetData(stream);
    const size_t size = AL_Buffer_GetSize(stream);
    // Sections come from the library: one that does not lie in the buffer is dropped, not followed.
    if (size == 0 || section.uOffset >= size || section.uLength > size)
    {
        m_Log.error("VcuEncoder:: Section %d of %d at %u of %u bytes lies outside the %zu-byte stream buffer", index,
                    count, section.uOffset, section.uLength, size);
        return false;
    }
    view = SectionView_t();
    view.first = data + section.uOffset;
    // At least 1, since the offset was checked to lie below the size. As the length is at most the
    // size, the second piece ends at or before the offset, and the two never overlap.
    const uint32_t remaining = uint32_t(size - section.uOffset);
    if (section.uLength <= remaining)
    {
        view.firstLength = section.uLength;
        return true;
    }
    m_Log.debug("VcuEncoder:: The remaining size %u is less than section size %u, %d of %d sections", remaining,
                section.uLength, index, count);
    view.firstLength = remaining;
    view.second = data;
    view.secondLength = section.uLength - remaining;
    return true;
}

// Returns the completed filler as one contiguous run, or null if the section is malformed. A
// section in one piece is completed where it lies; a wrapped one is joined in scratch first, and
// the result is then valid only until scratch is used again.
const uint8_t* VcuEncoder::CompleteFiller(const SectionView_t& view, std::vector<uint8_t>& scratch)
{
    if (!view.second)
        return FillSectionFillerData(view.first, view.firstLength) ? view.first : nullptr;
    scratch.assign(view.first, view.first + view.firstLength);
    scratch.insert(scratch.end(), view.second, view.second + view.secondLength);
    if (!FillSectionFillerData(scratch.data(), uint32_t(scratch.size())))
        return nullptr;
    // Completed in place too, so both publications see the same bytes.
    std::memcpy(view.first, scratch.data(), view.firstLength);
    std::memcpy(view.second, scratch.data() + view.firstLength, view.secondLength);
    return scratch.data();
}

// Called for the first section of a frame: sends the marker fragment ahead of the frame's data and
// sets m_FrameTs27M, on which the later sections' time stamps and delays are based.
void VcuEncoder::StartAccessUnit(AL_TBuffer* source)
{
    const auto* pts = static_cast<const AL_TPtsMetaData*>(AL_Buffer_GetMetaData(source, AL_META_TYPE_PTS));
    if (pts)
    {
        uint8_t* marker = m_Marker.Data();
        // Behind the 8-byte head come three big-endian words: nanoseconds at 8, seconds at 12 and
        // the low 32 bits of the 90 kHz stamp at 16.
        PutBigEndian(marker + 8, pts->nsec);
        PutBigEndian(marker + 12, pts->sec);
        PutBigEndian(marker + 16, uint32_t(pts->pts90k));
        m_Fragments(Vzm::Fragment(m_Marker, Pcr27M(pts->pts27M)));
        m_FrameTs27M = pts->pts27M;
    }
    else
    {
        // Without a stamp the current time stands in, so the frame still gets a plausible time;
        // its delay comes out near 0 and no marker is sent.
        m_FrameTs27M = Now27M();
        m_Log.error("Get PTS meta data failed");
    }
    const uint64_t now = Now27M();
    // In microseconds: 270000 ticks are 10000 us. A stamp ahead of the clock gives 0, where the
    // unsigned difference would wrap to a huge delay.
    const uint64_t delay = now > m_FrameTs27M ? (now - m_FrameTs27M) / 27 : 0;
    if (!m_Delays.IsEmpty())
        m_Delays(delay);
    const uint64_t target = m_LogDelayTarget;
    const uint64_t tolerance = m_LogDelayTolerance;
    // A tolerance beyond the target leaves no lower bound.
    const uint64_t lower = target > tolerance ? target - tolerance : 0;
    // With a target of 5000 and a tolerance of 1000, delays from 4000 to 6000 us stay silent. The
    // 64-bit operands keep the sum from overflowing, and a target of 0 turns the line off.
    if (target != 0 && (delay > target + tolerance || delay < lower))
        m_Log.info("%u: encode delay %" PRIu64 "us", m_FrameCounter.load(), delay);
}

// Publishes a buffer section by section. With sub-frame latency one frame arrives over several
// calls, so the frame's time is kept in m_FrameTs27M between them.
void VcuEncoder::PutFragment(AL_TBuffer* stream, AL_TBuffer* source)
{
    const auto* meta = static_cast<const AL_TStreamMetaData*>(AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
    if (!meta)
        return;
    const int count = meta->uNumSection();
    for (int i = 0; i < count; ++i)
    {
        const AL_TStreamSection& section = meta->pSections[size_t(i)];
        // Only a first section flagged as configuration opens a new frame; other calls continue
        // the current one with its time stamp.
        if (i == 0 && (section.eFlags & AL_SECTION_CONFIG_FLAG))
            StartAccessUnit(source);
        const uint64_t now = Now27M();
        const uint64_t sinceFrame = now > m_FrameTs27M ? (now - m_FrameTs27M) / 27 : 0;
        if (LogDue() && (m_LogDetailed || (i == 0 && (section.eFlags & AL_SECTION_CONFIG_FLAG))))
            m_Log.info("%u: delay %" PRIu64 "us, section %d of %d, flags %x, len %d", m_FrameCounter.load(), sinceFrame,
                       i, count, section.eFlags, int(section.uLength));
        // Only the last section of the buffer carries the time; the ones before it get an empty
        // stamp.
        const Vzm::Pcr sectionPts = i == count - 1 ? Pcr27M(m_FrameTs27M) : Vzm::Pcr();
        // Empty sections are skipped unless they are filler or end the frame, as those are handled
        // by flag and not by content.
        if (!(section.eFlags & (AL_SECTION_APP_FILLER_FLAG | AL_SECTION_END_FRAME_FLAG)) && section.uLength == 0)
            continue;
        if (section.eFlags & AL_SECTION_END_FRAME_FLAG && !(section.eFlags & AL_SECTION_APP_FILLER_FLAG))
        {
            // An empty fragment with the frame's time tells subscribers that the frame is
            // complete.
            m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>(), Pcr27M(m_FrameTs27M)));
            // Frames are counted at their end, so log lines written while a frame is under way
            // carry the number of frames finished before it.
            const uint32_t frame = ++m_FrameCounter;
            const uint32_t tolerance = m_LogFrameDurationMaxTolerance;
            if (tolerance != 0 && sinceFrame > tolerance)
                m_Log.warn("%u: frame duration %" PRIu64 "us is greater than max tolerance %u", frame, sinceFrame,
                           tolerance);
            continue;
        }
        SectionView_t view;
        if (!ViewSection(stream, section, i, count, view))
            continue;
        if (section.eFlags & AL_SECTION_APP_FILLER_FLAG)
        {
            const uint8_t* filler = CompleteFiller(view, m_FillerScratch);
            // Malformed filler yields null and is left out of the stream; the sections after it
            // still go out.
            if (filler && section.uLength != 0)
                m_Fragments(
                    Vzm::Fragment(QW::CSlice<uint8_t>(const_cast<uint8_t*>(filler), section.uLength), sectionPts));
            continue;
        }
        if (!view.second)
        {
            m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>(view.first, view.firstLength), sectionPts));
            continue;
        }
        // A wrapped section goes out as two fragments in stream order. The time stamp sits on the
        // second, so it still marks the section's end.
        m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>(view.first, view.firstLength), Vzm::Pcr()));
        m_Fragments(Vzm::Fragment(QW::CSlice<uint8_t>(view.second, view.secondLength), sectionPts));
    }
}

// Gathers all sections of one buffer in a new contiguous block. Unlike the fragments, this copy
// does not depend on the stream buffer, which goes back to the encoder afterwards.
void VcuEncoder::PutAccessUnit(AL_TBuffer* stream, AL_TBuffer* source)
{
    const auto* meta = static_cast<const AL_TStreamMetaData*>(AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
    if (!meta)
        return;
    // An upper bound: sections that are dropped below are included, so the copies cannot run past
    // the block.
    uint64_t total = 0;
    for (const AL_TStreamSection& section : meta->pSections)
        total += section.uLength;
    QW::CSlice<uint8_t> bytes{static_cast<size_t>(total)};
    size_t copied = 0;
    const int count = meta->uNumSection();
    for (int i = 0; i < count; ++i)
    {
        const AL_TStreamSection& section = meta->pSections[size_t(i)];
        if (section.uLength == 0)
            continue;
        SectionView_t view;
        if (!ViewSection(stream, section, i, count, view))
            continue;
        if (section.eFlags & AL_SECTION_APP_FILLER_FLAG)
        {
            // If PutFragment has completed this filler already, doing it again changes nothing.
            const uint8_t* filler = CompleteFiller(view, m_FillerScratch);
            if (!filler)
                continue;
            std::memcpy(bytes.Data() + copied, filler, section.uLength);
            copied += section.uLength;
            continue;
        }
        std::memcpy(bytes.Data() + copied, view.first, view.firstLength);
        copied += view.firstLength;
        if (view.second)
        {
            std::memcpy(bytes.Data() + copied, view.second, view.secondLength);
            copied += view.secondLength;
        }
    }
    const auto* pts = static_cast<const AL_TPtsMetaData*>(AL_Buffer_GetMetaData(source, AL_META_TYPE_PTS));
    // Cut to the bytes really copied, which is less than the total when a section was dropped.
    // Without metadata on the source the unit gets an empty time stamp.
    const Vzm::AccessUnit unit(bytes.Sub(0, copied), pts ? Pcr27M(pts->pts27M) : Vzm::Pcr());
    m_AccessUnits(Vzm::VideoAccessUnit(unit, m_CodecInfo));
}

// Fills the payload of a filler section in place: from the first 0xFF up to the last byte, which
// must be 0x80. For example 00 00 00 01 0C FF 00 80 becomes 00 00 00 01 0C FF FF 80. A second run
// gives the same bytes.
bool VcuEncoder::FillSectionFillerData(uint8_t* section, uint32_t length)
{
    if (length <= 4)
    {
        m_Log.error("section length %u must be higher than 4", length);
        return false;
    }
    uint8_t* const last = section + length - 1;
    // The search ends before the last byte, so the terminator is never overwritten. If no 0xFF is
    // found, the section is left as it is.
    uint8_t* payload = std::find(section, last, uint8_t(0xFF));
    if (payload != last)
        std::fill(payload, last, uint8_t(0xFF));
    // Tested after the filling, so a rejected section may have been changed already; callers leave
    // it out on false.
    if (*last != 0x80)
    {
        m_Log.error(" secotion must end with 0x80");
        return false;
    }
    return true;
}
