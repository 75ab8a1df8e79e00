#pragma once

#include "Hdr10Meta_t.h"
#include "VideoCoderConfig.h"

#include <cstdint>

// The VCU encoder engine's settings: the framework's encoder settings and the engine's own, each
// named after the encoder service's data-model variable that feeds it. Without expert mode the
// engine derives the coding settings from the base and encodeMode alone.
struct VcuEncodeConfig_t : Vzm::VideoEncoder::VideoEncoderConfig_t
{
    // Logging; filled as signed values, compared as unsigned.
    int32_t logFreq = 0;  // frames between statistics lines, 0 off
    bool logDetailedState = false;
    int32_t logDelayTarget = 0;     // expected encode delay, us, 0 off
    int32_t logDelayTolerance = 0;  // allowed deviation from the target, us
    int32_t logFrameDurationMaxTolerance = 0;  // longest tolerated frame duration, us, 0 off

    int32_t encodeMode = 1;
    int32_t latencyMode = 3;  // 3 sub-frame latency in the library, 5 low-latency capture
    bool expertModeState = false;
    bool syncIpState = false;
    Hdr10Meta_t hdr10Meta;
    int32_t rateCtrlMode = 3;
    bool autoBitrate = true;
    int32_t sliceQp = 30;
    int32_t minQpI = 0;
    int32_t minQpP = 0;
    int32_t minQpB = 0;
    int32_t maxQpI = 30;
    int32_t maxQpP = 51;
    int32_t maxQpB = 51;
    uint32_t initialDelayMs = 500;
    uint32_t cpbSizeMs = 1000;
    int32_t sceneChangeResilience = 1;
    uint32_t maxPictureSizeKbI = 25000;
    uint32_t maxPictureSizeKbP = 2500;
    uint32_t maxPictureSizeKbB = 2500;
    int32_t gopCtrlMode = 1;
    uint32_t gopSize = 120;
    uint32_t numBFrames = 0;
    int32_t freqIdr = 120;
    int32_t gopGdrMode = 2;
    uint32_t freqRp = 120;
    int32_t avcProfile = 0;
    int32_t hevcProfile = 0;
    int32_t avcLevel = 0;
    int32_t hevcLevel = 0;
    int32_t hevcTier = 2;
    int32_t avcEntropyMode = 1;
    uint32_t numSlices = 8;
    int32_t codecUnitQpMode = 1;
    bool loopFilterState = true;
    bool prefetchState = true;
};
