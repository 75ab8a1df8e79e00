#pragma once

#include "FormatTypes.h"

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "COid.h"

#include <cstdint>
#include <string>

namespace ZEL
{
class CDataEngine;
}

// The network-settings rows an IP stream's connector and VLAN id name, read the same way by the
// receive and the transmit side.
class IpmxNetworkAdapter
{
public:
    struct Info_t
    {
        ZEL::COid adapter;  // the adapter row; empty when the connector has none
        std::string name;
        QW::CIpAddress address;
        QW::CIpAddress mask;
        QW::CIpAddress gateway;
        QW::CMacAddress mac;
    };

    // The first adapter row whose networkadapterIndex is the connector's port index (eth1 1, eth2 2,
    // every other connector 0); an empty instance when none is.
    static ZEL::COid GetNicOid(const ZEL::CDataEngine& engine, NetworkConnector_e connector);
    // Name, address, mask and gateway of the VLAN row (adapter row followed by the VLAN id) when
    // vlanId is not 0, else of the adapter row; the MAC always of the adapter row. Without an
    // adapter row the texts are empty and the addresses 0.0.0.0.
    static Info_t GetInfo(const ZEL::CDataEngine& engine, NetworkConnector_e connector, uint32_t vlanId);
};
