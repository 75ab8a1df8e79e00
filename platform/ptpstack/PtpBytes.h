#pragma once

#include <cstdint>

// Big-endian fields, as PTP and the IP headers carry them.
namespace PtpStack
{
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) << 32 | Get32(p + 4); }

inline void Put16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void Put32(uint8_t* p, uint32_t value)
{
    Put16(p, static_cast<uint16_t>(value >> 16));
    Put16(p + 2, static_cast<uint16_t>(value));
}
}  // namespace PtpStack
