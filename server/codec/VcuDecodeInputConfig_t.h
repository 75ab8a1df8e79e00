#pragma once

#include <cstdint>

// The codec a received stream announces through its RTP payload type.
enum HcCodec_e : uint32_t
{
    HC_CODEC_NONE = 0,
    HC_CODEC_H264 = 1,
    HC_CODEC_H265 = 2,
};

// The GOP mode a received stream announces through its RTP payload type.
enum HcStreamGopMode_e : uint32_t
{
    HC_STREAM_GOP_MODE_NONE = 0,
    HC_STREAM_GOP_MODE_1 = 1,  // payload types 96 and 97
    HC_STREAM_GOP_MODE_2 = 2,  // payload types 98 and 99
};

// What the receive ring's reader is configured with; the H.264/HEVC decoder service fills it.
struct VcuDecodeInputConfig_t
{
    uint32_t inputLogFreq = 0;  // blocks between two block log lines; 0 is none
    uint32_t inputLogLocalTimestampEnable = 2;  // 1: fragments carry the local 90 kHz arrival time
    uint32_t inputLogDelayTarget = 0;  // us from a frame's stream time stamp to its arrival; 0 is off
    uint32_t inputLogDelayTolerance = 0;  // us either side of the target
    uint32_t inputLogFrameDurationMaxTolerance = 0;  // longest arrival of a frame in us; 0 is off
    uint8_t assembleNalu = 1;  // reassemble NAL units from the block payloads
};
