#include "utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "usbip_common.h"
#include "usbip_host_driver.h"
#include "usbip_sysfs_device.h"

int modify_match_busid(const char* busid, int add)
{
    char command[SYSFS_BUS_ID_SIZE + 4];
    const int length = std::snprintf(command, sizeof command, "%s %s", add ? "add" : "del", busid);
    if (length < 0 || static_cast<size_t>(length) >= sizeof command)
    {
        usbip_dbg("failed to write match_busid: %s", std::strerror(ENAMETOOLONG));
        return -1;
    }
    const char* path = USBIP_DRIVERS_FOLDER "/" USBIP_HOST_DRV_NAME "/match_busid";
    if (write_sysfs_attribute(path, command, static_cast<size_t>(length)) < 0)
    {
        usbip_dbg("failed to write match_busid: %s", std::strerror(errno));
        return -1;
    }
    return 0;
}
