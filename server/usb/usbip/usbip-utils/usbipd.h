#pragma once

#include <cstddef>

// The exporting end, split so that the caller runs its own loop: listen, accept one connection,
// serve one request on it. Only the import request is served.

// Selects usbip-host and opens it; its open result, or -95 when it has no open operation.
int usbipd_init(void);
void usbipd_uninit(void);

// A socket listening on usbip_port_string of every IPv4 address, or -1.
int usbipd_listen(void);
// An accepted connection with keep-alive and the 6 s time-outs, or -1.
int usbipd_accept(int listenfd);
// Serves one request: 0 after a successful import, with the requested bus id in busid; -1
// otherwise. The connection stays open either way.
int usbipd_recv_attaching(int sockfd, char* busid, size_t size);
