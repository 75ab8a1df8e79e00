/*
 * Answers questions about network interfaces from the kernel's interface list, from text files
 * below /sys/class/net and /proc/net, and from the board's interface file. GetInterfaceInfo asks
 * the kernel first and turns to the board's file only for a name the kernel does not list, so one
 * result never mixes the two. The link status and MAC queries try the /sys file first and fall
 * back to GetInterfaceInfo. Nothing is cached: each call reads its sources again.
 */
#include "CNetworkInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CFs.h"
#include "CParam.h"
#include "Path.h"

namespace ZEL
{
namespace
{
constexpr const char* ROUTE_TABLE = "/proc/net/route";
constexpr unsigned RTF_UP_FLAG = 0x1;
constexpr unsigned RTF_GATEWAY_FLAG = 0x2;

// An interface name is one path component of "/sys/class/net/".
bool IsPlainName(const std::string& name)
{
    // IFNAMSIZ counts the terminating null, so on Linux the longest name accepted has 15
    // characters. "eth0.100" passes; "", ".." and "a/b" do not. A std::string may hold a null
    // character, at which a C path would end early.
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ReadText(const std::string& hostPath, std::string& text)
{
    std::ifstream in(hostPath);
    if (!in)
    {
        return false;
    }
    std::ostringstream out;
    // Reads to the end of the stream instead of asking for the size, since files under /proc and
    // /sys do not report the length of their content.
    out << in.rdbuf();
    text = out.str();
    return true;
}

// Files under /sys end in a newline, so without this "up\n" would not compare equal to "up".
// Leading blanks stay.
std::string Trim(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    {
        text.pop_back();
    }
    return text;
}

QW::CIpAddress FromSockaddr(const sockaddr* sa)
{
    // getifaddrs may leave a netmask null; that gives the default address, as another address
    // family does.
    if (sa == nullptr || sa->sa_family != AF_INET)
    {
        return QW::CIpAddress();
    }
    return QW::CIpAddress(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
}

// The routing table: the board's when the root supplies one; otherwise the kernel's, which is the
// table that belongs to the kernel's interfaces.
std::string RouteTable()
{
    std::string text;
    // With a board root there is no second attempt: the text stays empty and no gateway is found,
    // rather than one of the machine underneath.
    if (!ReadText(QW::Path::Resolve(ROUTE_TABLE), text) && !QW::Path::IsBoardRoot())
    {
        ReadText(ROUTE_TABLE, text);
    }
    return text;
}

bool KernelInfo(const std::string& name, CNetworkInterface::CInfo& info)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return false;
    }
    bool found = false;
    // getifaddrs gives an entry per address, so one interface comes up several times: AF_PACKET
    // carries the MAC, AF_INET an IPv4 address. The loop therefore runs to the end instead of
    // stopping at the first match.
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
    {
        if (ifa->ifa_name == nullptr || name != ifa->ifa_name)
        {
            continue;
        }
        found = true;
        info.linkUp = (ifa->ifa_flags & IFF_UP) != 0 && (ifa->ifa_flags & IFF_RUNNING) != 0;
        // An entry without an address still proves that the interface exists and supplies its
        // flags.
        if (ifa->ifa_addr == nullptr)
        {
            continue;
        }
        // The first IPv4 address wins, and the mask is taken from the same entry so that the two
        // belong together.
        if (ifa->ifa_addr->sa_family == AF_INET && info.address.IsZero())
        {
            info.address = FromSockaddr(ifa->ifa_addr);
            info.mask = FromSockaddr(ifa->ifa_netmask);
        }
        else if (ifa->ifa_addr->sa_family == AF_PACKET)
        {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            if (ll->sll_halen == 6)
            {
                uint64_t value = 0;
                for (int i = 0; i < 6; ++i)
                {
                    // The first byte ends up highest: 02:00:00:00:00:01 becomes 0x020000000001.
                    value = (value << 8) | ll->sll_addr[i];
                }
                info.mac = QW::CMacAddress(value);
            }
        }
    }
    freeifaddrs(list);
    if (found)
    {
        info.gateway = CNetworkInterface::GatewayFromRouteTable(RouteTable(), name);
    }
    return found;
}

// A board without the file simply has no interfaces described there.
bool ReadInterfaceFile(CParam& doc)
{
    return QW::CFs::FsNodeExists(CNetworkInterface::INTERFACE_FILE) && doc.DeserializeFile(CNetworkInterface::INTERFACE_FILE);
}

bool FileInfo(const std::string& name, CNetworkInterface::CInfo& info)
{
    CParam doc;
    if (!ReadInterfaceFile(doc) || !doc["interfaces"].KeyExists(name))
    {
        return false;
    }
    const CParam& entry = doc["interfaces"][name];
    auto address = [&](const char* key) {
        QW::CIpAddress value;
        QW::CIpAddress::Parse(entry[key].ToString(""), value);
        return value;
    };
    info.fromFile = true;
    info.address = address("address");
    info.mask = address("mask");
    info.gateway = address("gateway");
    info.mac = QW::CMacAddress(entry["mac"].ToString(""));
    // Any text other than "up" counts as down.
    info.linkUp = entry["link"].ToString("up") == "up";
    return true;
}
}  // namespace

bool CNetworkInterface::GetInterfaceInfo(const std::string& name, CInfo& info)
{
    // Cleared first, so a structure used again keeps nothing of an earlier interface, even when
    // the result is false.
    info = CInfo();
    info.name = name;
    if (!IsPlainName(name))
    {
        return false;
    }
    return KernelInfo(name, info) || FileInfo(name, info);
}

std::vector<std::string> CNetworkInterface::ListInterfaces()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0)
    {
        for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
        {
            if (ifa->ifa_name != nullptr)
            {
                names.emplace_back(ifa->ifa_name);
            }
        }
        freeifaddrs(list);
    }
    CParam doc;
    if (ReadInterfaceFile(doc))
    {
        const CParam& interfaces = doc["interfaces"];
        for (size_t i = 0; i < interfaces.Length(); ++i)
        {
            if (IsPlainName(interfaces.GetKey(i)))
            {
                names.push_back(interfaces.GetKey(i));
            }
        }
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. Duplicates are
    // normal here: the kernel loop adds a name once per address.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

CNetworkInterface::LinkStatus_e CNetworkInterface::GetInterfaceLinkStatus(const std::string& name)
{
    if (!IsPlainName(name))
    {
        return LINK_STATUS_DOWN;
    }
    std::string state;
    // Once the file can be read its text decides; the fallback below serves only a missing or
    // unreadable file.
    if (ReadText(QW::Path::Resolve("/sys/class/net/" + name + "/operstate"), state))
    {
        // Virtual interfaces without carrier detection report "unknown" while they pass traffic.
        state = Trim(state);
        return state == "up" || state == "unknown" ? LINK_STATUS_UP : LINK_STATUS_DOWN;
    }
    CInfo info;
    return GetInterfaceInfo(name, info) && info.linkUp ? LINK_STATUS_UP : LINK_STATUS_DOWN;
}

QW::CMacAddress CNetworkInterface::GetInterfaceMacAddress(const std::string& name)
{
    if (!IsPlainName(name))
    {
        return QW::CMacAddress();
    }
    std::string text;
    if (ReadText(QW::Path::Resolve("/sys/class/net/" + name + "/address"), text))
    {
        return QW::CMacAddress(Trim(text));
    }
    CInfo info;
    // The result may be ignored: info is reset by the call, so an unknown interface leaves the
    // default MAC.
    GetInterfaceInfo(name, info);
    return info.mac;
}

QW::CIpAddress CNetworkInterface::GatewayFromRouteTable(const std::string& table, const std::string& name)
{
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    QW::CIpAddress best;
    // The highest value, so that the first matching route is taken; on equal metrics the earlier
    // row stays, because the comparison below is strict.
    unsigned long bestMetric = ~0UL;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
        // A row with fewer than eight fields is skipped like one of another interface.
        if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask) || iface != name)
        {
            continue;
        }
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (std::strtoul(destination.c_str(), nullptr, 16) != 0 || std::strtoul(mask.c_str(), nullptr, 16) != 0 ||
            (flagBits & RTF_UP_FLAG) == 0 || (flagBits & RTF_GATEWAY_FLAG) == 0)
        {
            continue;
        }
        const unsigned long metricValue = std::strtoul(metric.c_str(), nullptr, 10);
        if (metricValue < bestMetric)
        {
            // The kernel prints the address as the host reads its network-order bytes.
            const auto raw = static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
            best = QW::CIpAddress(ntohl(raw));
            bestMetric = metricValue;
        }
    }
    return best;
}
}  // namespace ZEL
