#pragma once

#include <string>
#include <vector>

#include "UsbDeviceId_t.h"

// One kind of the gadget's functions (HID, UVC, UAC) as the gadget processor drives it, all on its
// thread: add the functions of the given devices to the gadget being built, start their relays once
// the gadget is bound, and stop and drop them before the next build.
class GadgetFunctionSet
{
public:
    virtual ~GadgetFunctionSet() = default;

    // True on success, also for an empty vector.
    virtual bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) = 0;
    // Starts the relays of the functions added; true on success, also with none.
    virtual bool EnableFunctions() = 0;
    // Stops and drops the relays; the set is ready for the next AddFunctions.
    virtual void ClearFunctions() = 0;
};

// The two paths one gadget function relays between: the real device's (a hidapi path or a V4L2
// capture node) and the gadget function's node (/dev/hidgN or the UVC output node).
struct UsbFunctionPath_t
{
    std::string source;
    std::string sink;
};
