#pragma once

#include "XVidC.h"
#include "XilIo.h"

// The video processing subsystem of the FPGA in its scaler-only topology: a horizontal and a
// vertical scaler core behind a reset GPIO. The subsystem keeps the input and output streams it is
// given and programs the two cores from them; every register access goes through Xil_In32 and
// Xil_Out32 at the physical addresses of its configuration.
//
// The parameter registers of the cores below are this layer's own layout: the board's register
// map is not known here, so the programming follows the cores' common control convention (bit 0
// start, bit 7 auto-restart at offset 0) and places the sizes and formats after it.

enum XVprocSs_Topology : u8
{
    XVPROCSS_TOPOLOGY_SCALER_ONLY = 0,
};

// One core inside the subsystem, by its offset from the subsystem's base.
struct XVprocSs_SubCoreConfig
{
    u8 IsPresent;
    UINTPTR Offset;
};

struct XVprocSs_Config
{
    u16 DeviceId;
    UINTPTR BaseAddress;
    UINTPTR HighAddress;
    XVprocSs_Topology Topology;
    XVidC_PixelsPerClock PixPerClock;
    XVidC_ColorDepth ColorDepth;
    u8 NumVidComponents;
    u16 MaxWidth;
    u16 MaxHeight;
    XVprocSs_SubCoreConfig HScale;
    XVprocSs_SubCoreConfig RstAxis;
    XVprocSs_SubCoreConfig VScale;
};

// The subsystem's instance. Zero it before XVprocSs_CfgInitialize; a zeroed instance is not ready
// and every call on it does nothing (or fails).
struct XVprocSs
{
    XVprocSs_Config Config;
    u32 IsReady;
    u8 VidInSet;
    u8 VidOutSet;
    XVidC_VideoStream VidIn;
    XVidC_VideoStream VidOut;
};

// Results.
constexpr int XVPROCSS_SUCCESS = 0;
constexpr int XVPROCSS_FAILURE = 1;
// IsReady of an initialised instance.
constexpr u32 XVPROCSS_COMPONENT_IS_READY = 0x11111111u;

// Registers of the layer's layout (offsets in a core).
constexpr u32 XVPROCSS_REG_CONTROL = 0x00;     // bit 0 start, bit 7 auto-restart
constexpr u32 XVPROCSS_REG_HEIGHT_IN = 0x10;   // lines in (vertical core) or lines (horizontal)
constexpr u32 XVPROCSS_REG_WIDTH_IN = 0x18;    // pixels in
constexpr u32 XVPROCSS_REG_SIZE_OUT = 0x20;    // lines out (vertical) or pixels out (horizontal)
constexpr u32 XVPROCSS_REG_COLOR_MODE = 0x28;  // XVidC_ColorFormat
constexpr u32 XVPROCSS_REG_STEP = 0x30;        // input over output size, 16.16 fixed point
constexpr u32 XVPROCSS_CONTROL_START = 0x81;   // start, and start again after every frame
// Reset GPIO: bit 0 of its data register releases the cores' stream reset.
constexpr u32 XVPROCSS_REG_RESET_DATA = 0x00;

// The configuration of a device id: device 0 is the unit's subsystem; any other id gives null.
XVprocSs_Config* XVprocSs_LookupConfig(u16 deviceId);
// Takes the configuration with the cores placed at baseAddress; XVPROCSS_FAILURE without an
// instance or a configuration.
int XVprocSs_CfgInitialize(XVprocSs* instance, XVprocSs_Config* config, UINTPTR baseAddress);
// Stops both cores.
void XVprocSs_Stop(XVprocSs* instance);
// Stops the cores and pulses the stream reset.
void XVprocSs_Reset(XVprocSs* instance);
// Keeps a copy of the stream; XVPROCSS_FAILURE without an instance, a stream, or before
// initialisation.
int XVprocSs_SetVidStreamIn(XVprocSs* instance, const XVidC_VideoStream* stream);
int XVprocSs_SetVidStreamOut(XVprocSs* instance, const XVidC_VideoStream* stream);
// Programs both cores from the streams kept and starts them. XVPROCSS_FAILURE, with nothing
// written, before initialisation, without both streams, for a size of 0 or beyond the
// configuration's maximum, for a colour format other than RGB or YCbCr 4:4:4, 4:2:2, 4:2:0, or
// for input and output formats that differ (this topology converts no colour).
int XVprocSs_SetSubsystemConfig(XVprocSs* instance);
