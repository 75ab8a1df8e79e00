/*
 * Paints a synthetic video frame into a luma and a chroma plane, and reads the frame number back
 * out of a decoded RGB copy. The constructor checks the layout and prepares one ready line for
 * each kind of background; Draw copies those lines down the planes, then writes the figures and
 * the strip's white cells over the luma, leaving sample packing to Put. Draw and CellCentre place
 * the strip with the same size helpers, so ReadCounter finds the cells as long as both sides go by
 * the same picture size.
 */
#include "TestPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

const CTestPicture::Rgb_t CTestPicture::kBarColours[kBars] = {
    {191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
    {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0},
};

namespace
{
constexpr uint32_t MIN_SIZE = 64;
constexpr uint32_t MAX_WIDTH = 8192;
constexpr uint32_t MAX_HEIGHT = 4320;

// Memory video format codes of the frame-buffer IPs.
constexpr uint32_t FORMAT_Y_UV8 = 18;
constexpr uint32_t FORMAT_Y_UV8_420 = 19;
constexpr uint32_t FORMAT_Y_UV10 = 22;
constexpr uint32_t FORMAT_Y_UV10_420 = 23;

// A 5x7 font of what the picture writes, a row a byte, the leftmost dot in bit 4.
constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = 6;
constexpr int LINE_ADVANCE = 9;
constexpr uint8_t DIGITS[10][GLYPH_HEIGHT] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr uint8_t COLON[GLYPH_HEIGHT] = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
constexpr uint8_t POINT[GLYPH_HEIGHT] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};

const uint8_t* Glyph(char c)
{
    if (c >= '0' && c <= '9')
        return DIGITS[c - '0'];
    if (c == ':')
        return COLON;
    if (c == '.')
        return POINT;
    return nullptr;
}

struct YCbCr_t
{
    uint16_t y, cb, cr;
};

// BT.709, limited range, at the bit depth.
YCbCr_t ToYCbCr(const CTestPicture::Rgb_t& rgb, bool tenBit)
{
    const double r = rgb.r / 255.0, g = rgb.g / 255.0, b = rgb.b / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double cb = (b - y) / 1.8556, cr = (r - y) / 1.5748;
    // Rounding comes after scaling, so 10-bit codes keep the fraction: yellow (191, 191, 0) has a
    // luma of 168.19, which gives 168 in 8 bits but 673 in 10 bits, not 4 x 168 = 672.
    const double scale = tenBit ? 4.0 : 1.0;
    return {uint16_t(std::lround((16 + 219 * y) * scale)), uint16_t(std::lround((128 + 224 * cb) * scale)),
            uint16_t(std::lround((128 + 224 * cr) * scale))};
}

// Where the figures and the strip lie below the bars.
uint32_t TextTop(uint32_t height)
{
    return CTestPicture::BarsHeight(height) + height / 30;
}

uint32_t TextLeft(uint32_t width)
{
    return width / 20;
}

uint32_t CellWidth(uint32_t width)
{
    return std::max<uint32_t>(width / 40, 1);
}

uint32_t CellHeight(uint32_t height)
{
    return std::max<uint32_t>(height / 27, 1);
}

// Counted up from the bottom edge: for 1080 lines the strip is 40 high with 20 left below it, so
// it starts at 1020. The second line of text ends at 900 there, clear of the strip.
uint32_t CellTop(uint32_t height)
{
    return height - height / 54 - CellHeight(height);
}
}  // namespace

// Sets just the two format flags; width, height and stride stay as the caller has them, and an
// unknown code leaves the whole layout untouched.
bool CTestPicture::LayoutOfMemoryFormat(uint32_t format, Layout_t& layout)
{
    switch (format)
    {
        case FORMAT_Y_UV8:
        case FORMAT_Y_UV8_420:
        case FORMAT_Y_UV10:
        case FORMAT_Y_UV10_420:
            layout.tenBit = format == FORMAT_Y_UV10 || format == FORMAT_Y_UV10_420;
            layout.fourTwoZero = format == FORMAT_Y_UV8_420 || format == FORMAT_Y_UV10_420;
            return true;
        default:
            return false;
    }
}

// A started group of three samples takes a whole word: 64 ten-bit samples need 22 words, 88 bytes.
// An interleaved chroma line has as many samples as a luma line, so the figure holds for both
// planes.
uint64_t CTestPicture::LineBytes(const Layout_t& layout)
{
    return layout.tenBit ? (uint64_t(layout.width) + 2) / 3 * 4 : layout.width;
}

uint32_t CTestPicture::ChromaLines(const Layout_t& layout)
{
    return layout.fourTwoZero ? (layout.height + 1) / 2 : layout.height;
}

uint32_t CTestPicture::BarsHeight(uint32_t height)
{
    // Even, so a 4:2:0 chroma line never straddles bars and figures.
    return height * 2 / 3 / 2 * 2;
}

// Passing kBars as the bar gives the right edge of the last one, which is the full width when that
// is even. At width 1366 bar 5 would start at 853.75 and is moved down to 852.
uint32_t CTestPicture::BarLeft(uint32_t width, int bar)
{
    // Even, so a chroma pair never straddles two bars.
    return uint32_t(uint64_t(width) * uint32_t(bar) / kBars) / 2 * 2;
}

CTestPicture::Point_t CTestPicture::CellCentre(uint32_t width, uint32_t height, int bit)
{
    return {TextLeft(width) + uint32_t(bit) * CellWidth(width) + CellWidth(width) / 2,
            CellTop(height) + CellHeight(height) / 2};
}

CTestPicture::CTestPicture(const Layout_t& layout) : m_Layout(layout)
{
    const Layout_t& l = m_Layout;
    // Even sizes let the lines be filled in pairs and 4:2:0 chroma cover the picture exactly.
    // After a failed check the prepared lines stay empty, and Draw relies on m_Valid to keep away
    // from them.
    m_Valid = l.width >= MIN_SIZE && l.height >= MIN_SIZE && l.width <= MAX_WIDTH && l.height <= MAX_HEIGHT &&
              l.width % 2 == 0 && l.height % 2 == 0 && l.stride >= LineBytes(l);
    if (!m_Valid)
        return;
    m_Scale = std::max<uint32_t>(l.height / 120, 1);
    m_BarLuma.assign(l.stride, 0);
    m_BarChroma.assign(l.stride, 0);
    m_BlackLuma.assign(l.stride, 0);
    m_NeutralChroma.assign(l.stride, 0);
    const YCbCr_t black = ToYCbCr({0, 0, 0}, l.tenBit);
    for (int bar = 0; bar < kBars; ++bar)
    {
        const YCbCr_t colour = ToYCbCr(kBarColours[bar], l.tenBit);
        // Each pass covers a pixel pair that shares one Cb at the even index and one Cr at the odd
        // one; BarLeft's even results keep x even.
        for (uint32_t x = BarLeft(l.width, bar); x < BarLeft(l.width, bar + 1); x += 2)
        {
            Put(m_BarLuma.data(), x, colour.y);
            Put(m_BarLuma.data(), x + 1, colour.y);
            Put(m_BarChroma.data(), x, colour.cb);
            Put(m_BarChroma.data(), x + 1, colour.cr);
        }
    }
    for (uint32_t x = 0; x < l.width; x += 2)
    {
        Put(m_BlackLuma.data(), x, black.y);
        Put(m_BlackLuma.data(), x + 1, black.y);
        Put(m_NeutralChroma.data(), x, black.cb);
        Put(m_NeutralChroma.data(), x + 1, black.cr);
    }
}

void CTestPicture::Put(uint8_t* line, uint32_t index, uint16_t sample) const
{
    // Clips at the right edge, which DrawText depends on: at width 64 the twelve-character clock
    // starts at column 3 and runs past column 63.
    if (index >= m_Layout.width)
        return;
    if (!m_Layout.tenBit)
    {
        line[index] = uint8_t(sample);
        return;
    }
    uint32_t word;
    // Sample 5 lies in the word at byte 4, shifted by 20. The other two samples of the word must
    // survive, hence the read, mask and write; memcpy makes no alignment demand on the line.
    std::memcpy(&word, line + index / 3 * 4, 4);
    const uint32_t shift = 10 * (index % 3);
    word = (word & ~(0x3FFu << shift)) | (uint32_t(sample & 0x3FF) << shift);
    std::memcpy(line + index / 3 * 4, &word, 4);
}

// Draws a single scan line of the text, so Draw calls it for each line below the bars, and rows
// outside the glyphs return at once. A character without a glyph leaves a gap, as positions come
// from the index.
void CTestPicture::DrawText(uint8_t* line, uint32_t row, const char* text, uint32_t left, uint32_t top) const
{
    if (row < top || row >= top + GLYPH_HEIGHT * m_Scale)
        return;
    const uint32_t dotRow = (row - top) / m_Scale;
    const uint16_t white = m_Layout.tenBit ? 940 : 235;
    for (uint32_t i = 0; text[i] != '\0'; ++i)
    {
        const uint8_t* glyph = Glyph(text[i]);
        if (!glyph)
            continue;
        const uint32_t x0 = left + i * GLYPH_ADVANCE * m_Scale;
        for (int dot = 0; dot < GLYPH_WIDTH; ++dot)
        {
            if ((glyph[dotRow] & (0x10 >> dot)) == 0)
                continue;
            for (uint32_t k = 0; k < m_Scale; ++k)
                Put(line, x0 + uint32_t(dot) * m_Scale + k, white);
        }
    }
}

void CTestPicture::Draw(uint8_t* luma, uint8_t* chroma, uint64_t counter, uint64_t timeNs)
{
    if (!m_Valid)
        return;
    const Layout_t& l = m_Layout;
    char count[24];
    // The digits wrap at 100,000,000 while the strip carries the low 32 bits, so frame 100000005
    // reads 00000005 in figures and 100000005 in the strip.
    std::snprintf(count, sizeof count, "%08llu", (unsigned long long)(counter % 100000000));
    const time_t seconds = time_t(timeNs / 1000000000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char clock[24];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03u", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  unsigned(timeNs / 1000000 % 1000));

    const uint32_t bars = BarsHeight(l.height);
    const uint32_t textTop = TextTop(l.height);
    const uint32_t textLeft = TextLeft(l.width);
    const uint32_t cellTop = CellTop(l.height);
    const uint32_t cellBottom = cellTop + CellHeight(l.height);
    const uint32_t cellWidth = CellWidth(l.width);
    const uint16_t white = l.tenBit ? 940 : 235;
    const uint32_t bits = uint32_t(counter);
    for (uint32_t y = 0; y < l.height; ++y)
    {
        uint8_t* line = luma + size_t(y) * l.stride;
        if (y < bars)
        {
            std::memcpy(line, m_BarLuma.data(), l.stride);
            continue;
        }
        std::memcpy(line, m_BlackLuma.data(), l.stride);
        DrawText(line, y, count, textLeft, textTop);
        DrawText(line, y, clock, textLeft, textTop + LINE_ADVANCE * m_Scale);
        if (y < cellTop || y >= cellBottom)
            continue;
        for (int bit = 0; bit < kCounterBits; ++bit)
        {
            if ((bits & (0x80000000u >> bit)) == 0)
                continue;
            const uint32_t x0 = textLeft + uint32_t(bit) * cellWidth;
            for (uint32_t x = x0; x < x0 + cellWidth; ++x)
                Put(line, x, white);
        }
    }
    // BarsHeight is even, so the halving is exact: 720 luma lines of bars match 360 chroma lines.
    const uint32_t chromaBars = l.fourTwoZero ? bars / 2 : bars;
    for (uint32_t y = 0; y < ChromaLines(l); ++y)
        std::memcpy(chroma + size_t(y) * l.stride, (y < chromaBars ? m_BarChroma : m_NeutralChroma).data(),
                    l.stride);
}

uint32_t CTestPicture::ReadCounter(const uint8_t* rgb, uint32_t width, uint32_t height, size_t pitch)
{
    uint32_t counter = 0;
    for (int bit = 0; bit < kCounterBits; ++bit)
    {
        const Point_t centre = CellCentre(width, height, bit);
        // The mean of a few pixels about the centre, so a coding artefact does not flip a bit.
        uint32_t sum = 0, count = 0;
        for (uint32_t y = centre.y > 0 ? centre.y - 1 : 0; y <= centre.y + 1 && y < height; ++y)
            for (uint32_t x = centre.x > 0 ? centre.x - 1 : 0; x <= centre.x + 1 && x < width; ++x)
            {
                const uint8_t* pixel = rgb + y * pitch + size_t(x) * 3;
                sum += pixel[0] + pixel[1] + pixel[2];
                count += 3;
            }
        // Shifting in the cells from the left puts the first one in the top bit. The mean is over
        // colour samples, nine pixels giving 27; with no pixel inside the picture the count stays
        // 0 and the bit reads 0 instead of dividing by zero.
        counter = counter << 1 | (count != 0 && sum / count >= 128 ? 1u : 0u);
    }
    return counter;
}
