#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "usbip_common.h"

// The USB/IP service on TCP: its port, the transfers, the operation header and the socket options
// both ends of an import set.

// Any code, for usbip_net_recv_op_common.
#define OP_UNSPEC 0x00

extern int usbip_port;
extern const char* usbip_port_string;

// Takes a decimal port number of at most 65535 and keeps a copy of the text; other text leaves
// the port as it was.
void usbip_setup_port_number(const char* arg);

// The direction flag is ignored: the conversion is its own inverse.
uint32_t usbip_net_pack_uint32_t(int pack, uint32_t num);
uint16_t usbip_net_pack_uint16_t(int pack, uint16_t num);
void usbip_net_pack_usb_device(int pack, usbip_usb_device* udev);
void usbip_net_pack_usb_interface(int pack, usbip_usb_interface* uinf);

// All bufflen bytes, or -1; 0 at once for a length of 0.
ssize_t usbip_net_recv(int sockfd, void* buff, size_t bufflen);
ssize_t usbip_net_send(int sockfd, const void* buff, size_t bufflen);

int usbip_net_send_op_common(int sockfd, uint32_t code, uint32_t status);
// Receives a header of version 0x0111; *code names the expected code (OP_UNSPEC: any) and gets the
// received one; *status gets the peer's status (ST_ERROR for an unexpected code). 0, or -1 for a
// transfer failure, another version, another code or a status other than ST_OK.
int usbip_net_recv_op_common(int sockfd, uint16_t* code, int* status);

int usbip_net_set_reuseaddr(int sockfd);
int usbip_net_set_nodelay(int sockfd);
// SO_KEEPALIVE, then 2 s idle, 1 s between probes, 3 probes.
int usbip_net_set_keepalive(int sockfd);
int usbip_net_set_v6only(int sockfd);
// SO_RCVTIMEO and SO_SNDTIMEO of 6 s / none.
int usbip_net_enable_sockopt_timeout(int sockfd);
int usbip_net_disable_sockopt_timeout(int sockfd);
// SO_BINDTODEVICE to the named interface; nothing for a null name, nor off the board, where the
// unit's interfaces are simulated.
int usbip_net_bind_network_interface(int sockfd, const char* ifname);

// A connected stream socket (close-on-exec, TCP_NODELAY, keep-alive, bound to ifname when given,
// 2 s per address), the negative getaddrinfo error, or -11 when no address could be connected.
int usbip_net_tcp_connect(const char* hostname, const char* service, const char* ifname);
// 0 when the connect finished within the seconds, -1 otherwise; the socket is blocking again after.
int connect_timeout(int sockfd, const struct sockaddr* addr, socklen_t addrlen, int seconds);

// Outside text as a message may show it: printable characters, every other as "?".
const char* usbip_printable(const char* text, size_t size, char* out, size_t out_size);
