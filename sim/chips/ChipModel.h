#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a simulated chip sits: its bus, its 7-bit address, and the board folder that keeps state
// which outlives the server process (a chip's flash), "/var/lib/korvalen-sim/i2c".
struct ChipPlace_t
{
    int bus = 0;
    uint8_t address = 0;
    std::string stateFolder = "/var/lib/korvalen-sim/i2c";

    // "<stateFolder>/i2c-<bus>-0x<address>.<what>": a file of this chip's own.
    std::string StateFile(const std::string& what) const;
};

// One chip on a simulated I2C bus, answering the transfers addressed to it. Every operation
// returns false when the chip does not acknowledge, and the transfer then fails as on a board.
//
// The block and raw-message forms default to runs of register accesses from a register pointer
// that moves on with every byte (as most register chips do); a chip with other rules (a FIFO
// register, a flash controller) overrides them.
class CChipModel
{
public:
    virtual ~CChipModel() = default;

    virtual bool WriteRegister(uint8_t reg, uint8_t value) = 0;
    virtual bool ReadRegister(uint8_t reg, uint8_t& value) = 0;

    virtual bool WriteBlock(uint8_t reg, const uint8_t* data, size_t count);
    virtual bool ReadBlock(uint8_t reg, uint8_t* out, size_t count);
    // A raw send: the first byte sets the register pointer, the rest are written from it on; an
    // empty one only addresses the chip.
    virtual bool Send(const uint8_t* data, size_t count);
    // A raw receive: registers read from the pointer on.
    virtual bool Receive(uint8_t* out, size_t count);

protected:
    uint8_t m_Pointer = 0;
};
