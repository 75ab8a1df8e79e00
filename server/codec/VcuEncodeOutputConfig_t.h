#pragma once

#include <cstdint>

// The transmit ring writer's settings.
struct VcuEncodeOutputConfig_t
{
    int32_t logFreq = 0;  // frames between position lines, 0 off
};
