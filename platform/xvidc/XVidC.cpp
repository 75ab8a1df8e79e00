#include "XVidC.h"

#include <iterator>

namespace
{
constexpr u8 kPos = 1;
constexpr u8 kNeg = 0;

constexpr XVidC_VideoTiming Progressive(u16 hActive, u16 hFront, u16 hSync, u16 hBack, u8 hPol, u16 vActive,
                                        u16 vFront, u16 vSync, u16 vBack, u8 vPol)
{
    return {hActive, hFront, hSync, hBack, static_cast<u16>(hActive + hFront + hSync + hBack), hPol,
            vActive, vFront, vSync, vBack, static_cast<u16>(vActive + vFront + vSync + vBack), 0,
            0,       0,      0,     vPol};
}

// vField: the active lines of one field; field 0 as a progressive raster of that many lines.
constexpr XVidC_VideoTiming Interlaced(u16 hActive, u16 hFront, u16 hSync, u16 hBack, u8 hPol, u16 vField,
                                       u16 f0Front, u16 f0Sync, u16 f0Back, u16 f1Front, u16 f1Sync,
                                       u16 f1Back, u8 vPol)
{
    XVidC_VideoTiming timing =
        Progressive(hActive, hFront, hSync, hBack, hPol, vField, f0Front, f0Sync, f0Back, vPol);
    timing.F1VFrontPorch = f1Front;
    timing.F1VSyncWidth = f1Sync;
    timing.F1VBackPorch = f1Back;
    timing.F1VTotal = static_cast<u16>(vField + f1Front + f1Sync + f1Back);
    return timing;
}

constexpr XVidC_VideoMode Id(u32 index)
{
    return static_cast<XVidC_VideoMode>(index);
}

// clang-format off
// CTA-861 rasters (a 1000/1001 rate shares its integer twin's raster), then VESA DMT ones at 60 Hz.
// Interlaced modes are listed by frame rate, as the unit counts them.
const XVidC_VideoTimingMode kModes[] = {
    {Id(0),  "720x480i@30",   XVIDC_FR_30HZ,  Interlaced(720, 19, 62, 57, kNeg, 240, 4, 3, 15, 4, 3, 16, kNeg)},
    {Id(1),  "720x576i@25",   XVIDC_FR_25HZ,  Interlaced(720, 12, 63, 69, kNeg, 288, 2, 3, 19, 2, 3, 20, kNeg)},
    {Id(2),  "720x480@60",    XVIDC_FR_60HZ,  Progressive(720, 16, 62, 60, kNeg, 480, 9, 6, 30, kNeg)},
    {Id(3),  "720x576@50",    XVIDC_FR_50HZ,  Progressive(720, 12, 64, 68, kNeg, 576, 5, 5, 39, kNeg)},
    {Id(4),  "1280x720@24",   XVIDC_FR_24HZ,  Progressive(1280, 1760, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(5),  "1280x720@25",   XVIDC_FR_25HZ,  Progressive(1280, 2420, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(6),  "1280x720@30",   XVIDC_FR_30HZ,  Progressive(1280, 1760, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(7),  "1280x720@50",   XVIDC_FR_50HZ,  Progressive(1280, 440, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(8),  "1280x720@60",   XVIDC_FR_60HZ,  Progressive(1280, 110, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(9),  "1280x720@100",  XVIDC_FR_100HZ, Progressive(1280, 440, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(10), "1280x720@120",  XVIDC_FR_120HZ, Progressive(1280, 110, 40, 220, kPos, 720, 5, 5, 20, kPos)},
    {Id(11), "1920x1080i@25", XVIDC_FR_25HZ,  Interlaced(1920, 528, 44, 148, kPos, 540, 2, 5, 15, 2, 5, 16, kPos)},
    {Id(12), "1920x1080i@30", XVIDC_FR_30HZ,  Interlaced(1920, 88, 44, 148, kPos, 540, 2, 5, 15, 2, 5, 16, kPos)},
    {Id(13), "1920x1080@24",  XVIDC_FR_24HZ,  Progressive(1920, 638, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(14), "1920x1080@25",  XVIDC_FR_25HZ,  Progressive(1920, 528, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(15), "1920x1080@30",  XVIDC_FR_30HZ,  Progressive(1920, 88, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(16), "1920x1080@50",  XVIDC_FR_50HZ,  Progressive(1920, 528, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(17), "1920x1080@60",  XVIDC_FR_60HZ,  Progressive(1920, 88, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(18), "1920x1080@100", XVIDC_FR_100HZ, Progressive(1920, 528, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(19), "1920x1080@120", XVIDC_FR_120HZ, Progressive(1920, 88, 44, 148, kPos, 1080, 4, 5, 36, kPos)},
    {Id(20), "3840x2160@24",  XVIDC_FR_24HZ,  Progressive(3840, 1276, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(21), "3840x2160@25",  XVIDC_FR_25HZ,  Progressive(3840, 1056, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(22), "3840x2160@30",  XVIDC_FR_30HZ,  Progressive(3840, 176, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(23), "3840x2160@50",  XVIDC_FR_50HZ,  Progressive(3840, 1056, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(24), "3840x2160@60",  XVIDC_FR_60HZ,  Progressive(3840, 176, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(25), "4096x2160@24",  XVIDC_FR_24HZ,  Progressive(4096, 1020, 88, 296, kPos, 2160, 8, 10, 72, kPos)},
    {Id(26), "4096x2160@25",  XVIDC_FR_25HZ,  Progressive(4096, 968, 88, 128, kPos, 2160, 8, 10, 72, kPos)},
    {Id(27), "4096x2160@30",  XVIDC_FR_30HZ,  Progressive(4096, 88, 88, 128, kPos, 2160, 8, 10, 72, kPos)},
    {Id(28), "4096x2160@50",  XVIDC_FR_50HZ,  Progressive(4096, 968, 88, 128, kPos, 2160, 8, 10, 72, kPos)},
    {Id(29), "4096x2160@60",  XVIDC_FR_60HZ,  Progressive(4096, 88, 88, 128, kPos, 2160, 8, 10, 72, kPos)},
    {Id(30), "640x480@60",    XVIDC_FR_60HZ,  Progressive(640, 16, 96, 48, kNeg, 480, 10, 2, 33, kNeg)},
    {Id(31), "800x600@60",    XVIDC_FR_60HZ,  Progressive(800, 40, 128, 88, kPos, 600, 1, 4, 23, kPos)},
    {Id(32), "1024x768@60",   XVIDC_FR_60HZ,  Progressive(1024, 24, 136, 160, kNeg, 768, 3, 6, 29, kNeg)},
    {Id(33), "1280x768@60",   XVIDC_FR_60HZ,  Progressive(1280, 64, 128, 192, kNeg, 768, 3, 7, 20, kPos)},
    {Id(34), "1280x800@60",   XVIDC_FR_60HZ,  Progressive(1280, 72, 128, 200, kNeg, 800, 3, 6, 22, kPos)},
    {Id(35), "1280x960@60",   XVIDC_FR_60HZ,  Progressive(1280, 96, 112, 312, kPos, 960, 1, 3, 36, kPos)},
    {Id(36), "1280x1024@60",  XVIDC_FR_60HZ,  Progressive(1280, 48, 112, 248, kPos, 1024, 1, 3, 38, kPos)},
    {Id(37), "1360x768@60",   XVIDC_FR_60HZ,  Progressive(1360, 64, 112, 256, kPos, 768, 3, 6, 18, kPos)},
    {Id(38), "1366x768@60",   XVIDC_FR_60HZ,  Progressive(1366, 70, 143, 213, kPos, 768, 3, 3, 24, kPos)},
    {Id(39), "1400x1050@60",  XVIDC_FR_60HZ,  Progressive(1400, 88, 144, 232, kNeg, 1050, 3, 4, 32, kPos)},
    {Id(40), "1440x900@60",   XVIDC_FR_60HZ,  Progressive(1440, 80, 152, 232, kNeg, 900, 3, 6, 25, kPos)},
    {Id(41), "1600x900@60",   XVIDC_FR_60HZ,  Progressive(1600, 24, 80, 96, kPos, 900, 1, 3, 96, kPos)},
    {Id(42), "1600x1200@60",  XVIDC_FR_60HZ,  Progressive(1600, 64, 192, 304, kPos, 1200, 1, 3, 46, kPos)},
    {Id(43), "1680x1050@60",  XVIDC_FR_60HZ,  Progressive(1680, 104, 176, 280, kNeg, 1050, 3, 6, 30, kPos)},
    {Id(44), "1920x1200@60",  XVIDC_FR_60HZ,  Progressive(1920, 48, 32, 80, kPos, 1200, 3, 6, 26, kNeg)},
    {Id(45), "2560x1600@60",  XVIDC_FR_60HZ,  Progressive(2560, 48, 32, 80, kPos, 1600, 3, 6, 37, kNeg)},
};
// clang-format on
}  // namespace

XVidC_VideoMode XVidC_GetVideoModeId(u32 width, u32 height, XVidC_FrameRate rate, u8 interlaced)
{
    const bool wantInterlaced = interlaced != 0;
    for (const XVidC_VideoTimingMode& mode : kModes)
    {
        const bool modeInterlaced = mode.Timing.F1VTotal != 0;
        const u32 frameLines = modeInterlaced ? 2u * mode.Timing.VActive : mode.Timing.VActive;
        if (mode.Timing.HActive == width && frameLines == height && mode.FrameRate == rate &&
            modeInterlaced == wantInterlaced)
        {
            return mode.VmId;
        }
    }
    return XVIDC_VM_NOT_SUPPORTED;
}

const XVidC_VideoTimingMode* XVidC_GetVideoModeData(XVidC_VideoMode mode)
{
    return mode < std::size(kModes) ? &kModes[mode] : nullptr;
}

const XVidC_VideoTiming* XVidC_GetTimingInfo(XVidC_VideoMode mode)
{
    const XVidC_VideoTimingMode* data = XVidC_GetVideoModeData(mode);
    return data != nullptr ? &data->Timing : nullptr;
}

u32 XVidC_GetVideoModeCount()
{
    return static_cast<u32>(std::size(kModes));
}
