#include "I2cCommunicator.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

I2cCommunicator::I2cCommunicator(const char* path)
    : m_Index(-1), m_Handle(nullptr), m_Log(log4cpp::Category::getInstance("kvz.i2ccommunicator"))
{
    m_Index = i2c_get_index(path);
    if (m_Index == I2C_FAILURE)
    {
        // Only the two bus paths exist: any other comes from a mistake in the code, not from outside.
        std::fprintf(stderr, "drivers/i2c/I2cCommunicator: Assertion `m_Index != I2C_FAILURE' failed.\n");
        std::abort();
    }
    i2c_init_handle(m_Index);
    m_Handle = i2c_get_handle(m_Index);
    if (m_Handle->ops.open(m_Handle) == 0)
        m_Log.debug("i2c_open_bus i2c-%d open successfully", m_Index);
    else
        m_Log.error("i2c_open_bus i2c-%d fail to open", m_Index);
}

I2cCommunicator::~I2cCommunicator() { m_Handle->ops.close(m_Handle); }

int I2cCommunicator::I2cReadRegister(uint16_t address, uint8_t reg, uint8_t* value)
{
    return Result(m_Handle->ops.read(m_Handle, address, reg, value, I2C_FORCE));
}

int I2cCommunicator::I2cWriteRegister(uint16_t address, uint8_t reg, uint8_t value)
{
    return Result(m_Handle->ops.write(m_Handle, address, reg, value, I2C_FORCE));
}

int I2cCommunicator::I2cSmbusReg8bitRead(uint16_t address, uint8_t reg, uint8_t* value)
{
    return I2cReadRegister(address, reg, value);
}

int I2cCommunicator::I2cSmbusReg8bitWrite(uint16_t address, uint8_t reg, uint8_t value)
{
    return I2cWriteRegister(address, reg, value);
}

int I2cCommunicator::I2cReg8bitRead(uint16_t address, uint8_t* buffer, unsigned length)
{
    // A length beyond what a message can carry is refused by the bus layer as a negative one.
    const int count = length > INT_MAX ? -1 : static_cast<int>(length);
    return Result(m_Handle->ops.receive_msg(m_Handle, address, buffer, count));
}

int I2cCommunicator::I2cReg8bitWrite(uint16_t address, uint8_t* buffer, int length)
{
    return Result(m_Handle->ops.write_msg(m_Handle, address, buffer, length));
}
