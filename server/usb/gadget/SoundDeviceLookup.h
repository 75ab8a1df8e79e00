#pragma once

#include <optional>
#include <string>
#include <vector>

// What udev tells of one device of its "sound" subsystem (a card, its control node, its PCM
// nodes), as the gadget's audio function looks for the two cards it relays between.
struct SoundDevice_t
{
    std::optional<std::string> devName;  // property "DEVNAME"
    std::optional<std::string> id;       // attribute "id" (the card's id, on the card itself)
    std::optional<std::string> sysnum;   // the kernel number at the end of the device's name
    bool hasUsbParent = false;           // a parent of subsystem "usb", type "usb_device"
    std::optional<std::string> idVendor;  // the parent's attributes
    std::optional<std::string> idProduct;
};

// The devices of udev's "sound" subsystem in udev's order. A test gives canned devices.
class SoundDeviceLookup
{
public:
    virtual ~SoundDeviceLookup() = default;
    // False when udev cannot be used.
    virtual bool ListSoundDevices(std::vector<SoundDevice_t>& devices) const = 0;

    // The machine's udev. Under any other board root than the board's own there is no sound device,
    // so no card of the machine the unit runs on is touched.
    static const SoundDeviceLookup& Udev();
};
