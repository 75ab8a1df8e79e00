#pragma once

#include "MdioCommunicator.h"
#include "PhyControlHal.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <string>

// A driver for the KSZ9031RNX Ethernet PHY on the MDIO buses of "eth0" (GEM0) and "eth1" (GEM3):
// MII and MMD register access, reset, auto-negotiation and LED mode.
class CKSZ9031RnxControlHal
{
public:
    static constexpr unsigned int GEM0_BASE = 0xFF0B0000;
    static constexpr unsigned int GEM3_BASE = 0xFF0E0000;
    static constexpr unsigned int GEM_SIZE = 4096;
    static constexpr unsigned int ETH_TYPE_COUNT = 2;

    static constexpr unsigned int REG_BASIC_CONTROL = 0x00;
    static constexpr unsigned int REG_PHY_ID1 = 0x02;
    static constexpr unsigned int REG_PHY_ID2 = 0x03;
    static constexpr unsigned int REG_MMD_CONTROL = 0x0D;
    static constexpr unsigned int REG_MMD_DATA = 0x0E;
    static constexpr uint16_t CONTROL_RESET = 0x8000;
    static constexpr uint16_t CONTROL_AUTO_NEGOTIATION = 0x1200;  // enable and restart
    static constexpr uint16_t MMD_DATA_NO_INCREMENT = 0x4000;
    static constexpr unsigned int MMD_DEVICE_LED = 2;
    static constexpr uint16_t LED_MODE_SINGLE = 0x10;
    static constexpr int STATUS_INVALID_TYPE = MdioCommunicator::MDIO_INVALID_ADDRESS;

    // Maps the two controllers' register blocks from "/dev/mem".
    CKSZ9031RnxControlHal();
    // The two controllers over stores (tests); nothing is opened.
    CKSZ9031RnxControlHal(IMemAdapter& gem0, IMemAdapter& gem3);
    ~CKSZ9031RnxControlHal();

    // Results: 0 success, otherwise the MDIO status (a type above 1 is refused before any access).
    int PhyRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                        uint16_t* value) const;
    int PhyRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum, uint16_t value);
    uint32_t GetPhyId(EthType_e type, unsigned int phyAddress) const;
    int PhyRegisterReset(EthType_e type, unsigned int phyAddress);
    int PhyAutoNegotiation(EthType_e type, unsigned int phyAddress);
    int PhyMmdRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int device,
                           unsigned int registerNum, uint16_t* value);
    int PhyMmdRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int device,
                            unsigned int registerNum, uint16_t value);
    int SetPhyLedMode(EthType_e type, unsigned int phyAddress, uint16_t mode);
    int SetPhyEth(EthType_e type, unsigned int phyAddress);
    std::string GetEthTypeName(EthType_e type) const;

private:
    // Register 0 |= bits.
    int SetControlBits(EthType_e type, unsigned int phyAddress, uint16_t bits, const char* function);
    // The three MII writes that select an MMD register for data access.
    int SelectMmd(EthType_e type, unsigned int phyAddress, unsigned int device, unsigned int registerNum,
                  const char* function);

    MdioCommunicator m_Mdio[ETH_TYPE_COUNT];
    log4cpp::Category& m_Log;
};
