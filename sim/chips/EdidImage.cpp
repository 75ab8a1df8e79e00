#include "EdidImage.h"

#include <algorithm>
#include <initializer_list>

namespace EdidImage
{
namespace
{
constexpr size_t BLOCK = 128;

void PutTiming(std::vector<uint8_t>& edid, size_t q, const Timing_t& t)
{
    const uint16_t widthMm = 600;
    const uint16_t heightMm = 340;
    const uint8_t bytes[18] = {
        uint8_t(t.pixelClock10kHz),
        uint8_t(t.pixelClock10kHz >> 8),
        uint8_t(t.hActive),
        uint8_t(t.hBlank),
        uint8_t((t.hActive >> 8) << 4 | (t.hBlank >> 8)),
        uint8_t(t.vActive),
        uint8_t(t.vBlank),
        uint8_t((t.vActive >> 8) << 4 | (t.vBlank >> 8)),
        uint8_t(t.hSyncOffset),
        uint8_t(t.hSyncWidth),
        uint8_t((t.vSyncOffset & 0x0F) << 4 | (t.vSyncWidth & 0x0F)),
        uint8_t((t.hSyncOffset >> 8) << 6 | (t.hSyncWidth >> 8) << 4 | (t.vSyncOffset >> 4) << 2 |
                (t.vSyncWidth >> 4)),
        uint8_t(widthMm),
        uint8_t(heightMm),
        uint8_t((widthMm >> 8) << 4 | (heightMm >> 8)),
        0,
        0,
        0x1E,  // digital separate sync, both polarities positive
    };
    std::copy(std::begin(bytes), std::end(bytes), edid.begin() + long(q));
}

void PutText(std::vector<uint8_t>& edid, size_t q, uint8_t tag, const std::string& text)
{
    edid[q + 3] = tag;
    std::string field = text.substr(0, 13);
    if (field.size() < 13)
        field += '\n';
    field.resize(13, ' ');
    std::copy(field.begin(), field.end(), edid.begin() + long(q + 5));
}
}  // namespace

const Timing_t& Timing1080p60()
{
    static const Timing_t timing = {14850, 1920, 280, 88, 44, 1080, 45, 4, 5};
    return timing;
}

const Timing_t& Timing2160p60()
{
    static const Timing_t timing = {59400, 3840, 560, 176, 88, 2160, 90, 8, 10};
    return timing;
}

Content_t DefaultContent()
{
    Content_t content;
    content.manufacturer = "KVZ";
    content.productCode = 0x0001;
    content.serial = 1;
    content.productName = "KORVALEN";
    content.native = Timing1080p60();
    content.vics = {16, 4, 1};
    content.maxPixelClock10MHz = 17;
    content.maxHFreqKHz = 83;
    content.maxTmdsMHz = 165;
    return content;
}

Content_t Content1080p60()
{
    Content_t content = DefaultContent();
    content.productCode = 0x1080;
    content.serial = 2;
    content.productName = "KVZ 1080P60";
    return content;
}

Content_t Content2160p60Hdr()
{
    Content_t content = DefaultContent();
    content.productCode = 0x2160;
    content.serial = 3;
    content.productName = "KVZ 2160P60";
    content.native = Timing2160p60();
    content.vics = {97, 16, 4, 1};
    content.maxPixelClock10MHz = 60;
    content.maxHFreqKHz = 136;
    content.maxTmdsMHz = 600;
    content.hdr = true;
    return content;
}

void FixChecksums(std::vector<uint8_t>& edid)
{
    for (size_t block = 0; block + BLOCK <= edid.size(); block += BLOCK)
    {
        unsigned sum = 0;
        for (size_t i = block; i < block + BLOCK - 1; ++i)
            sum += edid[i];
        edid[block + BLOCK - 1] = uint8_t(256 - (sum & 0xFF));
    }
}

std::vector<uint8_t> Build(const Content_t& content)
{
    std::vector<uint8_t> edid(2 * BLOCK, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    const auto letter = [&content](size_t i) { return uint16_t((content.manufacturer[i] - '@') & 0x1F); };
    const uint16_t id = uint16_t(letter(0) << 10 | letter(1) << 5 | letter(2));
    edid[8] = uint8_t(id >> 8);
    edid[9] = uint8_t(id);
    edid[10] = uint8_t(content.productCode);
    edid[11] = uint8_t(content.productCode >> 8);
    for (int i = 0; i < 4; ++i)
        edid[12 + i] = uint8_t(content.serial >> (8 * i));
    edid[16] = 1;   // week
    edid[17] = 34;  // 2024
    edid[18] = 1;
    edid[19] = 3;
    edid[20] = 0x80;  // digital input
    edid[21] = 60;    // cm
    edid[22] = 34;
    edid[23] = 120;   // gamma 2.2
    edid[24] = 0x0E;  // RGB colour, sRGB, the first timing is the preferred one
    const uint8_t chromaticity[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::copy(std::begin(chromaticity), std::end(chromaticity), edid.begin() + 25);
    edid[35] = 0x20;  // 640x480 60 Hz
    for (size_t i = 38; i < 54; ++i)
        edid[i] = 0x01;  // no standard timings
    PutTiming(edid, 54, content.native);
    // Range limits: 24 to 75 Hz, 15 kHz up to the maximum, pixel clock, no secondary formula.
    const uint8_t limits[18] = {0, 0, 0, 0xFD, 0, 24, 75, 15, content.maxHFreqKHz, content.maxPixelClock10MHz,
                                0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(std::begin(limits), std::end(limits), edid.begin() + 72);
    PutText(edid, 90, 0xFC, content.productName);
    edid[108 + 3] = 0x10;  // dummy descriptor
    edid[126] = 1;

    // The CTA-861 extension.
    std::vector<uint8_t> blocks;
    const auto add = [&blocks](std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t byte : bytes)
            blocks.push_back(byte);
    };
    // The native format is the detailed timing of the base block; no short descriptor repeats it.
    blocks.push_back(uint8_t(0x40 | content.vics.size()));
    for (uint8_t vic : content.vics)
        blocks.push_back(vic);
    add({0x23, 0x09, 0x07, 0x07});  // audio: LPCM 2 channels, 32 to 48 kHz, 16 to 24 bits
    add({0x83, 0x01, 0x00, 0x00});  // speakers: front left and right
    // HDMI: physical address 1.0.0.0, TMDS clock up to 340 MHz at most.
    const uint16_t hdmiTmds = std::min<uint16_t>(content.maxTmdsMHz, 340);
    add({0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, uint8_t(hdmiTmds / 5)});
    // HDMI Forum: version 1, the TMDS character rate, SCDC present.
    if (content.maxTmdsMHz > 340)
        add({0x67, 0xD8, 0x5D, 0xC4, 0x01, uint8_t(content.maxTmdsMHz / 5), 0x80, 0x00});
    // Video capability: YCbCr and RGB quantisation ranges selectable, IT and CE formats underscanned.
    add({0xE2, 0x00, 0xCA});
    // Colorimetry BT.2020 and HDR static metadata: SDR and SMPTE ST 2084, descriptor type 1.
    if (content.hdr)
        add({0xE3, 0x05, 0xC0, 0x00, 0xE3, 0x06, 0x05, 0x01});
    edid[128] = 0x02;
    edid[129] = 0x03;
    edid[130] = uint8_t(4 + blocks.size());
    edid[131] = 0xF1;  // underscanned, basic audio, YCbCr 4:4:4 and 4:2:2, one native timing
    std::copy(blocks.begin(), blocks.end(), edid.begin() + 132);
    FixChecksums(edid);
    return edid;
}
}  // namespace EdidImage
