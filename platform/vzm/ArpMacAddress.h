#pragma once

#include "CIpAddress.h"
#include "CMacAddress.h"

#include <cstdint>
#include <string>

namespace Vzm
{
// How long one ARP request waits for its answer.
constexpr uint32_t ARP_REPLY_TIMEOUT_MS = 1000;

// The MAC address that answers ARP for an IPv4 unicast address on the named interface: the kernel's
// neighbour entry when the kernel holds it REACHABLE (confirmed lately) or PERMANENT, otherwise
// the answer to one ARP request sent on the interface, so that a host that has gone or a MAC that
// another device has taken over is never answered from a stale entry. An invalid MAC when nothing
// answers within ARP_REPLY_TIMEOUT_MS, for an address that is not unicast, an interface that does
// not exist or is not Ethernet, and on any other error (sending needs a raw packet socket, so an
// unprivileged caller gets only the confirmed entries). Blocks the calling thread for up to the
// time-out.
QW::CMacAddress ArpMacAddressFromIpAddress(const QW::CIpAddress& address, const std::string& nicName);
}  // namespace Vzm
