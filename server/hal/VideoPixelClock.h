#pragma once

#include "FormatTypes.h"

#include <cstdint>

// Pixel-clock arithmetic over the IPMX video tables, shared by the output clock generator and
// clock recovery.
class VideoPixelClock
{
public:
    // A reduced clock ratio M / N.
    struct Ratio_t
    {
        uint32_t m = 0;
        uint32_t n = 0;
    };

    // The nominal clock of a format from its clock record: ((clock / rate divisor) * 1000) /
    // divisor, each step in unsigned 32-bit arithmetic, a division by 0 giving 0.
    static uint32_t GetNominalClock(DisplayType_e type, VideoTimingStandard_e standard);

    // The ratio of the output to the input pixel clock (frame rate times both raster totals of
    // each side), reduced by their greatest common divisor. False when both sides are 0, which
    // has no ratio; `ratio` is then untouched.
    static bool GetRatio(DisplayType_e in, DisplayType_e out, VideoTimingStandard_e inStd,
                         VideoTimingStandard_e outStd, Ratio_t& ratio);
};
