#pragma once

#include <string>
#include <vector>

#include "usbip_common.h"

// The kernel's usbip-host driver as sysfs shows it under the board root: the devices bound to it
// (their "driver" link names "usbip-host"), each with its "usbip_status" and the "usbip_sockfd"
// attribute that takes the socket of an import, and the driver's folder
// "/sys/bus/usb/drivers/usbip-host" with match_busid, bind, unbind and rebind.

#define USBIP_HOST_DRV_NAME "usbip-host"

// A bound device's "usbip_status".
enum
{
    SDEV_ST_AVAILABLE = 1,
    SDEV_ST_USED,
    SDEV_ST_ERROR,
};

struct usbip_exported_device
{
    std::string sysfs_path;  // board path of the device folder
    int32_t status = 0;
    usbip_usb_device udev{};  // host byte order
};

struct usbip_host_driver;

struct usbip_host_driver_ops
{
    int (*open)(usbip_host_driver* hdriver);
    void (*close)(usbip_host_driver* hdriver);
    int (*refresh_device_list)(usbip_host_driver* hdriver);
    usbip_exported_device* (*get_device)(usbip_host_driver* hdriver, int num);
};

struct usbip_host_driver
{
    int ndevs = 0;
    std::vector<usbip_exported_device> edev_list;  // by bus id
    usbip_host_driver_ops ops{};
};

// The usbip-host driver. Used from one thread at a time (the exporter's serving thread).
extern usbip_host_driver host_driver;

// Hands the socket of an import to the kernel for a device that is available: writes its number
// to the device's usbip_sockfd. 0, or -1 when the device is not available or the write fails.
int usbip_export_device(usbip_exported_device* edev, int sockfd);
