#include "VideoStreamParser.h"

#include "Clock.h"

#include <log4cpp/Category.hh>

namespace
{
using AccessUnitIn_t = QW::CFunctor<void(const Vzm::AccessUnit&)>;
using VideoUnit_t = QW::CFunctor<void(const Vzm::VideoAccessUnit&)>;
using CodecInfo_t = QW::CFunctor<void(const Vzm::VideoCodecInfo_t&)>;
}  // namespace

VideoStreamParser::VideoStreamParser() : m_Log(log4cpp::Category::getInstance("kvz.vcustreamparser"))
{
    ResetStreamInfo();
}

VideoStreamParser::~VideoStreamParser()
{
    DisconnectChain();
}

void VideoStreamParser::Configure(const VideoParserConfig_t& config)
{
    std::lock_guard lock(m_ConfigMutex);
    m_Config = config;
}

void VideoStreamParser::SubscribeStreamInfo(const StreamInfoFunctor_t& functor)
{
    m_StreamInfos.Subscribe(functor);
}

void VideoStreamParser::UnsubscribeStreamInfo(const StreamInfoFunctor_t& functor)
{
    m_StreamInfos.Unsubscribe(functor);
}

void VideoStreamParser::SubscribeAccessUnit(const AccessUnitFunctor_t& functor)
{
    m_AccessUnits.Subscribe(functor);
}

void VideoStreamParser::UnsubscribeAccessUnit(const AccessUnitFunctor_t& functor)
{
    m_AccessUnits.Unsubscribe(functor);
}

VideoStreamInfo_t VideoStreamParser::GetStreamInfo() const
{
    std::lock_guard lock(m_InfoMutex);
    return m_Info;
}

void VideoStreamParser::ResetStreamInfo()
{
    m_Log.info("reset stream info");
    std::lock_guard lock(m_InfoMutex);
    ClearStreamInfo();
}

void VideoStreamParser::ClearStreamInfo()
{
    m_Info.codecInfo.width = 0;
    m_Info.codecInfo.height = 0;
    m_Info.codecInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    m_Info.codec = HC_CODEC_NONE;
    m_Info.gopMode = HC_STREAM_GOP_MODE_NONE;
    m_Info.bFrames = false;
    m_Info.iFrameFound = false;
}

void VideoStreamParser::PublishStreamInfo()
{
    m_StreamInfos(m_Info);
}

void VideoStreamParser::ReceiveStreamCodec(const HcCodec_e& codec)
{
    m_Log.info("receive codec %d", int(codec));
    {
        std::lock_guard lock(m_InfoMutex);
        if (codec == m_Info.codec)
        {
            m_Log.info("codec unchanged");
            return;
        }
    }
    m_ProbeFinished = false;
    if (m_State == PARSER_STATE_FORWARDING)
        TurnOffAuForwarding();
    else if (m_State == PARSER_STATE_PROBING)
        TearDownCodec();
    m_State = PARSER_STATE_IDLE;
    {
        std::lock_guard lock(m_InfoMutex);
        m_Info.codec = codec;
    }
    if (codec != HC_CODEC_H264 && codec != HC_CODEC_H265)
    {
        m_Log.warn("Ignore Set Up unsupported codec %d", int(codec));
        return;
    }
    SetUpCodec(codec == HC_CODEC_H264);
    m_State = PARSER_STATE_PROBING;
}

void VideoStreamParser::ReceiveStreamGopMode(const HcStreamGopMode_e& mode)
{
    m_Log.info("receive gop mode %d", int(mode));
    std::lock_guard lock(m_InfoMutex);
    m_Info.gopMode = mode;
}

void VideoStreamParser::SetUpCodec(bool h264)
{
    if (m_CodecSetUp)
    {
        m_Log.info("ignore codec setup");
        return;
    }
    DisconnectChain();
    if (h264)
    {
        m_Defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
        m_Extractor = std::make_unique<Vzm::AvcDataExtractor>();
    }
    else
    {
        m_Defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
        m_Extractor = std::make_unique<Vzm::HevcDataExtractor>();
    }
    m_Defragmenter->SubscribeAccessUnit(AccessUnitIn_t(m_Extractor.get(), &Vzm::VideoDataExtractor::PutAccessUnit));
    m_Extractor->SubscribeAccessUnit(VideoUnit_t(this, &VideoStreamParser::ReceiveAccessUnit));
    m_Extractor->SubscribeCodecInfo(CodecInfo_t(this, &VideoStreamParser::ReceiveCodecInfo));
    m_Log.info("set up codec %s", h264 ? "h264" : "h265");
    m_PictureCount = 0;
    m_SetUpUs = QW::Clock::NowUs();
    m_ProbeFinished = false;
    m_CodecSetUp = true;
}

// Disconnects and destroys the parsing chain, whatever it was connected to.
void VideoStreamParser::DisconnectChain()
{
    if (m_Defragmenter && m_Extractor)
        m_Defragmenter->UnsubscribeAccessUnit(
            AccessUnitIn_t(m_Extractor.get(), &Vzm::VideoDataExtractor::PutAccessUnit));
    if (m_Extractor)
    {
        m_Extractor->UnsubscribeAccessUnit(VideoUnit_t(this, &VideoStreamParser::ReceiveAccessUnit));
        m_Extractor->UnsubscribeCodecInfo(CodecInfo_t(this, &VideoStreamParser::ReceiveCodecInfo));
        m_Extractor->UnsubscribeAccessUnit(VideoUnit_t(this, &VideoStreamParser::ForwardAccessUnit));
    }
    m_Defragmenter.reset();
    m_Extractor.reset();
}

void VideoStreamParser::ClearProbeFlags()
{
    m_BFrameSeen = false;
    m_BFrameProbeDone = false;
    m_IFrameSeen = false;
}

void VideoStreamParser::TearDownCodec()
{
    if (!m_CodecSetUp)
    {
        m_Log.info("ignore codec teardown");
        return;
    }
    DisconnectChain();
    ResetStreamInfo();
    ClearProbeFlags();
    m_CodecSetUp = false;
    m_Log.info("tear down codec");
}

void VideoStreamParser::TurnOnAuForwarding()
{
    if (m_Extractor)
    {
        m_Extractor->UnsubscribeAccessUnit(VideoUnit_t(this, &VideoStreamParser::ReceiveAccessUnit));
        m_Extractor->UnsubscribeCodecInfo(CodecInfo_t(this, &VideoStreamParser::ReceiveCodecInfo));
        m_Extractor->SubscribeAccessUnit(VideoUnit_t(this, &VideoStreamParser::ForwardAccessUnit));
    }
    ClearProbeFlags();
    m_CodecSetUp = false;
    m_Forwarding = true;
    ResetStreamInfo();
    m_Log.info("turn on au forwarding");
}

void VideoStreamParser::TurnOffAuForwarding()
{
    DisconnectChain();
    m_Forwarding = false;
    m_Log.info("turn off au forwarding");
}

void VideoStreamParser::ReceiveFragment(const Vzm::Fragment& fragment)
{
    if (m_ProbeFinished)
    {
        bool splitAu;
        {
            std::lock_guard lock(m_ConfigMutex);
            splitAu = m_Config.splitAu != 0;
        }
        if (splitAu)
        {
            TurnOnAuForwarding();
            m_State = PARSER_STATE_FORWARDING;
        }
        else
        {
            TearDownCodec();
            m_State = PARSER_STATE_IDLE;
        }
        m_ProbeFinished = false;
    }
    if (m_Defragmenter)
        m_Defragmenter->PutFragment(fragment);
}

void VideoStreamParser::ReceiveCodecInfo(const Vzm::VideoCodecInfo_t& info)
{
    if (info.width == 0 || info.height == 0 || info.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID)
    {
        m_Log.warn("unsupport pic info");
        return;
    }
    std::lock_guard lock(m_InfoMutex);
    if (info != m_Info.codecInfo)
    {
        m_Log.info("receive new codec info");
        m_Info.codecInfo = info;
        if (m_BFrameSeen && m_IFrameSeen && !m_ProbeFinished)
            FinishProbe();
    }
}

void VideoStreamParser::FinishProbe()
{
    std::lock_guard lock(m_InfoMutex);
    PublishStreamInfo();
    m_ProbeFinished = true;
}

void VideoStreamParser::ReceiveAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    const int type = unit.GetFrameType();
    const uint64_t elapsed = QW::Clock::NowUs() - m_SetUpUs;
    uint32_t bFrameProbeUs;
    {
        std::lock_guard lock(m_ConfigMutex);
        bFrameProbeUs = m_Config.bFrameProbeUs;
    }
    const auto time = static_cast<unsigned long>(elapsed);

    ++m_PictureCount;
    const auto pictures = static_cast<unsigned long>(m_PictureCount);
    if (type == Vzm::VideoAccessUnit::FRAME_TYPE_I)
    {
        m_Log.info("got i frame, time %lu, pic %lu", time, pictures);
        m_IFrameSeen = true;
    }
    else if (type == Vzm::VideoAccessUnit::FRAME_TYPE_B)
    {
        std::lock_guard lock(m_InfoMutex);
        if (!m_Info.bFrames)
        {
            m_Log.info("got b frame, time %lu, pic %lu", time, pictures);
            m_Info.bFrames = true;
            m_BFrameSeen = true;
        }
    }

    if (!m_BFrameProbeDone)
    {
        bool ended = false;
        if (m_BFrameSeen)
        {
            m_Log.info("probe b frames finished");
            ended = true;
        }
        else if (elapsed > bFrameProbeUs)
        {
            m_Log.info("probe b frames timeout %lu, pic %lu", time, pictures);
            ended = true;
        }
        if (ended)
        {
            {
                std::lock_guard lock(m_InfoMutex);
                PublishStreamInfo();
            }
            m_BFrameProbeDone = true;
            m_IFrameSeen = false;
        }
        if (m_ProbeFinished)
            return;
    }
    else
    {
        if (m_ProbeFinished)
            return;
        if (m_IFrameSeen)
        {
            m_Log.info("finish i frames probe");
            {
                std::lock_guard lock(m_InfoMutex);
                m_Info.iFrameFound = true;
                FinishProbe();
            }
            m_AccessUnits(unit);
        }
    }

    if (elapsed > PROBE_TIMEOUT_US)
    {
        m_Log.info("probe timeout %lu, pic %lu", time, pictures);
        {
            std::lock_guard lock(m_InfoMutex);
            PublishStreamInfo();
        }
        m_ProbeFinished = true;
    }
}

void VideoStreamParser::ForwardAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    m_AccessUnits(unit);
}

void VideoStreamParser::ReceiveEndOfStream()
{
    m_Log.info("receive EOB");
    if (m_State == PARSER_STATE_FORWARDING)
        TurnOffAuForwarding();
    else if (m_State == PARSER_STATE_PROBING)
        TearDownCodec();
    m_State = PARSER_STATE_IDLE;
}
