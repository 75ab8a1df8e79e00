#pragma once

#include "PhyAdapter.h"

#include "COid.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <string>

class IMemAdapter;
namespace QW
{
class CSchedule;
}
namespace ZEL
{
class CNetworkSettings;
class CServerDataEngine;
}  // namespace ZEL

// The state of the Ethernet ports in the list "NetworkConnectStatus", one row per network adapter:
// name, link speed and status from the port's PHY, and the FPGA's transmit and receive bitrates,
// refreshed every POLL_PERIOD_MS. At start-up it also gives the adapters their display aliases and,
// on a unit whose network settings were never saved, a host name of the model and the MAC.
class NetworkConnectStatus : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t POLL_PERIOD_MS = 2000;
    // Port select, then the figure of that port, in bytes.
    static constexpr uint32_t TX_SELECT_REG = 0x90414;
    static constexpr uint32_t TX_FIGURE_REG = 0x90474;
    static constexpr uint32_t RX_SELECT_REG = 0x90514;
    static constexpr uint32_t RX_FIGURE_REG = 0x90574;
    static constexpr const char* SAVE_FOLDER = "/var/config/save/";
    static constexpr const char* PROTECTED_FOLDER = "/var/config/protected/";
    static constexpr const char* SETTINGS_FILE = "NetworkSettings.0";

    NetworkConnectStatus(ZEL::CNetworkSettings& settings, ZEL::CServerDataEngine& engine, QW::CSchedule& schedule,
                         IMemAdapter& fpga, PhyAdapter& phy);
    ~NetworkConnectStatus() override = default;
    NetworkConnectStatus(const NetworkConnectStatus&) = delete;
    NetworkConnectStatus& operator=(const NetworkConnectStatus&) = delete;

    void SetupDG();
    void InitNetworkName();
    // One poll of every port.
    void NetworkConnectStatusMonitor();

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

private:
    ZEL::CParam ReadColumn(const char* column) const;
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);
    void Apply();

    ZEL::CNetworkSettings& m_NetworkSettings;
    ZEL::CServerDataEngine& m_Engine;
    const ZEL::COid m_Inst;
    QW::CSchedule& m_Schedule;
    IMemAdapter& m_Fpga;
    PhyAdapter m_PhyAdapter;
    log4cpp::Category& m_Log;
};
