#pragma once

#include "AudioFragmentOutput.h"
#include "AudioServiceSupport.h"
#include "AudioSoundInput.h"
#include "IpmxFpgaHal.h"

#include "AudioEncodeChain.h"
#include "COid.h"
#include "CSchedule.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Compressed audio for a sender's IP stream, behind the group "AudioEncode": the PCM capture
// feeds the AAC encode chain, whose access units the ring writer puts into the FPGA's
// compressed-audio ring with the capture timestamp words of their blocks. Settings come from the
// group and from the input selection's audio source type and rate; every commit tears the path
// down and sets it up again when the settings allow. The status is published every 2000 ms while
// the encoder is enabled.
//
// Threads: ExecuteOp and HandleEvent (framework) only record values and post; commits, set-up,
// teardown and the status run on the schedule. The recorded settings cross between the two and
// are atomics, as is the bitrate the chain reports from the capture thread.
class AudioEncoderService : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t DEFAULT_CODEC_TYPE = 2;
    static constexpr uint32_t DEFAULT_PROFILE = 2;
    static constexpr uint32_t DEFAULT_BITRATTE = 10;
    static constexpr uint64_t MIN_BITRATE_BPS = 8000;
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr const char* GROUP_NAME = "AudioEncode";

    struct Config_t
    {
        std::atomic<bool> enabled{false};
        std::atomic<uint32_t> mode{1};             // ModeAutoManual_e
        std::atomic<uint32_t> codecType{2};        // AudioCodecType_e
        std::atomic<uint32_t> profile{1};          // AudioProfile_e
        std::atomic<uint32_t> bitrate{10};         // AudioBitrate_e
        std::atomic<uint32_t> inputSourceType{3};  // AudioSourceType_e
        std::atomic<uint32_t> inputSampleRate{3};  // AudioSampleRate_e
    };

    AudioEncoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid instance);
    ~AudioEncoderService() override;
    AudioEncoderService(const AudioEncoderService&) = delete;
    AudioEncoderService& operator=(const AudioEncoderService&) = delete;

    void UpdateVars();
    void ExecuteOp(ZEL::COpS& op, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;

    void CommitConfig();
    void SetUpCodec();
    void TearDownCodec();
    void UpdateStatus();
    void ReceiveAudioBitrate(unsigned long bitrate);

    Vzm::AudioEncodeChain::Config_t GetTranslateConfig(const Config_t& config);
    uint64_t GetTranslateBitrate(uint32_t bitrate);
    uint32_t GetTranslateSampleRate(uint32_t sampleRate);
    uint32_t GetTranslateProfile(uint32_t profile);
    Vzm::AudioCodecInfo_t::Codec_e GetTranslateCodec(uint32_t codecType, uint32_t profile);

private:
    void Record(std::atomic<uint32_t>& member, uint32_t value);
    // Re-arms the status event.
    void PostStatus(uint32_t delayMs);

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    ZEL::COid m_Inst;
    // Closed first on destruction: nothing posted reaches a service that is gone.
    AudioServiceSupport m_Support;
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_StatusEvent;
    Vzm::AudioEncodeChain m_EncodeChain;
    AudioSoundInput m_SoundInput;
    AudioFragmentOutput m_FragmentOutput;
    IpmxFpgaHal m_IpmxFpgaHal;
    Config_t m_Config;
    std::atomic<bool> m_Pending{false};
    std::atomic<uint64_t> m_ReportedBitrate{0};
    uint32_t m_OutputSampleRate = 0;
    uint32_t m_OutputChannels = 2;
    bool m_SetUp = false;
    log4cpp::Category& m_Log;
};
