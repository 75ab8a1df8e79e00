#pragma once

#include "XilIo.h"

// The video common part of the video IP drivers: the values of frame rates, colour formats, depths
// and pixels per clock, the raster timing of a mode, a video stream, and the table of standard
// modes (CTA-861 and VESA DMT rasters).

// Frames per second; the number is the rate.
enum XVidC_FrameRate : u32
{
    XVIDC_FR_24HZ = 24,
    XVIDC_FR_25HZ = 25,
    XVIDC_FR_30HZ = 30,
    XVIDC_FR_50HZ = 50,
    XVIDC_FR_60HZ = 60,
    XVIDC_FR_100HZ = 100,
    XVIDC_FR_120HZ = 120,
    XVIDC_FR_NONE = 21,         // no rate
    XVIDC_FR_UNSUPPORTED = 22,  // a rate outside the list
};

enum XVidC_ColorFormat : u32
{
    XVIDC_CSF_RGB = 0,
    XVIDC_CSF_YCRCB_444 = 1,
    XVIDC_CSF_YCRCB_422 = 2,
    XVIDC_CSF_YCRCB_420 = 3,
    // Memory formats of the frame buffers run from 12 (YUYV8) to 39 (Y16); these are the ones used.
    XVIDC_CSF_MEM_YUYV8 = 12,
    XVIDC_CSF_MEM_Y_UV8 = 18,
    XVIDC_CSF_MEM_Y_UV8_420 = 19,
    XVIDC_CSF_MEM_Y_UV10 = 22,
    XVIDC_CSF_MEM_Y_UV10_420 = 23,
    XVIDC_CSF_MEM_Y16 = 39,
    XVIDC_CSF_NONE = 68,
};

// Bits per component.
enum XVidC_ColorDepth : u32
{
    XVIDC_BPC_UNKNOWN = 0,
    XVIDC_BPC_8 = 8,
    XVIDC_BPC_10 = 10,
    XVIDC_BPC_12 = 12,
    XVIDC_BPC_16 = 16,
};

enum XVidC_PixelsPerClock : u32
{
    XVIDC_PPC_1 = 1,
    XVIDC_PPC_2 = 2,
    XVIDC_PPC_4 = 4,
};

// A standard mode is its index in the mode table; this id stands for every other raster.
enum XVidC_VideoMode : u32
{
    XVIDC_VM_NOT_SUPPORTED = 211,
};

// A raster: the active area, porches and sync widths in pixels and lines. Interlaced rasters
// give each field's lines (field 0 and field 1); progressive ones leave field 1 at 0. Polarity 1
// is a positive (active high) sync.
struct XVidC_VideoTiming
{
    u16 HActive;
    u16 HFrontPorch;
    u16 HSyncWidth;
    u16 HBackPorch;
    u16 HTotal;
    u8 HSyncPolarity;
    u16 VActive;
    u16 F0VFrontPorch;
    u16 F0VSyncWidth;
    u16 F0VBackPorch;
    u16 F0VTotal;
    u16 F1VFrontPorch;
    u16 F1VSyncWidth;
    u16 F1VBackPorch;
    u16 F1VTotal;
    u8 VSyncPolarity;
};

// A video stream as the scaler takes it in or gives it out.
struct XVidC_VideoStream
{
    XVidC_ColorFormat ColorFormatId;
    XVidC_ColorDepth ColorDepth;
    XVidC_PixelsPerClock PixPerClk;
    XVidC_FrameRate FrameRate;
    u8 IsInterlaced;
    XVidC_VideoMode VmId;
    XVidC_VideoTiming Timing;
};

// One row of the mode table.
struct XVidC_VideoTimingMode
{
    XVidC_VideoMode VmId;
    const char* Name;
    XVidC_FrameRate FrameRate;  // frames per second, also for interlaced modes
    XVidC_VideoTiming Timing;
};

// The standard mode of a raster: width, height of the whole frame (both fields of an interlaced
// one), frames per second and scan; XVIDC_VM_NOT_SUPPORTED when none matches.
XVidC_VideoMode XVidC_GetVideoModeId(u32 width, u32 height, XVidC_FrameRate rate, u8 interlaced);
// The timing of a standard mode; null for any other id.
const XVidC_VideoTiming* XVidC_GetTimingInfo(XVidC_VideoMode mode);
// The mode table's row of a standard mode; null for any other id.
const XVidC_VideoTimingMode* XVidC_GetVideoModeData(XVidC_VideoMode mode);
// Rows in the mode table; ids run from 0 to one less.
u32 XVidC_GetVideoModeCount();
