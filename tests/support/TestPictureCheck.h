#pragma once

// Checks of the simulated board's test picture (sim/media/TestPicture) in a decoded picture:
// what the frame-buffer write IP drew, after a coder and a decoder, or read back as it lies in
// memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestPicture.h"

namespace TestSupport
{
// Each bar's mean colour over its middle half (away from the edges a coder blurs) is the bar's
// colour within `tolerance` per channel; `rgb` is packed RGB, 3 bytes a pixel.
inline void ExpectBars(const uint8_t* rgb, uint32_t width, uint32_t height, double tolerance)
{
    const uint32_t bars = CTestPicture::BarsHeight(height);
    for (int bar = 0; bar < CTestPicture::kBars; ++bar)
    {
        const uint32_t left = CTestPicture::BarLeft(width, bar),
                       right = CTestPicture::BarLeft(width, bar + 1);
        double sum[3] = {0, 0, 0};
        uint64_t count = 0;
        for (uint32_t y = bars / 4; y < bars * 3 / 4; ++y)
            for (uint32_t x = left + (right - left) / 4; x < right - (right - left) / 4; ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum[c] += rgb[(size_t(y) * width + x) * 3 + size_t(c)];
        const CTestPicture::Rgb_t& expected = CTestPicture::kBarColours[bar];
        const double want[3] = {double(expected.r), double(expected.g), double(expected.b)};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sum[c] / double(count), want[c], tolerance) << "bar " << bar << " channel " << c;
    }
}

// The bars as above, and the counter strip reads `counter`.
inline void ExpectBarsAndCounter(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                                 uint32_t counter, double tolerance)
{
    ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
    ExpectBars(rgb.data(), width, height, tolerance);
    EXPECT_EQ(CTestPicture::ReadCounter(rgb.data(), width, height, size_t(width) * 3), counter);
}
}  // namespace TestSupport
