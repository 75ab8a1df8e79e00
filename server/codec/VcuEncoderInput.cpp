/*
 * Keeps two picture records in flight: the current one, whose buffer the write IP is filling, and
 * the next one, whose address is programmed while that frame is still being written. Each round of
 * ProcessReadThread requests the next buffer, then either sets the IP up and primes it with a
 * first frame, or runs one of the two capture paths, which hand the current picture on and make
 * the next one current. Configure passes settings over through a locked pending copy and a flag,
 * so the thread works on its own copy without a lock. Clearing m_Running ends each polling wait,
 * and the following round lets both records go and answers Stop.
 */
#include "VcuEncoderInput.h"

#include "AlBufPool.h"
#include "Clock.h"
#include "Time.h"
#include "VcuPictures.h"

#include <log4cpp/Category.hh>

namespace
{
constexpr uint32_t IDLE_SLEEP_MS = 100;
constexpr uint32_t NO_BUFFER_SLEEP_MS = 10;
constexpr uint32_t FIRST_FRAME_POLL_US = 1000;
constexpr uint32_t FRAME_POLL_US = 300;
constexpr uint32_t LINE_POLL_US = 200;
constexpr uint32_t POLLS_PER_MS = 1000 / LINE_POLL_US;
// The low 32 bits of the 64-bit safe address, 0x7B000000 out of 0x87B000000, because the addresses
// read back from the IP are compared as 32-bit values.
constexpr uint32_t SAFE_LUMA_LOW = uint32_t(VcuEncoderInput::FRMBUF_WR_SAFE_PLANE0_ADDR);
constexpr uint32_t LATENCY_MODE_LOW = 5;

bool IsFourTwoZeroMemoryFormat(XVidC_ColorFormat format)
{
    return format == XVIDC_CSF_MEM_Y_UV8_420 || format == XVIDC_CSF_MEM_Y_UV10_420;
}
}  // namespace

VcuEncoderInput::VcuEncoderInput()
    : m_Log(log4cpp::Category::getInstance("kvz.vcuencin")),
      m_Thread(QW::CFunctor<bool()>(this, &VcuEncoderInput::ProcessReadThread), "KVZ-VcuEncIn",
               QW::CThread::GetHighestPriority(), 2)
{
    // The hook and the affinity are set before Run, so a cancel can cut an idle pause short from
    // the first round on. m_Thread is the last member declared, so the members its body uses are
    // constructed before it.
    m_Thread.SetCancelHook(QW::CFunctor<void()>(this, &VcuEncoderInput::Wake));
    m_Thread.SetAffinity(3);
    m_Thread.Run();
}

void VcuEncoderInput::Wake()
{
    m_Wake.Post();
}

// A Wake posted shortly before the pause is kept in the semaphore's count, so the pause returns at
// once instead of missing it.
void VcuEncoderInput::Pause(uint32_t ms)
{
    m_Wake.Wait(ms);
}

VcuEncoderInput::~VcuEncoderInput()
{
    m_Log.info("destruct");
    // Every wait of the thread ends once it no longer runs.
    m_Running = false;
    // The thread uses the delegates and both records without a lock, so they are cleared only
    // after the cancel.
    m_Thread.Cancel();
    m_Request.Clear();
    m_Pictures.Clear();
    m_NextInfo.reset();
    m_CurrentInfo.reset();
}

void VcuEncoderInput::SubscribeRequestPicture(const RequestFunctor_t& functor)
{
    m_Request.Subscribe(functor);
}

void VcuEncoderInput::UnsubscribeRequestPicture(const RequestFunctor_t& functor)
{
    m_Request.Unsubscribe(functor);
}

void VcuEncoderInput::Subscribe(const PictureFunctor_t& functor)
{
    m_Pictures.Subscribe(functor);
}

void VcuEncoderInput::Unsubscribe(const PictureFunctor_t& functor)
{
    m_Pictures.Unsubscribe(functor);
}

void VcuEncoderInput::Configure(const VcuEncodeInputConfig_t& config)
{
    m_Log.info("Setup VCU frame reader: %s", Vzm::GetPictureInfoString(config.pictureInfo).c_str());
    // An invalid format leaves the earlier settings and the reconfigure flag as they were.
    if (config.pictureInfo.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID)
    {
        m_Log.error("VcuEncoderInput:: Invalid frame info! This should never happen\n");
        return;
    }
    {
        std::lock_guard lock(m_SettingsMutex);
        m_Pending.pictureInfo = config.pictureInfo;
        m_Pending.inputDelayRatio = uint32_t(config.inputDelayRatio);
        m_Pending.logFreq = uint32_t(config.logFreq);
        m_Pending.syncIpState = config.syncIpState;
        m_Pending.latencyMode = uint32_t(config.latencyMode);
        const uint32_t num = config.pictureInfo.frameRateNum;
        // Microseconds per frame, rounded down: 60000/1001 gives 1001 * 1000000 / 60000 = 16683. A
        // rate of 0 gives 0, which turns off the late-frame warning and makes the low-latency path
        // use WAIT_FRAME_TIMEOUT_MS.
        m_Pending.frameIntervalUs = num == 0 ? 0 : uint64_t(config.pictureInfo.frameRateDen) * 1000000 / num;
    }
    m_Reconfigure.store(true, std::memory_order_release);
}

void VcuEncoderInput::Start()
{
    m_Running = true;
    Wake();
    m_Log.info("start reading");
}

void VcuEncoderInput::Stop()
{
    // The request is set before m_Running is cleared, so a round that finds the thread not running
    // because of this call also finds the request and posts m_Stopped.
    m_StopRequested = true;
    m_Running = false;
    Wake();
    m_Stopped.Wait(MAX_DRAIN_WAIT_MS);
    m_Log.info("stop reading");
}

uint64_t VcuEncoderInput::NowUs() const
{
    return QW::Time::GetTicks1M();
}

bool VcuEncoderInput::PollUntil(const std::function<bool()>& done, uint32_t us, uint64_t polls)
{
    // The running flag is tested before the condition, so a stop wins even when the condition
    // already holds. With a limit, false can mean either a stop or a timeout; without one it means
    // a stop only.
    for (uint64_t i = 0; polls == 0 || i < polls; ++i)
    {
        if (!m_Running)
            return false;
        if (done())
            return true;
        QW::CThread::SleepUs(us);
    }
    return false;
}

bool VcuEncoderInput::WaitCaptureFrameLine(uint32_t line, uint32_t limitMs)
{
    // The limit becomes a number of polls: 4 ms gives 4 * 5 = 20 polls, 200 us apart. The time
    // spent in the checks comes on top, so the real wait can be somewhat longer.
    return PollUntil([&] { return m_FrmBuf.GetLineCnt() > line; }, LINE_POLL_US,
                     uint64_t(limitMs) * POLLS_PER_MS);
}

bool VcuEncoderInput::WaitCurrentFrameAddress(uint32_t address, uint32_t limitMs)
{
    return PollUntil([&] { return m_FrmBuf.GetCurrentFrameAddress() == address; }, LINE_POLL_US,
                     uint64_t(limitMs) * POLLS_PER_MS);
}

bool VcuEncoderInput::WaitReadDone(uint32_t us)
{
    // No poll limit is passed, so false means that capture was stopped, and callers return without
    // swapping the records.
    return PollUntil([&] { return m_FrmBuf.IsReadDone(); }, us);
}

Vzm::Picture VcuEncoderInput::Request()
{
    try
    {
        return m_Request();
    }
    catch (const bufpool_decommited_error& error)
    {
        // The engine withdrew its pool while this thread waited for a buffer: no buffer this round.
        m_Log.warn("%s() %s", "ProcessReadThread", error.what());
        return Vzm::Picture();
    }
}

bool VcuEncoderInput::ProcessReadThread()
{
    if (!m_Running)
    {
        // Both records are let go before m_Stopped is posted, so a Stop released by that post
        // finds the thread holding neither buffer.
        m_NextInfo.reset();
        m_CurrentInfo.reset();
        if (m_StopRequested.exchange(false))
            m_Stopped.Post();
        Pause(IDLE_SLEEP_MS);
        return true;
    }

    const Vzm::Picture picture = Request();
    m_NextInfo = picture.IsEmpty() ? nullptr : GetVcuPicInfoFromHwPicture(picture);
    if (!m_NextInfo)
    {
        Pause(NO_BUFFER_SLEEP_MS);
        return true;
    }
    // The flag is taken only with a buffer in hand, since the set-up needs its addresses; while
    // there is none, the request stays pending. If Configure runs again between the exchange and
    // the lock, the newer settings are copied now and the flag causes one more set-up.
    if (m_Reconfigure.exchange(false, std::memory_order_acquire))
    {
        {
            std::lock_guard lock(m_SettingsMutex);
            m_Settings = m_Pending;
        }
        SetUpFirstFrame();
    }
    else if (!m_CurrentInfo)
    {
        // Started again without a new configuration: the first frame primes again. Never
        // configured: there is nothing to capture into.
        if (m_Settings.pictureInfo.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID)
        {
            m_NextInfo.reset();
            Pause(NO_BUFFER_SLEEP_MS);
            return true;
        }
        SetUpFirstFrame();
    }
    else if (m_Settings.syncIpState || m_Settings.latencyMode == LATENCY_MODE_LOW)
    {
        CaptureLowLatency();
    }
    else
    {
        CaptureNormal();
    }
    return true;
}

// Primes the capture: the IP is stopped, configured for the new format and pointed at the next
// buffer, and one whole frame is awaited. That frame is not handed on; its buffer becomes the
// current one, and the capture paths then expect the IP to be writing to it. If capture stops
// during the wait, m_CurrentInfo is not replaced here and the idle round resets it.
void VcuEncoderInput::SetUpFirstFrame()
{
    const Vzm::PictureInfo_t& picture = m_Settings.pictureInfo;
    m_FrmBuf.Stop();
    const XVidC_ColorFormat format = ConvertPixelFormatToXilinxColorFormat(picture.pixelFormat.format);
    if (IsFourTwoZeroMemoryFormat(format))
    {
        m_Log.info("Output picture is yuv420, enable the conversion of yuv422 to yuv42");
        m_FrmBuf.SetColorFormatConvert(true);
    }
    else
    {
        m_FrmBuf.SetColorFormatConvert(false);
    }
    m_FrmBuf.Configure(format, int(picture.width), int(picture.height));
    m_FrmBuf.SetSafeAddress(FRMBUF_WR_SAFE_PLANE0_ADDR, FRMBUF_WR_SAFE_PLANE1_ADDR);
    m_FrmBuf.SetBufAddress(m_NextInfo->lumaPhysAddr, m_NextInfo->chromaPhysAddr);
    // A done flag left from earlier would end the wait below before the first frame had been
    // written.
    m_FrmBuf.ClearReadDone();
    m_FrmBuf.Start();
    if (!PollUntil([&] { return m_FrmBuf.IsReadDone(); }, FIRST_FRAME_POLL_US))
        return;

    m_FrameCounter = 0;
    m_FrmBuf.ClearReadDone();
    Stamp(*m_NextInfo);
    m_NextInfo->pts27M = QW::Time::GetTicks27M();
    m_CurrentInfo = std::move(m_NextInfo);
    m_Log.info("first frame %ldx%ld %08x rdyaddr %08x", long(picture.width), long(picture.height),
               m_CurrentInfo->lumaPhysAddr, m_FrmBuf.GetReadyFrameAddress());
}

void VcuEncoderInput::Stamp(VcuPictureInfo_t& info)
{
    const uint64_t nowUs = m_FrmBuf.GetTimeUsTicks();
    const uint64_t beganUs = m_FrmBuf.GetFrameBeginTimeStamp();
    // Clamped at 0, because the unsigned difference would wrap to a huge value if the begin time
    // were not earlier than the time just read.
    const uint64_t sinceBegin = nowUs > beganUs ? nowUs - beganUs : 0;
    // Moves the time stamp back to the start of the frame, at 27 ticks per microsecond: a frame
    // that began 5000 us ago gets the present time less 135000 ticks.
    info.pts27M = QW::Time::GetTicks27M() - 27 * sinceBegin;
    info.frameTsSec = m_FrmBuf.GetFrameTimeStampSec();
    info.frameTsNsec = m_FrmBuf.GetFrameTimeStampNsec();
    info.frameTs90k = m_FrmBuf.GetFrameTimeStamp90k();
}

void VcuEncoderInput::HandOn(const VcuPictureInfo_t& info)
{
    // The picture shares ownership of the current record, so the record outlives the swap that
    // follows for as long as a receiver keeps the picture.
    const std::shared_ptr<const Vzm::PictureInfo_t> shared = m_CurrentInfo;
    // Splits the 27 MHz time into a 90 kHz base and a remainder of 0 to 299: 1000 ticks become 3
    // and 100.
    m_Pictures(Vzm::Picture(shared, Vzm::Pcr(info.pts27M / 300, uint16_t(info.pts27M % 300)), true));
}

void VcuEncoderInput::CaptureNormal()
{
    const uint32_t luma = m_CurrentInfo->lumaPhysAddr;
    // The next address is programmed only once the IP is seen writing the current buffer or the
    // safe area. Programming it earlier could replace the current address before the IP had taken
    // it up.
    if (!PollUntil(
            [&]
            {
                const uint32_t address = m_FrmBuf.GetCurrentFrameAddress();
                return address == luma || address == SAFE_LUMA_LOW;
            },
            FRAME_POLL_US))
        return;
    const uint64_t programmedUs = NowUs();
    m_FrmBuf.SetBufAddress(m_NextInfo->lumaPhysAddr, m_NextInfo->chromaPhysAddr);
    if (!WaitReadDone(FRAME_POLL_US))
        return;
    Stamp(*m_CurrentInfo);

    const uint32_t logFreq = m_Settings.logFreq;
    const uint64_t interval = m_Settings.frameIntervalUs;
    if (logFreq != 0 && interval != 0)
    {
        const uint64_t elapsed = NowUs() - programmedUs;
        // Warns from 1.8 frame intervals on, in integer arithmetic: with an interval of 16666 us,
        // from 29999 us.
        if (elapsed * 10 >= interval * 18)
            m_Log.warn("%u: capture picture frame timeout, interval %luus", m_FrameCounter,
                       (unsigned long)elapsed);
    }
    const uint32_t ready = m_FrmBuf.GetReadyFrameAddress();
    m_FrmBuf.ClearReadDone();
    if (logFreq != 0 && ++m_FrameCounter % logFreq == 0)
    {
        const uint64_t hwNow = m_FrmBuf.GetTimeUsTicks();
        const uint64_t began = m_FrmBuf.GetFrameBeginTimeStamp();
        const uint64_t now = NowUs();
        m_Log.debug("%u: capture hwFrmBgnTime %luus delay %luus, interval %luus", m_FrameCounter,
                    (unsigned long)hwNow, (unsigned long)(hwNow > began ? hwNow - began : 0),
                    (unsigned long)(now - m_LastLogUs));
        m_LastLogUs = now;
    }

    if (ready != luma)
        m_Log.warn("err ready frame %u, expect %08x but %08x", m_FrameCounter, luma, ready);
    HandOn(*m_CurrentInfo);
    // After a mismatch the picture has still been handed on, but one more finished frame is
    // awaited and its done flag cleared before the next record becomes current.
    if (ready != luma && WaitReadDone(FRAME_POLL_US))
    {
        m_FrmBuf.GetReadyFrameAddress();
        m_FrmBuf.ClearReadDone();
    }
    m_CurrentInfo = std::move(m_NextInfo);
}

void VcuEncoderInput::CaptureLowLatency()
{
    const uint64_t interval = m_Settings.frameIntervalUs;
    // A quarter of the frame interval in whole milliseconds: 16666 us gives 4 ms.
    const uint32_t limitMs = interval != 0 ? uint32_t(interval / 4000) : WAIT_FRAME_TIMEOUT_MS;
    const uint32_t luma = m_CurrentInfo->lumaPhysAddr;
    uint32_t threshold = 0;
    if (m_Settings.syncIpState)
    {
        // The result is not checked: after a timeout the round goes on to program the next buffer,
        // and the address check below decides whether the picture is handed on.
        WaitCaptureFrameLine(0, limitMs);
    }
    else
    {
        threshold = uint32_t(uint64_t(m_Settings.inputDelayRatio) * m_Settings.pictureInfo.height / 100);
        if (!PollUntil([&] { return m_FrmBuf.GetLineCnt() > threshold; }, LINE_POLL_US))
            return;
    }
    m_FrmBuf.SetBufAddress(m_NextInfo->lumaPhysAddr, m_NextInfo->chromaPhysAddr);
    Stamp(*m_CurrentInfo);
    // The next address is already programmed here, but the IP should still report the current
    // buffer while it finishes this frame. The picture goes out before the frame is complete, so
    // receivers can start on lines already written; on a timeout it is not handed on at all.
    if (WaitCurrentFrameAddress(luma, limitMs))
        HandOn(*m_CurrentInfo);
    else
        m_Log.warn("wait current frame address timeout, expect %08x but %08x", luma,
                   m_FrmBuf.GetCurrentFrameAddress());

    const uint32_t logFreq = m_Settings.logFreq;
    if (logFreq != 0 && ++m_FrameCounter % logFreq == 0)
    {
        const uint64_t began = m_FrmBuf.GetFrameBeginTimeStamp();
        const uint64_t hwNow = m_FrmBuf.GetTimeUsTicks();
        m_Log.debug("%u: capture hwFrmBgnTime %luus delay %luus %u ", m_FrameCounter, (unsigned long)began,
                    (unsigned long)(hwNow > began ? hwNow - began : 0), threshold);
    }
    // The records are swapped only after the whole frame is done, even though the picture went out
    // earlier, so the next round starts with the buffer programmed above as its current one.
    if (!WaitReadDone(FRAME_POLL_US))
        return;
    m_FrmBuf.ClearReadDone();
    const uint32_t ready = m_FrmBuf.GetReadyFrameAddress();
    if (ready != luma)
        m_Log.warn("err ready frame %u, expect %08x but %08x", m_FrameCounter, luma, ready);
    m_CurrentInfo = std::move(m_NextInfo);
}
