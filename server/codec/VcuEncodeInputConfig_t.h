#pragma once

#include "PictureInfo_t.h"

#include <cstdint>

// Latency modes of the encoder: 1 the library's normal latency, 3 its sub-frame latency, 5 the
// capture stage's low latency (a picture goes on once a share of its lines is written).
enum VcuLatencyMode_e : int32_t
{
    VCU_LATENCY_MODE_NORMAL = 1,
    VCU_LATENCY_MODE_SUB_FRAME = 3,
    VCU_LATENCY_MODE_LOW_CAPTURE = 5,
};

// The capture stage's settings.
struct VcuEncodeInputConfig_t
{
    int32_t inputDelayRatio = 0;  // percent of the picture's lines written before it is handed on
    int32_t logFreq = 0;          // frames between capture lines, 0 off
    bool syncIpState = false;     // the sync IP holds the encoder back line by line
    Vzm::PictureInfo_t pictureInfo;
    int32_t latencyMode = 0;  // a VcuLatencyMode_e
};
