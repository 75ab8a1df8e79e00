#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UsbGadgetFunctions.h"

// Our own writer of the kernel's USB gadget tree in configfs. It makes what libusbgx 0.2.0 cannot
// (UVC and UAC1 functions) on the board's configfs, and the whole tree on a root that is not a
// configfs mount (a test's or a simulated board's), where it also writes the attribute files and
// folders that configfs would make by itself and deletes what configfs would delete on removal.
//
// Paths are real paths (already resolved under the board root). Results are 0 or a libusbgx error
// code (usbg_error), so both ways of making the gadget report alike.
namespace UsbGadget::ConfigfsWriter
{
// True when the folder lies on a configfs mount.
bool IsConfigfs(const std::string& folder);

// The libusbgx error code of a system error number.
int ErrorOf(int errorNumber);

// The gadget folder with its descriptor values and its strings in one language.
int MakeGadget(const std::string& gadgetDir, const usbg_gadget_attrs& attrs, const usbg_gadget_strs& strs,
               int lang);
// A configuration "<label>.<id>" with its attributes and its string in one language.
int MakeConfig(const std::string& gadgetDir, int id, const std::string& label, const usbg_config_attrs& attrs,
               const usbg_config_strs& strs, int lang);
// The function "<kind>.<instance>" with the kind's attribute record.
int MakeFunction(const std::string& gadgetDir, FunctionType_e type, const std::string& instance, const void* attrs,
                 bool onConfigfs);
// Links the function folder into the configuration folder under the binding name.
int LinkFunction(const std::string& gadgetDir, const std::string& configName, const std::string& bindingName,
                 const std::string& functionName);

int SetId(const std::string& gadgetDir, const char* attribute, uint16_t value);

// The first USB device controller in "/sys/class/udc" of the board root (in name order).
int FirstUdc(std::string& name);
int Bind(const std::string& gadgetDir, const std::string& udc);
int Unbind(const std::string& gadgetDir);
bool IsBound(const std::string& gadgetDir);

// The gadget folders under "<configfs>/usb_gadget", in name order.
std::vector<std::string> Gadgets(const std::string& usbGadgetDir);

// Unlinks and removes the gadget's functions of our own kinds (UVC, UAC1), unbinding the gadget
// first when it holds one. On configfs it removes them the way configfs asks (links, then the
// folders made inside them, deepest first).
int RemoveOwnFunctions(const std::string& gadgetDir, bool onConfigfs);

// Removes a gadget that is not on configfs, with everything in it.
int RemoveTree(const std::string& gadgetDir);
}  // namespace UsbGadget::ConfigfsWriter
