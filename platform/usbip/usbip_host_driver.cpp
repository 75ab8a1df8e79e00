#include "usbip_host_driver.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "Path.h"
#include "usbip_sysfs_device.h"

namespace
{
const char* StatusText(int32_t status)
{
    switch (status)
    {
    case SDEV_ST_AVAILABLE:
        return "device is available";
    case SDEV_ST_USED:
        return "device is used";
    case SDEV_ST_ERROR:
        return "device is unusable because of a fatal error";
    default:
        return "unknown status";
    }
}

std::vector<std::string> DeviceEntries()
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(QW::Path::Resolve(USBIP_DEVICES_FOLDER).c_str());
    if (folder == nullptr)
    {
        return names;
    }
    while (const dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        if (usbip_busid_is_valid(name))
        {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Every device bound to usbip-host whose status and record can be read.
int RefreshDeviceList(usbip_host_driver* hdriver)
{
    hdriver->edev_list.clear();
    for (const std::string& busid : DeviceEntries())
    {
        usbip_sysfs_device device;
        if (!usbip_sysfs_device_find(busid, device) || device.driver != USBIP_HOST_DRV_NAME)
        {
            continue;
        }
        std::string text;
        uint32_t status = 0;
        usbip_exported_device edev;
        if (!usbip_sysfs_device_attr(device, "usbip_status", text) || !usbip_parse_decimal(text, 255, status))
        {
            usbip_err("usbip_status of %s not readable", busid.c_str());
            continue;
        }
        if (!usbip_sysfs_read_usb_device(device, edev.udev))
        {
            usbip_err("device %s not readable", busid.c_str());
            continue;
        }
        edev.sysfs_path = device.syspath;
        edev.status = static_cast<int32_t>(status);
        hdriver->edev_list.push_back(edev);
    }
    hdriver->ndevs = static_cast<int>(hdriver->edev_list.size());
    return 0;
}

int Open(usbip_host_driver* hdriver)
{
    hdriver->ndevs = 0;
    hdriver->edev_list.clear();
    if (RefreshDeviceList(hdriver) < 0)
    {
        usbip_err("refresh device list");
        return -1;
    }
    return 0;
}

void Close(usbip_host_driver* hdriver)
{
    hdriver->edev_list.clear();
    hdriver->ndevs = 0;
}

usbip_exported_device* GetDevice(usbip_host_driver* hdriver, int num)
{
    if (num < 0 || num >= static_cast<int>(hdriver->edev_list.size()))
    {
        return nullptr;
    }
    return &hdriver->edev_list[static_cast<size_t>(num)];
}
}  // namespace

usbip_host_driver host_driver = {0, {}, {Open, Close, RefreshDeviceList, GetDevice}};

int usbip_export_device(usbip_exported_device* edev, int sockfd)
{
    if (edev->status != SDEV_ST_AVAILABLE)
    {
        usbip_dbg("device not available: %s", edev->udev.busid);
        usbip_dbg("%s", StatusText(edev->status));
        return -1;
    }
    const std::string path = edev->sysfs_path + "/usbip_sockfd";
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d\n", sockfd);
    if (write_sysfs_attribute(path.c_str(), text, static_cast<size_t>(length)) < 0)
    {
        usbip_err("write_sysfs_attribute failed: sockfd %s to %s", text, path.c_str());
        return -1;
    }
    usbip_info("connect: %s", edev->udev.busid);
    return 0;
}
