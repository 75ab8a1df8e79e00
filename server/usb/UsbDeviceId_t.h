#pragma once

#include <cstdint>

// The identity of one USB device as its device descriptor gives it. Lists of identities travel from
// the importer to the gadget processor.
struct UsbDeviceId_t
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    bool operator==(const UsbDeviceId_t& other) const
    {
        return vendorId == other.vendorId && productId == other.productId;
    }
    bool operator!=(const UsbDeviceId_t& other) const { return !(*this == other); }
};

// A device's kind, from the class and protocol of the first alternate setting of its interface 0.
// The gadget side carries these values as they stand.
enum UsbDeviceType_e : uint8_t
{
    USB_DEVICE_TYPE_UNSUPPORTED = 0,
    USB_DEVICE_TYPE_KEYBOARD = 1,
    USB_DEVICE_TYPE_MOUSE = 2,
    USB_DEVICE_TYPE_VIDEO = 3,
    USB_DEVICE_TYPE_AUDIO = 4,
    USB_DEVICE_TYPE_OTHER_HID = 5,
};
