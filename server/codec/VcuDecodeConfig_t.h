#pragma once

#include "VideoCoderConfig.h"
#include "VideoCodecInfo_t.h"

#include <cstdint>

// What the VCU decoder engine is configured with; the H.264/HEVC decoder service fills it.
struct VcuDecodeConfig_t : Vzm::VideoDecoder::Config_t
{
    uint8_t splitAu = 0;  // fed whole access units (the library's split-input mode)
    int32_t latencyMode = 3;  // 1, 2, 3 or 5
    int32_t logFreq = 0;  // statistics log period in access units; 0 is off
    uint8_t bFrames = 0;  // the stream carries B frames
    int32_t srcQueueCachingMs = 1000;  // packet-queue caching depth
    int32_t sinkBufNum = 16;  // minimum number of display buffers
    Vzm::VideoCodecInfo_t codecInfo;
};
