#pragma once

#include "MemAdapter.h"

#include "CPtrRef.h"

#include <log4cpp/Category.hh>

#include <cstdint>

// Clause-22 PHY register access over the MDIO bus of one gigabit Ethernet controller, through the
// PHY maintenance register of the controller's register block.
class MdioCommunicator
{
public:
    static constexpr uint32_t REG_NETWORK_STATUS = 0x08;  // bit 2: management interface idle
    static constexpr uint32_t REG_PHY_MAINTENANCE = 0x34;
    static constexpr uint32_t NETWORK_STATUS_IDLE = 1U << 2;
    static constexpr uint32_t MAINTENANCE_READ = 0x60020000;   // clause 22 start, read, bits 17:16 10
    static constexpr uint32_t MAINTENANCE_WRITE = 0x50020000;  // clause 22 start, write, bits 17:16 10
    static constexpr uint32_t MAX_ADDRESS = 31;                // PHY and register fields are 5 bits
    static constexpr uint32_t COMPLETION_POLLS = 30;
    static constexpr uint32_t COMPLETION_POLL_MS = 100;

    // Results of a transfer.
    static constexpr int MDIO_SUCCESS = 0;
    static constexpr int MDIO_INVALID_ADDRESS = 1;  // a PHY or register address beyond 5 bits
    static constexpr int MDIO_BUSY = 1004;          // the interface was busy at the start

    // Maps the controller's register block from "/dev/mem".
    MdioCommunicator(unsigned int physicalBase, unsigned int size);
    // The same block over a store in place of the device (tests); nothing is opened.
    MdioCommunicator(unsigned int physicalBase, unsigned int size, IMemAdapter& store);

    // A read waits for completion up to 30 polls 100 ms apart; a time-out is logged and the data
    // register taken all the same. Addresses beyond 5 bits are refused before any access, so they
    // can never reach the operation bits of the frame.
    int XEmacPsPhyRead(unsigned int phyAddress, unsigned int registerNum, uint16_t* value) const;
    int XEmacPsPhyWrite(unsigned int phyAddress, unsigned int registerNum, uint16_t value);

private:
    // Starts one frame and waits for its end; false when the interface was busy at the start.
    int Transfer(uint32_t frame, const char* function) const;

    QW::CPtrRef<MemAdapter> m_MemRef;
    MemAdapter* m_Mem;
    log4cpp::Category& m_Log;
};
