#include "AudioDecoderService.h"

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "FormatTypes.h"
#include "FpgaMemAdapter.h"
#include "Str.h"

namespace
{
const ZEL::COid UNIT(".0");
constexpr const char* CODEC_TYPE = "audiodecodeNativeCodecType";
constexpr const char* ACTIVE_SRC = "inputselectionActiveSrc";
constexpr const char* AUDIO_IP_GROUP = "inputselectionAudioIpGroup";
}  // namespace

AudioDecoderService::AudioDecoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Oid(inst),
      m_Support(m_Engine, schedule, m_Oid),
      m_IpmxFpgaHal(*FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.decode.audio" + inst.OidStr()))
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup(GROUP_NAME, m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.Subscribe(CODEC_TYPE, this, m_Oid.OidStr());
    m_Engine.Subscribe(ACTIVE_SRC, this, UNIT.OidStr());
    m_Engine.Subscribe(AUDIO_IP_GROUP, this, UNIT.OidStr());
    UpdateVars();
    m_Support.Repost(m_CommitEvent, [this] { CommitConfig(); }, 0);
}

AudioDecoderService::~AudioDecoderService()
{
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Support.Close();
    m_Support.Cancel(m_CommitEvent);
    m_Support.Cancel(m_StatusEvent);
    m_Support.Cancel(m_StartOutputEvent);
    m_Engine.Unsubscribe(CODEC_TYPE, this, m_Oid.OidStr());
    m_Engine.Unsubscribe(ACTIVE_SRC, this, UNIT.OidStr());
    m_Engine.Unsubscribe(AUDIO_IP_GROUP, this, UNIT.OidStr());
    TearDownCodec();
}

bool AudioDecoderService::Record(std::atomic<uint32_t>& member, uint32_t value)
{
    return member.exchange(value) != value;
}

void AudioDecoderService::ComputeEnabled()
{
    m_Enabled = m_ActiveSrc == INPUT_TYPE_IP && m_AudioIpGroup == INPUT_IP_GROUP_AVCHEVC;
}

// ---- Settings ---------------------------------------------------------------------------------

void AudioDecoderService::UpdateVars()
{
    m_CodecType = m_Support.ReadVar(CODEC_TYPE, m_Oid);
    m_AudioIpGroup = m_Support.ReadVar(AUDIO_IP_GROUP, UNIT);
    m_ActiveSrc = m_Support.ReadVar(ACTIVE_SRC, UNIT);
    ComputeEnabled();
    m_ConfigChanged = true;
}

void AudioDecoderService::ExecuteOp(ZEL::COpS& op, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)op;
    (void)txn;
    (void)engine;
}

void AudioDecoderService::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                      const std::string& oldValue, const std::string& newValue,
                                      const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    int32_t number = 0;
    QW::Str::FromStr(newValue, number);
    const uint32_t parsed = uint32_t(number);
    if (label == CODEC_TYPE)
    {
        if (parsed != 0 && Record(m_CodecType, parsed))
        {
            m_ConfigChanged = true;
        }
    }
    else if (label == ACTIVE_SRC || label == AUDIO_IP_GROUP)
    {
        if (Record(label == ACTIVE_SRC ? m_ActiveSrc : m_AudioIpGroup, parsed))
        {
            m_ConfigChanged = true;
        }
        ComputeEnabled();
    }
    if (m_ConfigChanged)
    {
        HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
    }
}

void AudioDecoderService::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (event == ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN && m_ConfigChanged)
    {
        m_Support.Repost(m_CommitEvent, [this] { CommitConfig(); }, 0);
    }
}

// ---- Commit, set-up and teardown (schedule) ---------------------------------------------------

void AudioDecoderService::CommitConfig()
{
    // Taken at once: a change that comes while this commit runs posts the next one.
    if (!m_ConfigChanged.exchange(false))
    {
        return;
    }
    m_Support.Cancel(m_StatusEvent);
    TearDownCodec();
    if (!m_Enabled)
    {
        m_Log.debug("%s(): decoder not enabled", "CommitConfig");
        m_ConfigChanged = true;
        m_Support.Repost(m_StatusEvent, [this] { UpdateStatus(); }, STATUS_PERIOD_MS);
        return;
    }
    const uint32_t codecType = m_CodecType;
    if (codecType == 0)
    {
        m_Log.warn("%s(): Ignore invalid config", "CommitConfig");
        m_ConfigChanged = true;
        return;
    }
    m_Log.debug("%s(): codecType:%u", "CommitConfig", codecType);
    if (codecType == AUDIO_CODEC_TYPE_PCM)
    {
        m_Log.error("%s(): The codecType(%u) is unsupported", "CommitConfig", codecType);
    }
    else
    {
        SetUpCodec();
    }
    m_Support.Repost(m_StatusEvent, [this] { UpdateStatus(); }, 0);
}

void AudioDecoderService::SetUpCodec()
{
    if (m_CodecSetUp)
    {
        m_Log.debug("%s(): ignore codec setup", "SetUpCodec");
        return;
    }
    m_Log.debug("%s(): Set Up audio decoder", "SetUpCodec");
    m_DecodeChain = std::make_unique<Vzm::AudioDecodeChain>();
    m_DecodeChain->SubscribeSound(QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::ReceiveSound));
    m_SoundOutput.SubscribeSampleRateChanged(
        QW::MakeFunctor(this, &AudioDecoderService::ProcessAudioSampleRateChanged));
    m_SoundOutput.Start();
    m_DecodeChain->SubscribeInfo(QW::MakeFunctor(this, &AudioDecoderService::ReceiveAudioInfo));
    m_DecodeChain->SubscribeAudioBitrate(QW::MakeFunctor(this, &AudioDecoderService::ReceiveAudioBitrate));
    m_DecodeChain->SetCodec(GetTranslateCodec(m_CodecType));
    m_FragmentInput.SubscribeFragment(
        QW::MakeFunctor(m_DecodeChain.get(), &Vzm::AudioDecodeChain::PutFragment));
    m_FragmentInput.SubscribeGetSendDoneFlag(
        QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::GetSendDoneFlag));
    m_FragmentInput.SubscribeSetSendDoneFlag(
        QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::SetSendDoneFlag));
    m_FragmentInput.SubscribeTimestamp(QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::ReceiveTimestamp));
    m_FragmentInput.Start();
    m_CodecSetUp = true;
}

void AudioDecoderService::TearDownCodec()
{
    if (!m_CodecSetUp)
    {
        m_Log.debug("%s(): ignore codec teardown", "TearDownCodec");
        return;
    }
    m_Log.debug("%s(): Tear Down audio decoder", "TearDownCodec");
    if (!m_DecodeChain)
    {
        m_Log.error("%s(): invalid parameter", "TearDownCodec");
        return;
    }
    // The reader's pass under way ends before its subscribers go.
    m_FragmentInput.Stop();
    m_FragmentInput.UnsubscribeFragment(
        QW::MakeFunctor(m_DecodeChain.get(), &Vzm::AudioDecodeChain::PutFragment));
    m_FragmentInput.UnsubscribeGetSendDoneFlag(
        QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::GetSendDoneFlag));
    m_FragmentInput.UnsubscribeSetSendDoneFlag(
        QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::SetSendDoneFlag));
    m_FragmentInput.UnsubscribeTimestamp(
        QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::ReceiveTimestamp));
    m_DecodeChain->UnsubscribeInfo(QW::MakeFunctor(this, &AudioDecoderService::ReceiveAudioInfo));
    m_DecodeChain->UnsubscribeAudioBitrate(QW::MakeFunctor(this, &AudioDecoderService::ReceiveAudioBitrate));
    m_DecodeChain->Drain();
    m_DecodeChain->UnsubscribeSound(QW::MakeFunctor(&m_SoundOutput, &AudioSoundOutput::ReceiveSound));
    m_DecodeChain.reset();
    m_SoundOutput.UnsubscribeSampleRateChanged(
        QW::MakeFunctor(this, &AudioDecoderService::ProcessAudioSampleRateChanged));
    m_SoundOutput.Stop();
    m_CodecSetUp = false;
}

// ---- What the chain reports (reader thread) ---------------------------------------------------

void AudioDecoderService::ReceiveAudioInfo(const Vzm::AudioCodecInfo_t& info)
{
    m_Log.debug("%s()%d:", "ReceiveAudioInfo", __LINE__);
    m_SampleRate = info.sampleRate;
    m_ChannelNumber = info.GetChannelCount();
    m_BitsPerSample = GetTranslateBitDepth(info.bitsPerSample);
}

void AudioDecoderService::ReceiveAudioBitrate(unsigned long bitrate)
{
    m_Bitrate = bitrate;
}

void AudioDecoderService::ProcessAudioSampleRateChanged()
{
    m_Log.debug("%s()%d:", "ProcessAudioSampleRateChanged", __LINE__);
    m_IpmxFpgaHal.SetSecondAudioOutputMute(true);
    m_Support.Repost(m_StartOutputEvent, [this] { StartAudioOutput(); }, MUTE_AFTER_RATE_CHANGE_MS);
}

void AudioDecoderService::StartAudioOutput()
{
    m_Log.debug("%s()%d:", "StartAudioOutput", __LINE__);
    m_IpmxFpgaHal.SetSecondAudioOutputMute(false);
}

// ---- Status (schedule) ------------------------------------------------------------------------

void AudioDecoderService::UpdateStatus()
{
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t status = 2;
    if (m_CodecType != AUDIO_CODEC_TYPE_PCM && m_Enabled)
    {
        m_Support.Repost(m_StatusEvent, [this] { UpdateStatus(); }, STATUS_PERIOD_MS);
        sampleRate = m_SampleRate;
        channels = m_ChannelNumber;
        status = m_Bitrate < MIN_BITRATE_BPS ? 2 : 1;
    }
    else
    {
        m_Bitrate = 0;
    }
    m_Support.Publish({{"audiodecodeStatus", status},
                       {"audiodecodeNativeBitrate", m_Bitrate},
                       {"audiodecodeSampleRate", sampleRate},
                       {"audiodecodeBitsPerSample", m_BitsPerSample},
                       {"audiodecodeChannelNumber", channels}});
}

// ---- Translations -----------------------------------------------------------------------------

Vzm::AudioCodecInfo_t::Codec_e AudioDecoderService::GetTranslateCodec(uint32_t codecType)
{
    return codecType == AUDIO_CODEC_TYPE_COMPRESSED ? Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS
                                                    : Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED;
}

uint32_t AudioDecoderService::GetTranslateBitDepth(uint32_t bitsPerSample)
{
    switch (bitsPerSample)
    {
        case 1:
        case 2:
        case 3:
            return bitsPerSample;
        case 5:
            return 4;
        default:
            return 0;
    }
}
