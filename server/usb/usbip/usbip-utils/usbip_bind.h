#pragma once

// Gives a device to usbip-host, so it can be exported, and back to its own driver. 0 or -1.
int usbip_bind_device(const char* busid);
int usbip_unbind_device(const char* busid);
