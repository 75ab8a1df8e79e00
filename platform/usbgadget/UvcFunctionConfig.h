#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a UVC gadget function's configfs tree back: its streaming formats with their FourCC, their
// frames with sizes and intervals, and the function's control and streaming interface numbers.
// The function is looked up by its folder name ("uvc.<instance>") in the gadgets under
// "/sys/kernel/config/usb_gadget" of the board root, in name order.

struct uvc_function_config_frame
{
    unsigned int index = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned int> intervals;  // 100 ns units, as listed
};

struct uvc_function_config_format
{
    unsigned int index = 0;
    uint32_t fcc = 0;                               // V4L2 pixel format
    std::vector<uvc_function_config_frame> frames;  // by frame index
};

struct uvc_function_config
{
    std::string name;
    unsigned int control_interface = 0;
    unsigned int streaming_interface = 0;
    std::vector<uvc_function_config_format> formats;  // by format index
};

// Null when the function is not found or its tree cannot be read; the record is freed with
// configfs_free_uvc_function.
uvc_function_config* configfs_parse_uvc_function(const char* function);
void configfs_free_uvc_function(uvc_function_config* config);
