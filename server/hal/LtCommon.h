#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the three HDMI bridge chips share: the InfoFrame records they carry between the receiver,
// the HDMI output stage, the digital audio HAL and the HDR controller, their checksums, and the
// hex dump the HALs log register read-outs with.
namespace LtCommon
{
constexpr size_t HDR_INFOFRAME_SIZE = 30;
constexpr size_t AUDIO_INFOFRAME_SIZE = 14;
// Byte 3 of both records.
constexpr size_t INFOFRAME_CHECKSUM_BYTE = 3;

// The HDR (Dynamic Range and Mastering) InfoFrame as CTA-861 lays it out: type 0x87, version 1,
// length 26, checksum, EOTF (bits 2..0), static metadata descriptor id, the 24-byte descriptor.
struct HdrMetaData_t
{
    uint8_t bytes[HDR_INFOFRAME_SIZE];

    bool operator==(const HdrMetaData_t& other) const;
    bool operator!=(const HdrMetaData_t& other) const { return !(*this == other); }
};

// The audio InfoFrame as CTA-861 lays it out: type 0x84, version 1, length 10, checksum, then
// coding type (bits 7..4) and channel count code (bits 2..0), sample frequency (bits 4..2) and
// sample size (bits 1..0), and payload bytes 3..10 (byte 7 the speaker allocation).
union AudioInfoFrame_u
{
    uint8_t bytes[AUDIO_INFOFRAME_SIZE];
    struct
    {
        uint8_t type;
        uint8_t version;
        uint8_t length;
        uint8_t checksum;
        uint8_t payload[AUDIO_INFOFRAME_SIZE - 4];
    } fields;

    bool operator==(const AudioInfoFrame_u& other) const;
    bool operator!=(const AudioInfoFrame_u& other) const { return !(*this == other); }
};

static_assert(sizeof(HdrMetaData_t) == HDR_INFOFRAME_SIZE);
static_assert(sizeof(AudioInfoFrame_u) == AUDIO_INFOFRAME_SIZE);

// Byte-sized codes of the HDMI output stage: the HDCP it sends with, and the HDCP version of the
// display behind it (0, 1, 2).
enum HdmiOutputHdcp_e : uint8_t
{
};
enum DownstreamHdcpType_e : uint8_t
{
    DOWNSTREAM_HDCP_NONE = 0,
    DOWNSTREAM_HDCP_1X = 1,
    DOWNSTREAM_HDCP_2X = 2,
};

// The checksum byte of a record: all its bytes, the checksum included, then add up to 0 modulo 256.
uint8_t CalculateHdrDataCheckSum(const HdrMetaData_t& frame);
uint8_t CalculateAudioInfoFrameCheckSum(const AudioInfoFrame_u& frame);

// "82 02 0D": each byte as two upper-case hex digits, one blank between them; "" for none.
std::string FormatArrayToString(uint8_t* data, size_t count);

// Opens a new file at a board path for writing, the way the bridge-chip code writes the images it
// hands on: whatever stands at the path (a stale file, a planted link) is removed first, and the
// file is then created exclusively, without following a link, mode 0600. Null when that fails.
std::FILE* CreateNewFile(const std::string& boardPath);

// The name of the first entry of a board folder whose name begins with `prefix` (a chip's update
// file among the vendor's), or "" when there is none or the folder cannot be read.
std::string FirstEntryNamed(const std::string& folder, const std::string& prefix);
}  // namespace LtCommon
