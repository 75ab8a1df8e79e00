#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "COid.h"
#include "CSchedule.h"
#include "FormatTypes.h"
#include "HdmiScheduledWork.h"
#include "HdmiValueText.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "Lt8668sxControlHal.h"

class MipiControlHal;
class DigitalAudioHal;

namespace log4cpp
{
class Category;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// True while the last accepted USB-C hot-plug reading says a source is plugged in, and before the
// first reading. Only HdmiInputSource writes it; the LED controller reads it on its own thread.
extern std::atomic<bool> g_usbConnectStatus;

// The unit's physical video input: the LT8668SX receiver bridge (an HDMI and a USB-C connector),
// which hands the picture to the FPGA over two MIPI ports, and the FPGA's HDMI audio receive path.
// It publishes the measured input in the group "HdmiInput", applies the input-selection settings
// to the MIPI receive path (encoder) or to the loop-through to the HDMI output (decoder), watches
// hot plug, restarts the receiver when its MIPI ports stop carrying video while a source is
// plugged in, and powers the path down in economy mode.
//
// Threads: change events arrive on the framework's thread and only record settings and post
// work; everything else runs on the one schedule given. The colorimetry refresh request is the
// only member both touch.
class HdmiInputSource : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 500;
    static constexpr uint32_t HOT_PLUG_PERIOD_MS = 1000;
    static constexpr uint32_t HOT_PLUG_RECHECK_MS = 200;
    static constexpr uint32_t RESTORE_PERIOD_MS = 1000;

    // Thirteen fields, each published as one variable of "HdmiInput" in this order.
    struct HdmiInputStatus_t
    {
        uint32_t videoFormat = 68;  // DisplayType_e
        uint32_t timingStandard = 0;
        uint32_t chromaFormat = 3;
        uint32_t bitDepth = 2;
        uint32_t hdcp = 0;  // the receiver's HDCP state code
        uint32_t colorimetry = 0;
        uint32_t audioSourceType = 3;
        uint32_t audioChannelNumber = 2;
        uint32_t audioChannelNumberLayout = 2;
        uint32_t audioChannelLayout = 0;
        uint32_t audioSampleRate = 48000;  // Hz
        uint32_t audioBitDepth = 0;
        uint32_t connectionStatus = 0;  // 1 connected, 2 not connected, 0 not yet known

        // The timing standard, the colorimetry and the connection status take no part.
        bool operator==(const HdmiInputStatus_t& other) const;
        bool operator!=(const HdmiInputStatus_t& other) const { return !(*this == other); }
    };

    HdmiInputSource(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                    Lt8668sxControlHal& lt8668sxControlHal, MipiControlHal& mipiControlHal,
                    DigitalAudioHal& digitalAudioHal);
    ~HdmiInputSource() override;
    HdmiInputSource(const HdmiInputSource&) = delete;
    HdmiInputSource& operator=(const HdmiInputSource&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Scheduled work.
    void CommitConfig();
    void UpdateStatus();
    void HotPlugProcess();
    void RestoreProcess();

    void UpdateVars();
    void VerifyHdcpKey();
    void SetEconomyMode(const Enable_e& mode);
    void RestoreOpen();
    void RestoreClose();
    HdmiInputStatus_t GetTranslateStatus(const Lt8668sxControlHal::Status_t& status);

    // No component calls these: each stores its value and marks the configuration dirty when it
    // changed.
    void SetInputEnable(Enable_e enable);
    void SetVideoFormat(DisplayType_e format);
    void SetInputType(InputType_e type);
    void SetLoopBackEnable(Enable_e enable);
    void SetHdcpCapability(HdcpRxCapability_e capability);
    void SetChromaFormat(VideoChromaFormat_e chroma);
    void SetColorDepth(VideoColorDepth_e depth);
    void SetDecodeTestModeEnable(Enable_e enable);
    void SetEconomyModeEnable(Enable_e enable);
    Colorimetry_e GetInputColorimetry();
    uint32_t GetInputSampleRate();
    void OpenRx();
    void CloseRx();

private:
    enum RestoreState_e : uint32_t
    {
        RESTORE_OPEN = 1,
        RESTORE_CLOSED = 2,
    };

    // Stores a setting; the dirty flag follows a change.
    template <class T>
    void Store(T& setting, uint32_t value)
    {
        HdmiValueText::Store(setting, value, m_Dirty);
    }
    // Runs work once on the schedule, as soon as it gets to it, unless this object is gone by then.
    void Post(void (HdmiInputSource::*work)());
    void ApplyChange(const std::string& label, const std::string& oldValue, const std::string& newValue);
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const char* label, uint32_t value);
    void ArmPolls();
    void CancelPolls();

    const uint8_t m_RestoreAttemptLimit = 5;
    const uint8_t m_MipiTxResetLimit = 6;
    const uint8_t m_AbnormalPollThreshold = 12;
    const uint8_t m_UsbcDebounceLimit = 5;
    const uint8_t m_StatusReadDivider = 10;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    HdmiScheduledWork m_Work{m_Schedule};
    QW::CSchedule::CEvent m_StatusEvent;
    QW::CSchedule::CEvent m_HotPlugEvent;
    QW::CSchedule::CEvent m_RestoreEvent;
    MipiControlHal& m_MipiControlHal;
    Enable_e m_InputEnable = ENABLE_ON;
    DisplayType_e m_VideoFormat = DISPLAY_TYPE_3840x2160P_6000;
    VideoTimingStandard_e m_TimingStandard = VideoTimingStandard_e(0);
    InputType_e m_InputType = INPUT_TYPE_NONE;
    Enable_e m_LoopBackEnable = ENABLE_ON;
    HdcpRxCapability_e m_HdcpCapability = HDCP_RX_CAPABILITY_1;
    VideoChromaFormat_e m_ChromaFormat = VideoChromaFormat_e(3);
    VideoColorDepth_e m_ColorDepth = VIDEO_COLOR_DEPTH_10;
    Enable_e m_DecodeTestModeEnable = Enable_e(0);
    Enable_e m_EconomyMode = ENABLE_OFF;
    bool m_PowerTogglePending = false;
    bool m_Dirty = false;
    HdmiInputStatus_t m_Status;
    std::atomic<uint8_t> m_ColorimetryRefresh{0};
    const ZEL::COid m_Inst;
    Lt8668sxControlHal& m_Lt8668sxControlHal;
    DigitalAudioHal& m_DigitalAudioHal;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    uint32_t m_CommittedHotPlugState = 1;
    uint32_t m_HotPlugStatus = 1;
    uint32_t m_LastUsbcHotPlug = 0;
    uint8_t m_UsbcDebounceCount = 0;
    RestoreState_e m_RestoreState = RESTORE_CLOSED;
    uint8_t m_RestoreCount = 0;
    uint8_t m_MipiTxResetCount = 0;
    uint32_t m_AbnormalPollCount = 0;
    uint32_t m_StatusPollCount = 0;
    uint32_t m_OutputState = 2;
    Enable_e m_AppliedEconomyMode = ENABLE_OFF;
    log4cpp::Category& m_Log;
};
