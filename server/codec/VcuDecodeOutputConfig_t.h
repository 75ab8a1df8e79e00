#pragma once

#include <cstdint>

// What the decoder output stage is configured with; the H.264/HEVC decoder service fills it.
struct VcuDecodeOutputConfig_t
{
    uint32_t outputLogFreq = 0;  // one pacing line every this many pictures; 0 is none
    uint32_t outputLogLocalTimestampEnable = 2;  // 1: stamp pictures with the FPGA's 90 kHz time
    uint32_t outputLogDelayTarget = 0;  // microseconds from time stamp to hand-over; 0 is no check
    uint32_t outputLogDelayTolerance = 0;  // microseconds
    uint32_t outputLogFrameIntvMaxTolerance = 0;  // longest interval between pictures; 0 is no check
    int32_t outputDelay1 = -1;  // microseconds; -1 is 10000
    int32_t outputDelay2 = -1;  // microseconds; -1 is 2000
    int32_t outputFifoLow = -1;  // its low byte is used
    int32_t outputFifoHigh = -1;  // its low byte is used
    uint8_t bFrames = 0;
    uint8_t iFrameFound = 0;  // the stream probe ended on an I frame
    uint64_t frameRateNum = 0;
    uint64_t frameRateDen = 1;
};
