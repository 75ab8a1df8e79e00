#include "AvcHevcEncoder.h"

#include "CZelServer.h"
#include "CodecRules.h"
#include "CodecSetting.h"
#include "CommonInterface.h"
#include "FpgaMemAdapter.h"
#include "IpmxCommon.h"
#include "Path.h"
#include "ProductConstants.h"

namespace
{
using Info = Vzm::VideoCodecInfo_t;

const ZEL::COid LIST_PARENT(".0");

// The whole frames per second of a display type (24 for 23.98); 0 for none.
unsigned WholeFrameRate(const IpmxCommon::VideoInfo_t& video)
{
    return IpmxCommon::GetTranslateFrameRate(video.frameRate);
}
}  // namespace

AvcHevcEncoder::AvcHevcEncoder(ZEL::CZelServer& server, QW::CSchedule& schedule, const ZEL::COid& inst)
    : m_Engine(server.GetDataEngine()),
      m_Server(server),
      m_Schedule(schedule),
      m_Inst(inst),
      m_IpmxFpgaHal(*FpgaMemAdapter::Instance()),
      m_Work(schedule),
      m_Log(log4cpp::Category::getInstance("kvz.vcuAvcHevcEncoder"))
{
    Expert_t& r = m_Recorded;
    VcuEncodeConfig_t& e = r.encode;
    m_ExpertVars = {
        {"vcuencodeExpertModeState", &r.expertMode},
        {"vcuencodeInputDelayMode", &r.inputDelayMode},
        {"vcuencodeInputDelayRatio", &r.inputDelayRatio},
        {"vcuencodeOutputFpgaState", &r.outputFpga},
        {"vcuencodeOutputTsState", &r.outputTs},
        {"vcuencodeOutputFileState", &r.outputFile},
        {"vcuencodeOutputTsUrl", &r.tsUrl},
        {"vcuencodeOutputFilePath", &r.filePath},
        {"vcuencodeLogFreq", &e.logFreq},
        {"vcuencodeLogDetailedState", &e.logDetailedState},
        {"vcuencodeLogDelayTarget", &e.logDelayTarget},
        {"vcuencodeLogDelayTolerance", &e.logDelayTolerance},
        {"vcuencodeLogFrameDurationMaxTolerance", &e.logFrameDurationMaxTolerance},
        {"vcuencodeEncodeMode", &e.encodeMode},
        {"vcuencodeLatencyMode", &e.latencyMode},
        {"vcuencodeRateCtrlMode", &e.rateCtrlMode},
        {"vcuencodeSliceQP", &e.sliceQp},
        {"vcuencodeMinQPI", &e.minQpI},
        {"vcuencodeMinQPP", &e.minQpP},
        {"vcuencodeMinQPB", &e.minQpB},
        {"vcuencodeMaxQPI", &e.maxQpI},
        {"vcuencodeMaxQPP", &e.maxQpP},
        {"vcuencodeMaxQPB", &e.maxQpB},
        {"vcuencodeInitialDelayMs", &e.initialDelayMs},
        {"vcuencodeCPBSizeMs", &e.cpbSizeMs},
        {"vcuencodeSceneChangeResilience", &e.sceneChangeResilience},
        {"vcuencodeMaxPictureSizeKbI", &e.maxPictureSizeKbI},
        {"vcuencodeMaxPictureSizeKbP", &e.maxPictureSizeKbP},
        {"vcuencodeMaxPictureSizeKbB", &e.maxPictureSizeKbB},
        {"vcuencodeGopCtrlMode", &e.gopCtrlMode},
        {"vcuencodeGopSize", &e.gopSize},
        {"vcuencodeNumBFrames", &e.numBFrames},
        {"vcuencodeFreqIDR", &e.freqIdr},
        {"vcuencodeGopGdrMode", &e.gopGdrMode},
        {"vcuencodeFreqRp", &e.freqRp},
        {"vcuencodeAvcProfile", &e.avcProfile},
        {"vcuencodeHevcProfile", &e.hevcProfile},
        {"vcuencodeAvcLevel", &e.avcLevel},
        {"vcuencodeHevcLevel", &e.hevcLevel},
        {"vcuencodeHevcTier", &e.hevcTier},
        {"vcuencodeNumSlices", &e.numSlices},
        {"vcuencodeCodecUnitQpMode", &e.codecUnitQpMode},
        {"vcuencodeAvcEntropyMode", &e.avcEntropyMode},
        {"vcuencodeLoopFilterState", &e.loopFilterState},
        {"vcuencodePrefetchState", &e.prefetchState},
        {"vcuencodeSyncIpState", &e.syncIpState},
        {"vcuencodeInputLogFreq", &r.inputLogFreq},
        {"vcuencodeOutputLogFreq", &r.outputLogFreq},
    };
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateList(LIST_NAME, LIST_PARENT, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.InsertRow(LIST_NAME, LIST_PARENT, m_RowInst, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    UpdateVars();
    m_Log.debug("construct");
}

AvcHevcEncoder::~AvcHevcEncoder()
{
    m_Log.debug("destruct");
    m_Engine.UnregisterHandler(this);
    m_Server.UnregZelEventHandler(this);
    m_Work.Close();
    {
        std::lock_guard lock(m_ExpertMutex);
        m_CommitEvent.Cancel();
    }
    m_Schedule.Flush();
    TearDownCodec();
}

// ---- Settings ---------------------------------------------------------------------------------

void AvcHevcEncoder::SetState(bool state)
{
    RecordSetting(m_State, state, m_Changed);
}

void AvcHevcEncoder::SetCodec(VideoCodec_e codec)
{
    RecordSetting(m_Codec, codec, m_Changed);
}

void AvcHevcEncoder::SetInputChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.nativeChromaFormat, chroma, m_Changed);
}

void AvcHevcEncoder::SetInputColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.nativeColorDepth, depth, m_Changed);
}

void AvcHevcEncoder::SetColorMode(VideoColorMode_e mode)
{
    RecordSetting(m_Format.colorMode, mode, m_Changed);
}

void AvcHevcEncoder::SetChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.chromaFormat, chroma, m_Changed);
}

void AvcHevcEncoder::SetColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.colorDepth, depth, m_Changed);
}

void AvcHevcEncoder::SetBitrateMode(VideoBitrateMode_e mode)
{
    RecordSetting(m_BitrateMode, mode, m_Changed);
}

void AvcHevcEncoder::SetProfileMode(VideoProfileMode_e mode)
{
    RecordSetting(m_ProfileMode, mode, m_Changed);
}

void AvcHevcEncoder::SetBitrate(int mbps)
{
    RecordSetting(m_Bitrate, int32_t(mbps), m_Changed);
}

void AvcHevcEncoder::SetInputFormat(DisplayType_e format)
{
    RecordSetting(m_Format.nativeFormat, format, m_Changed);
}

void AvcHevcEncoder::SetInputTimingStd(VideoTimingStandard_e standard)
{
    m_Format.nativeTimingStd = standard;
}

void AvcHevcEncoder::SetInputColorimetery(Colorimetry_e colorimetry)
{
    m_InputColorimetry = colorimetry;
}

void AvcHevcEncoder::SetFormatMode(ModeAutoManual_e mode)
{
    RecordSetting(m_Format.formatMode, mode, m_Changed);
}

void AvcHevcEncoder::SetManualFormat(DisplayType_e format)
{
    RecordSetting(m_Format.manualFormat, format, m_Changed);
}

// ---- Expert list ------------------------------------------------------------------------------

void AvcHevcEncoder::UpdateVars()
{
    const std::vector<ZEL::CParam> values = ReadExpertValues(m_Engine, m_RowInst, m_ExpertVars);
    std::lock_guard lock(m_ExpertMutex);
    for (size_t i = 0; i < m_ExpertVars.size(); ++i)
        StoreExpertValue(m_ExpertVars[i], values[i]);
    m_Pending = true;
}

void AvcHevcEncoder::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    m_Log.debug("%s label %s, inst %s", "ExecuteOp", ops.Label().c_str(), ops.Inst().OidStr().c_str());
    std::lock_guard lock(m_ExpertMutex);
    if (RecordExpertOp(m_ExpertVars, ops))
        m_Pending = true;
}

void AvcHevcEncoder::HandleZelEvent(ZelEvent_e event)
{
    if (event == ZEL_EVENT_END_OF_TXN && m_Pending)
        PostCommit();
}

void AvcHevcEncoder::PostCommit()
{
    std::lock_guard lock(m_ExpertMutex);
    m_CommitEvent.Cancel();
    m_CommitEvent = m_Work.Post([this] { CommitConfig(); }, 0);
}

void AvcHevcEncoder::ReceiveHdr10Meta(const Hdr10Meta_t& meta)
{
    m_Log.debug("Get HDR meta %d %d", int(meta.hasMasteringDisplay), int(meta.hasContentLightLevel));
    if (meta == m_Hdr10Meta)
        return;
    m_Log.debug("Update HDR meta");
    m_Hdr10Meta = meta;
    m_Pending = true;
    PostCommit();
}

void AvcHevcEncoder::RestartGop()
{
    if (!m_VcuEncoder)
        return;
    m_Log.debug("Restart vcu gop");
    m_VcuEncoder->RestartGop();
}

// ---- Commit -----------------------------------------------------------------------------------

void AvcHevcEncoder::Publish(const std::string& label, const ZEL::COid& inst, int64_t value)
{
    m_Engine.UpdateVar(label, inst, std::to_string(value));
}

void AvcHevcEncoder::CorrectConfig()
{
    if (m_Codec != VIDEO_CODEC_H264 && m_Codec != VIDEO_CODEC_HEVC)
    {
        m_Log.warn("unsupport codec %d, change to %d", int(m_Codec), DEFAULT_CODEC);
        m_Codec = VideoCodec_e(DEFAULT_CODEC);
        Publish("videoencodeCodec", m_Inst, m_Codec);
    }
    if (m_Format.colorMode == VIDEO_COLOR_MODE_FOLLOW)
    {
        m_Log.warn("unsupport color mode %d, change it to %d", int(m_Format.colorMode), DEFAULT_COLOR_MODE);
        m_Format.colorMode = VideoColorMode_e(DEFAULT_COLOR_MODE);
        m_Format.chromaFormat = VideoChromaFormat_e(DEFAULT_CHROMA_FORMAT);
        m_Format.colorDepth = VideoColorDepth_e(DEFAULT_COLOR_DEPTH);
        Publish("videoencodeColorMode", m_Inst, m_Format.colorMode);
        Publish("videoencodeChromaFormat", m_Inst, m_Format.chromaFormat);
        Publish("videoencodeColorDepth", m_Inst, m_Format.colorDepth);
    }
    else
    {
        if (m_Format.chromaFormat != VIDEO_CHROMA_YCBCR420 && m_Format.chromaFormat != VIDEO_CHROMA_YCBCR422)
        {
            m_Log.warn("unsupport chroma format %d, change it to %d", int(m_Format.chromaFormat), DEFAULT_CHROMA_FORMAT);
            m_Format.chromaFormat = VideoChromaFormat_e(DEFAULT_CHROMA_FORMAT);
            Publish("videoencodeChromaFormat", m_Inst, m_Format.chromaFormat);
        }
        if (m_Format.colorDepth != VIDEO_COLOR_DEPTH_8 && m_Format.colorDepth != VIDEO_COLOR_DEPTH_10)
        {
            m_Log.warn("unsupport color depth %d, change it to %d", int(m_Format.colorDepth), DEFAULT_COLOR_DEPTH);
            m_Format.colorDepth = VideoColorDepth_e(DEFAULT_COLOR_DEPTH);
            Publish("videoencodeColorDepth", m_Inst, m_Format.colorDepth);
        }
    }
    if (m_BitrateMode != VIDEO_BITRATE_MODE_FIXED && m_BitrateMode != VIDEO_BITRATE_MODE_AUTO)
    {
        m_Log.warn("unsupport bitrate mode, change it to auto");
        m_BitrateMode = VideoBitrateMode_e(DEFAULT_BITRATE_MODE);
        Publish("videoencodeBitrateMode", m_Inst, m_BitrateMode);
    }
    if (m_ProfileMode != VIDEO_PROFILE_MODE_AUTO && m_ProfileMode != VIDEO_PROFILE_MODE_MANUAL)
    {
        m_Log.warn("unsupport profile mode, change it to auto");
        m_ProfileMode = VideoProfileMode_e(DEFAULT_PROFILE_MODE);
        Publish("videoencodeProfileMode", m_Inst, m_ProfileMode);
    }
    VcuEncodeConfig_t& encode = m_EncodeConfig;
    if (!m_Expert.expertMode)
    {
        if (uint32_t(m_Bitrate) > uint32_t(MAX_BITRATE_MBPS))
        {
            m_Log.warn("unsupport bitrate %uMbps for H.26x encode, change it to %uMbps", uint32_t(m_Bitrate),
                       uint32_t(BITRATE_MBPS_DEFAULT));
            m_Bitrate = BITRATE_MBPS_DEFAULT;
            Publish("videoencodeBitrate", m_Inst, m_Bitrate);
        }
        encode.syncIpState = false;
        const int32_t wanted = encode.encodeMode == 2 ? VCU_LATENCY_MODE_NORMAL : VCU_LATENCY_MODE_SUB_FRAME;
        if (encode.latencyMode != wanted)
        {
            m_Log.warn(encode.encodeMode == 2
                           ? "unsupport latency mode %u for cbr mode, change it to %u"
                           : "unsupport latency mode %u for low latency mode, change it to %u",
                       uint32_t(encode.latencyMode), uint32_t(wanted));
            encode.latencyMode = wanted;
            Publish("vcuencodeLatencyMode", m_RowInst, wanted);
        }
    }
    encode.expertModeState = m_Expert.expertMode;
}

void AvcHevcEncoder::CommitConfig()
{
    if (!m_Changed && !m_Pending)
        return;
    TearDownCodec();
    {
        std::lock_guard lock(m_ExpertMutex);
        m_Expert = m_Recorded;
    }
    // The engine's own settings as recorded; the base and the HDR10 copy are this commit's.
    static_cast<VcuEncodeConfig_t&>(m_EncodeConfig) = m_Expert.encode;
    m_EncodeConfig.hdr10Meta = m_Hdr10Meta;
    m_InputConfig.logFreq = m_Expert.inputLogFreq;
    m_OutputConfig.logFreq = m_Expert.outputLogFreq;
    CorrectConfig();

    m_IpmxFpgaHal.SetVideoOutputEnable(1, m_State);
    if (!m_State)
    {
        m_Log.debug("encoder not enabled");
        return;
    }

    const VideoChromaFormat_e chroma = m_Format.OutputChroma();
    const VideoColorDepth_e depth = m_Format.OutputDepth();
    const DisplayType_e format = m_Format.OutputFormat();
    const IpmxCommon::VideoInfo_t video = IpmxCommon::GetTranslateVideoInfo(format);
    const unsigned frameRate = WholeFrameRate(video);
    const bool h264 = m_Codec == VIDEO_CODEC_H264;
    VcuEncodeConfig_t& encode = m_EncodeConfig;

    // 64-bit: an expert bitrate in Mb/s may exceed what 32 bits hold in bit/s.
    uint64_t bitrate = 0;
    if (m_BitrateMode == VIDEO_BITRATE_MODE_AUTO && !m_Expert.expertMode)
        bitrate = CaculateAutoBitrate(encode.encodeMode == 1, h264, format);
    else
        bitrate = uint64_t(uint32_t(m_Bitrate)) * 1000000;

    encode.gopLength = m_Expert.expertMode ? encode.gopSize : 0;

    if (m_ProfileMode == VIDEO_PROFILE_MODE_MANUAL)
    {
        encode.profile = Info::Profile_e(h264 ? encode.avcProfile : encode.hevcProfile);
        encode.level = Info::Level_e(h264 ? encode.avcLevel : encode.hevcLevel);
    }
    else if (h264)
    {
        encode.profile = GetAvcProfile(chroma, depth, format, bitrate, encode.numBFrames);
        encode.level = GetAvcLevel(encode.profile, format, bitrate, 0);
        encode.hevcTier = 0;
    }
    else
    {
        bool highTier = false;
        encode.profile = GetHevcProfile(chroma, depth);
        encode.level =
            GetHevcLevelAndTier(highTier, encode.profile, format, bitrate, encode.numSlices, 0, 0, 0);
        encode.hevcTier = highTier ? Info::TIER_HIGH : Info::TIER_MAIN;
    }
    m_Log.debug("profile info: %s %s %s", GetVideoProfileName(encode.profile).c_str(),
                GetVideoLevelName(encode.level).c_str(),
                h264 ? "" : GetVideoTierName(Info::Tier_e(encode.hevcTier)).c_str());

    encode.targetBitrate = bitrate;
    encode.maxBitrate = uint32_t(bitrate);
    encode.pictureInfo = Vzm::PictureInfo_t();
    encode.pictureInfo.width = video.width;
    encode.pictureInfo.height = video.height;
    encode.pictureInfo.frameRateNum = frameRate;
    encode.pictureInfo.frameRateDen = 1;
    encode.pictureInfo.ratioNum = 1;
    encode.pictureInfo.ratioDen = 1;
    encode.pictureInfo.pixelFormat = IpmxCommon::ConvertToPicturePixelFormat(chroma, depth, true);
    encode.autoBitrate = m_BitrateMode == VIDEO_BITRATE_MODE_AUTO;
    m_Log.debug("Configure format: %s", Vzm::GetPictureInfoString(encode.pictureInfo).c_str());
    if (encode.pictureInfo.pixelFormat.format == Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID ||
        video.width == 0 || video.height == 0)
    {
        m_Log.debug("Ignore unsupported config format");
        return;
    }

    if (encode.latencyMode == VCU_LATENCY_MODE_LOW_CAPTURE)
    {
        const uint32_t percent =
            m_Expert.inputDelayMode == 1 ? CaculateInputDelay(format) : uint32_t(m_Expert.inputDelayRatio);
        const uint32_t periodUs = frameRate == 0 ? 0 : 1000000 / frameRate;
        const uint32_t encodeDelay =
            periodUs * percent / 100 + uint32_t(h264 ? VCU_AVC_ENCODE_DELAY_US : VCU_HEVC_ENCODE_DELYA_US);
        const uint32_t fpgaDelay = (encodeDelay * 90 + uint32_t(VCU_ENCODE_JITTER_DELYA_US) * 90) / 1000;
        m_InputConfig.inputDelayRatio = int32_t(percent);
        m_EncodeDelayUs = int32_t(encodeDelay);
        m_Log.debug("stream format %s, delay mode %s, input delay %d%%, encode delay %dus, fpga delay %d",
                    CommonInterface::GetDisplayTypeString(format).c_str(),
                    m_Expert.inputDelayMode == 1 ? "auto" : "manual", int(percent), int(encodeDelay),
                    int(fpgaDelay));
        m_IpmxFpgaHal.SetVcuVideoOutDelay(fpgaDelay);
    }
    else
    {
        m_IpmxFpgaHal.SetVcuVideoOutDelay(0);
    }

    m_InputConfig.pictureInfo = encode.pictureInfo;
    m_InputConfig.syncIpState = encode.syncIpState;
    m_InputConfig.latencyMode = encode.latencyMode;

    ConfigQos(format);
    SetUpCodec();
    m_Changed = false;
    m_Pending = false;
}

void AvcHevcEncoder::ConfigQos(DisplayType_e format)
{
    const IpmxCommon::VideoInfo_t video = IpmxCommon::GetTranslateVideoInfo(format);
    const QosMode_e mode =
        video.width >= 3840 && video.height >= 2160 ? QOS_MODE_ENCODE_UHD : QOS_MODE_NORMAL;
    m_Log.debug("configure qos, the qos mode is %u", uint32_t(mode));
    CommonInterface::SetQos(mode);
}

void AvcHevcEncoder::ConfigVideoOutput()
{
    m_IpmxFpgaHal.SetVideoOutputEnable(1, m_State);
}

// ---- The chain --------------------------------------------------------------------------------

void AvcHevcEncoder::SetUpCodec()
{
    m_Log.debug("Set Up VCU encoder");
    const bool modeOne = m_EncodeConfig.encodeMode == 1;
    Vcu::Codec_e codec = Vcu::CODEC_AVC;
    AVCodecID codecId = AV_CODEC_ID_H264;
    if (m_Codec == VIDEO_CODEC_H264)
    {
        m_IpmxFpgaHal.SetVcuTxRtpPayloadType(modeOne ? RTP_PAYLOAD_TYPE_H264_MODE1 : RTP_PAYLOAD_TYPE_H264);
    }
    else if (m_Codec == VIDEO_CODEC_HEVC)
    {
        m_IpmxFpgaHal.SetVcuTxRtpPayloadType(modeOne ? RTP_PAYLOAD_TYPE_HEVC_MODE1 : RTP_PAYLOAD_TYPE_HEVC);
        codec = Vcu::CODEC_HEVC;
        codecId = AV_CODEC_ID_HEVC;
    }
    else
    {
        m_Log.warn("Ignore Set Up unsupported codec %d", int(m_Codec));
        return;
    }

    m_VcuEncoder = std::make_unique<VcuEncoder>(codec);
    VcuEncoder& engine = *m_VcuEncoder;
    if (m_Expert.outputFpga)
    {
        m_Log.debug("Open fpga output");
        engine.SubscribeCodec(QW::MakeFunctor(&m_Output, &VcuEncoderOutput::ReceiveCodec));
        engine.SubscribeFragment(QW::MakeFunctor(&m_Output, &VcuEncoderOutput::ReceiveFragment));
        m_Output.Configure(m_OutputConfig);
        m_Output.Start();
        m_FpgaOpen = true;
    }
    if (m_Expert.outputTs)
    {
        m_Log.debug("Open mpegip output: %s", m_Expert.tsUrl.c_str());
        engine.Subscribe(QW::MakeFunctor(&m_MpegIpOutput, &MpegIpOutput::ReceiveAccessUnit));
        m_MpegIpOutput.Configure(m_EncodeConfig, codecId);
        m_MpegIpOutput.OpenOutput(m_Expert.tsUrl);
        m_TsOpen = true;
    }
    if (m_Expert.outputFile)
    {
        m_Log.debug("Open file output: %s", m_Expert.filePath.c_str());
        m_MaxUnitSize = 0;
        m_UnitCount = 0;
        m_FileLogFreq = m_EncodeConfig.logFreq;
        engine.Subscribe(QW::MakeFunctor(this, &AvcHevcEncoder::WriteAccessUnit));
        m_File.clear();
        m_File.open(QW::Path::Resolve(m_Expert.filePath), std::ios::binary | std::ios::out | std::ios::trunc);
        m_FileOpen = true;
    }

    m_DelayApplied = false;
    engine.Configure(m_EncodeConfig);
    engine.SubscribeDelay(QW::MakeFunctor(this, &AvcHevcEncoder::ReceiveEncodeDelay));
    engine.Start();

    m_Input.SubscribeRequestPicture(QW::MakeFunctor(&engine, &VcuEncoder::RequestPicture));
    m_Input.Subscribe(QW::MakeFunctor(&engine, &VcuEncoder::PutPicture));
    m_Input.Configure(m_InputConfig);
    m_Input.Start();
}

void AvcHevcEncoder::TearDownCodec()
{
    m_Log.debug("Tear Down VCU encoder");
    if (!m_VcuEncoder)
        return;
    VcuEncoder& engine = *m_VcuEncoder;
    m_Input.UnsubscribeRequestPicture(QW::MakeFunctor(&engine, &VcuEncoder::RequestPicture));
    m_Input.Unsubscribe(QW::MakeFunctor(&engine, &VcuEncoder::PutPicture));
    m_Input.Stop();
    engine.UnsubscribeDelay(QW::MakeFunctor(this, &AvcHevcEncoder::ReceiveEncodeDelay));
    engine.Drain();
    if (m_FpgaOpen)
    {
        m_Log.debug("Close fpga output");
        engine.UnsubscribeCodec(QW::MakeFunctor(&m_Output, &VcuEncoderOutput::ReceiveCodec));
        engine.UnsubscribeFragment(QW::MakeFunctor(&m_Output, &VcuEncoderOutput::ReceiveFragment));
        m_Output.Stop();
        m_FpgaOpen = false;
    }
    if (m_TsOpen)
    {
        m_Log.debug("Close mpegip output");
        engine.Unsubscribe(QW::MakeFunctor(&m_MpegIpOutput, &MpegIpOutput::ReceiveAccessUnit));
        m_MpegIpOutput.CloseOutput();
        m_TsOpen = false;
    }
    if (m_FileOpen)
    {
        m_Log.debug("Close file output");
        engine.Unsubscribe(QW::MakeFunctor(this, &AvcHevcEncoder::WriteAccessUnit));
        m_File.close();
        m_FileOpen = false;
    }
    m_VcuEncoder.reset();
}

void AvcHevcEncoder::ReceiveEncodeDelay(uint64_t delayUs)
{
    if (m_DelayApplied.exchange(true))
        return;
    m_Log.debug("set encode delay %luus", static_cast<unsigned long>(delayUs));
    const uint32_t stored = uint32_t(m_EncodeDelayUs.load());
    m_IpmxFpgaHal.SetVcuVideoOutDelay((stored * 90 + uint32_t(VCU_ENCODE_JITTER_DELYA_US) * 90) / 1000);
}

void AvcHevcEncoder::WriteAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    ++m_UnitCount;
    const size_t size = unit.GetSize();
    const int32_t logFreq = m_FileLogFreq;
    if (size > m_MaxUnitSize)
    {
        m_MaxUnitSize = size;
        m_Log.debug("%zu: Write AU Complete. Size: %zu(MAX)\t PTS: %lu\t DTS: %lu\n", size_t(m_UnitCount),
                    size, static_cast<unsigned long>(unit.GetPts().GetBase()),
                    static_cast<unsigned long>(unit.GetDts().GetBase()));
    }
    else if (logFreq > 90 && m_UnitCount % uint64_t(logFreq) == 0)
    {
        m_Log.debug("%zu: Write AU Complete. Size: %zu\t PTS: %lu\t DTS: %lu\n", size_t(m_UnitCount), size,
                    static_cast<unsigned long>(unit.GetPts().GetBase()),
                    static_cast<unsigned long>(unit.GetDts().GetBase()));
    }
    m_File.write(reinterpret_cast<const char*>(unit.GetData()), std::streamsize(size));
}

void AvcHevcEncoder::GetStatus(Status_t& status)
{
    IpmxFpgaHal::EncoderStatus_t fpga;
    m_IpmxFpgaHal.GetVcuEncoderStatus(fpga);
    status.state = fpga.outputRate >= uint32_t(MIN_BITRATE_BPS) ? Status_t::STATE_ENCODING
                                                                : Status_t::STATE_NOT_ENCODING;
    status.inputRate = fpga.inputRate;
    status.outputRate = fpga.outputRate;
    m_Format.FillOutputStatus(status);
    const IpmxCommon::VideoTimingInfo_t timing =
        IpmxCommon::GetVideoTimingInfo(status.outputFormat, status.outputTimingStd);
    status.measuredClock =
        timing.vTotal * timing.hTotal * WholeFrameRate(IpmxCommon::GetTranslateVideoInfo(status.outputFormat));
}
