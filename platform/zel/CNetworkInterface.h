#pragma once

#include <string>
#include <vector>

#include "CIpAddress.h"
#include "CMacAddress.h"

namespace ZEL
{
// The state of the unit's network interfaces, read where it lives: the kernel's interfaces of the
// name (addresses, flags and hardware address; the gateway from the routing table), and, for a
// name the machine does not have, the interface file of the board, "/etc/korvalen/network.json"
// under the root:
//   {"interfaces": {"eth0": {"address": "10.0.0.61", "mask": "255.255.255.0",
//                            "gateway": "10.0.0.1", "mac": "02:00:00:00:00:01", "link": "up"}}}
// ("link" is optional and "up" by default; a VLAN is an entry named "eth0.100"). So a development
// machine, a simulated board and a network-namespace test all see interfaces.
class CNetworkInterface
{
public:
    enum LinkStatus_e
    {
        LINK_STATUS_DOWN = 1,
        LINK_STATUS_UP = 2
    };

    struct CInfo
    {
        std::string name;
        bool fromFile = false;  // described by the board's interface file, not the kernel
        bool linkUp = false;
        QW::CIpAddress address;  // zero when the interface has none
        QW::CIpAddress mask;
        QW::CIpAddress gateway;
        QW::CMacAddress mac;  // invalid when unknown
    };

    static constexpr const char* INTERFACE_FILE = "/etc/korvalen/network.json";

    // 2 up, 1 down (also for an unknown interface). The kernel's "/sys/class/net/<name>/operstate"
    // under the root when the board has it, otherwise the state described above.
    static LinkStatus_e GetInterfaceLinkStatus(const std::string& name);
    // The interface's MAC ("/sys/class/net/<name>/address" under the root first); invalid when
    // unknown.
    static QW::CMacAddress GetInterfaceMacAddress(const std::string& name);

    // The interface's current settings; false when neither the kernel nor the file knows it.
    static bool GetInterfaceInfo(const std::string& name, CInfo& info);
    // Every interface name known, kernel's first, in name order, each once.
    static std::vector<std::string> ListInterfaces();

    // The default-route gateway of each interface from a routing table in the kernel's
    // "/proc/net/route" text form; exposed for tests.
    static QW::CIpAddress GatewayFromRouteTable(const std::string& table, const std::string& name);
};
}  // namespace ZEL
