#pragma once

#include <cstdint>

#include "IpmxCommon.h"

// The VESA Coordinated Video Timing formulas (normal blanking, reduced blanking and reduced
// blanking version 2) for progressive rasters without margins, and the conversion of a
// porch-and-sync description into the unit's timing record. The timing table is checked against
// what this gives, so the CVT rows can be regenerated rather than copied.
class CvtTiming
{
public:
    enum Blanking_e
    {
        BLANKING_NORMAL,
        BLANKING_REDUCED,
        BLANKING_REDUCED_V2,
    };

    // Widths of one progressive raster: active, front porch, sync and back porch per direction.
    struct Raster_t
    {
        uint32_t hActive = 0;
        uint32_t hFrontPorch = 0;
        uint32_t hSync = 0;
        uint32_t hBackPorch = 0;
        uint32_t vActive = 0;
        uint32_t vFrontPorch = 0;
        uint32_t vSync = 0;
        uint32_t vBackPorch = 0;

        uint32_t HTotal() const { return hActive + hFrontPorch + hSync + hBackPorch; }
        uint32_t VTotal() const { return vActive + vFrontPorch + vSync + vBackPorch; }
        bool operator==(const Raster_t&) const = default;
    };

    // CVT vertical sync width that signals the aspect ratio: 4 (4:3), 5 (16:9), 6 (16:10),
    // 7 (5:4 and 15:9), 10 for any other ratio.
    static uint32_t GetAspectVSync(uint32_t width, uint32_t height);

    // The CVT raster of width x height at a whole frame rate in Hz. Version 2 reduced blanking
    // always uses an 8-line sync.
    static Raster_t Compute(Blanking_e blanking, uint32_t width, uint32_t height, uint32_t rate);

    // The timing record of a progressive raster whose vertical sync begins on firstSyncLine.
    static IpmxCommon::VideoTimingInfo_t ToTimingInfo(const Raster_t& raster, uint32_t formatMode = 0,
                                                      uint32_t firstSyncLine = 1);
};
