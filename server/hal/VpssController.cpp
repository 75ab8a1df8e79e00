/*
 * Drives the Xilinx video processing subsystem together with the crop, region and frame-buffer
 * registers around it. Configure stops the subsystem, writes the region, stores both stream
 * descriptions in m_Vpss, programs the driver from them, and then sets the routing and the
 * frame-buffer switch. The driver reaches the hardware through the Xil_ functions defined here,
 * which use the FpgaMemAdapter singleton, while the controller's own register writes mostly go
 * through m_Mem. m_Vpss is the state that Init, Configure, Start and Stop share.
 */
#include "VpssController.h"

#include "FpgaMemAdapter.h"
#include "IpmxCommon.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr uint32_t Align4(uint32_t value)
{
    return value & ~3U;
}

constexpr uint32_t Pack(uint32_t low, uint32_t high)
{
    // Two 16-bit halves in one word: 1920 low and 1080 high give 0x04380780. The low value is
    // masked so that it cannot spill into the high half, and the shift drops whatever the high one
    // has above 16 bits.
    return (low & 0xffffU) | high << 16;
}
}  // namespace

// The drivers' register hooks, by physical address or by offset in the FPGA register window. An
// address beyond 32 bits lies outside the window: reads give 0 and writes are dropped, never
// folded back into it.
extern "C" u32 Xil_In32(UINTPTR address)
{
    if (address > std::numeric_limits<uint32_t>::max())
    {
        return 0;
    }
    return FpgaMemAdapter::Instance()->ReadPhysicalAddr(static_cast<uint32_t>(address));
}

extern "C" void Xil_Out32(UINTPTR address, u32 value)
{
    if (address > std::numeric_limits<uint32_t>::max())
    {
        return;
    }
    FpgaMemAdapter::Instance()->WritePhysicalAddr(static_cast<uint32_t>(address), value);
}

extern "C" u32 Xil_In32WithOffset(u32 offset)
{
    return FpgaMemAdapter::Instance()->Read(offset);
}

extern "C" void Xil_Out32WithOffset(u32 offset, u32 value)
{
    FpgaMemAdapter::Instance()->Write(offset, value);
}

namespace Fpga
{
XVidC_FrameRate TranslateFrameRate(VideoFrameRate_e rate)
{
    // Some codes share a nominal rate: 7 and 8 both give 60 Hz. A code outside the list gives
    // XVIDC_FR_UNSUPPORTED.
    switch (rate)
    {
        case 1:
        case 2:
            return XVIDC_FR_24HZ;
        case 3:
            return XVIDC_FR_25HZ;
        case 4:
        case 5:
            return XVIDC_FR_30HZ;
        case 6:
            return XVIDC_FR_50HZ;
        case 7:
        case 8:
            return XVIDC_FR_60HZ;
        case 9:
            return XVIDC_FR_100HZ;
        case 10:
            return XVIDC_FR_120HZ;
        default:
            return XVIDC_FR_UNSUPPORTED;
    }
}

XVidC_ColorFormat TranslateColorFormat(VideoChromaFormat_e format)
{
    switch (format)
    {
        case VIDEO_CHROMA_RGB:
            return XVIDC_CSF_RGB;
        case VIDEO_CHROMA_YCBCR420:
            return XVIDC_CSF_YCRCB_420;
        case VIDEO_CHROMA_YCBCR422:
            return XVIDC_CSF_YCRCB_422;
        case VIDEO_CHROMA_YCBCR444:
            return XVIDC_CSF_YCRCB_444;
        default:
            return XVIDC_CSF_NONE;
    }
}

XilinxVideoInfo_t TranslateVideoInfo(DisplayType_e type, VideoChromaFormat_e format)
{
    XilinxVideoInfo_t info;
    info.colorFormat = TranslateColorFormat(format);
    // Tested before the table lookup, so these two values get an empty description and not the
    // 3840 x 2160 fallback below.
    if (type == DISPLAY_TYPE_NONE || type == DISPLAY_TYPE_MAX + 1)
    {
        return info;  // 0 x 0, no rate
    }
    const IpmxCommon::VideoInfo_t row = IpmxCommon::GetTranslateVideoInfo(type);
    // A row without a width is taken as 3840 x 2160 at 60 Hz, with interlaced left at its default.
    if (row.width == 0)
    {
        info.width = 3840;
        info.height = 2160;
        info.frameRate = XVIDC_FR_60HZ;
        return info;
    }
    info.width = row.width;
    info.height = row.height;
    info.frameRate = TranslateFrameRate(row.frameRate);
    info.interlaced = row.scanType == VIDEO_SCAN_TYPE_INTERLACED ? 1 : 0;
    return info;
}
}  // namespace Fpga

VpssController::VpssController(IMemAdapter& mem)
    : m_Mem(mem), m_Log(log4cpp::Category::getInstance("korvalen.vpsscontroller"))
{
    std::memset(&m_Vpss, 0, sizeof m_Vpss);
    // SWITCH_USER is registered with the switch register as off here, ahead of the writes
    // ConfigFrameBuffer makes under the same user.
    FpgaMemAdapter::Instance()->RegisterCommonSwitchReg(REG_FRAME_BUFFER_SWITCH, SWITCH_USER, false);
    ConfigVpss(VPSS_MODE_BYPASS);
    Init();
}

bool VpssController::Init()
{
    std::memset(&m_Vpss, 0, sizeof m_Vpss);
    XVprocSs_Config* config = XVprocSs_LookupConfig(0);
    if (config == nullptr)
    {
        m_Log.error("VPSS device not found");
        return false;
    }
    if (XVprocSs_CfgInitialize(&m_Vpss, config, config->BaseAddress) != XVPROCSS_SUCCESS)
    {
        m_Log.error("VPSS init failed");
        return false;
    }
    return true;
}

bool VpssController::Configure(const VpssConfig_t& config)
{
    // The subsystem is stopped before its streams change and is programmed again only for a mode
    // other than bypass; in bypass it stays stopped.
    XVprocSs_Stop(&m_Vpss);
    ConfigAspectRatio(config.region);
    VpssMode_e mode = VPSS_MODE_BYPASS;
    if (config.mode != VPSS_MODE_BYPASS)
    {
        // The output carries the input rate: rates are converted in the frame buffer, not here.
        if (!UpdateInputParam(config.inputX, config.inputY, config.inputWidth, config.inputHeight,
                              config.inputFrameRate, config.colorFormat) ||
            !UpdateOutputParam(config.outputWidth, config.outputHeight, config.inputFrameRate,
                               config.outputScanType, config.colorFormat))
        {
            return false;
        }
        XVprocSs_Reset(&m_Vpss);
        if (XVprocSs_SetSubsystemConfig(&m_Vpss) != XVPROCSS_SUCCESS)
        {
            m_Log.error("VPSS start failed");
        }
        mode = config.mode;
    }
    // The path is switched only after the subsystem has been given its new set-up.
    ConfigVpss(mode);
    ConfigFrameBuffer(config);
    return true;
}

void VpssController::ConfigVpss(VpssMode_e mode)
{
    struct ModeRegisters_t
    {
        uint32_t cropEnable;
        uint32_t scalerBypass;
        uint32_t cropPath;
        const char* log;
    };
    // Indexed by the mode's number, so the rows must keep the order of VpssMode_e, and a new mode
    // needs a row here and a higher bound in the check below.
    static constexpr ModeRegisters_t kModes[] = {
        {0, 1, 0, "VPSS crop and scaler disable"},
        {0, 0, 0, "VPSS crop disable and scaler enable"},
        {1, 0, 1, "VPSS crop and scaler enable"},
    };
    if (mode > VPSS_MODE_CROP_SCALER)
    {
        return;
    }
    const ModeRegisters_t& registers = kModes[mode];
    m_Mem.Write(REG_CROP_ENABLE, registers.cropEnable);
    m_Mem.Write(REG_SCALER_BYPASS, registers.scalerBypass);
    m_Mem.Write(REG_CROP_PATH, registers.cropPath);
    m_Log.info("%s", registers.log);
}

void VpssController::ConfigAspectRatio(const RegionConfig_t& region)
{
    m_Log.info("enable:%u width:%u height:%u left:%u right:%u top:%u bottom:%u", region.enable, region.width,
               region.height, region.left, region.right, region.top, region.bottom);
    // Each word packs two values, the first in the low half: width below height, right below left,
    // bottom below top.
    m_Mem.Write(REG_REGION_SIZE, Pack(region.width, region.height));
    m_Mem.Write(REG_REGION_HORIZONTAL, Pack(region.right, region.left));
    m_Mem.Write(REG_REGION_VERTICAL, Pack(region.bottom, region.top));
    // Enable is written last, once the size and borders are in place.
    m_Mem.Write(REG_REGION_ENABLE, region.enable == ENABLE_ON ? 1 : 0);
}

bool VpssController::UpdateInputParam(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                      VideoFrameRate_e rate, VideoChromaFormat_e format)
{
    // Sizes are rounded down to multiples of 4, and the driver gets the same rounded size as the
    // crop registers, so the two agree: 1366 x 770 goes to both as 1364 x 768.
    const uint32_t alignedWidth = Align4(width);
    const uint32_t alignedHeight = Align4(height);
    Fpga::XilinxVideoInfo_t info;
    info.width = alignedWidth;
    info.height = alignedHeight;
    info.frameRate = Fpga::TranslateFrameRate(rate);
    info.colorFormat = Fpga::TranslateColorFormat(format);
    info.interlaced = 0;
    XVidC_VideoStream stream;
    const bool ok = GetStreamParam(info, stream);
    if (!ok)
    {
        m_Log.error("VPSS update input param failed");
        return false;
    }
    XVprocSs_SetVidStreamIn(&m_Vpss, &stream);
    m_Mem.Write(REG_CROP_ORIGIN, Pack(Align4(x), Align4(y)));
    m_Mem.Write(REG_CROP_SIZE, Pack(alignedWidth, alignedHeight));
    m_Log.info("VPSS input original values: x: %d, y: %d, w: %d, h: %d", x, y, width, height);
    m_Log.info("VPSS input adjusted values: x: %d, y: %d, w: %d, h: %d", Align4(x), Align4(y), alignedWidth,
               alignedHeight);
    return true;
}

bool VpssController::UpdateOutputParam(uint32_t width, uint32_t height, VideoFrameRate_e rate,
                                       VideoScanType_e scanType, VideoChromaFormat_e format)
{
    Fpga::XilinxVideoInfo_t info;
    info.width = width;
    info.height = height;
    info.frameRate = Fpga::TranslateFrameRate(rate);
    info.colorFormat = Fpga::TranslateColorFormat(format);
    info.interlaced = scanType == VIDEO_SCAN_TYPE_INTERLACED ? 1 : 0;
    XVidC_VideoStream stream;
    if (!GetStreamParam(info, stream))
    {
        m_Log.error("VPSS update output param failed");
        return false;
    }
    XVprocSs_SetVidStreamOut(&m_Vpss, &stream);
    m_Log.info("VPSS output w: %d, h: %d, fps: %d", width, height, info.frameRate);
    return true;
}

bool VpssController::GetStreamParam(const Fpga::XilinxVideoInfo_t& info, XVidC_VideoStream& stream)
{
    std::memset(&stream, 0, sizeof stream);
    const auto rate = static_cast<XVidC_FrameRate>(info.frameRate);
    const XVidC_VideoMode mode =
        XVidC_GetVideoModeId(info.width, info.height, rate, static_cast<u8>(info.interlaced != 0));
    const XVidC_VideoTiming* timing = XVidC_GetTimingInfo(mode);
    // For a size and rate without a standard mode only the active width and height are filled; the
    // rest of the timing stays 0 from the memset.
    if (mode == XVIDC_VM_NOT_SUPPORTED || timing == nullptr)
    {
        m_Log.warn("VPSS non-standard stream w: %d, h: %d, fps: %d, intf: %d", info.width, info.height,
                   info.frameRate, info.interlaced);
        // The timing fields are 16 bits wide; a larger size is cut there, never wrapped.
        stream.Timing.HActive = static_cast<u16>(std::min<uint32_t>(info.width, 0xffffU));
        // 70000 lines are stored as 65535, where a plain cast would give 4464.
        stream.Timing.VActive = static_cast<u16>(std::min<uint32_t>(info.height, 0xffffU));
    }
    else
    {
        stream.Timing = *timing;
    }
    stream.ColorFormatId = static_cast<XVidC_ColorFormat>(info.colorFormat);
    // Depth and pixels per clock come from the driver's configuration, so Init must have succeeded
    // before the streams are built.
    stream.ColorDepth = m_Vpss.Config.ColorDepth;
    stream.PixPerClk = m_Vpss.Config.PixPerClock;
    stream.VmId = mode;
    stream.IsInterlaced = static_cast<u8>(info.interlaced != 0);
    stream.FrameRate = rate;
    return true;
}

void VpssController::ConfigFrameBuffer(const VpssConfig_t& config)
{
    // Needed when cropping, when scaling with an enabled region, or when the rates differ: bypass
    // from 60 to 50 Hz turns it on, plain scaling at one rate without a region does not.
    const bool needed = config.mode == VPSS_MODE_CROP_SCALER ||
                        (config.mode == VPSS_MODE_SCALER && config.region.enable == ENABLE_ON) ||
                        config.inputFrameRate != config.outputFrameRate;
    FpgaMemAdapter::Instance()->WriteCommonSwitchReg(REG_FRAME_BUFFER_SWITCH, SWITCH_USER, needed);
}

bool VpssController::Start()
{
    // Programs the subsystem from the streams last stored in m_Vpss, by the same two steps as
    // Configure; the crop, region and frame-buffer switch settings are not rewritten.
    XVprocSs_Reset(&m_Vpss);
    if (XVprocSs_SetSubsystemConfig(&m_Vpss) != XVPROCSS_SUCCESS)
    {
        m_Log.error("VPSS start failed");
        return false;
    }
    return true;
}

void VpssController::Stop()
{
    XVprocSs_Stop(&m_Vpss);
}
