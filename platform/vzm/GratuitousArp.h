#pragma once

#include "CIpAddress.h"
#include "CMacAddress.h"

#include <string>

namespace Vzm
{
// Sends one gratuitous ARP on the named interface: an ARP request broadcast from mac whose sender
// and target address are both ip, so that the segment's switches and neighbours learn where ip
// lives. Needs a raw packet socket (root or CAP_NET_RAW); every failure (no such interface, an
// invalid MAC or a zero address, no permission) is logged at debug level and sends nothing.
void SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName, const QW::CMacAddress& mac);
}  // namespace Vzm
