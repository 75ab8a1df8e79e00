#include "IpmxNetworkAdapter.h"

#include "ProductConstants.h"

#include "CDataEngine.h"
#include "CParam.h"
#include "CRet.h"
#include "Str.h"

ZEL::COid IpmxNetworkAdapter::GetNicOid(const ZEL::CDataEngine& engine, NetworkConnector_e connector)
{
    const uint32_t wanted = connector == NETWORK_CONNECTOR_ETH1 ? 1 : connector == NETWORK_CONNECTOR_ETH2 ? 2 : 0;
    const ZEL::CRet read = engine.ReadColumns(DB_AUTH_USER, ZEL::CParam("networkadapterIndex%"));
    if (!read.Success())
    {
        return ZEL::COid();
    }
    const ZEL::CParam& column = read.Val()["networkadapterIndex"];
    for (size_t i = 0; i < column.Length(); ++i)
    {
        uint32_t index = 0;
        if (QW::Str::FromStr(column[i].ToString(), index) && index == wanted)
        {
            return ZEL::COid(column.GetKey(i));
        }
    }
    return ZEL::COid();
}

IpmxNetworkAdapter::Info_t IpmxNetworkAdapter::GetInfo(const ZEL::CDataEngine& engine,
                                                       NetworkConnector_e connector, uint32_t vlanId)
{
    Info_t info;
    info.adapter = GetNicOid(engine, connector);
    const ZEL::COid& adapter = info.adapter;
    if (adapter.IsEmpty())
    {
        return info;
    }
    auto text = [&](const char* label, const ZEL::COid& inst)
    { return engine.GetVar(DB_AUTH_USER, label, inst).Val().ToString(); };
    const bool vlan = vlanId != 0;
    const ZEL::COid row = vlan ? adapter + ZEL::COid(vlanId) : adapter;
    info.name = text(vlan ? "networkadaptervlanName" : "networkadapterName", row);
    info.address = QW::CIpAddress(text(vlan ? "networkadaptervlanIpAddress" : "networkadapterIpAddress", row));
    info.mask = QW::CIpAddress(text(vlan ? "networkadaptervlanSubnetMask" : "networkadapterSubnetMask", row));
    info.gateway = QW::CIpAddress(text(vlan ? "networkadaptervlanGateway" : "networkadapterGateway", row));
    info.mac = QW::CMacAddress(text("networkadapterMacAddress", adapter));
    return info;
}
