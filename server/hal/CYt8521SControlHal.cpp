#include "CYt8521SControlHal.h"

CYt8521SControlHal::CYt8521SControlHal()
    : m_Mdio{{GEM0_BASE, GEM_SIZE}, {GEM1_BASE, GEM_SIZE}, {GEM2_BASE, GEM_SIZE}},
      m_Log(log4cpp::Category::getInstance("korvalen.yt8521s"))
{
}

CYt8521SControlHal::CYt8521SControlHal(IMemAdapter& gem0, IMemAdapter& gem1, IMemAdapter& gem2)
    : m_Mdio{{GEM0_BASE, GEM_SIZE, gem0}, {GEM1_BASE, GEM_SIZE, gem1}, {GEM2_BASE, GEM_SIZE, gem2}},
      m_Log(log4cpp::Category::getInstance("korvalen.yt8521s"))
{
}

void CYt8521SControlHal::GetLinkStatus(EthType_e type, unsigned int phyAddress, LinkSpeed_e& speed,
                                       LinkStatus_e& status, Duplex_e& duplex)
{
    uint16_t value = 0;
    PhyRegisterRead(type, phyAddress, REG_SPECIFIC_STATUS, &value);
    const uint32_t duplexBit = (value >> 13) & 1U;
    duplex = static_cast<Duplex_e>(duplexBit + 1);
    status = static_cast<LinkStatus_e>(((value >> 10) & 1U) + 1);
    switch (value >> 14)
    {
        case 1:  // 100 Mbit/s
            speed = static_cast<LinkSpeed_e>(6 - duplex);
            break;
        case 2:  // 1000 Mbit/s
            speed = LINK_SPEED_1000;
            break;
        case 0:  // 10 Mbit/s
            speed = static_cast<LinkSpeed_e>(8 - duplex);
            break;
        default:
            speed = LINK_SPEED_NONE;
            break;
    }
}

int CYt8521SControlHal::PhyRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                        uint16_t* value) const
{
    const int status = type < ETH_TYPE_COUNT ? m_Mdio[type].XEmacPsPhyRead(phyAddress, registerNum, value)
                                             : STATUS_INVALID_TYPE;
    if (status != MdioCommunicator::MDIO_SUCCESS)
    {
        m_Log.error("CYt8521SControlHal::%s %s registerAddr[0x%x] failed", "PhyRegisterRead",
                    GetEthTypeName(type).c_str(), registerNum);
    }
    return status;
}

int CYt8521SControlHal::PhyRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                         uint16_t value)
{
    const int status = type < ETH_TYPE_COUNT ? m_Mdio[type].XEmacPsPhyWrite(phyAddress, registerNum, value)
                                             : STATUS_INVALID_TYPE;
    if (status != MdioCommunicator::MDIO_SUCCESS)
    {
        m_Log.error("CYt8521SControlHal::%s %s registerAddr[0x%x] registerVal[0x%x] failed",
                    "PhyRegisterWrite", GetEthTypeName(type).c_str(), registerNum, value);
    }
    return status;
}

template <class Access>
int CYt8521SControlHal::AtExtAddress(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                     const char* function, Access access)
{
    int status = PhyRegisterWrite(type, phyAddress, REG_EXT_ADDRESS, static_cast<uint16_t>(registerNum));
    if (status == 0)
    {
        status = access();
    }
    if (status != 0)
    {
        m_Log.error("CYt8521SControlHal::%s %s registerAddr[0x%x] failed", function,
                    GetEthTypeName(type).c_str(), registerNum);
    }
    return status;
}

int CYt8521SControlHal::PhyExtRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                           uint16_t* value)
{
    return AtExtAddress(type, phyAddress, registerNum, "PhyExtRegisterRead",
                        [&] { return PhyRegisterRead(type, phyAddress, REG_EXT_DATA, value); });
}

int CYt8521SControlHal::PhyExtRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                            uint16_t value)
{
    return AtExtAddress(type, phyAddress, registerNum, "PhyExtRegisterWrite",
                        [&] { return PhyRegisterWrite(type, phyAddress, REG_EXT_DATA, value); });
}

template <class Access>
int CYt8521SControlHal::InSpace(EthType_e type, unsigned int phyAddress, unsigned int spaceRegister,
                                uint16_t enter, uint16_t leave, Access access)
{
    int status = PhyExtRegisterWrite(type, phyAddress, spaceRegister, enter);
    if (status != 0)
    {
        return status;
    }
    status = access();
    if (status != 0)
    {
        return status;
    }
    return PhyExtRegisterWrite(type, phyAddress, spaceRegister, leave);
}

int CYt8521SControlHal::PhyLdsMiiRegisterRead(EthType_e type, unsigned int phyAddress,
                                              unsigned int registerNum, uint16_t* value)
{
    return InSpace(type, phyAddress, EXT_LDS_SPACE, 5, 7,
                   [&] { return PhyRegisterRead(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::PhyLdsMiiRegisterWrite(EthType_e type, unsigned int phyAddress,
                                               unsigned int registerNum, uint16_t value)
{
    return InSpace(type, phyAddress, EXT_LDS_SPACE, 5, 7,
                   [&] { return PhyRegisterWrite(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::PhySdsMiiRegisterRead(EthType_e type, unsigned int phyAddress,
                                              unsigned int registerNum, uint16_t* value)
{
    return InSpace(type, phyAddress, EXT_SDS_SPACE, 2, 0,
                   [&] { return PhyRegisterRead(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::PhySdsMiiRegisterWrite(EthType_e type, unsigned int phyAddress,
                                               unsigned int registerNum, uint16_t value)
{
    return InSpace(type, phyAddress, EXT_SDS_SPACE, 2, 0,
                   [&] { return PhyRegisterWrite(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::PhySdsExtRegisterRead(EthType_e type, unsigned int phyAddress,
                                              unsigned int registerNum, uint16_t* value)
{
    return InSpace(type, phyAddress, EXT_SDS_SPACE, 2, 0,
                   [&] { return PhyExtRegisterRead(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::PhySdsExtRegisterWrite(EthType_e type, unsigned int phyAddress,
                                               unsigned int registerNum, uint16_t value)
{
    return InSpace(type, phyAddress, EXT_SDS_SPACE, 2, 0,
                   [&] { return PhyExtRegisterWrite(type, phyAddress, registerNum, value); });
}

int CYt8521SControlHal::CrcCount(EthType_e type, unsigned int phyAddress, unsigned int high, unsigned int low,
                                 uint32_t* count)
{
    uint16_t first = 0;
    uint16_t second = 0;
    const int status = PhyExtRegisterRead(type, phyAddress, high, &first) |
                       PhyExtRegisterRead(type, phyAddress, low, &second);
    if (count != nullptr)
    {
        *count = uint32_t{first} + second;
    }
    return status;
}

int CYt8521SControlHal::GetRxCrcErrorCount(EthType_e type, unsigned int phyAddress, uint32_t* count)
{
    return CrcCount(type, phyAddress, EXT_RX_CRC_HIGH, EXT_RX_CRC_LOW, count);
}

int CYt8521SControlHal::GetTxCrcErrorCount(EthType_e type, unsigned int phyAddress, uint32_t* count)
{
    return CrcCount(type, phyAddress, EXT_TX_CRC_HIGH, EXT_TX_CRC_LOW, count);
}

int CYt8521SControlHal::SetExtBits(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                   uint16_t bits, const char* function)
{
    uint16_t value = 0;
    int status = PhyExtRegisterRead(type, phyAddress, registerNum, &value);
    if (status == 0)
    {
        status = PhyExtRegisterWrite(type, phyAddress, registerNum, static_cast<uint16_t>(value | bits));
    }
    if (status != 0)
    {
        m_Log.error("CYt8521SControlHal::%s %s failed", function, GetEthTypeName(type).c_str());
    }
    return status;
}

int CYt8521SControlHal::OpenCrcCheck(EthType_e type, unsigned int phyAddress)
{
    return SetExtBits(type, phyAddress, EXT_CRC_CHECK, 0x8000, "OpenCrcCheck");
}

int CYt8521SControlHal::CloseCrcCheck(EthType_e type, unsigned int phyAddress)
{
    return SetExtBits(type, phyAddress, EXT_CRC_CHECK, 0x4000, "CloseCrcCheck");
}

uint32_t CYt8521SControlHal::GetPhyId(EthType_e type, unsigned int phyAddress) const
{
    uint16_t high = 0;
    uint16_t low = 0;
    PhyRegisterRead(type, phyAddress, REG_PHY_ID1, &high);
    PhyRegisterRead(type, phyAddress, REG_PHY_ID2, &low);
    const uint32_t id = uint32_t{high} << 16 | low;
    m_Log.debug("%s phy id = 0x%x", GetEthTypeName(type).c_str(), id);
    return id;
}

std::string CYt8521SControlHal::GetEthTypeName(EthType_e type) const
{
    switch (type)
    {
        case ETH_TYPE_ETH0:
            return "eth0";
        case ETH_TYPE_ETH1:
            return "eth1";
        case ETH_TYPE_ETH2:
            return "eth2";
        default:
            m_Log.error("%s(%u) Invalid EthType: %u", "GetEthTypeName", 130U, static_cast<unsigned>(type));
            return "";
    }
}

EthType_e CYt8521SControlHal::GetEthTypeByName(const std::string& name) const
{
    if (name == "eth1")
    {
        return ETH_TYPE_ETH1;
    }
    if (name == "eth2")
    {
        return ETH_TYPE_ETH2;
    }
    return ETH_TYPE_ETH0;
}
