#include "AudioEncoderService.h"

#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "FormatTypes.h"
#include "FpgaMemAdapter.h"
#include "IpmxCommon.h"
#include "ProductConstants.h"
#include "Str.h"

#include <algorithm>
#include <cctype>

namespace
{
const ZEL::COid UNIT(".0");
constexpr const char* SOURCE_TYPE = "inputselectionAudioSourceType";
constexpr const char* SAMPLE_RATE = "inputselectionAudioSampleRate";

bool IsPcm(uint32_t sourceType) { return sourceType == AUDIO_SOURCE_TYPE_PCM || sourceType == AUDIO_SOURCE_TYPE_PCM_MULTI; }

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
}  // namespace

AudioEncoderService::AudioEncoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid instance)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Inst(instance),
      m_Support(m_Engine, schedule, m_Inst),
      m_IpmxFpgaHal(*FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.encode.audio" + instance.OidStr()))
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup(GROUP_NAME, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.Subscribe(SOURCE_TYPE, this, UNIT.OidStr());
    m_Engine.Subscribe(SAMPLE_RATE, this, UNIT.OidStr());
    UpdateVars();
    m_Support.Repost(m_CommitEvent, [this] { CommitConfig(); }, 0);
}

AudioEncoderService::~AudioEncoderService()
{
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Support.Close();
    m_Support.Cancel(m_CommitEvent);
    m_Support.Cancel(m_StatusEvent);
    m_Engine.Unsubscribe(SOURCE_TYPE, this, UNIT.OidStr());
    m_Engine.Unsubscribe(SAMPLE_RATE, this, UNIT.OidStr());
    TearDownCodec();
}

void AudioEncoderService::Record(std::atomic<uint32_t>& member, uint32_t value)
{
    if (member.exchange(value) != value)
    {
        m_Pending = true;
    }
}

// ---- Settings ---------------------------------------------------------------------------------

void AudioEncoderService::UpdateVars()
{
    m_Config.enabled = m_Support.ReadVar("audioencodeState", m_Inst) == ENABLE_ON;
    m_Config.mode = m_Support.ReadVar("audioencodeMode", m_Inst);
    m_Config.codecType = m_Support.ReadVar("audioencodeCodec", m_Inst);
    m_Config.profile = m_Support.ReadVar("audioencodeCodecProfile", m_Inst);
    m_Config.bitrate = m_Support.ReadVar("audioencodeBitrate", m_Inst);
    m_Config.inputSourceType = m_Support.ReadVar(SOURCE_TYPE, UNIT);
    m_Config.inputSampleRate = m_Support.ReadVar(SAMPLE_RATE, UNIT);
    m_Pending = true;
}

void AudioEncoderService::ExecuteOp(ZEL::COpS& op, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    const std::string& label = op.Label();
    const uint32_t value = op.Value().ToUInt32(0);
    if (label == "audioencodeState")
    {
        if (m_Config.enabled.exchange(value == ENABLE_ON) != (value == ENABLE_ON))
        {
            m_Pending = true;
        }
    }
    else if (label == "audioencodeMode")
    {
        Record(m_Config.mode, value);
    }
    else if (label == "audioencodeCodec")
    {
        Record(m_Config.codecType, value);
    }
    else if (label == "audioencodeCodecProfile")
    {
        Record(m_Config.profile, value);
    }
    else if (label == "audioencodeBitrate")
    {
        Record(m_Config.bitrate, value);
    }
}

void AudioEncoderService::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                      const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    if (label == SOURCE_TYPE)
    {
        const std::string lower = Lower(newValue);
        if (lower != "true" && lower != "false")
        {
            int32_t number = 0;
            QW::Str::FromStr(newValue, number);
            if (number != 0 && number != 1)
            {
                Record(m_Config.inputSourceType, uint32_t(number));
            }
        }
    }
    else if (label == SAMPLE_RATE)
    {
        int32_t number = 0;
        QW::Str::FromStr(newValue, number);
        Record(m_Config.inputSampleRate, uint32_t(number));
    }
    if (m_Pending)
    {
        HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
    }
}

void AudioEncoderService::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (event != ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN || !m_Pending)
    {
        return;
    }
    m_Support.Cancel(m_StatusEvent);
    m_Support.Repost(m_CommitEvent, [this] { CommitConfig(); }, 0);
}

void AudioEncoderService::PostStatus(uint32_t delayMs)
{
    m_Support.Repost(m_StatusEvent, [this] { UpdateStatus(); }, delayMs);
}

// ---- Commit, set-up and teardown (schedule) ---------------------------------------------------

void AudioEncoderService::CommitConfig()
{
    if (!m_Pending.exchange(false))
    {
        return;
    }
    TearDownCodec();
    const bool enabled = m_Config.enabled;
    m_IpmxFpgaHal.SetSecondAudioOutputEnable(enabled);
    if (!enabled)
    {
        m_Log.debug("%s(): encoder not enabled", "CommitConfig");
        PostStatus(0);
        return;
    }
    const uint32_t sourceType = m_Config.inputSourceType;
    const uint32_t sampleRate = m_Config.inputSampleRate;
    if (sourceType == 0 || sampleRate == 0)
    {
        m_Log.warn("%s(): Ignore invalid config", "CommitConfig");
        return;
    }
    const uint32_t mode = m_Config.mode;
    m_Log.debug("%s(): inputSourceType:%u inputSampleRate:%u", "CommitConfig", sourceType, sampleRate);
    m_Log.debug("%s(): mode:%u codecType:%u profile:%u bitrate:%u", "CommitConfig", mode, m_Config.codecType.load(),
                m_Config.profile.load(), m_Config.bitrate.load());
    if ((mode == MODE_AUTO && !IsPcm(sourceType)) ||
        (mode != MODE_AUTO && m_Config.codecType == AUDIO_CODEC_TYPE_PCM))
    {
        m_Log.error("%s(): The codec is unsupported", "CommitConfig");
    }
    else
    {
        SetUpCodec();
    }
    PostStatus(0);
}

void AudioEncoderService::SetUpCodec()
{
    if (m_SetUp)
    {
        m_Log.debug("%s(): ignore codec setup", "SetUpCodec");
        return;
    }
    m_Log.debug("%s(): Set Up audio encoder", "SetUpCodec");
    m_EncodeChain.Subscribe(QW::MakeFunctor(&m_FragmentOutput, &AudioFragmentOutput::ReceiveAccessUnit));
    m_FragmentOutput.Start();
    m_EncodeChain.SubscribeBitrate(QW::MakeFunctor(this, &AudioEncoderService::ReceiveAudioBitrate));
    const Vzm::AudioEncodeChain::Config_t chain = GetTranslateConfig(m_Config);
    m_EncodeChain.Configure(chain);
    m_OutputSampleRate = chain.sampleRate;
    m_SoundInput.SubscribeSound(QW::MakeFunctor(&m_EncodeChain, &Vzm::AudioEncodeChain::PutSound));
    m_SoundInput.SubscribeTimestamp(QW::MakeFunctor(&m_FragmentOutput, &AudioFragmentOutput::ReceiveTimestamp));
    AudioSoundInput::Config_t capture;
    capture.sampleRate = IpmxCommon::GetTranslateAudioSampleRate(AudioSampleRate_e(m_Config.inputSampleRate.load()));
    capture.channels = 2;
    capture.samples = 1024;
    m_SoundInput.Configure(capture);
    m_SoundInput.Start();
    m_SetUp = true;
}

void AudioEncoderService::TearDownCodec()
{
    if (!m_SetUp)
    {
        m_Log.debug("%s(): ignore codec teardown", "TearDownCodec");
        return;
    }
    m_Log.debug("%s(): Tear Down audio encoder", "TearDownCodec");
    m_SoundInput.UnsubscribeSound(QW::MakeFunctor(&m_EncodeChain, &Vzm::AudioEncodeChain::PutSound));
    m_SoundInput.UnsubscribeTimestamp(QW::MakeFunctor(&m_FragmentOutput, &AudioFragmentOutput::ReceiveTimestamp));
    m_SoundInput.Stop();
    // A block under way still reaches the chain before it drains, none after.
    m_SoundInput.WaitForStop();
    m_EncodeChain.UnsubscribeBitrate(QW::MakeFunctor(this, &AudioEncoderService::ReceiveAudioBitrate));
    m_EncodeChain.Drain();
    m_EncodeChain.Unsubscribe(QW::MakeFunctor(&m_FragmentOutput, &AudioFragmentOutput::ReceiveAccessUnit));
    m_FragmentOutput.Stop();
    m_ReportedBitrate = 0;
    m_OutputSampleRate = 0;
    m_OutputChannels = 2;
    m_SetUp = false;
}

void AudioEncoderService::ReceiveAudioBitrate(unsigned long bitrate) { m_ReportedBitrate = bitrate; }

// ---- Status (schedule) ------------------------------------------------------------------------

void AudioEncoderService::UpdateStatus()
{
    const uint32_t mode = m_Config.mode;
    const uint32_t sourceType = m_Config.inputSourceType;
    uint32_t codecType = 0;
    uint32_t profile = 0;
    if (mode == MODE_AUTO)
    {
        codecType = IsPcm(sourceType) ? DEFAULT_CODEC_TYPE : AUDIO_CODEC_TYPE_PCM;
        profile = IsPcm(sourceType) ? DEFAULT_PROFILE : 0;
    }
    else
    {
        codecType = m_Config.codecType;
        profile = codecType == AUDIO_CODEC_TYPE_PCM ? 0 : m_Config.profile.load();
    }
    uint32_t status = m_ReportedBitrate >= MIN_BITRATE_BPS ? 1 : 2;
    if (m_Config.enabled)
    {
        PostStatus(STATUS_PERIOD_MS);
    }
    else
    {
        m_ReportedBitrate = 0;
        status = 2;
    }
    m_Support.Publish({{"audioencodeStatus", status},
                       {"audioencodeInputSourceType", sourceType},
                       {"audioencodeOutputCodecType", codecType},
                       {"audioencodeOutputProfile", profile},
                       {"audioencodeOutputBitrate", m_ReportedBitrate},
                       {"audioencodeOutputSampleRate", m_OutputSampleRate},
                       {"audioencodeOutputChannelNumber", m_OutputChannels}});
}

// ---- Translations -----------------------------------------------------------------------------

uint64_t AudioEncoderService::GetTranslateBitrate(uint32_t bitrate)
{
    static const uint64_t kRates[] = {32000,  48000,  56000,  64000,  80000,  96000,  112000, 128000,
                                      160000, 192000, 224000, 256000, 320000, 384000, 448000};
    if (bitrate >= 3 && bitrate <= 17)
    {
        return kRates[bitrate - 3];
    }
    if (bitrate <= 2 || bitrate == 18)
    {
        m_Log.warn("%s(): The bitrate(%u) is unsupported", "GetTranslateBitrate", bitrate);
    }
    return 128000;
}

uint32_t AudioEncoderService::GetTranslateSampleRate(uint32_t sampleRate)
{
    switch (sampleRate)
    {
    case 1:
        return 32000;
    case 2:
        return 44100;
    case 3:
        return 48000;
    default:
        if (sampleRate <= 8)
        {
            m_Log.warn("%s(): The sampleRate(%u) is unsupported, default sample rate", "GetTranslateSampleRate",
                       sampleRate);
        }
        return 48000;
    }
}

uint32_t AudioEncoderService::GetTranslateProfile(uint32_t profile)
{
    switch (profile)
    {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        if (profile == 0 || profile == 5)
        {
            m_Log.warn("%s(): The profile is invalid", "GetTranslateProfile");
        }
        return 0;
    }
}

Vzm::AudioCodecInfo_t::Codec_e AudioEncoderService::GetTranslateCodec(uint32_t codecType, uint32_t profile)
{
    if (codecType == AUDIO_CODEC_TYPE_COMPRESSED)
    {
        if (profile == 1)
        {
            return Vzm::AudioCodecInfo_t::CODEC_AAC_RAW;
        }
        return profile == 2 ? Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS : Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED;
    }
    if (codecType <= 3)
    {
        m_Log.warn("%s(): The codecType(%u) is unsupported", "GetTranslateCodec", codecType);
    }
    return Vzm::AudioCodecInfo_t::CODEC_UNSUPPORTED;
}

Vzm::AudioEncodeChain::Config_t AudioEncoderService::GetTranslateConfig(const Config_t& config)
{
    Vzm::AudioEncodeChain::Config_t chain;
    if (config.mode == MODE_AUTO)
    {
        chain.codec = GetTranslateCodec(DEFAULT_CODEC_TYPE, DEFAULT_PROFILE);
        chain.profile = GetTranslateProfile(DEFAULT_PROFILE);
        chain.bitrate = GetTranslateBitrate(DEFAULT_BITRATTE);
    }
    else
    {
        chain.codec = GetTranslateCodec(config.codecType, config.profile);
        chain.profile = GetTranslateProfile(config.profile);
        chain.bitrate = GetTranslateBitrate(config.bitrate);
    }
    chain.sampleRate = GetTranslateSampleRate(config.inputSampleRate);
    return chain;
}
