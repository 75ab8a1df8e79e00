#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <usbg/function/hid.h>
#include <usbg/usbg.h>

namespace UsbGadget
{
// The kinds of function the unit's gadget is made of. HID functions take libusbgx's own record
// (usbg_f_hid_attrs); libusbgx 0.2.0 knows neither UVC nor UAC1, whose records are ours and which
// our configfs writer makes, under the kernel's function names "uvc" and "uac1".
enum FunctionType_e
{
    FUNCTION_HID,
    FUNCTION_UVC,
    FUNCTION_UAC1,
};

// The kernel's name of a kind ("hid", "uvc", "uac1"), the first half of a function's folder name.
const char* FunctionTypeName(FunctionType_e type);

// A UAC1 function: the six attributes of the kernel's function of that name.
struct Uac1Attrs_t
{
    int32_t c_chmask = 0;
    int32_t c_srate = 48000;
    int32_t c_ssize = 2;
    int32_t p_chmask = 0;
    int32_t p_srate = 48000;
    int32_t p_ssize = 2;
};

// One frame of a UVC streaming format.
struct UvcFrameAttrs_t
{
    uint32_t bFrameIndex = 0;
    uint32_t bmCapabilities = 0;
    uint32_t dwMinBitRate = 0;
    uint32_t dwMaxBitRate = 0;
    uint32_t dwMaxVideoFrameBufferSize = 0;
    uint32_t dwDefaultFrameInterval = 0;
    std::vector<uint32_t> dwFrameInterval;  // discrete intervals in 100 ns units
    uint32_t wWidth = 0;
    uint32_t wHeight = 0;
};

// One UVC streaming format: its kind and name as the kernel's streaming folder takes them
// ("uncompressed/u", "mjpeg/m") and its frames in descriptor order.
struct UvcFormatAttrs_t
{
    uint32_t bmaControls = 0;
    uint32_t bFormatIndex = 0;
    uint32_t bDefaultFrameIndex = 0;
    uint32_t bAspectRatioX = 0;
    uint32_t bAspectRatioY = 0;
    uint32_t bmInterlaceFlags = 0;
    std::string format;
    std::vector<UvcFrameAttrs_t> frames;
};

struct UvcStreamingAttrs_t
{
    uint32_t maxburst = 0;
    uint32_t maxpacket = 0;
    uint32_t interval = 0;
};

// A UVC function: the streaming endpoint's settings and the formats in descriptor order.
struct UvcAttrs_t
{
    UvcStreamingAttrs_t streaming;
    std::vector<UvcFormatAttrs_t> formats;
};
}  // namespace UsbGadget
