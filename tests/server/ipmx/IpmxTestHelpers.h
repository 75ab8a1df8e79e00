#pragma once

#include "IpmxCommon.h"

// Short forms for the numbered enumerations the tables are keyed by.
inline DisplayType_e Dt(uint32_t value)
{
    return static_cast<DisplayType_e>(value);
}
inline VideoTimingStandard_e Std(uint32_t value)
{
    return static_cast<VideoTimingStandard_e>(value);
}
inline VideoFrameRate_e Rate(uint32_t value)
{
    return static_cast<VideoFrameRate_e>(value);
}
inline IpmxCommon::VideoFmtResolution_e Res(uint32_t value)
{
    return static_cast<IpmxCommon::VideoFmtResolution_e>(value);
}
