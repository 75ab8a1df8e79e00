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
    if (!tenBit)
        return uint32_t(line[index]) << 2;
    const uint8_t* word = line + size_t(index / 3) * 4;
    const uint32_t packed =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    return (packed >> (10 * (index % 3))) & 0x3FF;
}

uint8_t ToByte(double value)
{
    const double scaled = std::round(value * 255.0);
    return uint8_t(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

bool ReadLine(int fd, uint64_t address, std::vector<uint8_t>& line, std::string& error)
{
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
    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxWidth || layout.height > kMaxHeight)
    {
        error = "picture size " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                " is not one the display reads";
        return false;
    }
    // Interleaved chroma: a Cb and Cr pair for every two pixels.
    const uint32_t pairs = (layout.width + 1) / 2;
    std::vector<uint8_t> luma(LineBytes(layout.format, layout.width));
    std::vector<uint8_t> chroma(LineBytes(layout.format, pairs * 2));
    if (layout.stride < chroma.size())
    {
        error = "stride " + std::to_string(layout.stride) + " is shorter than a line of " +
                std::to_string(chroma.size()) + " bytes";
        return false;
    }
    rgb.resize(size_t(layout.width) * layout.height * 3);
    uint8_t* out = rgb.data();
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
            // Limited range on the 10-bit scale: luma 64..940, chroma 64..960 around 512.
            const double l = (double(Sample(luma.data(), x, format->tenBit)) - 64.0) / 876.0;
            const double cb = (double(Sample(chroma.data(), x / 2 * 2, format->tenBit)) - 512.0) / 896.0;
            const double cr = (double(Sample(chroma.data(), x / 2 * 2 + 1, format->tenBit)) - 512.0) / 896.0;
            *out++ = ToByte(l + 1.5748 * cr);
            *out++ = ToByte(l - 0.187324 * cb - 0.468124 * cr);
            *out++ = ToByte(l + 1.8556 * cb);
        }
    }
    return true;
}
