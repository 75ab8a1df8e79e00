#pragma once

#include <string>
#include <vector>

// The kernel's "video4linux" devices as udev lists them, with the two attributes the UVC function
// set looks at. On the board's root udev answers; on any other root (a test's, a simulated
// board's) the root's "/sys/class/video4linux" folder is read the same way, in name order.
namespace VideoNodeList
{
struct Node_t
{
    std::string devnode;  // "/dev/videoN", as the board names it
    bool hasFunctionName = false;
    std::string functionName;  // sysfs "function_name" (a UVC gadget's output node)
    bool hasModalias = false;
    std::string modalias;  // sysfs "device/modalias" (the USB interface of a camera's node)
};

enum Result_e
{
    LIST_OK,
    LIST_NO_CONTEXT,    // no udev context
    LIST_NO_ENUMERATE,  // no udev enumeration
};

Result_e List(std::vector<Node_t>& nodes);
}  // namespace VideoNodeList
