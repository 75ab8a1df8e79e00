#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "UsbGadgetFunctions.h"

namespace UsbGadget
{
// One open view of the kernel's USB gadget tree, as a libusbgx state is: it works on one gadget
// (the one it created or the first of the tree) and on the configuration it created.
//
// On the board's configfs libusbgx makes the gadget, its configuration, its HID functions, its ids,
// its binding and its removal, and our configfs writer the UVC and UAC1 functions libusbgx 0.2.0
// lacks. libusbgx cannot work under another root (it reads "/sys/class/udc" of the machine and
// expects configfs to make a folder's attribute files), so on a root that is not a configfs mount
// the writer does everything, the first UDC read from "<root>/sys/class/udc".
//
// Every result is 0 or a libusbgx error code (usbg_error, negative); ErrorName and ErrorText give
// the library's texts for both ways.
class CState
{
public:
    // Opens the tree of the configfs folder, a board path ("/sys/kernel/config"). libusbgx refuses a
    // tree that holds a function kind it does not know, so on configfs the writer first takes our
    // own UVC and UAC1 functions out of every gadget (unbinding a gadget that holds one).
    static int Init(const std::string& configfsDir, std::unique_ptr<CState>& state);
    ~CState();
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    // True when libusbgx works the tree (a configfs mount).
    bool UsesLibrary() const { return m_Library != nullptr; }

    // The gadget with its descriptor values and its strings in US English, the library's language.
    int CreateGadget(const std::string& name, const usbg_gadget_attrs& attrs, const usbg_gadget_strs& strs);
    // Makes the first gadget of the tree the one worked on; false when the tree has none.
    bool TakeFirstGadget();

    int CreateConfig(int id, const std::string& label, const usbg_config_attrs& attrs, const usbg_config_strs& strs);
    // The function "<kind>.<instance>" of the gadget, made from the kind's record: usbg_f_hid_attrs,
    // UvcAttrs_t or Uac1Attrs_t.
    int CreateFunction(FunctionType_e type, const std::string& instance, const void* attrs);
    // Binds a function this state created into the configuration it created, under the name.
    int AddConfigFunction(const std::string& name, FunctionType_e type, const std::string& instance);

    int SetVendorId(uint16_t id);
    int SetProductId(uint16_t id);

    // Binds the gadget to the first USB device controller.
    int EnableGadget();
    bool IsGadgetBound() const;
    int DisableGadget();
    // Removes the gadget with its configurations, functions and strings.
    int RemoveGadget();

private:
    CState(std::string configfsDir, usbg_state* library);
    std::string GadgetDir() const;
    int NoGadget() const;

    const std::string m_ConfigfsDir;  // the real path
    usbg_state* m_Library;            // null: the writer works the tree
    usbg_gadget* m_Gadget = nullptr;
    usbg_config* m_Config = nullptr;
    std::string m_GadgetName;  // empty: no gadget worked on
    std::string m_ConfigName;  // "<label>.<id>" of the configuration created
    std::map<std::string, usbg_function*> m_Functions;  // libusbgx's functions by "<kind>.<instance>"
};

// The library's name ("USBG_ERROR_NOT_FOUND") and text ("Not found") of a result.
const char* ErrorName(int error);
const char* ErrorText(int error);
}  // namespace UsbGadget
