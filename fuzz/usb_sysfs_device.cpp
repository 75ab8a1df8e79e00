// The kernel's USB device tree as the device monitors and the identity functions read it under a
// board root other than "/": one device entry with its attribute files and interface 0, then the
// action of a kernel announcement for it. Each part of the input is one attribute file; an empty
// part leaves that file out.

#include "FuzzSupport.h"
#include "UsbDeviceIdentity.h"
#include "UsbDeviceMonitor.h"
#include "UsbEarlyMonitor.h"
#include "UsbSysfsTree.h"

namespace
{
const char* const DEVICE_FILES[] = {"idVendor", "idProduct",      "bNumConfigurations", "busnum",
                                    "devnum",   "bNumInterfaces", "manufacturer",       "product"};
const char* const INTERFACE_FILES[] = {"bInterfaceClass", "bInterfaceSubClass", "bInterfaceProtocol"};
constexpr size_t DEVICE_COUNT = sizeof DEVICE_FILES / sizeof DEVICE_FILES[0];
constexpr size_t INTERFACE_COUNT = sizeof INTERFACE_FILES / sizeof INTERFACE_FILES[0];
// The name, the device's files, the interface's files, the announcement's action.
constexpr size_t PART_COUNT = 1 + DEVICE_COUNT + INTERFACE_COUNT + 1;

struct CMonitors
{
    CMonitors() { FuzzSupport::Root(); }
    UsbDeviceMonitor device;
    UsbEarlyMonitor early;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMonitors& monitors = *new CMonitors;  // never destroyed: threads are never started
    const auto parts = FuzzSupport::Parts(data, size, PART_COUNT);
    const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    const std::string name = part(0);
    const std::string folder = UsbSysfsTree::DEVICES_FOLDER;
    FuzzSupport::Remove(folder);

    const bool isDevice = UsbSysfsTree::IsDeviceName(name);
    FUZZ_CHECK(!isDevice || (name.find('/') == std::string::npos && name.find(':') == std::string::npos &&
                             name.size() <= 3 + 1 + 7 * 4));
    // Only a name the tree can hold becomes an entry: anything else is never listed.
    const std::string busId = isDevice ? name : "1-1";
    for (size_t i = 0; i < DEVICE_COUNT; ++i)
    {
        FuzzSupport::PutOrRemove(folder + busId + "/" + DEVICE_FILES[i], part(1 + i));
    }
    const std::string interface = folder + UsbSysfsTree::InterfacePrefix(busId) + "1.0/";
    for (size_t i = 0; i < INTERFACE_COUNT; ++i)
    {
        FuzzSupport::PutOrRemove(interface + INTERFACE_FILES[i], part(1 + DEVICE_COUNT + i));
    }

    const UsbDescriptorData_t descriptors = UsbSysfsTree::ReadDevice(busId);
    uint16_t vendor = 0;
    FUZZ_CHECK(!descriptors.deviceDescriptor ||
               (UsbSysfsTree::ParseHex(part(1), 4, vendor) && vendor == descriptors.idVendor));
    UsbDeviceNotifyMsg_t msg;
    if (UsbDeviceMonitor::BuildAttachMsg(descriptors, msg) == nullptr)
    {
        FUZZ_CHECK(msg.attach && msg.busId == busId);
        FUZZ_CHECK(msg.type == GetUsbDeviceType(descriptors.interfaceClass, descriptors.interfaceProtocol));
        FUZZ_CHECK(msg.type <= USB_DEVICE_TYPE_OTHER_HID);
        FUZZ_CHECK(UsbSysfsTree::FindDevice(msg.id) == busId);
        uint16_t subClass = 0;
        if (UsbSysfsTree::ParseHex(part(1 + DEVICE_COUNT + 1), 2, subClass))
        {
            FUZZ_CHECK(HasHidFunctions(msg.id) == (descriptors.interfaceClass == 3));
        }
        std::string manufacturer;
        std::string product;
        const int result = monitors.device.GetStringDescriptors(msg.id, manufacturer, product);
        FUZZ_CHECK(result <= 0 && manufacturer.size() < 256 && product.size() < 256);
    }
    const int port = GetUsbDevicePort(name);
    FUZZ_CHECK(port >= 0 && port <= 2);
    const std::string action = part(PART_COUNT - 1);
    monitors.early.ProcessEvent(action.empty() ? nullptr : action.c_str(), name.c_str());
    return 0;
}
