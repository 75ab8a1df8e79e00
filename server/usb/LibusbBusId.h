#pragma once

#include <cstdint>
#include <string>

struct libusb_device;

// The kernel's bus id of a device, which libusb 1.0.26 does not report: the bus number, "-" and
// the port numbers from the root hub down joined by "." ("1-1.2"); a root hub, which has no port
// numbers, is "usb" and its bus number, as the kernel names it.
std::string FormUsbBusId(uint8_t busNumber, const uint8_t* ports, int portCount);

// The bus id of a libusb device (bus number and port numbers from libusb).
std::string libusb_get_bus_id(libusb_device* device);
