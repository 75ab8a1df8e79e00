#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbip_common.h"

// The kernel's vhci host controller as sysfs shows it under the board root: the folder of
// "vhci_hcd.0", its port table in "status" (and "status.1", ... for further controllers), and the
// "attach" and "detach" attributes. Our port records, one file per attached port under
// "/var/run/vhci_hcd", name the exporter's host, service, bus id and the attach socket.

#define VHCI_DEVICE_PATH "/sys/devices/platform/vhci_hcd.0"
#define VHCI_STATE_PATH "/var/run/vhci_hcd"

enum hub_speed
{
    HUB_SPEED_HIGH = 0,
    HUB_SPEED_SUPER,
};

// A vhci port's status as the table shows it.
enum
{
    VDEV_ST_NULL = 4,  // free
    VDEV_ST_NOTASSIGNED,
    VDEV_ST_USED,
    VDEV_ST_ERROR,
};

// One port of the table; udev.busid is the local bus id of the device attached to it ("" when
// none).
struct usbip_imported_device
{
    hub_speed hub = HUB_SPEED_HIGH;
    uint8_t port = 0;
    uint32_t status = VDEV_ST_NULL;
    uint32_t devid = 0;
    uint8_t busnum = 0;
    uint8_t devnum = 0;
    usbip_usb_device udev{};
};

struct usbip_vhci_driver
{
    std::string sysfs_path;
    int nports = 0;
    std::vector<usbip_imported_device> idev;
};

// The opened driver, null while closed. Callers serialise open, use and close themselves.
extern usbip_vhci_driver* vhci_driver;

// 0 when the controller's port table could be read; -1 otherwise (vhci-hcd not loaded).
int usbip_vhci_driver_open(void);
void usbip_vhci_driver_close(void);
int usbip_vhci_refresh_device_list(void);

// The first free port of the hub for the speed (super-speed devices on the super-speed hub, every
// other on the high-speed hub); -1 when none is free.
int usbip_vhci_get_free_port(uint32_t speed);

// Writes "<port> <sockfd> <devid> <speed>" to the attach attribute; errno is EBUSY when the port
// was taken meanwhile.
int usbip_vhci_attach_device2(uint8_t port, int sockfd, uint32_t devid, uint32_t speed);
int usbip_vhci_attach_device(uint8_t port, int sockfd, uint8_t busnum, uint8_t devnum, uint32_t speed);
// Writes the port number to the detach attribute.
int usbip_vhci_detach_device(uint8_t port);

// Reads the port record of the port: host, exporter's bus id and socket number, each text cut to
// its buffer. 0, or -1 when the port has no record (or a record not in its form).
int usbip_vhci_get_remote_info(uint8_t port, char* host, size_t host_size, char* busid, size_t busid_size,
                               int* sockfd);

// The port table of a status file: a heading line, then one line per port
// "<hs|ss> <port> <status> <speed> <devid hex> <sockfd> <local bus id>". False when a line is not
// in that form.
bool usbip_vhci_parse_status(const std::string& text, std::vector<usbip_imported_device>& ports);

// The fields of a port record "<host> <service> <bus id> <socket>\n"; false when it is not in
// that form.
struct usbip_port_record
{
    std::string host;
    std::string service;
    std::string busid;
    int sockfd = -1;
};
bool usbip_parse_port_record(const std::string& text, usbip_port_record& record);
