#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CIpAddress.h"
#include "CNetworkInterface.h"
#include "COid.h"
#include "CSchedule.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

namespace ZEL
{
class CServerDataEngine;
class CZelServer;

// The unit's network settings in the data model:
// - list "NetworkAdapter": one row per managed adapter (".1" eth0, ".2" eth1, ".3" eth2) with its
//   index (0, 1, 2), name, alias (saved; the name until set), current address, mask, gateway, MAC
//   ("aa:bb:cc:dd:ee:ff") and mode in use (1 DHCP, 2 static), and the settings to apply
//   (networkadapterModeNew, ...IpAddressNew, ...SubnetMaskNew, ...GatewayNew; saved);
// - list "NetworkAdapterVlan": a row per VLAN interface "<adapter>.<id>" at the adapter's row
//   followed by the id (".1.100");
// - list "NetworkInterface": a row per adapter (".1" + adapter row), per VLAN (".2" + VLAN row)
//   and the management interface ".4.0.0.0.0" (the adapter with the default route, else the
//   first), each with its type (1 adapter, 2 VLAN), the row it refers to, its link status and a
//   change counter that moves whenever address, mask, gateway, link (or the management
//   interface's adapter) change;
// - group "NetworkSettings" at ".0": host name, primary name server and networksettingsApplyNew.
// The interfaces are read again every REFRESH_PERIOD_MS on the schedule (CNetworkInterface says
// from where). Writing networksettingsApplyNew "1" (a client, or ExecuteOp called directly)
// applies the pending settings on the schedule, writes them to SAVE_FILE, and sets it back to "0"
// when done; the mode in use is the one last applied (SAVE_FILE, before any apply FACTORY_FILE,
// else DHCP). On a simulated board the apply changes the board's interface file instead of the
// machine.
class CNetworkSettings : public IZelHandler, public IManagedEventSink
{
public:
    static constexpr const char* SAVE_FILE = "/var/config/save/NetworkSettings.0";
    static constexpr const char* FACTORY_FILE = "/var/config/protected/NetworkSettings.0";
    static constexpr const char* MANAGEMENT_INTERFACE = ".4.0.0.0.0";
    static constexpr uint32_t REFRESH_PERIOD_MS = 1000;

    // defaultAddress: the static address of an adapter set to static without one. managed: the
    // adapters to keep (empty: eth0, eth1, eth2); ignored: adapters to leave alone.
    CNetworkSettings(CZelServer& server, QW::CSchedule& schedule, const QW::CIpAddress& defaultAddress,
                     const std::list<std::string>& managed, const std::list<std::string>& ignored);
    ~CNetworkSettings() override;
    CNetworkSettings(const CNetworkSettings&) = delete;
    CNetworkSettings& operator=(const CNetworkSettings&) = delete;

    void ExecuteOp(COpS& ops, CTxnS& txn, CServerDataEngine& engine) override;
    void HandleEvent(const std::string& label, const COid& inst, const std::string& oldValue,
                     const std::string& newValue, const CParam& value) override;

    // Reads the interfaces and publishes what changed.
    void Refresh();
    // Applies the pending settings now (what a "1" in networksettingsApplyNew posts).
    void Apply();

    // The row of the adapter of that name; empty when it is not managed.
    COid GetAdapterRow(const std::string& name) const;
    // The host name as the system takes it: characters host names may not hold become "-".
    static std::string HostnameForSystem(const std::string& hostname);

private:
    struct CAdapter
    {
        std::string name;
        uint32_t index = 0;
        COid row;
    };
    struct CState
    {
        std::string address;
        std::string mask;
        std::string gateway;
        bool linkUp = false;
        bool operator==(const CState&) const = default;
    };
    struct CInterfaceRow
    {
        COid refInst;
        CState state;
        uint64_t changes = 0;
    };
    struct CAdapterSettings
    {
        uint32_t mode = 1;
        QW::CIpAddress address;
        QW::CIpAddress mask;
        QW::CIpAddress gateway;
    };

    static CState StateOf(const CNetworkInterface::CInfo& info);
    void Publish(const std::string& label, const COid& inst, const std::string& value);
    void PublishInterfaceLocked(const COid& row, uint32_t type, const COid& refInst, const CState& state);
    void RefreshLocked();
    CAdapterSettings PendingSettings(const CAdapter& adapter) const;
    void ApplyOnBoard(const CAdapter& adapter, const CAdapterSettings& settings);
    void ApplyToInterfaceFile(const std::map<std::string, CAdapterSettings>& settings);
    void LoadAppliedModes();

    CZelServer& m_Server;
    CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    const QW::CIpAddress m_DefaultAddress;
    std::vector<CAdapter> m_Adapters;

    mutable std::mutex m_Mutex;  // the published state below; refreshes and applies run one at a time
    std::map<COid, CInterfaceRow> m_Interfaces;
    std::set<COid> m_Vlans;
    std::map<std::string, uint32_t> m_AppliedMode;
    QW::CSchedule::CEvent m_RefreshEvent;
    std::mutex m_ApplyMutex;  // the handle of the apply posted last
    QW::CSchedule::CEvent m_ApplyEvent;
};
}  // namespace ZEL
