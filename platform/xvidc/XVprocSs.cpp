#include "XVprocSs.h"

#include <cstring>

namespace
{
// The unit's one subsystem.
XVprocSs_Config s_Configs[] = {
    {
        0,           // device 0
        0x80400000,  // base
        0x805fffff,  // high address
        XVPROCSS_TOPOLOGY_SCALER_ONLY,
        XVIDC_PPC_2,
        XVIDC_BPC_12,
        3,             // components
        4096,          // maximum width
        2880,          // maximum height
        {1, 0x00000},  // horizontal scaler
        {1, 0x10000},  // reset GPIO
        {1, 0x20000},  // vertical scaler
    },
};

bool IsReady(const XVprocSs* instance)
{
    return instance != nullptr && instance->IsReady == XVPROCSS_COMPONENT_IS_READY;
}

UINTPTR CoreAddress(const XVprocSs& instance, const XVprocSs_SubCoreConfig& core, u32 reg)
{
    return instance.Config.BaseAddress + core.Offset + reg;
}

bool IsScalableFormat(XVidC_ColorFormat format)
{
    return format == XVIDC_CSF_RGB || format == XVIDC_CSF_YCRCB_444 || format == XVIDC_CSF_YCRCB_422 ||
           format == XVIDC_CSF_YCRCB_420;
}

bool FitsConfig(const XVprocSs_Config& config, const XVidC_VideoStream& stream)
{
    const u32 width = stream.Timing.HActive;
    // An interlaced stream's timing gives one field; the cores scale fields.
    const u32 height = stream.Timing.VActive;
    return width != 0 && height != 0 && width <= config.MaxWidth && height <= config.MaxHeight &&
           IsScalableFormat(stream.ColorFormatId);
}

// Input over output size in 16.16 fixed point.
u32 Step(u32 in, u32 out)
{
    return static_cast<u32>((static_cast<uint64_t>(in) << 16) / out);
}

// The parameter registers of one core, in register order.
struct CoreParams_t
{
    u32 heightIn;
    u32 widthIn;
    u32 sizeOut;
    u32 colorMode;
    u32 step;
};

void ProgramCore(const XVprocSs& instance, const XVprocSs_SubCoreConfig& core, const CoreParams_t& params)
{
    Xil_Out32(CoreAddress(instance, core, XVPROCSS_REG_HEIGHT_IN), params.heightIn);
    Xil_Out32(CoreAddress(instance, core, XVPROCSS_REG_WIDTH_IN), params.widthIn);
    Xil_Out32(CoreAddress(instance, core, XVPROCSS_REG_SIZE_OUT), params.sizeOut);
    Xil_Out32(CoreAddress(instance, core, XVPROCSS_REG_COLOR_MODE), params.colorMode);
    Xil_Out32(CoreAddress(instance, core, XVPROCSS_REG_STEP), params.step);
}

int SetStream(XVprocSs* instance, const XVidC_VideoStream* stream, XVidC_VideoStream& kept, u8& set)
{
    if (!IsReady(instance) || stream == nullptr)
    {
        return XVPROCSS_FAILURE;
    }
    kept = *stream;
    set = 1;
    return XVPROCSS_SUCCESS;
}
}  // namespace

XVprocSs_Config* XVprocSs_LookupConfig(u16 deviceId)
{
    for (XVprocSs_Config& config : s_Configs)
    {
        if (config.DeviceId == deviceId)
        {
            return &config;
        }
    }
    return nullptr;
}

int XVprocSs_CfgInitialize(XVprocSs* instance, XVprocSs_Config* config, UINTPTR baseAddress)
{
    if (instance == nullptr || config == nullptr)
    {
        return XVPROCSS_FAILURE;
    }
    std::memset(instance, 0, sizeof *instance);
    instance->Config = *config;
    instance->Config.HighAddress = baseAddress + (config->HighAddress - config->BaseAddress);
    instance->Config.BaseAddress = baseAddress;
    instance->IsReady = XVPROCSS_COMPONENT_IS_READY;
    return XVPROCSS_SUCCESS;
}

void XVprocSs_Stop(XVprocSs* instance)
{
    if (!IsReady(instance))
    {
        return;
    }
    Xil_Out32(CoreAddress(*instance, instance->Config.HScale, XVPROCSS_REG_CONTROL), 0);
    Xil_Out32(CoreAddress(*instance, instance->Config.VScale, XVPROCSS_REG_CONTROL), 0);
}

void XVprocSs_Reset(XVprocSs* instance)
{
    if (!IsReady(instance))
    {
        return;
    }
    XVprocSs_Stop(instance);
    const UINTPTR reset = CoreAddress(*instance, instance->Config.RstAxis, XVPROCSS_REG_RESET_DATA);
    Xil_Out32(reset, 0);
    Xil_Out32(reset, 1);
}

int XVprocSs_SetVidStreamIn(XVprocSs* instance, const XVidC_VideoStream* stream)
{
    return instance == nullptr ? XVPROCSS_FAILURE
                               : SetStream(instance, stream, instance->VidIn, instance->VidInSet);
}

int XVprocSs_SetVidStreamOut(XVprocSs* instance, const XVidC_VideoStream* stream)
{
    return instance == nullptr ? XVPROCSS_FAILURE
                               : SetStream(instance, stream, instance->VidOut, instance->VidOutSet);
}

int XVprocSs_SetSubsystemConfig(XVprocSs* instance)
{
    if (!IsReady(instance) || !instance->VidInSet || !instance->VidOutSet)
    {
        return XVPROCSS_FAILURE;
    }
    const XVidC_VideoStream& in = instance->VidIn;
    const XVidC_VideoStream& out = instance->VidOut;
    if (!FitsConfig(instance->Config, in) || !FitsConfig(instance->Config, out) ||
        in.ColorFormatId != out.ColorFormatId)
    {
        return XVPROCSS_FAILURE;
    }
    // The vertical core runs first, on the input width; the horizontal one on the output lines.
    const XVprocSs_SubCoreConfig& v = instance->Config.VScale;
    const XVprocSs_SubCoreConfig& h = instance->Config.HScale;
    ProgramCore(*instance, v,
                {in.Timing.VActive, in.Timing.HActive, out.Timing.VActive, in.ColorFormatId,
                 Step(in.Timing.VActive, out.Timing.VActive)});
    ProgramCore(*instance, h,
                {out.Timing.VActive, in.Timing.HActive, out.Timing.HActive, out.ColorFormatId,
                 Step(in.Timing.HActive, out.Timing.HActive)});
    Xil_Out32(CoreAddress(*instance, v, XVPROCSS_REG_CONTROL), XVPROCSS_CONTROL_START);
    Xil_Out32(CoreAddress(*instance, h, XVPROCSS_REG_CONTROL), XVPROCSS_CONTROL_START);
    return XVPROCSS_SUCCESS;
}
