#include "VcuDecoderOutput.h"

#include "VcuPictureInfo_t.h"
#include "VcuPictures.h"

#include <log4cpp/Category.hh>

#include <cinttypes>

namespace
{
constexpr uint32_t DEFAULT_DELAY1_US = 10000;
constexpr uint32_t DEFAULT_DELAY2_US = 2000;
constexpr uint32_t DEFAULT_IGNORE_COUNT = 78;
constexpr uint32_t STOP_WAIT_MS = 10;

// One output stage per process: the pacing line and the interval check keep their times here.
std::atomic<uint64_t> s_LastPictureUs{0};
std::atomic<uint64_t> s_LastIntervalUs{0};
}  // namespace

VcuDecoderOutput::VcuDecoderOutput() : m_Log(log4cpp::Category::getInstance("kvz.vcudecout"))
{
    m_Log.info("construct");
}

VcuDecoderOutput::~VcuDecoderOutput()
{
    m_Log.info("destruct");
}

void VcuDecoderOutput::Configure(const VcuDecodeOutputConfig_t& config)
{
    m_LogFreq = config.outputLogFreq;
    m_LocalTimestamp = config.outputLogLocalTimestampEnable;
    m_DelayTarget = config.outputLogDelayTarget;
    m_DelayTolerance = config.outputLogDelayTolerance;
    m_FrameIntervalTolerance = config.outputLogFrameIntvMaxTolerance;
    m_Delay1Us = config.outputDelay1 == -1 ? DEFAULT_DELAY1_US : uint32_t(config.outputDelay1);
    m_Delay2Us = config.outputDelay2 == -1 ? DEFAULT_DELAY2_US : uint32_t(config.outputDelay2);
    m_FifoLow = uint8_t(config.outputFifoLow);
    m_FifoHigh = uint8_t(config.outputFifoHigh);
    if (config.iFrameFound)
    {
        m_Ignored = 0;
        m_IgnoreCount = config.frameRateNum && config.frameRateDen
                            ? uint32_t(config.frameRateNum / config.frameRateDen) * 13 / 10
                            : DEFAULT_IGNORE_COUNT;
    }
}

void VcuDecoderOutput::Start()
{
    m_Log.info("start writing");
    m_PictureCounter = 0;
    m_Format.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    SetIgnoreFrameNumber(START_IGNORE_COUNT);
    m_Running.store(true, std::memory_order_release);
}

void VcuDecoderOutput::Stop()
{
    m_Log.info("stop writing");
    m_Running.store(false, std::memory_order_release);
    m_StopRequested.store(true, std::memory_order_release);
    m_Wrapper.EnableRdOuput(false);
    m_StopDone.Wait(STOP_WAIT_MS);
}

void VcuDecoderOutput::SetIgnoreFrameNumber(unsigned count)
{
    m_Ignored = 0;
    m_IgnoreCount = count;
}

void VcuDecoderOutput::ReceivePicture(const Vzm::Picture& picture)
{
    if (!m_Running.load(std::memory_order_acquire))
    {
        if (m_StopRequested.exchange(false))
            m_StopDone.Signal();
        return;
    }
    const std::shared_ptr<VcuPictureInfo_t> info = GetVcuPicInfoFromHwPicture(picture);
    if (!info)
        return;
    if (static_cast<const Vzm::PictureInfo_t&>(*info) != m_Format)
    {
        Reprogram(picture);
        return;
    }
    uint32_t stamp = uint32_t(picture.GetPts().GetBase());
    if (m_LocalTimestamp == 1)
        stamp = m_Wrapper.GetTimeStamp90kTicks();
    m_Wrapper.SetFrameTimeStamp90k(stamp);
    m_Wrapper.SetBufAddress(info->lumaPhysAddr, info->chromaPhysAddr);
    CountTowardsOutput();
    LogTiming(picture, info->lumaPhysAddr);
}

void VcuDecoderOutput::Reprogram(const Vzm::Picture& picture)
{
    const std::shared_ptr<VcuPictureInfo_t> info = GetVcuPicInfoFromHwPicture(picture);
    m_Format = *info;
    m_Log.info("Setup VCU frame writer: %s", Vzm::GetPictureInfoString(m_Format).c_str());
    m_Wrapper.Stop();
    const XVidC_ColorFormat format = ConvertPixelFormatToXilinxColorFormat(info->pixelFormat.format);
    if (info->lumaPitch != info->chromaPitch)
        m_Log.warn("y pitch %u is not same as uv pitch %u", info->lumaPitch, info->chromaPitch);
    if (format == XVIDC_CSF_MEM_Y_UV8_420 || format == XVIDC_CSF_MEM_Y_UV10_420)
    {
        m_Log.info("Input picture is yuv420, enable the conversion of yuv420 to yuv422");
        m_Wrapper.SetColorFormatConvert(true);
    }
    else
    {
        m_Wrapper.SetColorFormatConvert(false);
    }
    m_Wrapper.ConfigureRdDelay(m_Delay1Us, m_Delay2Us);
    m_Wrapper.ConfigureFifoDepth(m_FifoLow, m_FifoHigh);
    m_Wrapper.Configure(format, info->lumaPitch, unsigned(info->width), unsigned(info->height));
    m_Wrapper.SetBufAddress(info->lumaPhysAddr, info->chromaPhysAddr);
    m_Wrapper.SetFrameTimeStamp90k(uint32_t(picture.GetPts().GetBase()));
    m_Wrapper.Start();
    m_Log.info("delay %dus %dus, fifo depth %u %u", int(m_Delay1Us), int(m_Delay2Us), unsigned(m_FifoLow),
               unsigned(m_FifoHigh));
    m_Log.info("first frame %ldx%ld %08x %08x.", long(info->width), long(info->height), info->lumaPhysAddr,
               info->chromaPhysAddr);
}

void VcuDecoderOutput::CountTowardsOutput()
{
    const uint32_t count = m_IgnoreCount;
    uint32_t ignored = m_Ignored;
    if (ignored > count)
        return;
    ++ignored;
    // A count of 0 asks for no held pictures at all: the output comes on at once.
    if (ignored == count || count == 0)
    {
        m_Log.info("Start to enable output, m_IgnoreCnt = %u", count);
        ignored = count + 1;
        m_Wrapper.EnableRdOuput(true);
    }
    m_Ignored = ignored;
}

void VcuDecoderOutput::LogTiming(const Vzm::Picture& picture, uint32_t lumaAddress)
{
    const uint64_t now = m_Wrapper.GetTimeUsTicks();
    const uint64_t last = s_LastPictureUs;
    if (m_LogFreq != 0 && ++m_PictureCounter % m_LogFreq == 0)
    {
        const uint32_t ready = m_Wrapper.GetReadyFrameAddress();
        const uint32_t current = m_Wrapper.GetCurrentFrameAddress();
        const uint64_t begin = m_Wrapper.GetFrameBeginTimeStamp();
        m_Log.info("%u: old %08x, curr %08x, new %08x, duration %" PRIu64 "us, time %" PRId64 "us frmBgnTime %" PRIu64
                   "us",
                   m_PictureCounter, ready, current, lumaAddress, now - last, int64_t(begin - last), begin);
    }
    if (m_DelayTarget != 0)
    {
        const uint32_t current90k = m_Wrapper.GetTimeStamp90kTicks();
        const uint32_t frame90k = uint32_t(picture.GetPts().GetBase());
        const uint32_t delay = (current90k - frame90k) / 90 * 1000;
        const uint64_t upper = uint64_t(m_DelayTarget) + m_DelayTolerance;
        // A tolerance wider than the target leaves no lower bound but 0.
        const uint32_t lower = m_DelayTolerance > m_DelayTarget ? 0 : m_DelayTarget - m_DelayTolerance;
        if (delay >= upper || delay <= lower)
            m_Log.warn("Frame cur90kTs %u, frame90kTs %u, delay %uus", current90k, frame90k, delay);
    }
    if (m_FrameIntervalTolerance != 0)
    {
        const uint64_t interval = now - s_LastIntervalUs;
        if (interval > m_FrameIntervalTolerance)
            m_Log.warn("Frame interval %" PRIu64 "us is greater than max tolerance %u", interval,
                       m_FrameIntervalTolerance);
        s_LastIntervalUs = now;
    }
    s_LastPictureUs = now;
}
