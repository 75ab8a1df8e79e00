#pragma once

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CDelegate.h"
#include "CMutex.h"
#include "COid.h"
#include "CSchedule.h"
#include "DecoderFormat.h"
#include "ExpertVars.h"
#include "Hdr10Meta_t.h"
#include "IZelHandler.h"
#include "IpmxFpgaHal.h"
#include "VcuDecodeConfig_t.h"
#include "VcuDecodeInputConfig_t.h"
#include "VcuDecodeOutputConfig_t.h"
#include "VcuDecoder.h"
#include "VcuDecoderInput.h"
#include "VcuDecoderOutput.h"
#include "VideoDecoder.h"
#include "VideoStreamParser.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The H.264/HEVC decoder service of AV group 1 on the VCU. It owns the receive-and-decode chain:
// the receive stage reads the FPGA's receive ring, the stream probe cuts access units and describes
// the stream, the VCU engine (set up anew for every stream) decodes the probe's access units or the
// ring's fragments by decode mode, and the output stage plays the pictures through the frame-buffer
// read IP. A commit restarts the input; the codec starts when the probe publishes the stream. The
// expert list "VcuDecode" (row ".1") chooses the decode mode and tunes every stage; the service's
// own schedule runs the commits and resets that the list and the stream cause.
class AvcHevcDecoder : public VideoDecoder, public ZEL::IZelHandler
{
public:
    static constexpr const char* LIST_NAME = "VcuDecode";
    // The four payload types the FPGA receive path takes, one a byte: 96 to 99.
    static constexpr uint32_t RX_RTP_PAYLOAD_TYPES = 0x63626160;
    // A stream stop this soon after the last accepted one is taken as the same stop (process-wide).
    static constexpr uint64_t STREAM_STOPPED_THROTTLE_US = 300000;
    // The input bitrate from which the stream counts as decoding.
    static constexpr uint64_t MIN_DECODING_BITRATE = 5000;

    explicit AvcHevcDecoder(ZEL::CZelServer& server);
    ~AvcHevcDecoder() override;

    void Stop() override {}
    void SetState(bool state) override;
    bool GetState() override;
    void SetNativeChromaFormat(VideoChromaFormat_e chroma) override;
    void SetNativeColorDepth(VideoColorDepth_e depth) override;
    void SetColorMode(VideoColorMode_e mode) override;
    void SetChromaFormat(VideoChromaFormat_e chroma) override;
    void SetColorDepth(VideoColorDepth_e depth) override;
    void SetNativeFormat(DisplayType_e format) override;
    void SetNativeTimingStd(VideoTimingStandard_e standard) override;
    void SetFormatMode(ModeAutoManual_e mode) override;
    void SetManualFormat(DisplayType_e format) override;
    void GetStatus(Status_t& status) override;
    void CommitConfig() override;
    void ResetDecoder() override;

    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // Told the HDR10 metadata found in the stream.
    void SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    // Told when the sender is to restart its group of pictures.
    void SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    // The received stream stopped or changed.
    void ReceiveStreamStopped();

    // The chain's events: the probe's stream description; the receive stage's end of stream and
    // bitrate; the engine's HDR10 metadata; the record writers (on the read thread).
    void ReceiveStreamInfo(const VideoStreamInfo_t& info);
    void ReceiveEndOfStream();
    void ReceiveInputBitrate(unsigned long bitrate);
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);
    void WriteFragment(const Vzm::Fragment& fragment);
    void WriteAccessUnit(const Vzm::VideoAccessUnit& unit);
    void WriteRawFragment(const Vzm::Fragment& fragment);

    // Operations no component calls.
    void StopCodec();
    void PauseCodec();
    void ConfigQos();

private:
    // The expert list as recorded; the commit takes its decode-mode columns from it or the table.
    struct ExpertList_t
    {
        uint32_t mode = 1;
        bool expertMode = false;
        bool recordState = false;
        std::string recordPath;
        uint32_t srcQueueCachingMs = 0;
        uint32_t inputLogFreq = 0;
        uint32_t inputLogLocalTimestampEnable = 2;
        uint32_t inputLogDelayTarget = 0;
        uint32_t inputLogDelayTolerance = 0;
        uint32_t inputLogFrameDurationMaxTolerance = 0;
        uint32_t logFreq = 0;
        uint32_t sinkBufNum = 0;
        uint32_t outputLogFreq = 0;
        uint32_t outputLogLocalTimestampEnable = 2;
        uint32_t outputLogDelayTarget = 0;
        uint32_t outputLogDelayTolerance = 0;
        uint32_t outputLogFrameIntvMaxTolerance = 0;
        int32_t outputDelay1 = -1;
        int32_t outputDelay2 = -1;
        int32_t outputFifoLow = -1;
        int32_t outputFifoHigh = -1;
    };

    static bool FeedsFragments(uint32_t mode) { return mode == 1 || mode == 4; }

    void UpdateVars();
    void CorrectConfig();
    void PostReset();
    // Control lock held. StopInput lets go of it while the receive stage waits for its read thread.
    void StartInput();
    void StopInput(QW::CMutex::Guard& control);
    void StartCodec();
    bool SetUpCodec();
    void TearDownCodec();
    // Control lock held: stops the output stage and the engine when a codec runs.
    void StopRunningCodec();
    void ConfigVideo();
    // The engine's feed, for as long as an engine is set up.
    void FeedFragment(const Vzm::Fragment& fragment);
    void FeedAccessUnit(const Vzm::VideoAccessUnit& unit);
    void SendPrivateCtl();
    static bool IsDescribed(const VideoStreamInfo_t& info);
    static bool SameStream(const VideoStreamInfo_t& a, const VideoStreamInfo_t& b);

    ZEL::CServerDataEngine& m_Engine;
    ZEL::CZelServer& m_Server;
    QW::CSchedule m_Schedule;
    ZEL::CDbThread m_DbThread;
    ZEL::COid m_Inst;
    std::mutex m_EventMutex;  // guards the two handles
    QW::CSchedule::CEvent m_ResetEvent;
    QW::CSchedule::CEvent m_CommitEvent;

    std::unique_ptr<VcuDecoder> m_VcuDecoder;  // control lock
    VcuDecoder* m_Feed = nullptr;
    std::mutex m_FeedMutex;  // guards m_Feed; held while the read thread feeds the engine
    VcuDecoderInput m_Input;
    VcuDecoderOutput m_Output;
    VideoStreamParser m_Parser;

    std::atomic<bool> m_State{false};
    std::atomic<bool> m_Restart{false};
    std::atomic<uint32_t> m_DecodeMode{1};
    std::atomic<uint32_t> m_ActiveDecodeMode{1};
    bool m_ExpertMode = false;
    bool m_RecordState = false;
    std::string m_RecordPath;
    uint32_t m_SrcQueueCachingMs = 0;
    VideoParserConfig_t m_ParserConfig;
    VcuDecodeInputConfig_t m_InputConfig;
    VcuDecodeConfig_t m_DecodeConfig;  // the stream's part under the stream lock
    VcuDecodeOutputConfig_t m_OutputConfig;  // likewise
    std::atomic<bool> m_ExpertChanged{false};

    DecoderFormat_t m_Format;
    std::atomic<bool> m_NativeChanged{false};
    mutable std::mutex m_FormatMutex;  // guards m_Format

    bool m_InputStarted = false;  // control lock
    bool m_CodecStarted = false;  // control lock
    bool m_Recording = false;     // control lock
    bool m_RecordingFragments = false;  // the record writer takes fragments, not access units
    std::ofstream m_RecordFile;
    std::ofstream m_RawRecordFile;

    VideoStreamInfo_t m_StreamInfo;
    IpmxFpgaHal m_IpmxFpgaHal;
    uint64_t m_InputBitrate = 0;

    QW::CMutex m_StreamMutex{"stream"};  // m_StreamInfo and the stream's part of the configurations
    QW::CMutex m_BitrateMutex{"bitrate"};  // m_InputBitrate
    // Starting and stopping the input and the codec; never held while waiting for the read thread.
    QW::CMutex m_ControlMutex{"control"};
    // Serialises commits, resets and stream stops, which let go of the control lock for a while;
    // the read thread never takes it.
    std::mutex m_CommandMutex;

    QW::CDelegate<void()> m_SendPrivateCtl;
    QW::CDelegate<void(const Hdr10Meta_t&)> m_Hdr10Meta;
    std::atomic<bool> m_GopRestart{false};

    ExpertList_t m_List;
    std::mutex m_ListMutex;  // guards m_List
    std::vector<ExpertVar_t> m_ListVars;

    log4cpp::Category& m_Log;
};
