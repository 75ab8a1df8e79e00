#pragma once

// The Intel HEX text of a binary image, as the bridge-chip vendor's firmware files come: data
// records of 16 bytes from address 0 (16-bit addresses), CR LF line ends, and the end record
// unless told otherwise.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TestSupport
{
inline std::string IntelHex(const std::vector<uint8_t>& image, bool endRecord = true)
{
    std::string text;
    char field[16];
    for (size_t at = 0; at < image.size(); at += 16)
    {
        const size_t count = std::min<size_t>(16, image.size() - at);
        unsigned sum = unsigned(count) + unsigned((at >> 8) & 0xFF) + unsigned(at & 0xFF);
        std::snprintf(field, sizeof field, ":%02X%04X00", unsigned(count), unsigned(at & 0xFFFF));
        text += field;
        for (size_t i = 0; i < count; ++i)
        {
            std::snprintf(field, sizeof field, "%02X", unsigned(image[at + i]));
            text += field;
            sum += image[at + i];
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return endRecord ? text + ":00000001FF\r\n" : text;
}
}  // namespace TestSupport
