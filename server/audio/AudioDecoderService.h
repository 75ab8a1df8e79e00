#pragma once

#include "AudioFragmentInput.h"
#include "AudioServiceSupport.h"
#include "AudioSoundOutput.h"
#include "IpmxFpgaHal.h"

#include "AudioCodecInfo_t.h"
#include "AudioDecodeChain.h"
#include "COid.h"
#include "CSchedule.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Compressed audio of a decoder's IP stream, behind the group "AudioDecode": while the active
// input is IP with its audio in the H.264/HEVC receive group, the ring reader takes the received
// ADTS frames out of the FPGA, the AAC decode chain decodes them, and the PCM output writes the
// sound into the FPGA with each access unit's media timestamp. Every change of the received codec
// type or of the input selection tears the path down and sets it up again when it can run. A
// change of the decoded rate mutes the second audio output until 1000 ms after the last one. The
// status is published every 2000 ms while decoding, once when not.
//
// Threads: HandleEvent (framework) only records values and posts the commit; the commit, set-up,
// teardown, status and unmute run on the schedule. The chain's callbacks come on the reader's
// thread "AudioFrameReceive". What crosses between them is atomic.
class AudioDecoderService : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr const char* GROUP_NAME = "AudioDecode";
    static constexpr uint64_t MIN_BITRATE_BPS = 8000;
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t MUTE_AFTER_RATE_CHANGE_MS = 1000;

    AudioDecoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst);
    ~AudioDecoderService() override;
    AudioDecoderService(const AudioDecoderService&) = delete;
    AudioDecoderService& operator=(const AudioDecoderService&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& op, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;

    void CommitConfig();
    void SetUpCodec();
    void TearDownCodec();
    void UpdateVars();
    void UpdateStatus();
    void ReceiveAudioInfo(const Vzm::AudioCodecInfo_t& info);
    void ReceiveAudioBitrate(unsigned long bitrate);
    void ProcessAudioSampleRateChanged();
    void StartAudioOutput();

    static Vzm::AudioCodecInfo_t::Codec_e GetTranslateCodec(uint32_t codecType);
    static uint32_t GetTranslateBitDepth(uint32_t bitsPerSample);

private:
    // Stores a watched value; true when it differs from the one held.
    static bool Record(std::atomic<uint32_t>& member, uint32_t value);
    void ComputeEnabled();

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    ZEL::COid m_Oid;
    // Closed first on destruction: nothing posted reaches a service that is gone.
    AudioServiceSupport m_Support;
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_StatusEvent;
    QW::CSchedule::CEvent m_StartOutputEvent;
    AudioFragmentInput m_FragmentInput;
    AudioSoundOutput m_SoundOutput;
    IpmxFpgaHal m_IpmxFpgaHal;
    std::unique_ptr<Vzm::AudioDecodeChain> m_DecodeChain;  // while the codec is set up
    std::atomic<bool> m_Enabled{false};
    std::atomic<uint32_t> m_CodecType{2};     // AudioCodecType_e
    std::atomic<uint32_t> m_ActiveSrc{0};     // InputType_e
    std::atomic<uint32_t> m_AudioIpGroup{0};  // InputIpGroup_e
    std::atomic<bool> m_ConfigChanged{false};
    // Written by the chain's callbacks on the reader's thread, read by the status.
    std::atomic<uint64_t> m_Bitrate{0};
    std::atomic<uint32_t> m_SampleRate{0};
    std::atomic<uint32_t> m_ChannelNumber{2};
    std::atomic<uint32_t> m_BitsPerSample{0};
    bool m_CodecSetUp = false;  // the schedule's own
    log4cpp::Category& m_Log;
};
