#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"
#include "ExpertVars.h"
#include "CSchedule.h"
#include "CodecFormat.h"
#include "Hdr10Meta_t.h"
#include "IZelHandler.h"
#include "IpmxFpgaHal.h"
#include "MpegIpOutput.h"
#include "ScheduledWork.h"
#include "VcuEncodeConfig_t.h"
#include "VcuEncodeInputConfig_t.h"
#include "VcuEncodeOutputConfig_t.h"
#include "VcuEncoder.h"
#include "VcuEncoderInput.h"
#include "VcuEncoderOutput.h"
#include "VideoEncoder.h"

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

// The H.264/HEVC encoder service of AV group 1 on the VCU. Each commit takes the whole chain down,
// corrects what the VCU cannot code (and publishes the correction), derives bitrate, profile,
// level, tier, picture format and the FPGA's output delay, and builds the chain again: the capture
// stage fills VCU source buffers through the frame-buffer write IP, the engine codes them, and its
// output goes to any of the FPGA transmit ring, a transport stream and a raw elementary-stream
// file. The expert list "VcuEncode" (row ".1") tunes the engine, most of it in expert mode only.
class AvcHevcEncoder : public VideoEncoder, public ZEL::IZelHandler
{
public:
    static constexpr int32_t DEFAULT_CODEC = 2;
    static constexpr int32_t DEFAULT_COLOR_MODE = 2;
    static constexpr int32_t DEFAULT_CHROMA_FORMAT = 3;
    static constexpr int32_t DEFAULT_COLOR_DEPTH = 1;
    static constexpr int32_t DEFAULT_PROFILE_MODE = 1;
    static constexpr int32_t DEFAULT_BITRATE_MODE = 5;
    static constexpr int32_t BITRATE_MBPS_DEFAULT = 25;
    static constexpr int32_t MAX_BITRATE_MBPS = 60;
    static constexpr int32_t MIN_BITRATE_BPS = 100000;
    static constexpr int32_t VCU_AVC_ENCODE_DELAY_US = 10000;
    static constexpr int32_t VCU_HEVC_ENCODE_DELYA_US = 4000;
    static constexpr int32_t VCU_ENCODE_JITTER_DELYA_US = 2000;

    static constexpr const char* LIST_NAME = "VcuEncode";

    AvcHevcEncoder(ZEL::CZelServer& server, QW::CSchedule& schedule, const ZEL::COid& inst);
    ~AvcHevcEncoder() override;

    void SetState(bool state) override;
    void SetCodec(VideoCodec_e codec) override;
    void SetInputChromaFormat(VideoChromaFormat_e chroma) override;
    void SetInputColorDepth(VideoColorDepth_e depth) override;
    void SetColorMode(VideoColorMode_e mode) override;
    void SetChromaFormat(VideoChromaFormat_e chroma) override;
    void SetColorDepth(VideoColorDepth_e depth) override;
    void SetBitrateMode(VideoBitrateMode_e mode) override;
    void SetProfileMode(VideoProfileMode_e mode) override;
    void SetBitsPerPixel(VideoBpp_e) override {}
    void SetBitrate(int mbps) override;
    void SetInputFormat(DisplayType_e format) override;
    void SetInputTimingStd(VideoTimingStandard_e standard) override;
    void SetInputColorimetery(Colorimetry_e colorimetry) override;
    void SetFormatMode(ModeAutoManual_e mode) override;
    void SetManualFormat(DisplayType_e format) override;
    void GetStatus(Status_t& status) override;
    void CommitConfig() override;

    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // The HDR10 metadata of the input, for the coded stream's SEI.
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);
    // The next picture starts a new group of pictures.
    void RestartGop();
    // The engine's threads: the first delay report of a set-up, and the file output.
    void ReceiveEncodeDelay(uint64_t delayUs);
    void WriteAccessUnit(const Vzm::VideoAccessUnit& unit);
    // Sets video output 1 to the enabled state.
    void ConfigVideoOutput();

private:
    void UpdateVars();
    void CorrectConfig();
    void SetUpCodec();
    void TearDownCodec();
    void ConfigQos(DisplayType_e format);
    void Publish(const std::string& label, const ZEL::COid& inst, int64_t value);
    void PostCommit();

    ZEL::CServerDataEngine& m_Engine;
    ZEL::CZelServer& m_Server;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_CommitEvent;

    std::unique_ptr<VcuEncoder> m_VcuEncoder;
    VcuEncoderInput m_Input;
    VcuEncoderOutput m_Output;

    bool m_State = false;
    VideoCodec_e m_Codec = VideoCodec_e(0);
    CodecFormat_t m_Format;
    Colorimetry_e m_InputColorimetry = Colorimetry_e(0);
    VideoBitrateMode_e m_BitrateMode = VideoBitrateMode_e(0);
    VideoProfileMode_e m_ProfileMode = VideoProfileMode_e(0);
    int32_t m_Bitrate = BITRATE_MBPS_DEFAULT;
    bool m_Changed = false;

    // The expert list as recorded (m_ExpertMutex) and as the last commit took it.
    struct Expert_t
    {
        bool expertMode = false;
        int32_t inputDelayMode = 1;
        int32_t inputDelayRatio = 35;
        bool outputFpga = true;
        bool outputTs = false;
        bool outputFile = false;
        std::string tsUrl;
        std::string filePath;
        VcuEncodeConfig_t encode;  // the engine's own settings
        int32_t inputLogFreq = 0;
        int32_t outputLogFreq = 0;
    };
    std::mutex m_ExpertMutex;  // guards m_Recorded and m_CommitEvent
    Expert_t m_Recorded;
    Expert_t m_Expert;

    VcuEncodeInputConfig_t m_InputConfig;
    VcuEncodeConfig_t m_EncodeConfig;
    VcuEncodeOutputConfig_t m_OutputConfig;
    Hdr10Meta_t m_Hdr10Meta;
    std::atomic<bool> m_Pending{false};
    std::atomic<int32_t> m_EncodeDelayUs{0};

    MpegIpOutput m_MpegIpOutput;
    std::ofstream m_File;

    ZEL::COid m_RowInst{".1"};
    ZEL::COid m_Inst;
    IpmxFpgaHal m_IpmxFpgaHal;

    std::atomic<bool> m_DelayApplied{false};
    bool m_FpgaOpen = false;
    bool m_TsOpen = false;
    bool m_FileOpen = false;

    // The file output's statistics, on the engine's thread.
    uint64_t m_MaxUnitSize = 0;
    uint64_t m_UnitCount = 0;
    std::atomic<int32_t> m_FileLogFreq{0};

    std::vector<ExpertVar_t> m_ExpertVars;
    ScheduledWork m_Work;
    log4cpp::Category& m_Log;
};
