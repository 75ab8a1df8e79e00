#pragma once

#include <cstdint>
#include <string>

#include "UsbDeviceId_t.h"

// What a device is and where it is plugged: its kind by interface 0, its front-panel port, and
// whether it offers HID, UVC or UAC functions. No state; each call opens and closes what it asks.
// On the board the libraries look at the attached devices; under any other root the kernel's device
// tree of that root answers, so no device of the machine a simulated unit runs on reaches it.

// Kind of a device from the class and protocol of interface 0 (alternate setting 0).
UsbDeviceType_e GetUsbDeviceType(uint8_t interfaceClass, uint8_t interfaceProtocol);

// Front-panel port of a bus id: 2 behind "1-1.1", 1 behind "1-1.2" (hubs on those ports included),
// 0 for anything else, for an empty bus id and for one of 4 characters or fewer.
int GetUsbDevicePort(std::string busId);

// True when an attached device with the identity has a HID interface.
bool HasHidFunctions(const UsbDeviceId_t& id);
// The entries a hidapi enumeration of the identity lists: one per HID interface of every attached
// device that carries it.
int CountHidEntries(const UsbDeviceId_t& id);
// True when an attached device with the identity is a UVC camera.
bool HasUvcFunctions(const UsbDeviceId_t& id);
// True when an attached device with the identity is a USB audio-class device (the uac library
// lists it).
bool HasUacFunctions(const UsbDeviceId_t& id);
