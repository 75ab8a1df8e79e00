#include "LibusbBusId.h"

#include <libusb-1.0/libusb.h>

namespace
{
// USB 3 allows seven tiers of hubs below the root.
constexpr int MAX_PORT_NUMBERS = 7;
}  // namespace

std::string FormUsbBusId(uint8_t busNumber, const uint8_t* ports, int portCount)
{
    if (portCount <= 0 || ports == nullptr)
    {
        return "usb" + std::to_string(busNumber);
    }
    std::string busId = std::to_string(busNumber) + "-";
    for (int i = 0; i < portCount; ++i)
    {
        if (i > 0)
        {
            busId += '.';
        }
        busId += std::to_string(ports[i]);
    }
    return busId;
}

std::string libusb_get_bus_id(libusb_device* device)
{
    uint8_t ports[MAX_PORT_NUMBERS] = {};
    const int count = libusb_get_port_numbers(device, ports, MAX_PORT_NUMBERS);
    return FormUsbBusId(libusb_get_bus_number(device), ports, count);
}
