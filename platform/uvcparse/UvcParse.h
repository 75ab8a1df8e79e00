#pragma once

#include <libuvc/libuvc.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A camera's video-streaming formats and frames, read from its descriptors without opening,
// claiming or streaming the device: our parser of the UVC class-specific VideoStreaming
// descriptors (input header, uncompressed, MJPEG and frame-based formats and their frames).
// Descriptors are outside input: the walk stops at a descriptor shorter than 2 bytes or longer
// than what remains, a descriptor too short for its kind is skipped, and a frame before any
// format is ignored.
namespace UvcParse
{
// bDescriptorSubtype values of the VideoStreaming interface.
enum VsSubtype_e : uint8_t
{
    VS_INPUT_HEADER = 0x01,
    VS_FORMAT_UNCOMPRESSED = 0x04,
    VS_FRAME_UNCOMPRESSED = 0x05,
    VS_FORMAT_MJPEG = 0x06,
    VS_FRAME_MJPEG = 0x07,
    VS_FORMAT_FRAME_BASED = 0x10,
    VS_FRAME_FRAME_BASED = 0x11,
};

struct FrameDesc_t
{
    uint8_t bDescriptorSubtype = 0;
    uint8_t bFrameIndex = 0;
    uint8_t bmCapabilities = 0;
    uint16_t wWidth = 0;
    uint16_t wHeight = 0;
    uint32_t dwMinBitRate = 0;
    uint32_t dwMaxBitRate = 0;
    uint32_t dwMaxVideoFrameBufferSize = 0;  // frame-based frames carry none: 0
    uint32_t dwDefaultFrameInterval = 0;
    uint8_t bFrameIntervalType = 0;  // 0: a continuous range, else the number of discrete intervals
    uint32_t dwMinFrameInterval = 0;
    uint32_t dwMaxFrameInterval = 0;
    uint32_t dwFrameIntervalStep = 0;
    std::vector<uint32_t> intervals;  // the discrete intervals (100 ns units)
};

struct FormatDesc_t
{
    uint8_t bDescriptorSubtype = 0;
    uint8_t bFormatIndex = 0;
    uint8_t bNumFrameDescriptors = 0;
    uint8_t guidFormat[16] = {};  // uncompressed and frame-based formats
    uint8_t bBitsPerPixel = 0;
    uint8_t bDefaultFrameIndex = 0;
    uint8_t bAspectRatioX = 0;
    uint8_t bAspectRatioY = 0;
    uint8_t bmInterlaceFlags = 0;
    uint8_t bCopyProtect = 0;
    std::vector<FrameDesc_t> frames;  // in descriptor order
};

// The class-specific descriptors of a VideoStreaming interface (libusb's "extra" bytes), formats
// in descriptor order.
std::vector<FormatDesc_t> ParseStreaming(const uint8_t* data, size_t length);

// A whole configuration descriptor (as the kernel's sysfs "descriptors" holds it after the device
// descriptor): the class-specific descriptors after the first VideoStreaming interface's
// alternate setting 0, up to the next interface.
std::vector<FormatDesc_t> ParseConfiguration(const uint8_t* data, size_t length);
}  // namespace UvcParse

// Descriptor parsing of a device libuvc found, without claiming or streaming it (libuvc 0.0.6 has
// only uvc_open, which claims the camera away from its capture node): the formats of the first
// VideoStreaming interface of the active configuration, read through libusb.
struct uvc_parse_handle;
using uvc_parse_handle_t = uvc_parse_handle;

uvc_error_t uvc_parse_open(uvc_device_t* device, uvc_parse_handle_t** handle);
const std::vector<UvcParse::FormatDesc_t>& uvc_parse_get_format_descs(const uvc_parse_handle_t* handle);
void uvc_parse_close(uvc_parse_handle_t* handle);
