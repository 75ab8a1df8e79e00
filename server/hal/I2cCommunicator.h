#pragma once

#include <cstdint>

#include <log4cpp/Category.hh>

#include "I2cBus.h"

// One I2C bus as the hardware-access classes hold it: finds its bus by device path, initialises and
// opens the bus's handle, and offers register reads and writes on it, every device addressed with
// I2C_SLAVE_FORCE. A bus that fails to open stays failed: every operation on it then fails with
// -1. One communicator per bus; the root builds both and hands them to the chip classes.
class I2cCommunicator
{
public:
    static constexpr int I2C_FORCE = 0x0706;

    // `path` must be one of the two bus paths: any other is a programming error that stops the
    // process.
    explicit I2cCommunicator(const char* path);
    ~I2cCommunicator();
    I2cCommunicator(const I2cCommunicator&) = delete;
    I2cCommunicator& operator=(const I2cCommunicator&) = delete;

    // Each returns 0 on success and -1 on failure; a failed read leaves *value as it was.
    int I2cReadRegister(uint16_t address, uint8_t reg, uint8_t* value);
    int I2cWriteRegister(uint16_t address, uint8_t reg, uint8_t value);
    int I2cSmbusReg8bitRead(uint16_t address, uint8_t reg, uint8_t* value);
    int I2cSmbusReg8bitWrite(uint16_t address, uint8_t reg, uint8_t value);
    // One raw message received into, or sent from, the buffer (the low 8 bits of the address).
    int I2cReg8bitRead(uint16_t address, uint8_t* buffer, unsigned length);
    int I2cReg8bitWrite(uint16_t address, uint8_t* buffer, int length);

    int GetIndex() const { return m_Index; }

private:
    static int Result(int ret) { return ret == 0 ? 0 : -1; }

    int m_Index = -1;
    I2cHandle* m_Handle = nullptr;  // owned by the bus table
    log4cpp::Category& m_Log;
};
