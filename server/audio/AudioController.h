#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CMutex.h"
#include "COid.h"
#include "CSchedule.h"
#include "DanteDep.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

class IpmxFpgaHal;
class DigitalAudioHal;
class AnalogAudioHal;
class DanteAudioHal;

namespace ZEL
{
class CZelServer;
class CServerDataEngine;
}  // namespace ZEL

// The management controller of the unit's audio paths: the analog port (line input or output), the
// digital path through the FPGA (HDMI and I2S audio, the ST 2110 audio stream an encoder sends and
// a decoder receives, AES67 reception), the four output volumes and, with the Dante feature, the
// Dante transmitter's source and volume and the supervision of the Dante service.
//
// Operations on its groups and changes of the variables it watches are only recorded; event 7
// then posts one commit on the root schedule, which programs the hardware through the audio HALs.
// A status poll runs there every 2000 ms. The Dante update loop runs on a schedule and thread of
// its own, so the service's init script never holds the root schedule.
//
// Threads: the framework's (ExecuteOp, HandleEvent, HandleZelEvent), the root schedule (start-up,
// commits, status) and the Dante thread. The recorded values cross between them, so they are
// atomics; the Dante settings and the handle of the pending Dante run are guarded by m_DanteMutex.
class AudioController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t DANTE_IDLE_PERIOD_MS = 1000;
    // Idle runs after which a service that is no longer needed is stopped (about 30 minutes).
    static constexpr uint32_t DANTE_IDLE_RUNS = 1800;
    // A measured transmit rate is taken only when it moved this far from the one published.
    static constexpr uint32_t SAMPLE_RATE_STEP = 1024;

    // The words of the IP audio programming, in this order.
    struct DigitalAudioConfig_t
    {
        uint32_t unused = 0;
        uint32_t sampleRate = 0;
        uint32_t fixedOne = 1;
        uint32_t packetIntervalFlag = 0;
        uint32_t channelMask = 1;
        uint32_t channelPairs = 1;
        uint32_t clockWord = 0;
    };

    AudioController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                    IpmxFpgaHal& ipmxFpgaHal, DigitalAudioHal& digitalAudioHal, AnalogAudioHal& analogAudioHal,
                    DanteAudioHal& danteAudioHal);
    ~AudioController() override;
    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // The HDMI output reset its chips: the digital path is programmed again.
    void ResetConfig();

    void UpdateVars();
    void Initialize();
    void CommitConfig();
    void SetAudioSource();
    void SetAudioSelection();
    void SetAnalogAudio();
    void CheckConfig();
    void SetDigitalAudio();
    void SetOutputVolume();
    void UpdateStatus();
    void UpdateDanteAudio();

    static AudioMode_e GetDigitalAudioMode(AudioSourceType_e type);
    AudioSampleRate_e GetAudioSampleRate(InputAudioSource_e source) const;
    void GetTranslateDigitalAudioConfig(const AudioMode_e& mode, DigitalAudioConfig_t& config) const;
    void GetAudioChannelInfo(const AudioMode_e& mode, unsigned& mask, unsigned& pairs) const;
    static uint8_t CalculateVolume(unsigned char volume);
    // The rate to publish for a reading: the last published one unless the reading moved 1024 or
    // more from it (process-wide memory, 0 at start).
    static uint32_t GetOutputMeasuredSampleRate(uint32_t reading);
    void CorrectConfig();
    void UpdateAudioPacketInterval(AudioPacketInterval_e interval);

private:
    enum VolumeBit_e : uint8_t
    {
        VOLUME_IP = 0x01,
        VOLUME_HDMI = 0x02,
        VOLUME_ANALOG = 0x04,
        VOLUME_DANTE = 0x08,
        VOLUME_ALL = 0x0f,
    };

    // The labels subscribed by mode and feature, for the subscription and its undoing.
    template <class Fn>
    void ForEachSubscription(Fn&& fn) const;
    // Records a watched value; false when the label is not watched or the value is ignored.
    bool RecordEvent(const std::string& label, const std::string& text);
    // Stores the value and marks the configuration changed when it differs.
    template <class T, class V>
    void Record(std::atomic<T>& member, V value);
    uint32_t ReadVar(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const std::string& label, const ZEL::COid& inst, uint32_t value);
    void SetDantePrefix(const std::string& prefix);
    void SetDanteNic(uint32_t nic);
    // Cancels the pending Dante run and, when post, arms the next one at once.
    void ReplaceDanteEvent(bool post);
    void PostDanteIdleRun();
    // CorrectConfig for an operation of this transaction: with the interval it writes (the data
    // model still holds the one before), and the publication made after the engine stored it.
    void CorrectConfigFor(std::optional<AudioPacketInterval_e> written);
    // The default source that replaces the analog input on an output port.
    InputAudioSource_e DefaultSource() const;

    const ZEL::COid m_Oid;
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule m_DanteSchedule;
    ZEL::CDbThread m_DanteThread;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_StatusEvent;
    QW::CMutex m_DanteMutex;             // m_DanteEvent and m_DanteConfig
    QW::CSchedule::CEvent m_DanteEvent;  // the pending Dante run
    IpmxFpgaHal& m_IpmxFpgaHal;
    DigitalAudioHal& m_DigitalAudioHal;
    AnalogAudioHal& m_AnalogAudioHal;
    DanteAudioHal& m_DanteAudioHal;

    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    bool m_DanteSupported = false;
    std::atomic<bool> m_ConfigChanged{false};

    std::atomic<InputType_e> m_ActiveSrc{INPUT_TYPE_NONE};
    std::atomic<AudioSourceType_e> m_HdmiSourceType{AUDIO_SOURCE_TYPE_PCM};
    std::atomic<AudioSourceType_e> m_St2110InMode{AUDIO_SOURCE_TYPE_PCM};
    std::atomic<AudioSourceType_e> m_SelSourceType{AUDIO_SOURCE_TYPE_PCM};
    std::atomic<AudioSampleRate_e> m_HdmiSampleRate{AUDIO_SAMPLE_RATE_48000};
    std::atomic<AudioSampleRate_e> m_St2110InSampleRate{AUDIO_SAMPLE_RATE_48000};
    std::atomic<AudioSampleRate_e> m_SelSampleRate{AUDIO_SAMPLE_RATE_48000};
    std::atomic<AudioBitDepth_e> m_HdmiBitDepth{AUDIO_BIT_DEPTH_24};
    std::atomic<AudioBitDepth_e> m_SelBitDepth{AUDIO_BIT_DEPTH_24};
    std::atomic<AudioBitDepth_e> m_St2110InBitDepth{AUDIO_BIT_DEPTH_24};
    std::atomic<AudioCodecType_e> m_DecodeCodecType{AUDIO_CODEC_TYPE_PCM};
    std::atomic<AudioCodecType_e> m_EncodeCodecType{AUDIO_CODEC_TYPE_PCM};
    std::atomic<unsigned> m_PacketIntervalMode{1};
    std::atomic<AudioPacketInterval_e> m_PacketInterval{AUDIO_PACKET_INTERVAL_125US};
    std::atomic<InputAudioSource_e> m_AudioSource{INPUT_AUDIO_SOURCE_HDMI};
    std::atomic<AudioChannelLayout_e> m_HdmiLayout{AUDIO_CHANNEL_LAYOUT_STEREO};
    std::atomic<AudioChannelLayout_e> m_St2110InLayout{AUDIO_CHANNEL_LAYOUT_STEREO};
    std::atomic<AudioChannelLayout_e> m_SelLayout{AUDIO_CHANNEL_LAYOUT_STEREO};
    std::atomic<unsigned> m_St2110InLayoutChannels{2};
    std::atomic<unsigned> m_SelLayoutChannels{2};
    std::atomic<InputIpGroup_e> m_AudioIpGroup{INPUT_IP_GROUP_JPEGXS};
    std::atomic<unsigned> m_HdmiChannelNumber{2};
    std::atomic<unsigned> m_SelChannelNumber{2};
    std::atomic<unsigned> m_ChannelSelect{1};
    std::atomic<Enable_e> m_Aes67Enable{ENABLE_OFF};
    std::atomic<unsigned> m_Aes67ChannelMask{1};
    std::atomic<AudioSampleRate_e> m_Aes67SampleRate{AUDIO_SAMPLE_RATE_48000};
    std::atomic<AudioBitDepth_e> m_Aes67BitDepth{AUDIO_BIT_DEPTH_24};
    std::atomic<AudioPacketInterval_e> m_Aes67PacketInterval{AUDIO_PACKET_INTERVAL_1MS};
    std::atomic<unsigned> m_Aes67ChannelNumber{1};
    std::atomic<bool> m_St2110OutEnable{false};
    std::atomic<bool> m_OutputEnableDirty{false};
    std::atomic<bool> m_DigitalDirty{true};

    std::atomic<unsigned> m_AnalogDirection{2};
    std::atomic<InputAudioSource_e> m_AnalogSource{INPUT_AUDIO_SOURCE_HDMI};
    std::atomic<Enable_e> m_AnalogOutputEnable{ENABLE_OFF};
    std::atomic<Enable_e> m_ToneEnable{ENABLE_OFF};
    std::atomic<bool> m_AnalogDirty{true};

    DanteDep::Config_t m_DanteConfig{"DEP", "eth0"};
    std::atomic<AudioSampleRate_e> m_DanteSampleRate{AUDIO_SAMPLE_RATE_48000};
    std::atomic<InputAudioSource_e> m_DanteOutputSource{INPUT_AUDIO_SOURCE_HDMI};
    std::atomic<Enable_e> m_DanteOutputEnable{ENABLE_OFF};
    std::atomic<bool> m_DanteFileDirty{true};
    // The Dante thread's own state.
    uint32_t m_DanteNeed = 0;
    uint32_t m_DanteIdleCount = 0;
    bool m_DanteIdleStopped = true;
    std::atomic<bool> m_DanteChanged{true};
    DanteDep m_Dep;

    // A mode reads only some of the volumes at start; the others start at 0, unmuted, and the
    // first commit writes all four.
    std::atomic<uint8_t> m_IpVolume{0};
    std::atomic<uint8_t> m_HdmiVolume{0};
    std::atomic<uint8_t> m_AnalogVolume{0};
    std::atomic<uint8_t> m_DanteVolume{0};
    std::atomic<Enable_e> m_IpMute{ENABLE_OFF};
    std::atomic<Enable_e> m_HdmiMute{ENABLE_OFF};
    std::atomic<Enable_e> m_AnalogMute{ENABLE_OFF};
    std::atomic<Enable_e> m_DanteMute{ENABLE_OFF};
    std::atomic<uint8_t> m_VolumeDirty{VOLUME_ALL};
    std::atomic<Enable_e> m_OutputState{ENABLE_OFF};
};
