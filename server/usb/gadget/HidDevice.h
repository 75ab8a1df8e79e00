#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "GadgetFunctionSet.h"
#include "HidHost.h"

class GadgetController;
class HidFunction;

// The HID functions of the gadget: for every HID interface of every device in the HID list one HID
// gadget function that repeats the interface's report descriptor, and once the gadget is bound one
// HidFunction per function relaying the interface's input reports to its /dev/hidgN.
class HidDevice : public GadgetFunctionSet
{
public:
    enum HidReportType_e
    {
        HID_REPORT_TYPE_INPUT = 1,
        HID_REPORT_TYPE_OUTPUT = 2,
        HID_REPORT_TYPE_FEATURE = 3,
    };

    explicit HidDevice(GadgetController& controller);
    ~HidDevice() override;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override;
    bool EnableFunctions() override;
    void ClearFunctions() override;

    bool BuildFunctions(const UsbDeviceId_t& device);

    // The function paths of the current build, in the order the functions were added.
    const std::vector<UsbFunctionPath_t>& GetFunctionPaths() const { return m_FunctionPaths; }

    // The length in bytes of a report kind of a HID report descriptor: the bits of all its items of
    // that kind, with a byte per Report ID that comes before one of them. A descriptor is a remote
    // device's: an item whose data would run past the end ends the walk.
    static unsigned GetReportSize(const unsigned char* descriptor, int length, HidReportType_e type);
    int GetProtocol(const HidHost::Interface_t& interface, unsigned& protocol);
    unsigned GetReportDescriptorFromPath(const char* path, unsigned char* buffer, unsigned size);

private:
    std::vector<UsbFunctionPath_t> m_FunctionPaths;
    std::vector<std::shared_ptr<HidFunction>> m_Functions;
    uint32_t m_HidFunctionCount = 0;  // functions added since the last clear; the N of the next /dev/hidgN
    GadgetController& m_Controller;
    log4cpp::Category& m_Log;
};
