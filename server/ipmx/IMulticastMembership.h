#pragma once

#include "CIpAddress.h"
#include "CMacAddress.h"

#include <string>
#include <vector>

// The kernel side of one receive group: the multicast memberships its streams hold on one socket,
// with their source filters, and the announcements of the receiving interfaces. Failures answer
// -1 with errno set, as the socket calls do, so the caller logs the system's reason.
class IMulticastMembership
{
public:
    virtual ~IMulticastMembership() = default;

    // Makes the socket when there is none; true when one is open afterwards (errno says why not).
    // While none is open every request fails.
    virtual bool Open() = 0;
    // Closes the socket, which ends every membership it holds; nothing when none is open.
    virtual void Close() = 0;
    // MCAST_JOIN_GROUP or MCAST_LEAVE_GROUP for group on the named interface; 0 on success.
    virtual int Request(int request, const std::string& nicName, const QW::CIpAddress& group) = 0;
    // The group's source filter on the interface: mode MCAST_INCLUDE or MCAST_EXCLUDE with these
    // sources in order. INCLUDE with no sources leaves the group. 0 on success.
    virtual int SetSourceFilter(const std::string& nicName, const QW::CIpAddress& group, int mode,
                                const std::vector<QW::CIpAddress>& sources) = 0;
    // One gratuitous ARP for ip with mac on the interface; failures are the sender's to log.
    virtual void SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName,
                                   const QW::CMacAddress& mac) = 0;
};
