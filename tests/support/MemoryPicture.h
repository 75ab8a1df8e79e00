#pragma once

// Pictures put into a board's memory file as the codec leaves them for the frame-buffer read IP:
// semi-planar YCbCr in the IP's formats 18 (4:2:2), 19 (4:2:0), 22 and 23 (the same, 10-bit
// packed three to a 32-bit word), each line `stride` bytes, the bytes behind a line's samples
// filled with 0xFF so that a reader that ignores the stride sees garbage.

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace TestSupport
{
struct Yuv10_t
{
    uint16_t y, cb, cr;  // 10-bit, limited range
};

// Colour bars in BT.709 and what they are in 8-bit RGB.
struct Bar_t
{
    Yuv10_t yuv;
    uint8_t r, g, b;
};
constexpr Bar_t kBars[] = {
    {{940, 512, 512}, 255, 255, 255},  // white
    {{250, 409, 960}, 255, 0, 0},      // red
    {{691, 167, 105}, 0, 255, 0},      // green
    {{127, 960, 471}, 0, 0, 255},      // blue
};
constexpr Yuv10_t kBlack{64, 512, 512};

struct MemoryPicture_t
{
    uint32_t format = 19;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint64_t luma = 0;
    uint64_t chroma = 0;
};

// Writes the picture into the file `fd` at its planes' offsets (physical addresses); a pixel's
// chroma is taken from the top left pixel of the block that shares it.
inline void PutPicture(int fd, const MemoryPicture_t& picture,
                       const std::function<Yuv10_t(uint32_t, uint32_t)>& at)
{
    const bool tenBit = picture.format == 22 || picture.format == 23;
    const bool subsampled = picture.format == 19 || picture.format == 23;
    const auto pack = [&](const std::vector<uint16_t>& samples)
    {
        std::vector<uint8_t> line(picture.stride, 0xFF);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            if (!tenBit)
            {
                line[i] = uint8_t((samples[i] + 2) >> 2);
                continue;
            }
            uint8_t* word = line.data() + i / 3 * 4;
            if (i % 3 == 0)
                word[0] = word[1] = word[2] = word[3] = 0;
            uint32_t packed = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                              uint32_t(word[3]) << 24;
            packed |= uint32_t(samples[i] & 0x3FF) << (10 * (i % 3));
            for (int b = 0; b < 4; ++b)
                word[b] = uint8_t(packed >> (8 * b));
        }
        return line;
    };
    const auto put = [&](uint64_t address, const std::vector<uint8_t>& line)
    { ASSERT_EQ(::pwrite(fd, line.data(), line.size(), off_t(address)), ssize_t(line.size())); };
    for (uint32_t y = 0; y < picture.height; ++y)
    {
        std::vector<uint16_t> luma;
        for (uint32_t x = 0; x < picture.width; ++x)
            luma.push_back(at(x, y).y);
        put(picture.luma + uint64_t(y) * picture.stride, pack(luma));
        if (subsampled && y % 2 != 0)
            continue;
        std::vector<uint16_t> chroma;
        for (uint32_t x = 0; x < picture.width; x += 2)
        {
            chroma.push_back(at(x, y).cb);
            chroma.push_back(at(x, y).cr);
        }
        put(picture.chroma + uint64_t(subsampled ? y / 2 : y) * picture.stride, pack(chroma));
    }
}

// The bar of column x of four across the picture; a pair of pixels that shares its chroma is in
// one bar.
inline const Bar_t& BarAt(const MemoryPicture_t& picture, uint32_t x)
{
    return kBars[(x & ~1u) * 4 / picture.width];
}

// Four bars across the top half, black below: a reader that takes the wrong chroma line for a
// 4:2:0 picture colours the black half.
inline Yuv10_t BarsOverBlack(const MemoryPicture_t& picture, uint32_t x, uint32_t y)
{
    return y < picture.height / 2 ? BarAt(picture, x).yuv : kBlack;
}
}  // namespace TestSupport
