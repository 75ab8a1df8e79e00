#pragma once

#include <cstdint>
#include <string>

#include "UsbDeviceId_t.h"

// One attached device: its identity, its place on the bus, the kernel's bus id ("1-1.2") and its kind.
struct UsbDeviceInfo_t
{
    UsbDeviceId_t id;
    uint8_t busNumber = 0;
    uint8_t deviceAddress = 0;
    std::string busId;
    UsbDeviceType_e type = USB_DEVICE_TYPE_UNSUPPORTED;
};

// An arrival (attach true) or a departure of a device. A departure carries the bus position and
// bus id only: receivers know a departed device by its bus id.
struct UsbDeviceNotifyMsg_t : UsbDeviceInfo_t
{
    bool attach = false;
};
