#pragma once

#include <cstdint>
#include <string>

// What a device monitor reads of an arriving device, from libusb on the board or from the kernel's
// attribute files elsewhere, before it builds its message. The flags tell how far the reading got.
struct UsbDescriptorData_t
{
    bool deviceDescriptor = false;  // the device descriptor (and the bus position) was read
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t numConfigurations = 0;
    bool configDescriptor = false;  // the descriptor of configuration index 0 was read
    uint8_t numInterfaces = 0;
    uint8_t numAltsettings = 0;  // of interface 0
    uint8_t interfaceClass = 0;  // of interface 0, alternate setting 0
    uint8_t interfaceProtocol = 0;
    uint8_t busNumber = 0;
    uint8_t deviceAddress = 0;
    std::string busId;
};
