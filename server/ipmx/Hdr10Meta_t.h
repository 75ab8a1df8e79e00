#pragma once

#include <cstdint>

// HDR10 static metadata of one video stream, carried as received (the coded stream's SEI or the
// HDMI Dynamic Range and Mastering InfoFrame) without scaling. Both presence flags clear and all
// values 0 stand for a stream without HDR metadata.
struct Hdr10Meta_t
{
    // One chromaticity coordinate pair; as a 32-bit word x is the low and y the high half.
    struct Chromaticity_t
    {
        uint16_t x = 0;
        uint16_t y = 0;

        bool operator==(const Chromaticity_t&) const = default;
    };

    bool hasMasteringDisplay = false;
    Chromaticity_t displayPrimaries[3];  // in the order of the mastering display colour volume SEI
    Chromaticity_t whitePoint;
    uint32_t minLuminance = 0;
    uint32_t maxLuminance = 0;
    bool hasContentLightLevel = false;
    uint16_t maxCll = 0;
    uint16_t maxFall = 0;

    // Every field counts, also those whose presence flag is clear.
    bool operator==(const Hdr10Meta_t&) const = default;
};
