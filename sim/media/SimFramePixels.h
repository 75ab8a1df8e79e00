#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture in the board's memory as a frame-buffer IP reads it: semi-planar YCbCr, luma at one
// physical address and interleaved Cb/Cr at another, both planes `stride` bytes a line. The
// format is the IP's video format register: 18 (4:2:2, 8-bit), 19 (4:2:0, 8-bit), 22 (4:2:2,
// 10-bit) and 23 (4:2:0, 10-bit); 10-bit samples come three to a little-endian 32-bit word, in
// bits 0-9, 10-19 and 20-29.
struct SimFrameLayout_t
{
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint64_t luma = 0;
    uint64_t chroma = 0;
};

namespace SimFramePixels
{
// The largest picture read: 8192 x 4320.
constexpr uint32_t kMaxWidth = 8192;
constexpr uint32_t kMaxHeight = 4320;

// Bytes of a line of `width` samples of the format's luma plane; 0 for a format not read.
uint32_t LineBytes(uint32_t format, uint32_t width);

// Reads the picture from the memory file `memFd` (its offsets are physical addresses) and gives
// it as 8-bit RGB, three bytes a pixel, lines top down, converted with the BT.709 matrix from the
// limited range. False, with `error` saying why, for a format not read, a size of 0 or above the
// largest, a stride shorter than a line, or planes the file does not hold.
bool ReadRgb(int memFd, const SimFrameLayout_t& layout, std::vector<uint8_t>& rgb, std::string& error);
}  // namespace SimFramePixels
