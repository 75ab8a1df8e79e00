#pragma once

#include <cstddef>

#include "usbip_common.h"

// The importing end: attach an exported device to a free vhci port, detach it, and read back the
// port record of an attached device. Every vhci access is serialised by one process-wide mutex.

int usbip_init(void);
void usbip_uninit(void);

// Connects to host on usbip_port_string (bound to ifname when given), imports busid into a free
// vhci port and writes the port record. The connected socket, which stays open and belongs to the
// caller, or -1.
int usbip_attach_device(const char* host, const char* busid, const char* ifname);

// Detaches the vhci port that holds the device of that local bus id and removes its record. 0 (also
// when no port holds it) or -1.
int usbip_detach_device(const char* local_busid);

// Host, exporter's bus id and socket of the record of the port that holds the local bus id.
int usbip_get_remote_info(const char* local_busid, char* host, size_t host_size, char* busid, size_t busid_size,
                          int* sockfd);

// The import exchange on a connected socket, before any vhci access: the request for busid, then
// the reply, whose record (in host byte order) must name busid. 0, or -1 with *status the peer's
// status (ST_ERROR when the exchange itself failed).
int usbip_query_import(int sockfd, const char* busid, usbip_usb_device* udev, int* status);
