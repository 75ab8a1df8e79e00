#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "VpssController.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// A decoder as one panel of a video wall (group "VideoWall"): works out the part of the received
// picture its panel shows (the grid cell with the display's bezels taken off), publishes that crop
// window and programs the scaler the video processing path lends it to show it at the panel's
// format; with the wall off the scaler fits the picture to the decoder's output format, keeping
// its aspect ratio when asked. It publishes the format the scaler puts out.
//
// Threads: operations and change events arrive on the framework's thread and only store values;
// commits run on the shared (root) schedule. The values both touch are atomic.
class VideoWall : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    VideoWall(const ZEL::COid& instance, ZEL::CZelServer& server, QW::CSchedule& schedule, VpssController& vpss);
    ~VideoWall() override;
    VideoWall(const VideoWall&) = delete;
    VideoWall& operator=(const VideoWall&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // The grid cell of a picture of this format, and a panel's cell origin.
    static void GetCropResolution(DisplayType_e format, uint32_t matrix, unsigned& width, unsigned& height);
    static void GetCropCoordinates(uint32_t panelId, unsigned width, unsigned height, unsigned& x, unsigned& y);

private:
    using Value_t = std::atomic<uint32_t>;

    void UpdateVars();
    void UpdateInputConfig();
    void GetVpssConfig(VpssController::VpssConfig_t& config);
    void CommitConfig();
    void DumpConfig();
    void Store(Value_t& member, uint32_t value);
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    void Publish(const std::string& label, uint32_t value);

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    Value_t m_Mode{2};
    Value_t m_Matrix{3};
    Value_t m_PanelId{1};
    // Only on the schedule (and in the constructor's first commit).
    uint32_t m_CropX = 0;
    uint32_t m_CropY = 0;
    uint32_t m_CropWidth = 3840;
    uint32_t m_CropHeight = 2160;
    Value_t m_Top{0};
    Value_t m_Bottom{0};
    Value_t m_Left{0};
    Value_t m_Right{0};
    Value_t m_NativeFormat{DISPLAY_TYPE_3840x2160P_6000};
    Value_t m_DecoderOutputFormat{DISPLAY_TYPE_3840x2160P_6000};
    Value_t m_PanelFormat{DISPLAY_TYPE_3840x2160P_6000};
    uint32_t m_AppliedFormat = DISPLAY_TYPE_3840x2160P_6000;
    uint32_t m_PanelRotation = 1;
    Value_t m_OutputChroma{VIDEO_CHROMA_YCBCR422};
    Value_t m_AspectRatioMode{1};
    std::atomic<bool> m_Changed{true};
    VpssController& m_Vpss;
    const ZEL::COid m_Inst;
    ScheduledWork m_Work{m_Schedule};
};
