#pragma once

#include "IMemAdapter.h"
#include "XVprocSs.h"

#include "FormatTypes.h"

#include <log4cpp/Category.hh>

#include <cstdint>

namespace Fpga
{
// A picture format in the video drivers' own values.
struct XilinxVideoInfo_t
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = XVIDC_FR_NONE;     // XVidC_FrameRate
    uint32_t colorFormat = XVIDC_CSF_NONE;  // XVidC_ColorFormat
    uint32_t interlaced = 0;

    bool operator==(const XilinxVideoInfo_t&) const = default;
};

// 1 to 10 give 24, 24, 25, 30, 30, 50, 60, 60, 100, 120; any other value the drivers' "outside
// the list" (22).
XVidC_FrameRate TranslateFrameRate(VideoFrameRate_e rate);
// RGB 0, 4:2:0 3, 4:2:2 2, 4:4:4 1; any other value the drivers' "none" (68).
XVidC_ColorFormat TranslateColorFormat(VideoChromaFormat_e format);
// The raster size, rate and scan of a display type with the translated colour format; 0 and 69
// give 0 x 0 at rate 21 (none), a type outside the format table 3840 x 2160 at 60 progressive.
XilinxVideoInfo_t TranslateVideoInfo(DisplayType_e type, VideoChromaFormat_e format);
}  // namespace Fpga

// The FPGA's video processing subsystem (scaler and crop) before the output: chooses the
// crop/scale mode, hands the drivers the input and output streams, programs the aspect-ratio
// region and the crop window, and votes on the shared frame-buffer switch.
class VpssController
{
public:
    enum VpssMode_e : uint32_t
    {
        VPSS_MODE_BYPASS = 0,       // crop and scaler off
        VPSS_MODE_SCALER = 1,       // scaler on, crop off
        VPSS_MODE_CROP_SCALER = 2,  // crop and scaler on
    };

    // The aspect-ratio region.
    struct RegionConfig_t
    {
        uint32_t enable = 0;  // Enable_e, 1 on
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t left = 0;
        uint32_t right = 0;
        uint32_t top = 0;
        uint32_t bottom = 0;
    };

    struct VpssConfig_t
    {
        uint32_t inputX = 0;  // top-left corner of the input (crop) window
        uint32_t inputY = 0;
        uint32_t inputWidth = 0;
        uint32_t inputHeight = 0;
        VideoFrameRate_e inputFrameRate = VIDEO_FRAME_RATE_NONE;
        VideoChromaFormat_e colorFormat = VIDEO_CHROMA_NONE;  // of input and output
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
        VideoFrameRate_e outputFrameRate = VIDEO_FRAME_RATE_NONE;
        VideoScanType_e outputScanType = VIDEO_SCAN_TYPE_NONE;
        VpssMode_e mode = VPSS_MODE_BYPASS;
        RegionConfig_t region;
    };

    static constexpr uint32_t REG_CROP_ENABLE = 0x9a040;
    static constexpr uint32_t REG_CROP_ORIGIN = 0x9a044;  // x bits 0-15, y bits 16-31
    static constexpr uint32_t REG_CROP_SIZE = 0x9a048;    // width bits 0-15, height bits 16-31
    static constexpr uint32_t REG_SCALER_BYPASS = 0x9a080;
    static constexpr uint32_t REG_FRAME_BUFFER_SWITCH = 0x9a084;
    static constexpr uint32_t REG_CROP_PATH = 0x9a08c;
    static constexpr uint32_t REG_REGION_ENABLE = 0x9a0f0;
    static constexpr uint32_t REG_REGION_SIZE = 0x9a0f4;        // width bits 0-15, height 16-31
    static constexpr uint32_t REG_REGION_HORIZONTAL = 0x9a0f8;  // right bits 0-15, left 16-31
    static constexpr uint32_t REG_REGION_VERTICAL = 0x9a0fc;    // bottom bits 0-15, top 16-31
    static constexpr const char* SWITCH_USER = "VpssController";

    explicit VpssController(IMemAdapter& mem);
    VpssController(const VpssController&) = delete;
    VpssController& operator=(const VpssController&) = delete;

    bool Init();
    // False only when a stream was not accepted (the region is written by then).
    bool Configure(const VpssConfig_t& config);
    void ConfigVpss(VpssMode_e mode);
    void ConfigAspectRatio(const RegionConfig_t& region);
    bool UpdateInputParam(uint32_t x, uint32_t y, uint32_t width, uint32_t height, VideoFrameRate_e rate,
                          VideoChromaFormat_e format);
    bool UpdateOutputParam(uint32_t width, uint32_t height, VideoFrameRate_e rate, VideoScanType_e scanType,
                           VideoChromaFormat_e format);
    bool GetStreamParam(const Fpga::XilinxVideoInfo_t& info, XVidC_VideoStream& stream);
    void ConfigFrameBuffer(const VpssConfig_t& config);
    bool Start();
    void Stop();

private:
    IMemAdapter& m_Mem;
    log4cpp::Category& m_Log;
    XVprocSs m_Vpss;
};
