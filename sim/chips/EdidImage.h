#pragma once

#include <cstdint>
#include <string>
#include <vector>

// EDIDs for simulated boards and tests, built from a few facts: a base block (EDID 1.3) with the
// native detailed timing, a range-limits and a product-name descriptor, and a CTA-861 extension
// with its video, audio, speaker and HDMI data blocks and, when asked, an HDR static metadata
// block. Every checksum is set, so what it builds is a valid EDID.
namespace EdidImage
{
struct Timing_t
{
    uint32_t pixelClock10kHz;
    uint16_t hActive, hBlank, hSyncOffset, hSyncWidth;
    uint16_t vActive, vBlank, vSyncOffset, vSyncWidth;
};

struct Content_t
{
    std::string manufacturer;  // three capital letters
    uint16_t productCode = 0;
    uint32_t serial = 0;
    std::string productName;   // at most 13 characters
    Timing_t native;
    std::vector<uint8_t> vics;  // short video descriptors
    uint8_t maxPixelClock10MHz = 0;  // of the range limits
    uint8_t maxHFreqKHz = 0;
    uint16_t maxTmdsMHz = 0;  // above 340 an HDMI Forum block carries it
    bool hdr = false;
};

const Timing_t& Timing1080p60();
const Timing_t& Timing2160p60();

// The board's default EDID, the 1080p60 and the 2160p60 HDR ones it carries pre-defined.
Content_t DefaultContent();
Content_t Content1080p60();
Content_t Content2160p60Hdr();

// The 256 bytes of the EDID.
std::vector<uint8_t> Build(const Content_t& content);
// Sets the checksum byte of each 128-byte block.
void FixChecksums(std::vector<uint8_t>& edid);
}  // namespace EdidImage
