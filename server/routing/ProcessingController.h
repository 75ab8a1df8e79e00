#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CDelegate.h"
#include "COid.h"
#include "CSchedule.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "VideoProcessFpgaHal.h"
#include "VpssController.h"

class HdcpIpReceiver;
class HdcpIpSender;
class IpmxFpgaHal;
class Lt86121exControlHal;
class MipiControlHal;
class VideoWall;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The FPGA video processing path of both unit modes: from the formats, settings and signal state
// the other controllers publish it programs the output raster and pixel clock, the sources of the
// processing and thumbnail paths (and an encoder's two output channels and scaler), the test
// pattern, the black frame, the MIPI transmitter and the HDMI output's +5 V, and what the output
// does while the active input has no signal, the on-screen display included. It owns the HDCP
// over IP side of its unit mode, which runs on a private schedule, and on a decoder the video
// wall.
//
// Threads: change events arrive on the framework's thread and only store values and post work;
// everything else runs on the shared (root) schedule. The values both touch are atomic.
class ProcessingController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    using ConfigVars_t = std::map<std::string, uint32_t>;

    static constexpr uint64_t DDR_VIDEO_FRAME_BASE = 0x860000000;
    static constexpr uint64_t DDR_JPEGXS_BASE = 0x870000000;
    static constexpr uint32_t OSD_OUTPUT_TIMEOUT = 6000;
    static constexpr uint32_t VIDEO_OFF_DELAY_MS = 4000;
    // Reads non-zero while video arrives at the processing block.
    static constexpr uint32_t REG_VIDEO_PRESENT = 0x9a020;

    ProcessingController(const ZEL::COid& instance, ZEL::CZelServer& server, QW::CSchedule& schedule,
                         MipiControlHal& mipi, IpmxFpgaHal& ipmx, Lt86121exControlHal& hdmiOutput);
    ~ProcessingController() override;
    ProcessingController(const ProcessingController&) = delete;
    ProcessingController& operator=(const ProcessingController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // The output configuration of the output controller's commit: "outputVideoMode",
    // "outputVideoModeTimeout" (s) and "outputHdmi5vCloseTimeout" (s).
    void UpdateConfigVars(ConfigVars_t config);

    void SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);
    void UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);

    VideoProcessFpgaHal::VideoInputSelection_e GetInputSource() const;
    void GetOutputVideoFormatAndTiming(DisplayType_e& format, VideoTimingStandard_e& standard) const;

private:
    using Value_t = std::atomic<uint32_t>;
    // A watched variable: where its value goes and whether a change asks for a full commit or
    // only a selection run.
    struct Watch_t
    {
        const char* label;
        std::string instance;
        bool selection;
    };

    void UpdateVars();
    std::vector<Watch_t> Watched() const;
    // Where the value of a watched label at an instance is kept; null for none.
    Value_t* Slot(const std::string& label, const ZEL::COid& instance);

    // Scheduled work.
    void CommitConfig();
    void ConfigVideoProcess();
    void ConfigVideoSelection();
    void ConfigVpss();
    void ConfigBlackFrame();
    void SetVideoOutput(bool on);
    void SetOsdOutput(bool on);
    void Post(QW::CSchedule::CEvent& event, std::function<void()> work, uint32_t delayMs);

    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    bool IsEncoder() const { return m_UnitMode == UNIT_MODE_ENCODER; }
    bool IsDecoder() const { return m_UnitMode == UNIT_MODE_DECODER; }

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_LossEvent;
    QW::CSchedule::CEvent m_VideoOutputEvent;
    QW::CSchedule::CEvent m_OsdEvent;
    QW::CSchedule m_PrivateSchedule;
    ZEL::CDbThread m_DbThread;
    std::unique_ptr<VideoWall> m_VideoWall;
    MipiControlHal& m_Mipi;
    Lt86121exControlHal& m_HdmiOutput;
    VpssController m_Vpss;
    VideoProcessFpgaHal m_VideoProcess;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    bool m_JpegXsSupported = false;

    // Shared by the framework's thread and the schedule.
    Value_t m_ActiveSource{0};
    Value_t m_IpGroup{0};
    Value_t m_InputFormat{0};
    Value_t m_JpegXsOutputFormat{0};
    Value_t m_VcuOutputFormat{0};
    Value_t m_InputTimingStd{0};
    Value_t m_JpegXsOutputTimingStd{0};
    Value_t m_VcuOutputTimingStd{0};
    Value_t m_JpegXsChroma{0};
    Value_t m_VcuChroma{0};
    Value_t m_JpegXsDepth{0};
    Value_t m_VcuDepth{0};
    Value_t m_AspectRatioMode{1};
    Value_t m_TestMode{0};
    Value_t m_HdcpValid{0};
    Value_t m_SeamlessSwitching{0};
    Value_t m_OutputVideoMode{0};
    Value_t m_VideoModeTimeout{1};
    Value_t m_Hdmi5vCloseTimeout{1};
    Value_t m_ActiveInputStatus{0};
    std::atomic<bool> m_ConfigChanged{false};
    std::atomic<bool> m_OutputModeChanged{false};
    std::atomic<bool> m_InputStatusChanged{false};

    // Only on the schedule.
    uint32_t m_LastOutputFormat = 0;
    bool m_OsdShown = false;

    std::unique_ptr<HdcpIpSender> m_HdcpSender;
    std::unique_ptr<HdcpIpReceiver> m_HdcpReceiver;
    QW::CDelegate<void(bool)> m_OsdSubscribers;
    std::vector<Watch_t> m_Watched;
    ScheduledWork m_Work{m_Schedule};
};
