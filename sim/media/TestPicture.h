#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The simulated board's moving test picture: eight colour bars over the top two thirds, and below
// them, on black, the frame counter (eight digits) and the time of the frame (UTC, HH:MM:SS.mmm)
// in large figures, with the counter once more as a strip of 32 cells, most significant bit first,
// white for 1, black for 0, that a reader finds again in a decoded picture.
//
// It is drawn in the frame-buffer IPs' semi-planar memory layouts: a luma plane and an interleaved
// Cb/Cr plane of the same stride, 8-bit samples a byte each or 10-bit samples three to a
// little-endian 32-bit word (bits 0-9, 10-19, 20-29), the chroma plane of half the lines for 4:2:0.
// Colours are BT.709, limited range.
class CTestPicture
{
public:
    struct Rgb_t
    {
        uint8_t r, g, b;
    };
    // 75 % bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
    static constexpr int kBars = 8;
    static const Rgb_t kBarColours[kBars];
    static constexpr int kCounterBits = 32;

    struct Layout_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;  // bytes per line of either plane
        bool tenBit = false;
        bool fourTwoZero = false;
    };

    // The layout of a memory video format code the IP is programmed with (18 Y_UV8, 19 Y_UV8_420,
    // 22 Y_UV10, 23 Y_UV10_420); false for any other code.
    static bool LayoutOfMemoryFormat(uint32_t format, Layout_t& layout);
    // Bytes a line of `width` pixels takes in the layout.
    static uint64_t LineBytes(const Layout_t& layout);
    static uint32_t ChromaLines(const Layout_t& layout);

    // Where things lie in a picture of that size: bar i spans columns [BarLeft(i), BarLeft(i + 1))
    // of lines [0, BarsHeight()); counter bit i (0 the most significant) is the cell whose centre
    // is CellCentre(i).
    static uint32_t BarsHeight(uint32_t height);
    static uint32_t BarLeft(uint32_t width, int bar);
    struct Point_t
    {
        uint32_t x, y;
    };
    static Point_t CellCentre(uint32_t width, uint32_t height, int bit);

    // A picture of that layout; false from Valid() for a size it cannot hold (below 64x64, above
    // 8192x4320, odd, or a stride shorter than a line).
    explicit CTestPicture(const Layout_t& layout);
    bool Valid() const { return m_Valid; }
    const Layout_t& Layout() const { return m_Layout; }

    // Draws frame `counter` stamped with `timeNs` (time of day, ns) into the planes, each
    // stride x lines bytes.
    void Draw(uint8_t* luma, uint8_t* chroma, uint64_t counter, uint64_t timeNs);

    // The counter in a decoded picture as packed RGB (3 bytes a pixel, `pitch` bytes a line).
    static uint32_t ReadCounter(const uint8_t* rgb, uint32_t width, uint32_t height, size_t pitch);

private:
    void Put(uint8_t* line, uint32_t index, uint16_t sample) const;
    void DrawText(uint8_t* line, uint32_t row, const char* text, uint32_t left, uint32_t top) const;

    Layout_t m_Layout;
    bool m_Valid = false;
    uint32_t m_Scale = 1;  // pixels a font dot
    std::vector<uint8_t> m_BarLuma, m_BarChroma, m_BlackLuma, m_NeutralChroma;
};
