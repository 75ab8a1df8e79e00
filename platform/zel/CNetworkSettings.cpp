/*
 * Keeps the rows for adapters, VLANs and interfaces in the data engine in step with the system,
 * and carries out changes that clients request. A periodic event on the schedule runs Refresh,
 * which reads CNetworkInterface and publishes the values. A "1" in the apply variable reaches
 * HandleEvent, which only posts Apply to the schedule; Apply reads the pending values, saves them,
 * changes the system or the simulated board's file, refreshes and publishes "0". m_Mutex keeps
 * refreshes and applies apart, while m_ApplyMutex guards just the handle of the posted apply. The
 * adapter list is filled in the constructor and not changed afterwards, so it is read without a
 * lock.
 */
#include "CNetworkSettings.h"

#include <algorithm>
#include <bit>

#include <log4cpp/Category.hh>

#include "CFs.h"
#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "Process.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.networksettings"); }

constexpr const char* REQUESTER = "zel.server";
constexpr const char* ADAPTER_LIST = "NetworkAdapter";
constexpr const char* VLAN_LIST = "NetworkAdapterVlan";
constexpr const char* INTERFACE_LIST = "NetworkInterface";
constexpr const char* APPLY = "networksettingsApplyNew";
constexpr uint32_t MODE_DHCP = 1;
constexpr uint32_t MODE_STATIC = 2;
constexpr uint32_t TYPE_ADAPTER = 1;
constexpr uint32_t TYPE_VLAN = 2;
constexpr uint32_t DHCP_TIMEOUT_MS = 20000;

std::string IpText(const QW::CIpAddress& address) { return address.GetIp(false); }

// "eth0.100" of adapter "eth0": the VLAN id 100; 0 when the name is no VLAN of it.
uint32_t VlanIdOf(const std::string& name, const std::string& adapter)
{
    // At least one character must follow the dot: "eth0", "eth0." and "eth01.5" all give 0 for
    // adapter "eth0".
    if (name.size() <= adapter.size() + 1 || name.compare(0, adapter.size(), adapter) != 0 || name[adapter.size()] != '.')
    {
        return 0;
    }
    uint32_t id = 0;
    for (size_t i = adapter.size() + 1; i < name.size(); ++i)
    {
        // Testing the limit before the next digit is added keeps the number from overflowing: it
        // can reach 40949 at most. A second dot, as in "eth0.1.2", ends in 0 too.
        if (name[i] < '0' || name[i] > '9' || id > 4094)
        {
            return 0;
        }
        id = id * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return id >= 1 && id <= 4094 ? id : 0;
}

CParam Row(std::initializer_list<std::pair<const char*, std::string>> columns)
{
    CParam row(CParam::PT_OBJECT);
    for (const auto& [label, value] : columns)
    {
        row[label] = CParam(value);
    }
    return row;
}
}  // namespace

// The order matters: adapters and their modes are known before the lists are created, the rows
// exist before the first refresh publishes into them, and the subscription and the periodic event
// come last, when the object is ready for callbacks.
CNetworkSettings::CNetworkSettings(CZelServer& server, QW::CSchedule& schedule, const QW::CIpAddress& defaultAddress,
                                   const std::list<std::string>& managed, const std::list<std::string>& ignored)
    : m_Server(server), m_Engine(server.GetDataEngine()), m_Schedule(schedule), m_DefaultAddress(defaultAddress)
{
    std::list<std::string> names = managed.empty() ? std::list<std::string>{"eth0", "eth1", "eth2"} : managed;
    uint32_t index = 0;
    for (const auto& name : names)
    {
        // A name given twice is kept once, since its row is already found the second time.
        if (std::find(ignored.begin(), ignored.end(), name) != ignored.end() || GetAdapterRow(name).Size() != 0)
        {
            continue;
        }
        // Index and row follow the position among the adapters kept, not the number in the name:
        // with the default names and "eth0" ignored, "eth1" gets index 0 and row ".1".
        m_Adapters.push_back(CAdapter{name, index, COid(static_cast<uint64_t>(index) + 1)});
        ++index;
    }
    LoadAppliedModes();

    m_Engine.CreateGroup("NetworkSettings", COid(".0"), this);
    m_Engine.CreateList(ADAPTER_LIST, COid(".0"), this);
    m_Engine.CreateList(VLAN_LIST, COid(".0"), this);
    m_Engine.CreateList(INTERFACE_LIST, COid(".0"), this);
    for (const auto& adapter : m_Adapters)
    {
        m_Engine.InsertRow(ADAPTER_LIST, COid(".0"), adapter.row,
                           Row({{"networkadapterIndex", std::to_string(adapter.index)},
                                {"networkadapterName", adapter.name}}));
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        RefreshLocked();
    }
    m_Engine.Subscribe(APPLY, this, COid(".0"));
    m_RefreshEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &CNetworkSettings::Refresh), REFRESH_PERIOD_MS, true);
}

CNetworkSettings::~CNetworkSettings()
{
    // The subscription must go before m_ApplyEvent is cancelled; the other way round, a change
    // event in between could post another apply after the cancel.
    m_Engine.Unsubscribe(APPLY, this, COid(".0"));
    m_Engine.UnregisterHandler(this);
    m_RefreshEvent.Cancel();
    {
        std::lock_guard<std::mutex> lock(m_ApplyMutex);
        m_ApplyEvent.Cancel();
    }
    // An apply or refresh under way on the schedule thread finishes before the object goes.
    m_Schedule.Flush();
}

// An empty COid, with Size() 0, means not managed; the constructor relies on this to find
// duplicates.
COid CNetworkSettings::GetAdapterRow(const std::string& name) const
{
    for (const auto& adapter : m_Adapters)
    {
        if (adapter.name == name)
        {
            return adapter.row;
        }
    }
    return COid();
}

void CNetworkSettings::LoadAppliedModes()
{
    // Until the first apply the factory copy says how the unit's interfaces are set.
    CParam saved;
    const char* file = QW::CFs::FsNodeExists(SAVE_FILE) ? SAVE_FILE : FACTORY_FILE;
    // With neither file readable m_AppliedMode stays empty, and RefreshLocked then publishes DHCP
    // for each adapter.
    if (!QW::CFs::FsNodeExists(file) || !saved.DeserializeFile(file))
    {
        return;
    }
    for (const auto& adapter : m_Adapters)
    {
        const uint32_t mode = saved["adapters"][adapter.name]["mode"].ToUInt32(MODE_DHCP);
        // Any number other than 2 counts as DHCP, so the map holds just the two known modes.
        m_AppliedMode[adapter.name] = mode == MODE_STATIC ? MODE_STATIC : MODE_DHCP;
    }
}

void CNetworkSettings::Publish(const std::string& label, const COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value, false, CParam(CParam::PT_NULL), true);
}

CNetworkSettings::CState CNetworkSettings::StateOf(const CNetworkInterface::CInfo& info)
{
    return CState{IpText(info.address), IpText(info.mask), IpText(info.gateway), info.linkUp};
}

// The caller holds m_Mutex. The first call for a row inserts it with change counter 0; each later
// call that brings a difference adds one. A link that goes down and is seen up again at a later
// refresh has moved the counter by 2.
void CNetworkSettings::PublishInterfaceLocked(const COid& row, uint32_t type, const COid& refInst, const CState& state)
{
    auto it = m_Interfaces.find(row);
    if (it == m_Interfaces.end())
    {
        m_Interfaces[row] = CInterfaceRow{refInst, state, 0};
        m_Engine.InsertRow(INTERFACE_LIST, COid(".0"), row,
                           Row({{"networkinterfaceType", std::to_string(type)},
                                {"networkinterfaceRefInst", refInst.OidStr()},
                                {"networkinterfaceLinkStatus", state.linkUp ? "2" : "1"},
                                {"networkinterfaceChangeIndicator", "0"}}));
        return;
    }
    CInterfaceRow& known = it->second;
    // Without this test the counter would move at every refresh. The reference is compared as
    // well, because the management row can pass from one adapter to another whose state is the
    // same.
    if (known.state == state && known.refInst == refInst)
    {
        return;
    }
    known.state = state;
    known.refInst = refInst;
    ++known.changes;
    // Address, mask and gateway have no column in this list: a change of one of them shows as a
    // new counter value, and the reference leads to the row that holds it.
    Publish("networkinterfaceRefInst", row, refInst.OidStr());
    Publish("networkinterfaceLinkStatus", row, state.linkUp ? "2" : "1");
    Publish("networkinterfaceChangeIndicator", row, std::to_string(known.changes));
}

void CNetworkSettings::Refresh()
{
    // std::mutex cannot be locked twice by one thread, which is why Apply, already holding it,
    // calls RefreshLocked instead of this method.
    std::lock_guard<std::mutex> lock(m_Mutex);
    RefreshLocked();
}

void CNetworkSettings::RefreshLocked()
{
    // Listed once per pass and searched for the VLANs of each adapter below.
    const std::vector<std::string> names = CNetworkInterface::ListInterfaces();
    const CAdapter* management = nullptr;
    CState managementState;
    std::set<COid> vlansSeen;
    for (const auto& adapter : m_Adapters)
    {
        CNetworkInterface::CInfo info;
        // The result is not needed: an adapter that is absent leaves info at its defaults, so its
        // row stays and shows zero addresses and link down.
        CNetworkInterface::GetInterfaceInfo(adapter.name, info);
        const CState state = StateOf(info);
        Publish("networkadapterIpAddress", adapter.row, state.address);
        Publish("networkadapterSubnetMask", adapter.row, state.mask);
        Publish("networkadapterGateway", adapter.row, state.gateway);
        Publish("networkadapterMacAddress", adapter.row, info.mac.IsValid() ? info.mac.ToString(false) : "");
        auto mode = m_AppliedMode.find(adapter.name);
        Publish("networkadapterMode", adapter.row, std::to_string(mode != m_AppliedMode.end() ? mode->second : MODE_DHCP));
        // The alias starts as the interface's name (and comes back to it after a reset).
        if (m_Engine.GetVar(REQUESTER, "networkadapterAlias", adapter.row, true).Val().ToString().empty())
        {
            Publish("networkadapterAlias", adapter.row, adapter.name);
        }
        // The prefix keeps the kinds apart in one list: "eth0" is at ".1.1", its VLAN 100 at
        // ".2.1.100".
        PublishInterfaceLocked(COid(".1") + adapter.row, TYPE_ADAPTER, adapter.row, state);
        // The first adapter is taken to begin with and replaced only while the one chosen has no
        // gateway. If "eth0" has none and both "eth1" and "eth2" have one, "eth1" is chosen.
        if (management == nullptr || (managementState.gateway == "0.0.0.0" && state.gateway != "0.0.0.0"))
        {
            management = &adapter;
            managementState = state;
        }

        for (const auto& name : names)
        {
            const uint32_t vlanId = VlanIdOf(name, adapter.name);
            CNetworkInterface::CInfo vlan;
            // An interface can vanish between the listing and this read. It is then not marked as
            // seen, and the loop further down removes its row.
            if (vlanId == 0 || !CNetworkInterface::GetInterfaceInfo(name, vlan))
            {
                continue;
            }
            const COid vlanRow = adapter.row + COid(static_cast<uint64_t>(vlanId));
            vlansSeen.insert(vlanRow);
            // insert() reports true only for a row not yet known, so the row is created once, and
            // before values are published into it.
            if (m_Vlans.insert(vlanRow).second)
            {
                m_Engine.InsertRow(VLAN_LIST, COid(".0"), vlanRow, Row({{"networkadaptervlanName", name}}));
            }
            const CState vlanState = StateOf(vlan);
            Publish("networkadaptervlanIpAddress", vlanRow, vlanState.address);
            Publish("networkadaptervlanSubnetMask", vlanRow, vlanState.mask);
            Publish("networkadaptervlanGateway", vlanRow, vlanState.gateway);
            PublishInterfaceLocked(COid(".2") + vlanRow, TYPE_VLAN, vlanRow, vlanState);
        }
    }
    for (auto it = m_Vlans.begin(); it != m_Vlans.end();)
    {
        if (vlansSeen.count(*it) != 0)
        {
            ++it;
            continue;
        }
        // Computed before the erase below, after which the iterator's old element is gone.
        const COid interfaceRow = COid(".2") + *it;
        m_Engine.RemoveRow(INTERFACE_LIST, COid(".0"), interfaceRow, false);
        m_Engine.RemoveRow(VLAN_LIST, COid(".0"), *it, false);
        // Forgetting the row makes a VLAN that comes back start as a new one, inserted again with
        // counter 0.
        m_Interfaces.erase(interfaceRow);
        it = m_Vlans.erase(it);
    }
    if (management != nullptr)
    {
        // Published last, since the choice is certain only after the gateways of all adapters have
        // been looked at.
        PublishInterfaceLocked(COid(MANAGEMENT_INTERFACE), TYPE_ADAPTER, management->row, managementState);
    }
}

void CNetworkSettings::ExecuteOp(COpS& ops, CTxnS&, CServerDataEngine& engine)
{
    if (ops.Label() == "networkadapterSubnetMaskNew")
    {
        // Applied as a prefix length: a mask with gaps would silently become another one.
        QW::CIpAddress mask;
        QW::CIpAddress::Parse(ops.Value().ToString(), mask);
        const uint32_t hostBits = ~mask.GetValue();
        if ((hostBits & (hostBits + 1)) != 0)
        {
            ops.SetMessage("a subnet mask is leading one bits only, such as 255.255.255.0");
            ops.MarkExecuted(false);
        }
        return;
    }
    // The "0" that ends an apply is no request, so only "1" goes on.
    if (ops.Label() != APPLY || ops.Value().ToString() != "1")
    {
        return;
    }
    // Called directly the value is not stored by the engine: store it, so that the apply follows
    // from its change event either way and its end ("0") is a change too.
    engine.UpdateVar(APPLY, COid(".0"), "1", false, CParam(CParam::PT_NULL), true);
    ops.MarkExecuted(true);
}

void CNetworkSettings::HandleEvent(const std::string& label, const COid&, const std::string&,
                                   const std::string& newValue, const CParam&)
{
    // Only posts the work: Apply may wait many seconds for a DHCP client and would hold up whoever
    // delivers the event. The "0" published at the end of an apply arrives here as well and is
    // ignored.
    if (label == APPLY && newValue == "1")
    {
        std::lock_guard<std::mutex> lock(m_ApplyMutex);
        m_ApplyEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &CNetworkSettings::Apply), 0, false);
    }
}

// Collects what clients have entered for one adapter and fills the gaps of a static setup. In DHCP
// mode the addresses are kept as entered; they are saved but not applied.
CNetworkSettings::CAdapterSettings CNetworkSettings::PendingSettings(const CAdapter& adapter) const
{
    auto read = [&](const char* label) { return m_Engine.GetVar(REQUESTER, label, adapter.row, true).Val().ToString(); };
    CAdapterSettings settings;
    // Anything but "2", an empty value included, means DHCP.
    settings.mode = read("networkadapterModeNew") == "2" ? MODE_STATIC : MODE_DHCP;
    QW::CIpAddress::Parse(read("networkadapterIpAddressNew"), settings.address);
    QW::CIpAddress::Parse(read("networkadapterSubnetMaskNew"), settings.mask);
    QW::CIpAddress::Parse(read("networkadapterGatewayNew"), settings.gateway);
    if (settings.mode == MODE_STATIC && settings.address.IsZero())
    {
        settings.address = m_DefaultAddress;
    }
    if (settings.mode == MODE_STATIC && settings.mask.IsZero())
    {
        settings.mask = QW::CIpAddress(0xFFFFFF00u);
    }
    return settings;
}

std::string CNetworkSettings::HostnameForSystem(const std::string& hostname)
{
    std::string name = hostname;
    // Works byte by byte and keeps the length: "my host_1" becomes "my-host-1", and a letter of
    // two UTF-8 bytes becomes two hyphens.
    for (char& c : name)
    {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed)
        {
            c = '-';
        }
    }
    return name;
}

// Holds m_Mutex from reading the pending values to publishing the "0", so no refresh shows a
// half-applied state; a refresh that comes due has to wait, even for a slow DHCP client.
void CNetworkSettings::Apply()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const std::string hostname = m_Engine.GetVar(REQUESTER, "networksettingsHostnameNew", COid(".0")).Val().ToString();
    const std::string nameserver =
        m_Engine.GetVar(REQUESTER, "networksettingsPrimaryNameserver", COid(".0")).Val().ToString();
    // One snapshot per adapter serves the saved file, the system and the published mode, so a
    // client writing new values meanwhile cannot make the three differ.
    std::map<std::string, CAdapterSettings> settings;
    CParam doc(CParam::PT_OBJECT);
    // Saved as entered; only the name given to the system goes through HostnameForSystem.
    doc["hostname"] = CParam(hostname);
    doc["nameserver"] = CParam(nameserver);
    doc["adapters"] = CParam(CParam::PT_OBJECT);
    for (const auto& adapter : m_Adapters)
    {
        const CAdapterSettings s = PendingSettings(adapter);
        settings[adapter.name] = s;
        CParam& entry = doc["adapters"][adapter.name];
        entry["mode"] = CParam(s.mode);
        entry["address"] = CParam(IpText(s.address));
        entry["mask"] = CParam(IpText(s.mask));
        entry["gateway"] = CParam(IpText(s.gateway));
    }
    QW::CFs::MkDir("/var/config/save", 0755);
    // A failed write is logged and the apply goes on, so the settings still take effect for the
    // running system.
    if (!doc.SerializeToFile(SAVE_FILE))
    {
        Log().error("the network settings cannot be written to %s", SAVE_FILE);
    }
    // "(none)" is what Linux reports when no host name is set. It is treated like an empty name,
    // and the system's name is then left alone.
    const std::string systemName = hostname == "(none)" ? std::string() : HostnameForSystem(hostname);
    if (m_Server.IsSimulated())
    {
        Log().info("network settings applied on the simulated board (host name \"%s\")", systemName.c_str());
        ApplyToInterfaceFile(settings);
    }
    else
    {
        for (const auto& adapter : m_Adapters)
        {
            ApplyOnBoard(adapter, settings[adapter.name]);
        }
        // "--": a client's name that starts with "-" is a name, never an option of the program.
        if (!systemName.empty() && !QW::Process::RunOk({"/bin/hostname", "--", systemName}))
        {
            Log().error("the host name cannot be set");
        }
    }
    for (const auto& adapter : m_Adapters)
    {
        // Must precede RefreshLocked, which publishes the mode from this map.
        m_AppliedMode[adapter.name] = settings[adapter.name].mode;
    }
    RefreshLocked();
    // Comes after the refresh, so that a client waiting for "0" finds the new current values
    // already published.
    Publish(APPLY, COid(".0"), "0");
}

void CNetworkSettings::ApplyOnBoard(const CAdapter& adapter, const CAdapterSettings& s)
{
    const std::string& dev = adapter.name;
    if (s.mode == MODE_DHCP)
    {
        QW::Process::Options options;
        options.timeoutMs = DHCP_TIMEOUT_MS;
        // "-n" makes the client give up when it gets no lease and "-q" makes it exit once it has
        // one, so the call returns in both cases; the timeout of 20 seconds bounds it otherwise.
        if (!QW::Process::RunOk({"/sbin/udhcpc", "-i", dev, "-n", "-q"}, options))
        {
            Log().warn("no DHCP lease for %s", dev.c_str());
        }
        return;
    }
    const int prefix = std::popcount(s.mask.GetValue());
    // "addr add" puts an address beside those present, so the old ones are flushed first. If the
    // flush fails, the address is not added.
    bool ok = QW::Process::RunOk({"/sbin/ip", "addr", "flush", "dev", dev}) &&
              QW::Process::RunOk({"/sbin/ip", "addr", "add", IpText(s.address) + "/" + std::to_string(prefix), "dev", dev});
    if (ok && !s.gateway.IsZero())
    {
        // Only after the address is set: the kernel refuses a gateway it cannot reach through the
        // device. "replace" works with or without an earlier default route.
        ok = QW::Process::RunOk({"/sbin/ip", "route", "replace", "default", "via", IpText(s.gateway), "dev", dev});
    }
    if (!ok)
    {
        Log().error("the static settings of %s cannot be applied", dev.c_str());
    }
}

// Lets a simulated board show its new settings: for an interface the kernel does not list, the
// refresh that follows reads them back from this file.
void CNetworkSettings::ApplyToInterfaceFile(const std::map<std::string, CAdapterSettings>& settings)
{
    // Starts from the present file so that the entries of other interfaces, VLANs included,
    // survive the write.
    CParam doc;
    if (!QW::CFs::FsNodeExists(CNetworkInterface::INTERFACE_FILE) || !doc.DeserializeFile(CNetworkInterface::INTERFACE_FILE))
    {
        doc = CParam(CParam::PT_OBJECT);
    }
    for (const auto& [name, s] : settings)
    {
        if (s.mode != MODE_STATIC)
        {
            continue;  // a simulated DHCP server hands out what the board has
        }
        // Only the three address keys are replaced; "mac" and "link" of an existing entry stay as
        // they are.
        CParam& entry = doc["interfaces"][name];
        entry["address"] = CParam(IpText(s.address));
        entry["mask"] = CParam(IpText(s.mask));
        entry["gateway"] = CParam(IpText(s.gateway));
    }
    QW::CFs::MkDir("/etc/korvalen", 0755);
    if (!doc.SerializeToFile(CNetworkInterface::INTERFACE_FILE))
    {
        Log().error("the simulated interfaces cannot be written to %s", CNetworkInterface::INTERFACE_FILE);
    }
}
}  // namespace ZEL
