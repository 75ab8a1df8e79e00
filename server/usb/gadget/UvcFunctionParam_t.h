#pragma once

#include <cstdint>
#include <vector>

// A UVC gadget function's configuration as read back from configfs.
struct UvcStreamFrameInfo_t
{
    uint32_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> intervals;  // 100 ns units
};

struct UvcStreamFormatInfo_t
{
    uint32_t index = 0;
    uint32_t fourcc = 0;
    std::vector<UvcStreamFrameInfo_t> frames;
};

struct UvcFunctionParam_t
{
    std::vector<UvcStreamFormatInfo_t> formats;
    uint32_t controlInterface = 0;
    uint32_t streamingInterface = 0;
};
