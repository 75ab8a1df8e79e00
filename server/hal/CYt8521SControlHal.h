#pragma once

#include "MdioCommunicator.h"
#include "PhyControlHal.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <string>

// The board's YT8521S Ethernet PHYs on the MDIO buses of the three gigabit Ethernet controllers:
// link status, and the PHY's extended, UTP (LDS) and SerDes register spaces.
class CYt8521SControlHal : public PhyControlHal
{
public:
    static constexpr unsigned int GEM0_BASE = 0xFF0B0000;
    static constexpr unsigned int GEM1_BASE = 0xFF0C0000;
    static constexpr unsigned int GEM2_BASE = 0xFF0D0000;
    static constexpr unsigned int GEM_SIZE = 4096;
    static constexpr unsigned int ETH_TYPE_COUNT = 3;

    static constexpr unsigned int REG_PHY_ID1 = 0x02;
    static constexpr unsigned int REG_PHY_ID2 = 0x03;
    static constexpr unsigned int REG_SPECIFIC_STATUS = 0x11;
    static constexpr unsigned int REG_EXT_ADDRESS = 0x1E;
    static constexpr unsigned int REG_EXT_DATA = 0x1F;
    static constexpr unsigned int EXT_LDS_SPACE = 0x100;   // 5 selects the LDS MII space, 7 leaves it
    static constexpr unsigned int EXT_SDS_SPACE = 0xA000;  // 2 selects the SerDes space, 0 the UTP one
    static constexpr unsigned int EXT_CRC_CHECK = 0xA0;
    static constexpr unsigned int EXT_RX_CRC_HIGH = 0xA9;
    static constexpr unsigned int EXT_RX_CRC_LOW = 0xAA;
    static constexpr unsigned int EXT_TX_CRC_HIGH = 0xB3;
    static constexpr unsigned int EXT_TX_CRC_LOW = 0xB4;
    // A refused controller type.
    static constexpr int STATUS_INVALID_TYPE = MdioCommunicator::MDIO_INVALID_ADDRESS;

    // Maps the three controllers' register blocks from "/dev/mem".
    CYt8521SControlHal();
    // The three controllers over stores (tests); nothing is opened.
    CYt8521SControlHal(IMemAdapter& gem0, IMemAdapter& gem1, IMemAdapter& gem2);
    ~CYt8521SControlHal() override = default;

    // Reads register 0x11; a failed read decodes as 0 (link down, half duplex, 10 Mbit/s).
    void GetLinkStatus(EthType_e type, unsigned int phyAddress, LinkSpeed_e& speed, LinkStatus_e& status,
                       Duplex_e& duplex) override;

    // Results: 0 success, otherwise the MDIO status (a type above 2 is refused before any access).
    int PhyRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                        uint16_t* value) const;
    int PhyRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum, uint16_t value);
    int PhyExtRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                           uint16_t* value);
    int PhyExtRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                            uint16_t value);
    int PhyLdsMiiRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                              uint16_t* value);
    int PhyLdsMiiRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                               uint16_t value);
    int PhySdsMiiRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                              uint16_t* value);
    int PhySdsMiiRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                               uint16_t value);
    int PhySdsExtRegisterRead(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                              uint16_t* value);
    int PhySdsExtRegisterWrite(EthType_e type, unsigned int phyAddress, unsigned int registerNum,
                               uint16_t value);
    int GetRxCrcErrorCount(EthType_e type, unsigned int phyAddress, uint32_t* count);
    int GetTxCrcErrorCount(EthType_e type, unsigned int phyAddress, uint32_t* count);
    int OpenCrcCheck(EthType_e type, unsigned int phyAddress);
    int CloseCrcCheck(EthType_e type, unsigned int phyAddress);

    uint32_t GetPhyId(EthType_e type, unsigned int phyAddress) const;
    std::string GetEthTypeName(EthType_e type) const;
    EthType_e GetEthTypeByName(const std::string& name) const;

private:
    // Selects an extended register, then runs the data access; a failure is logged for `function`.
    template <class Access>
    int AtExtAddress(EthType_e type, unsigned int phyAddress, unsigned int registerNum, const char* function,
                     Access access);
    // Switches a space, runs the access, switches back; a failing step ends the sequence.
    template <class Access>
    int InSpace(EthType_e type, unsigned int phyAddress, unsigned int spaceRegister, uint16_t enter,
                uint16_t leave, Access access);
    int CrcCount(EthType_e type, unsigned int phyAddress, unsigned int high, unsigned int low,
                 uint32_t* count);
    int SetExtBits(EthType_e type, unsigned int phyAddress, unsigned int registerNum, uint16_t bits,
                   const char* function);

    MdioCommunicator m_Mdio[ETH_TYPE_COUNT];
    log4cpp::Category& m_Log;
};
