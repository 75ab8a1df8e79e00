// What the HID gadget functions read of an attached device off the board: the report lengths of a
// report descriptor (the remote device's bytes, GetReportSize of each kind), and the hidraw node's
// uevent by which its interfaces are listed (HidHost::Enumerate). The input is the descriptor, then
// the uevent text.

#include <vector>

#include "FuzzSupport.h"
#include "HidDevice.h"
#include "HidHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Root();
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string descriptorText = parts.empty() ? std::string() : parts[0];
    // An exactly sized copy, so a read past the end is seen.
    std::vector<unsigned char> descriptor(descriptorText.begin(), descriptorText.end());
    const unsigned char* bytes = descriptor.empty() ? nullptr : descriptor.data();
    const int length = static_cast<int>(descriptor.size());
    for (const auto type : {HidDevice::HID_REPORT_TYPE_INPUT, HidDevice::HID_REPORT_TYPE_OUTPUT,
                            HidDevice::HID_REPORT_TYPE_FEATURE})
    {
        const unsigned whole = HidDevice::GetReportSize(bytes, length, type);
        // One byte less walks the same items, or fewer: a length only grows with its descriptor.
        const unsigned shorter = HidDevice::GetReportSize(bytes, length > 0 ? length - 1 : 0, type);
        FUZZ_CHECK(shorter <= whole);
        FUZZ_CHECK(length > 0 || whole == 0);
    }
    FUZZ_CHECK(HidDevice::GetReportSize(bytes, length, static_cast<HidDevice::HidReportType_e>(0)) == 0);

    const std::string uevent = parts.size() > 1 ? parts[1] : std::string();
    FuzzSupport::Put("/sys/class/hidraw/hidraw0/device/uevent", uevent);
    for (const HidHost::Interface_t& interface : HidHost::Enumerate({0x046d, 0xc31c}))
    {
        FUZZ_CHECK(interface.path == "/dev/hidraw0" && interface.vendorId == 0x046d &&
                   interface.productId == 0xc31c);
        FUZZ_CHECK(uevent.find("HID_ID=0003:") != std::string::npos);
    }
    return 0;
}
