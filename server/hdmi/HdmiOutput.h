#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CDelegate.h"
#include "COid.h"
#include "CSchedule.h"
#include "FormatTypes.h"
#include "HdmiScheduledWork.h"
#include "HdmiValueText.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "LtCommon.h"

class MipiControlHal;
class Lt9611uxcControlHal;
class Lt86121exControlHal;

namespace log4cpp
{
class Category;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The unit's HDMI output path: the FPGA's MIPI transmitter, the LT9611UXC MIPI-to-HDMI
// transmitter with its CEC controller and the LT86121EX output stage. On an encoder it switches
// the two chips with `hdmioutputEnable` and `outputState`; on a decoder it programs the MIPI
// transmitter for the output format and resets it when it stops being ready. In both modes it
// sends CEC commands to the display, reads and clears the transmitter's MIPI CRC/FIFO status,
// counts hot-plug events through the FPGA, sleeps in economy mode and publishes the output's
// audio and video status in the group "HdmiOutput". It also holds the output's HDCP policy, its
// colour conversion, AVI InfoFrame and timing, which no component calls yet.
//
// Threads: change events arrive on the framework's thread; the settings they carry are applied
// on the schedule given, where all other work runs too. CEC commands and the named-command rows
// are handled at once in the framework's callbacks; the named commands are guarded by their own
// mutex, and the chip HALs serialise their own access.
class HdmiOutput : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t HOT_PLUG_PERIOD_MS = 3000;
    static constexpr uint32_t MONITOR_PERIOD_MS = 1000;
    // FPGA registers: the hot-plug event counter (bits 0-7) and its clear, and the colour
    // conversion switch (bit 24).
    static constexpr uint32_t REG_HOT_PLUG_CLEAR = 0x90070;
    static constexpr uint32_t REG_HOT_PLUG_COUNT = 0x90074;
    static constexpr uint32_t REG_COLOR_CONVERT = 0x901BC;
    static constexpr uint32_t COLOR_CONVERT_BIT = 24;
    // The monitor resets the MIPI blocks after more than this many not-ready checks, and gives
    // up after more than this many resets.
    static constexpr uint32_t NOT_READY_LIMIT = 8;
    static constexpr uint32_t RESET_LIMIT = 5;
    // The longest HDMI-CEC frame, header included.
    static constexpr size_t CEC_MAX_FRAME = 16;
    static constexpr size_t HDCP_POLICY_ROWS = 100;
    static constexpr size_t AVI_PACKET_SIZE = 18;
    static constexpr const char* CEC_LIST = "HdmiCecCustomerCmd";

    enum Cec_e : uint32_t
    {
        CEC_POWER_ON = 1,
        CEC_STANDBY = 2,
        CEC_AUDIO_MUTE = 3,
        CEC_AUDIO_RESTORE = 4,
    };
    // The colour-space class of the output's chroma format and depth.
    enum ColorSpace_e : uint32_t
    {
        COLOR_SPACE_YCBCR420_8BIT = 0,
        COLOR_SPACE_YCBCR420_10BIT = 1,
        COLOR_SPACE_YCBCR422 = 5,
        COLOR_SPACE_YCBCR444 = 6,
        COLOR_SPACE_RGB = 9,
        COLOR_SPACE_MAX = 11,
    };

    struct HdcpPolicy_t
    {
        uint32_t srcHdcpType;  // Encryption_e of the source
        uint32_t rxHdcpCap;    // HdcpRxCapability_e the input advertises
        uint32_t txHdcpType;   // HdcpType_e selected for the output
        uint32_t dsHdcpType;   // LtCommon::DownstreamHdcpType_e of the display
        uint32_t outHdcp;
        bool isBlack;
    };

    // The fields of the AVI InfoFrame (CTA-861 names), each taking its low bits.
    struct AviPayLoad_t
    {
        uint32_t chromaFormat = 0;  // VideoChromaFormat_e
        uint8_t A = 0;
        uint32_t B = 0;
        uint32_t S = 0;
        uint32_t colorimetry = 0;  // Colorimetry_e
        uint32_t M = 0;
        uint32_t R = 0;
        uint32_t Q = 0;
        uint32_t SC = 0;
        uint8_t VIC = 0;
        uint32_t YQ = 0;
        uint32_t CN = 0;
        uint8_t PR = 0;
        uint16_t ETB = 0;
        uint16_t SBB = 0;
        uint16_t ELB = 0;
        uint16_t SRB = 0;
    };

    HdmiOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
               MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
               Lt86121exControlHal& lt86121exControlHal);
    ~HdmiOutput() override;
    HdmiOutput(const HdmiOutput&) = delete;
    HdmiOutput& operator=(const HdmiOutput&) = delete;

    // The functors run each time the output chips are switched on.
    void SubscribeResetChip(const QW::CFunctor<void()>& functor);
    void UnsubscribeResetChip(const QW::CFunctor<void()>& functor);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // Scheduled work.
    void CommitConfig();
    void UpdateStatus();
    void HotPlugProcess();
    void MonitorProcess();

    void UpdateVars();
    void UpdateColorimetryFromActiveSource();
    void SetOutputSwitch(Enable_e value);
    void SetEconomyMode(const Enable_e& mode);

    // CEC commands to the display.
    void CecStandardCommandProcess(Cec_e& command);
    // "40:04": two hex digits and a separator a byte; a frame longer than CEC_MAX_FRAME is
    // refused with an error and nothing is sent.
    void CecCustomCommandProcess(const std::string& text);
    // The bytes of a raw command text: at every third character a hex number (scanf "%hhx", its
    // low 8 bits), or the byte before (0 for the first) where none can be read there.
    static std::vector<uint8_t> ParseCecCommand(const std::string& text);
    void HandleVars(const std::string& label, const ZEL::COid& inst, const ZEL::CParam& value);
    void UpdateCecVars();

    // No component calls these: each stores its value and marks the configuration dirty when it
    // changed.
    void SetOutputEnable(Enable_e enable);
    void SetVideoFormat(DisplayType_e format);
    void SetChromaFormat(VideoChromaFormat_e chroma);
    void SetColorDepth(VideoColorDepth_e depth);
    void SetDecodeTestModeEnable(Enable_e enable);
    void SetEconomyModeEnable(Enable_e enable);
    void SetInputType(InputType_e type);

    // HDCP policy and colour signalling; no component calls them yet.
    std::pair<uint32_t, bool> GetTranslateOutputHdcp(Encryption_e srcHdcpType, HdcpRxCapability_e rxHdcpCap,
                                                     HdcpType_e txHdcpType,
                                                     LtCommon::DownstreamHdcpType_e dsHdcpType);
    void SetHdcpType(HdcpType_e type, Encryption_e encryption);
    static ColorSpace_e GetTranslateColorSpaceOutput(VideoChromaFormat_e chroma, VideoColorDepth_e depth);
    void ConvertColorFormat(VideoChromaFormat_e chroma, VideoColorDepth_e depth);
    void ConvertProperColorFormat(ColorSpace_e space, VideoChromaFormat_e& chroma, VideoColorDepth_e& depth);
    void PackageYuv444ToRgb888(ColorSpace_e space);
    void SetAviPacket(VideoChromaFormat_e chroma);
    static std::vector<uint8_t> BuildAviPacket(const AviPayLoad_t& payload);
    static uint8_t CalculateCheckSum(const std::vector<uint8_t>& bytes);
    static Colorimetry_e ConvertManualColorimetry(Colorimetry_e colorimetry);
    void SetVideoTiming(DisplayType_e type, VideoTimingStandard_e standard);

private:
    void Post(void (HdmiOutput::*work)());
    void ApplyChange(const std::string& label, const std::string& newValue);
    // Event 7 on the schedule: a commit when something is pending.
    void RequestCommit();
    template <class T>
    void Store(T& setting, uint32_t value)
    {
        HdmiValueText::Store(setting, value, m_Dirty);
    }
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const char* label, uint32_t value);
    void OpenMipiTxOnce();
    void ArmHotPlug();
    void ArmMonitor();

    std::array<HdcpPolicy_t, HDCP_POLICY_ROWS> m_HdcpPolicy{};
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    HdmiScheduledWork m_Work{m_Schedule};
    MipiControlHal& m_MipiControlHal;
    Lt9611uxcControlHal& m_Lt9611uxcControlHal;
    Lt86121exControlHal& m_Lt86121exControlHal;
    const ZEL::COid m_Inst;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    log4cpp::Category& m_Log;

    // Pending configuration.
    InputType_e m_InputType = INPUT_TYPE_NONE;
    DisplayType_e m_VideoFormat = DISPLAY_TYPE_3840x2160P_6000;
    VideoChromaFormat_e m_ChromaFormat = VideoChromaFormat_e(3);
    VideoColorDepth_e m_ColorDepth = VIDEO_COLOR_DEPTH_10;
    Colorimetry_e m_AviColorimetry = COLORIMETRY_BT709;
    Enable_e m_DecodeTestModeEnable = ENABLE_OFF;
    Enable_e m_EconomyModeEnable = ENABLE_OFF;
    ModeAutoManual_e m_FormatMode = ModeAutoManual_e(0);
    VideoChromaFormat_e m_ProcessChromaFormat = VideoChromaFormat_e(3);
    VideoColorDepth_e m_ProcessColorDepth = VIDEO_COLOR_DEPTH_10;
    VideoTimingStandard_e m_TimingStandard = VideoTimingStandard_e(0);
    Enable_e m_OutputEnable = Enable_e(0);
    Colorimetry_e m_SourceColorimetry = COLORIMETRY_BT709;
    Enable_e m_OutputStateValue = ENABLE_OFF;
    bool m_Dirty = false;

    // Applied state.
    Enable_e m_AppliedOutputEnable = Enable_e(0);
    Enable_e m_AppliedEconomyMode = ENABLE_OFF;
    bool m_OutputStateChanged = false;
    bool m_MipiTxOpened = false;
    uint32_t m_NotReadyCount = 0;
    uint32_t m_ResetCount = 0;
    // What the last decoder commit programmed the transmitter with; the monitor's reset
    // programs it again with the same.
    VideoChromaFormat_e m_TxChromaFormat = VideoChromaFormat_e(3);
    VideoColorDepth_e m_TxColorDepth = VIDEO_COLOR_DEPTH_10;

    // Status.
    uint32_t m_AudioSourceType = 0;
    uint32_t m_AudioChannelNumber = 0;
    uint32_t m_AudioSampleRate = 0;
    uint32_t m_AudioBitDepth = 0;
    uint32_t m_ConnectionStatus = 0;
    uint32_t m_OutputChromaStatus = 3;
    uint32_t m_OutputDepthStatus = 2;

    QW::CSchedule::CEvent m_StatusEvent;
    QW::CSchedule::CEvent m_MonitorEvent;
    QW::CSchedule::CEvent m_HotPlugEvent;
    QW::CDelegate<void()> m_ResetChip;
    std::mutex m_CecMutex;  // guards m_CecCommands
    std::map<std::string, std::string> m_CecCommands;
};
