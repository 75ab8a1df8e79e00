#pragma once

#include <cstdint>

// The Ethernet controller whose MDIO bus reaches a PHY: 0, 1, 2 those of "eth0", "eth1", "eth2".
enum EthType_e : uint32_t
{
    ETH_TYPE_ETH0 = 0,
    ETH_TYPE_ETH1 = 1,
    ETH_TYPE_ETH2 = 2,
    ETH_TYPE_INVALID = 3,
};

// An Ethernet link as a PHY driver reports it.
enum LinkSpeed_e : uint32_t
{
    LINK_SPEED_NONE = 0,  // not determined
    LINK_SPEED_1000 = 3,
    LINK_SPEED_100_FULL = 4,
    LINK_SPEED_100_HALF = 5,
    LINK_SPEED_10_FULL = 6,
    LINK_SPEED_10_HALF = 7,
    LINK_SPEED_LINK_DOWN = 8,  // published for a port whose link is down
};

enum LinkStatus_e : uint32_t
{
    LINK_STATUS_DOWN = 1,
    LINK_STATUS_UP = 2,
};

enum Duplex_e : uint32_t
{
    DUPLEX_HALF = 1,
    DUPLEX_FULL = 2,
};

// The link-status interface of an Ethernet PHY driver.
class PhyControlHal
{
public:
    virtual ~PhyControlHal() = default;
    // The link of the PHY at (type, address); the outputs are the caller's to read.
    virtual void GetLinkStatus(EthType_e type, unsigned int phyAddress, LinkSpeed_e& speed,
                               LinkStatus_e& status, Duplex_e& duplex) = 0;
};
