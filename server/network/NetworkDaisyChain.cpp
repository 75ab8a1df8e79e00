#include "NetworkDaisyChain.h"

#include "IpFpgaHal.h"
#include "ProductConstants.h"

#include "COid.h"
#include "COpS.h"
#include "CParam.h"
#include "CRet.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"

namespace
{
const ZEL::COid INSTANCE(".1");
constexpr const char* BASE = "networkdaisychainSetBaseConnector";
constexpr const char* BRIDGED = "networkdaisychainSetBridgedConnector";
}  // namespace

NetworkDaisyChain::NetworkDaisyChain(ZEL::CZelServer& server, IpFpgaHal& ipFpga)
    : m_Handlers{{"networkdaisychainEnable", &NetworkDaisyChain::HandleDaisyChainEnable},
                 {BASE, &NetworkDaisyChain::HandleConnectorChange},
                 {BRIDGED, &NetworkDaisyChain::HandleConnectorChange},
                 {"networkdaisychainTrafficForwardMode", &NetworkDaisyChain::HandleTrafficForwardModeChange}},
      m_Log(log4cpp::Category::getInstance("kvz.NetworkDaisyChain")),
      m_Engine(server.GetDataEngine()),
      m_IpFpga(ipFpga)
{
    m_Engine.CreateGroup(GROUP_NAME, INSTANCE, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    UpdateVars();
}

NetworkDaisyChain::~NetworkDaisyChain()
{
    // No operation reaches the object while it goes.
    m_Engine.UnregisterHandler(this);
}

void NetworkDaisyChain::UpdateVars()
{
    const auto read = [this](const char* label)
    { return m_Engine.GetVar(DB_AUTH_USER, label, INSTANCE, true).Val().ToUInt32(0); };
    m_Enable = read("networkdaisychainEnable");
    m_BaseConnector = read(BASE);
    m_BridgedConnector = read(BRIDGED);
    m_TrafficForwardMode = read("networkdaisychainTrafficForwardMode");
    // The FPGA access layer refuses an equal pair itself; mode and enable still apply.
    SetConnectors();
    SetTrafficForwardMode();
    SetDaisyChainEnable();
}

void NetworkDaisyChain::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    const auto handler = m_Handlers.find(ops.Label());
    if (handler == m_Handlers.end())
    {
        m_Log.error("%s() No handler registered for op. %s", "ExecuteOp", ops.Label().c_str());
        return;
    }
    m_Log.debug("%s() %s = %s", "ExecuteOp", ops.Label().c_str(), ops.Value().ToString().c_str());
    if ((this->*handler->second)(ops.GetOp()))
    {
        ops.MarkExecuted(true);
    }
    else
    {
        // Refused: the data model keeps the value it had, as does this object.
        ops.SetMessage(SAME_CONNECTORS);
        ops.MarkExecuted(false);
    }
}

bool NetworkDaisyChain::HandleDaisyChainEnable(const ZEL::COp& op)
{
    m_Enable = op.Value().ToUInt32(0);
    SetDaisyChainEnable();
    return true;
}

bool NetworkDaisyChain::HandleTrafficForwardModeChange(const ZEL::COp& op)
{
    m_TrafficForwardMode = op.Value().ToUInt32(0);
    SetTrafficForwardMode();
    return true;
}

bool NetworkDaisyChain::HandleConnectorChange(const ZEL::COp& op)
{
    const uint32_t connector = op.Value().ToUInt32(0);
    const bool base = op.Label() == BASE;
    const uint32_t other = base ? m_BridgedConnector : m_BaseConnector;
    if (connector == other)
    {
        m_Log.error("%s() %s: %s", "HandleConnectorChange", SAME_CONNECTORS, op.Label().c_str());
        return false;
    }
    (base ? m_BaseConnector : m_BridgedConnector) = connector;
    SetConnectors();
    return true;
}

void NetworkDaisyChain::SetDaisyChainEnable()
{
    m_IpFpga.SetForwardControlEnable(Enable_e(m_Enable));
}

void NetworkDaisyChain::SetConnectors()
{
    m_IpFpga.SetForwardControlNics(NetworkConnector_e(m_BaseConnector),
                                   NetworkConnector_e(m_BridgedConnector));
}

void NetworkDaisyChain::SetTrafficForwardMode()
{
    m_IpFpga.SetForwardControlMode(TrafficForwardMode_e(m_TrafficForwardMode));
}

void NetworkDaisyChain::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                    const std::string& oldValue, const std::string& newValue,
                                    const ZEL::CParam& value)
{
    // Nothing subscribes this object to any variable.
    (void)label;
    (void)inst;
    (void)oldValue;
    (void)newValue;
    (void)value;
}
