#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <log4cpp/Category.hh>

#include "CUncopyable.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

class IpFpgaHal;

namespace ZEL
{
class COp;
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The FPGA's forwarding between two Ethernet ports, so that units can be chained: the group
// "NetworkDaisyChain" holds forwarding on or off, the base and the bridged port and the forwarding
// mode. The stored values are programmed at construction, and each operation reaches the FPGA's
// forward-control register while the framework executes it. A pair of equal ports is refused.
class NetworkDaisyChain : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    static constexpr const char* GROUP_NAME = "NetworkDaisyChain";
    static constexpr const char* SAME_CONNECTORS = "Base and bridged connectors cannot be the same";

    NetworkDaisyChain(ZEL::CZelServer& server, IpFpgaHal& ipFpga);
    ~NetworkDaisyChain() override;

    void UpdateVars();
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    // Each applies the operation's value; false when it is refused.
    bool HandleDaisyChainEnable(const ZEL::COp& op);
    bool HandleConnectorChange(const ZEL::COp& op);
    bool HandleTrafficForwardModeChange(const ZEL::COp& op);
    void SetDaisyChainEnable();
    void SetConnectors();
    void SetTrafficForwardMode();

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

private:
    using Handler_t = bool (NetworkDaisyChain::*)(const ZEL::COp&);

    std::map<std::string, Handler_t> m_Handlers;
    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    IpFpgaHal& m_IpFpga;
    uint32_t m_Enable = 0;
    uint32_t m_BaseConnector = 0;
    uint32_t m_BridgedConnector = 0;
    uint32_t m_TrafficForwardMode = 0;
};
