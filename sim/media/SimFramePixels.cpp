/*
 * Converts a semi-planar YCbCr picture in the memory file to 8-bit RGB. ReadRgb checks the layout,
 * then goes down the picture with one luma and one chroma line buffer, filled by ReadLine. Sample
 * brings both sample sizes to one 10-bit scale, so a single set of tables serves all formats. Each
 * RGB byte is then a sum of table entries that ToByte scales down and clamps.
 */
#include "SimFramePixels.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
struct Format_t
{
    uint32_t id;
    bool subsampled;  // 4:2:0: a chroma line serves two luma lines
    bool tenBit;
};
// Find returns null for an id not in this table, which LineBytes turns into 0 and ReadRgb into an
// error.
constexpr Format_t FORMATS[] = {{18, false, false}, {19, true, false}, {22, false, true}, {23, true, true}};

const Format_t* Find(uint32_t format)
{
    for (const Format_t& known : FORMATS)
        if (known.id == format)
            return &known;
    return nullptr;
}

// The sample `index` of a line, on the 10-bit scale.
uint32_t Sample(const uint8_t* line, uint32_t index, bool tenBit)
{
    // Two bits up puts 8-bit samples on the 10-bit scale: limited-range white, 235, becomes 940.
    if (!tenBit)
        return uint32_t(line[index]) << 2;
    // Sample 7 lies in word 2, bytes 8 to 11, and 7 % 3 = 1 selects its bits 10 to 19.
    const uint8_t* word = line + size_t(index / 3) * 4;
    const uint32_t packed =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    return (packed >> (10 * (index % 3))) & 0x3FF;
}

// The BT.709 matrix from the limited range on the 10-bit scale (luma 64..940, chroma 64..960
// around 512), as tables of each sample's share of a component, in 1/65536 of an 8-bit step.
struct Matrix_t
{
    // Each table has 1024 entries, one for every 10-bit value, so a sample from Sample can index
    // it unchecked.
    int32_t luma[1024], crToR[1024], cbToG[1024], crToG[1024], cbToB[1024];

    Matrix_t()
    {
        for (int i = 0; i < 1024; ++i)
        {
            // Samples outside the limited range are not cut here; they give shares below 0 or
            // above 1, and ToByte clamps the final sum. The largest sums, about 36 million, stay
            // well inside int32_t.
            const double l = (i - 64.0) / 876.0;
            const double c = (i - 512.0) / 896.0;
            const auto fixed = [](double share) { return int32_t(std::lround(share * 255.0 * 65536.0)); };
            // The rounding of the sum to a whole step rides on the luma share.
            luma[i] = fixed(l) + 32768;
            crToR[i] = fixed(1.5748 * c);
            cbToG[i] = fixed(-0.187324 * c);
            crToG[i] = fixed(-0.468124 * c);
            cbToB[i] = fixed(1.8556 * c);
        }
    }
};

uint8_t ToByte(int32_t fixed)
{
    // Luma 502 with neutral chroma is a share of 0.5: 127.5 steps plus the half step added in the
    // luma table gives 128.
    const int32_t value = fixed >> 16;
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

bool ReadLine(int fd, uint64_t address, std::vector<uint8_t>& line, std::string& error)
{
    // pread may return fewer bytes than asked, so the loop goes on from `done`. A return of 0
    // means the end of the file, for which errno says nothing, hence the separate text.
    size_t done = 0;
    while (done < line.size())
    {
        const ssize_t got = ::pread(fd, line.data() + done, line.size() - done, off_t(address + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            char text[128];
            std::snprintf(text, sizeof text, "cannot read the picture's line at 0x%" PRIx64 ": %s", address,
                          got < 0 ? std::strerror(errno) : "outside the memory file");
            error = text;
            return false;
        }
        done += size_t(got);
    }
    return true;
}
}  // namespace

uint32_t SimFramePixels::LineBytes(uint32_t format, uint32_t width)
{
    const Format_t* known = Find(format);
    if (!known)
        return 0;
    // A started group of three samples takes a whole word: 1920 samples need 2560 bytes, 1921 need
    // 2564.
    return known->tenBit ? (width + 2) / 3 * 4 : width;
}

bool SimFramePixels::ReadRgb(int memFd, const SimFrameLayout_t& layout, std::vector<uint8_t>& rgb,
                             std::string& error)
{
    const Format_t* format = Find(layout.format);
    if (!format)
    {
        error = "video format " + std::to_string(layout.format) + " is not one the display reads";
        return false;
    }
    // Checked before the line buffers and the RGB buffer are sized from these numbers.
    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxWidth || layout.height > kMaxHeight)
    {
        error = "picture size " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                " is not one the display reads";
        return false;
    }
    // Interleaved chroma: a Cb and Cr pair for every two pixels.
    const uint32_t pairs = (layout.width + 1) / 2;
    std::vector<uint8_t> luma(LineBytes(layout.format, layout.width));
    // An odd width still has a full last pair: 5 pixels need 3 pairs, 6 samples.
    std::vector<uint8_t> chroma(LineBytes(layout.format, pairs * 2));
    // The chroma line is never shorter than the luma line, so this one check covers both planes.
    if (layout.stride < chroma.size())
    {
        error = "stride " + std::to_string(layout.stride) + " is shorter than a line of " +
                std::to_string(chroma.size()) + " bytes";
        return false;
    }
    // Built on the first call that gets this far and shared by later ones.
    static const Matrix_t matrix;
    rgb.resize(size_t(layout.width) * layout.height * 3);
    uint8_t* out = rgb.data();
    // No row has this number, as the height is at most 4320, so the first pass always reads a
    // chroma line.
    uint32_t chromaRow = UINT32_MAX;
    for (uint32_t y = 0; y < layout.height; ++y)
    {
        if (!ReadLine(memFd, layout.luma + uint64_t(y) * layout.stride, luma, error))
            return false;
        const uint32_t row = format->subsampled ? y / 2 : y;
        if (row != chromaRow)
        {
            if (!ReadLine(memFd, layout.chroma + uint64_t(row) * layout.stride, chroma, error))
                return false;
            chromaRow = row;
        }
        for (uint32_t x = 0; x < layout.width; ++x)
        {
            const int32_t l = matrix.luma[Sample(luma.data(), x, format->tenBit)];
            // Pixels 2 and 3 share one pair: Cb at sample 2 and Cr at sample 3.
            const uint32_t cb = Sample(chroma.data(), x / 2 * 2, format->tenBit);
            const uint32_t cr = Sample(chroma.data(), x / 2 * 2 + 1, format->tenBit);
            *out++ = ToByte(l + matrix.crToR[cr]);
            *out++ = ToByte(l + matrix.cbToG[cb] + matrix.crToG[cr]);
            *out++ = ToByte(l + matrix.cbToB[cb]);
        }
    }
    return true;
}
