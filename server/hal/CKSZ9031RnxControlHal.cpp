#include "CKSZ9031RnxControlHal.h"

CKSZ9031RnxControlHal::CKSZ9031RnxControlHal()
    : m_Mdio{{GEM0_BASE, GEM_SIZE}, {GEM3_BASE, GEM_SIZE}},
      m_Log(log4cpp::Category::getInstance("korvalen.ksz9031rnx"))
{
    m_Log.debug("CKSZ9031RnxControlHal:: %s", "CKSZ9031RnxControlHal");
}

CKSZ9031RnxControlHal::CKSZ9031RnxControlHal(IMemAdapter& gem0, IMemAdapter& gem3)
    : m_Mdio{{GEM0_BASE, GEM_SIZE, gem0}, {GEM3_BASE, GEM_SIZE, gem3}},
      m_Log(log4cpp::Category::getInstance("korvalen.ksz9031rnx"))
{
    m_Log.debug("CKSZ9031RnxControlHal:: %s", "CKSZ9031RnxControlHal");
}

CKSZ9031RnxControlHal::~CKSZ9031RnxControlHal()
{
    m_Log.debug("CKSZ9031RnxControlHal:: %s", "~CKSZ9031RnxControlHal");
}

int CKSZ9031RnxControlHal::PhyRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                           uint16_t* value) const
{
    const int status = type < ETH_TYPE_COUNT ? m_Mdio[type].XEmacPsPhyRead(phyAddress, registerNum, value)
                                             : STATUS_INVALID_TYPE;
    if (status != MdioCommunicator::MDIO_SUCCESS)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s XEmacPs_PhyRead %s registerAddr[0x%x] failed",
                    "PhyRegisterRead", GetEthTypeName(type).c_str(), registerNum);
    }
    return status;
}

int CKSZ9031RnxControlHal::PhyRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                                            uint16_t value)
{
    const int status = type < ETH_TYPE_COUNT ? m_Mdio[type].XEmacPsPhyWrite(phyAddress, registerNum, value)
                                             : STATUS_INVALID_TYPE;
    if (status != MdioCommunicator::MDIO_SUCCESS)
    {
        m_Log.error(
            "CKSZ9031RnxControlHal:: %s XEmacPs_PhyWrite %s registerAddr[0x%x] registerVal[0x%x] failed",
            "PhyRegisterWrite", GetEthTypeName(type).c_str(), registerNum, value);
    }
    return status;
}

uint32_t CKSZ9031RnxControlHal::GetPhyId(EthType_e type, unsigned int phyAddress) const
{
    uint16_t high = 0;
    uint16_t low = 0;
    PhyRegisterRead(type, phyAddress, REG_PHY_ID1, &high);
    PhyRegisterRead(type, phyAddress, REG_PHY_ID2, &low);
    return uint32_t{high} << 16 | low;
}

int CKSZ9031RnxControlHal::SetControlBits(EthType_e type, unsigned int phyAddress, uint16_t bits,
                                          const char* function)
{
    uint16_t value = 0;
    int status = PhyRegisterRead(type, phyAddress, REG_BASIC_CONTROL, &value);
    if (status != 0)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s PhyRegisterRead %s failed", function,
                    GetEthTypeName(type).c_str());
        return status;
    }
    status = PhyRegisterWrite(type, phyAddress, REG_BASIC_CONTROL, static_cast<uint16_t>(value | bits));
    if (status != 0)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s PhyRegisterWrite %s failed", function,
                    GetEthTypeName(type).c_str());
    }
    return status;
}

int CKSZ9031RnxControlHal::PhyRegisterReset(EthType_e type, unsigned int phyAddress)
{
    return SetControlBits(type, phyAddress, CONTROL_RESET, "PhyRegisterReset");
}

int CKSZ9031RnxControlHal::PhyAutoNegotiation(EthType_e type, unsigned int phyAddress)
{
    return SetControlBits(type, phyAddress, CONTROL_AUTO_NEGOTIATION, "PhyAutoNegotiation");
}

int CKSZ9031RnxControlHal::SelectMmd(EthType_e type, unsigned int phyAddress, unsigned int device,
                                     unsigned int registerNum, const char* function)
{
    int status = PhyRegisterWrite(type, phyAddress, REG_MMD_CONTROL, static_cast<uint16_t>(device));
    if (status == 0)
    {
        status = PhyRegisterWrite(type, phyAddress, REG_MMD_DATA, static_cast<uint16_t>(registerNum));
    }
    if (status == 0)
    {
        status = PhyRegisterWrite(type, phyAddress, REG_MMD_CONTROL,
                                  static_cast<uint16_t>(device | MMD_DATA_NO_INCREMENT));
    }
    if (status != 0)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s PhyRegisterWrite %s devAddr[0x%x] registerAddr[0x%x] failed",
                    function, GetEthTypeName(type).c_str(), device, registerNum);
    }
    return status;
}

int CKSZ9031RnxControlHal::PhyMmdRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int device,
                                              unsigned int registerNum, uint16_t* value)
{
    int status = SelectMmd(type, phyAddress, device, registerNum, "PhyMmdRegisterRead");
    if (status != 0)
    {
        return status;
    }
    status = PhyRegisterRead(type, phyAddress, REG_MMD_DATA, value);
    if (status != 0)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s PhyRegisterRead %s devAddr[0x%x] registerAddr[0x%x] failed",
                    "PhyMmdRegisterRead", GetEthTypeName(type).c_str(), device, registerNum);
    }
    return status;
}

int CKSZ9031RnxControlHal::PhyMmdRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int device,
                                               unsigned int registerNum, uint16_t value)
{
    int status = SelectMmd(type, phyAddress, device, registerNum, "PhyMmdRegisterWrite");
    if (status != 0)
    {
        return status;
    }
    status = PhyRegisterWrite(type, phyAddress, REG_MMD_DATA, value);
    if (status != 0)
    {
        m_Log.error(
            "CKSZ9031RnxControlHal:: %s PhyRegisterWrite %s devAddr[0x%x] registerAddr[0x%x] "
            "registerVal[0x%x] "
            "failed",
            "PhyMmdRegisterWrite", GetEthTypeName(type).c_str(), device, registerNum, value);
    }
    return status;
}

int CKSZ9031RnxControlHal::SetPhyLedMode(EthType_e type, unsigned int phyAddress, uint16_t mode)
{
    uint16_t value = 0;
    const int status = PhyMmdRegisterRead(type, phyAddress, MMD_DEVICE_LED, 0, &value);
    if (status != 0)
    {
        m_Log.error("CKSZ9031RnxControlHal:: %s PhyMmdRegisterRead %s failed", "SetPhyLedMode",
                    GetEthTypeName(type).c_str());
        return status;
    }
    return PhyMmdRegisterWrite(type, phyAddress, MMD_DEVICE_LED, 0, static_cast<uint16_t>(value | mode));
}

int CKSZ9031RnxControlHal::SetPhyEth(EthType_e type, unsigned int phyAddress)
{
    m_Log.debug("CKSZ9031RnxControlHal:: %s %s phyId[0x%x]", "SetPhyEth", GetEthTypeName(type).c_str(),
                GetPhyId(type, phyAddress));
    int status = PhyRegisterReset(type, phyAddress);
    status |= SetPhyLedMode(type, phyAddress, LED_MODE_SINGLE);
    status |= PhyAutoNegotiation(type, phyAddress);
    status |= PhyRegisterReset(type, phyAddress);
    return status;
}

std::string CKSZ9031RnxControlHal::GetEthTypeName(EthType_e type) const
{
    switch (type)
    {
        case ETH_TYPE_ETH0:
            return "eth0";
        case ETH_TYPE_ETH1:
            return "eth1";
        default:
            m_Log.error("%s(%u) Invalid EthType: %u", "GetEthTypeName", 155U, static_cast<unsigned>(type));
            return "";
    }
}
