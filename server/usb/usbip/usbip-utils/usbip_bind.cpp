#include "usbip_bind.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "usbip_common.h"
#include "usbip_host_driver.h"
#include "usbip_sysfs_device.h"
#include "utils.h"

namespace
{
enum unbind_status
{
    UNBIND_ST_OK,
    UNBIND_ST_USBIP_HOST,
    UNBIND_ST_FAILED,
};

const std::string HOST_DRIVER_FOLDER = std::string(USBIP_DRIVERS_FOLDER) + "/" + USBIP_HOST_DRV_NAME;

int WriteBusid(const std::string& path, const char* busid)
{
    return write_sysfs_attribute(path.c_str(), busid, std::strlen(busid));
}

// Takes the device from the driver it has unless that is usbip-host; hubs are left alone.
int unbind_other(const char* busid)
{
    usbip_sysfs_device device;
    if (!usbip_sysfs_device_find(busid, device))
    {
        usbip_dbg("unable to find device with bus ID %s", busid);
        return UNBIND_ST_FAILED;
    }
    std::string deviceClass;
    if (!usbip_sysfs_device_attr(device, "bDeviceClass", deviceClass))
    {
        usbip_dbg("unable to get bDevClass device attribute");
        return UNBIND_ST_FAILED;
    }
    if (deviceClass == "09")
    {
        usbip_dbg("skip unbinding of hub");
        return UNBIND_ST_FAILED;
    }
    if (device.driver.empty())
    {
        return UNBIND_ST_OK;
    }
    if (device.driver.rfind(USBIP_HOST_DRV_NAME, 0) == 0)
    {
        return UNBIND_ST_USBIP_HOST;
    }
    const std::string path = std::string(USBIP_DRIVERS_FOLDER) + "/" + device.driver + "/unbind";
    if (WriteBusid(path, busid) < 0)
    {
        usbip_err("error unbinding device %s from driver", busid);
        return UNBIND_ST_FAILED;
    }
    return UNBIND_ST_OK;
}

int bind_to_usbip_host(const char* busid)
{
    if (WriteBusid(HOST_DRIVER_FOLDER + "/bind", busid) < 0)
    {
        usbip_err("error binding device %s to driver: %s", busid, std::strerror(errno));
        return -1;
    }
    return 0;
}
}  // namespace

int usbip_bind_device(const char* busid)
{
    usbip_sysfs_device device;
    if (!usbip_sysfs_device_find(busid, device))
    {
        usbip_err("device with the specified bus ID does not exist");
        return -1;
    }
    if (device.devpath.find("vhci_hcd") != std::string::npos)
    {
        usbip_err("bind loop detected: device: %s is attached to %s\n", device.devpath.c_str(), "vhci_hcd");
        return -1;
    }
    const int rc = unbind_other(busid);
    if (rc == UNBIND_ST_FAILED)
    {
        usbip_err("could not unbind driver from device on busid %s", busid);
        return -1;
    }
    if (rc == UNBIND_ST_USBIP_HOST)
    {
        usbip_err("device on busid %s is already bound to %s", busid, USBIP_HOST_DRV_NAME);
        return -1;
    }
    if (modify_match_busid(busid, 1) < 0)
    {
        usbip_err("unable to bind device on %s", busid);
        return -1;
    }
    if (bind_to_usbip_host(busid) < 0)
    {
        usbip_err("could not bind device to %s", USBIP_HOST_DRV_NAME);
        modify_match_busid(busid, 0);
        return -1;
    }
    usbip_info("bind device on busid %s: complete", busid);
    return 0;
}

int usbip_unbind_device(const char* busid)
{
    usbip_sysfs_device device;
    if (!usbip_sysfs_device_find(busid, device))
    {
        usbip_err("device with the specified bus ID does not exist");
        return -1;
    }
    if (device.driver != USBIP_HOST_DRV_NAME)
    {
        usbip_err("device is not bound to usbip-host driver");
        return -1;
    }
    if (WriteBusid(HOST_DRIVER_FOLDER + "/unbind", busid) < 0)
    {
        usbip_err("error unbinding device %s from driver", busid);
        return -1;
    }
    if (modify_match_busid(busid, 0) < 0)
    {
        usbip_err("unable to unbind device on %s", busid);
        return -1;
    }
    if (WriteBusid(HOST_DRIVER_FOLDER + "/rebind", busid) < 0)
    {
        usbip_err("error rebinding");
        return -1;
    }
    usbip_info("unbind device on busid %s: complete", busid);
    return 0;
}
