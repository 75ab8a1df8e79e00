#include "UvcParse.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>

namespace UvcParse
{
namespace
{
constexpr uint8_t CS_INTERFACE = 0x24;
constexpr uint8_t DT_INTERFACE = 0x04;
constexpr uint8_t CLASS_VIDEO = 14;
constexpr uint8_t SUBCLASS_VIDEO_STREAMING = 2;
constexpr size_t UNCOMPRESSED_FORMAT_SIZE = 27;
constexpr size_t MJPEG_FORMAT_SIZE = 11;
constexpr size_t FRAME_BASED_FORMAT_SIZE = 28;
constexpr size_t FRAME_SIZE = 26;  // up to bFrameIntervalType, plus one interval

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void ParseFormat(const uint8_t* d, size_t length, std::vector<FormatDesc_t>& formats)
{
    FormatDesc_t format;
    format.bDescriptorSubtype = d[2];
    switch (d[2])
    {
        case VS_FORMAT_UNCOMPRESSED:
        case VS_FORMAT_FRAME_BASED:
            if (length <
                (d[2] == VS_FORMAT_UNCOMPRESSED ? UNCOMPRESSED_FORMAT_SIZE : FRAME_BASED_FORMAT_SIZE))
                return;
            format.bFormatIndex = d[3];
            format.bNumFrameDescriptors = d[4];
            std::memcpy(format.guidFormat, d + 5, sizeof(format.guidFormat));
            format.bBitsPerPixel = d[21];
            format.bDefaultFrameIndex = d[22];
            format.bAspectRatioX = d[23];
            format.bAspectRatioY = d[24];
            format.bmInterlaceFlags = d[25];
            format.bCopyProtect = d[26];
            break;
        case VS_FORMAT_MJPEG:
            if (length < MJPEG_FORMAT_SIZE)
                return;
            format.bFormatIndex = d[3];
            format.bNumFrameDescriptors = d[4];
            format.bDefaultFrameIndex = d[6];
            format.bAspectRatioX = d[7];
            format.bAspectRatioY = d[8];
            format.bmInterlaceFlags = d[9];
            format.bCopyProtect = d[10];
            break;
        default:
            return;
    }
    formats.push_back(std::move(format));
}

void ParseFrame(const uint8_t* d, size_t length, std::vector<FormatDesc_t>& formats)
{
    if (formats.empty() || length < FRAME_SIZE)
        return;
    FrameDesc_t frame;
    frame.bDescriptorSubtype = d[2];
    frame.bFrameIndex = d[3];
    frame.bmCapabilities = d[4];
    frame.wWidth = Le16(d + 5);
    frame.wHeight = Le16(d + 7);
    frame.dwMinBitRate = Le32(d + 9);
    frame.dwMaxBitRate = Le32(d + 13);
    size_t intervals = 0;
    if (d[2] == VS_FRAME_FRAME_BASED)
    {
        frame.dwDefaultFrameInterval = Le32(d + 17);
        frame.bFrameIntervalType = d[21];
        intervals = 26;  // after dwBytesPerLine
    }
    else
    {
        frame.dwMaxVideoFrameBufferSize = Le32(d + 17);
        frame.dwDefaultFrameInterval = Le32(d + 21);
        frame.bFrameIntervalType = d[25];
        intervals = 26;
    }
    if (frame.bFrameIntervalType == 0)
    {
        if (length < intervals + 12)
            return;
        frame.dwMinFrameInterval = Le32(d + intervals);
        frame.dwMaxFrameInterval = Le32(d + intervals + 4);
        frame.dwFrameIntervalStep = Le32(d + intervals + 8);
    }
    else
    {
        if (length < intervals + 4u * frame.bFrameIntervalType)
            return;
        for (size_t i = 0; i < frame.bFrameIntervalType; ++i)
            frame.intervals.push_back(Le32(d + intervals + 4 * i));
    }
    formats.back().frames.push_back(std::move(frame));
}
}  // namespace

std::vector<FormatDesc_t> ParseStreaming(const uint8_t* data, size_t length)
{
    std::vector<FormatDesc_t> formats;
    size_t offset = 0;
    while (data != nullptr && offset + 2 <= length)
    {
        const uint8_t* d = data + offset;
        const size_t size = d[0];
        if (size < 2 || size > length - offset)
            break;
        if (d[1] == CS_INTERFACE && size >= 3)
        {
            switch (d[2])
            {
                case VS_FORMAT_UNCOMPRESSED:
                case VS_FORMAT_MJPEG:
                case VS_FORMAT_FRAME_BASED:
                    ParseFormat(d, size, formats);
                    break;
                case VS_FRAME_UNCOMPRESSED:
                case VS_FRAME_MJPEG:
                case VS_FRAME_FRAME_BASED:
                    ParseFrame(d, size, formats);
                    break;
                default:
                    break;  // the input header, still images, colour matching
            }
        }
        offset += size;
    }
    return formats;
}

std::vector<FormatDesc_t> ParseConfiguration(const uint8_t* data, size_t length)
{
    size_t offset = 0;
    size_t begin = 0;
    bool inside = false;
    while (data != nullptr && offset + 2 <= length)
    {
        const uint8_t* d = data + offset;
        const size_t size = d[0];
        if (size < 2 || size > length - offset)
            break;
        if (d[1] == DT_INTERFACE)
        {
            if (inside)
                return ParseStreaming(data + begin, offset - begin);
            // bAlternateSetting 0, class video, subclass streaming
            if (size >= 9 && d[3] == 0 && d[5] == CLASS_VIDEO && d[6] == SUBCLASS_VIDEO_STREAMING)
            {
                inside = true;
                begin = offset + size;
            }
        }
        offset += size;
    }
    return inside ? ParseStreaming(data + begin, offset - begin) : std::vector<FormatDesc_t>();
}
}  // namespace UvcParse

struct uvc_parse_handle
{
    std::vector<UvcParse::FormatDesc_t> formats;
};

uvc_error_t uvc_parse_open(uvc_device_t* device, uvc_parse_handle_t** handle)
{
    if (device == nullptr || handle == nullptr)
        return UVC_ERROR_INVALID_PARAM;
    *handle = nullptr;
    const uint8_t bus = uvc_get_bus_number(device);
    const uint8_t address = uvc_get_device_address(device);
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
        return UVC_ERROR_IO;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    uvc_error_t result = UVC_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i)
    {
        if (libusb_get_bus_number(list[i]) != bus || libusb_get_device_address(list[i]) != address)
            continue;
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(list[i], &config) != LIBUSB_SUCCESS &&
            libusb_get_config_descriptor(list[i], 0, &config) != LIBUSB_SUCCESS)
        {
            result = UVC_ERROR_IO;
            break;
        }
        result = UVC_ERROR_INVALID_DEVICE;
        for (uint8_t n = 0; n < config->bNumInterfaces && result != UVC_SUCCESS; ++n)
        {
            const libusb_interface& interface = config->interface[n];
            if (interface.num_altsetting < 1)
                continue;
            const libusb_interface_descriptor& setting = interface.altsetting[0];
            if (setting.bInterfaceClass != 14 || setting.bInterfaceSubClass != 2)
                continue;
            auto* parsed = new uvc_parse_handle;
            parsed->formats = UvcParse::ParseStreaming(
                setting.extra, static_cast<size_t>(std::max(setting.extra_length, 0)));
            *handle = parsed;
            result = UVC_SUCCESS;
        }
        libusb_free_config_descriptor(config);
        break;
    }
    if (list != nullptr)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    return result;
}

const std::vector<UvcParse::FormatDesc_t>& uvc_parse_get_format_descs(const uvc_parse_handle_t* handle)
{
    return handle->formats;
}

void uvc_parse_close(uvc_parse_handle_t* handle)
{
    delete handle;
}
