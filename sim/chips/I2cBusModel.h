#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChipModel.h"

// One simulated I2C bus: the chips on it, each answering at its 7-bit address. A transfer to an
// address without a chip is not acknowledged (false), as on a board whose chip does not answer.
// Transfers may come from any thread; each runs whole under the bus's lock.
class CI2cBusModel
{
public:
    enum class Kind_e
    {
        Write,       // one register byte
        Read,        // one register byte
        WriteBlock,  // registers from reg on
        ReadBlock,
        Send,        // a raw message out (its bytes in data)
        Receive,     // a raw message in
    };

    // One transfer as the chip saw it; `acknowledged` false when nobody or the chip refused it.
    struct Transfer_t
    {
        Kind_e kind;
        uint8_t address;
        uint8_t reg;  // 0 for raw messages
        std::vector<uint8_t> data;
        bool acknowledged;
    };
    using Observer_t = std::function<void(const Transfer_t&)>;

    explicit CI2cBusModel(int bus) : m_Bus(bus) {}

    int Bus() const { return m_Bus; }
    // Puts a chip at an address; false (and the chip dropped) when the address is taken or not a
    // usable 7-bit address.
    bool Attach(uint8_t address, std::unique_ptr<CChipModel> chip);
    // The chip at the address, null when none. Callers use it while no transfer runs (set-up, a
    // test looking at registers between transfers).
    CChipModel* Find(uint8_t address) const;
    template <class Chip>
    Chip* FindAs(uint8_t address) const
    {
        return dynamic_cast<Chip*>(Find(address));
    }
    std::vector<uint8_t> Addresses() const;

    // Called after every transfer (read bytes as answered), on the transferring thread, with the
    // bus's lock held.
    void SetObserver(Observer_t observer);

    bool WriteRegister(uint8_t address, uint8_t reg, uint8_t value);
    bool ReadRegister(uint8_t address, uint8_t reg, uint8_t& value);
    bool WriteBlock(uint8_t address, uint8_t reg, const uint8_t* data, size_t count);
    bool ReadBlock(uint8_t address, uint8_t reg, uint8_t* out, size_t count);
    bool Send(uint8_t address, const uint8_t* data, size_t count);
    bool Receive(uint8_t address, uint8_t* out, size_t count);

    // "0x2b": an address as descriptions and messages write it.
    static std::string AddressText(uint8_t address);

    // The lowest and highest address a chip can have (the others are reserved).
    static constexpr uint8_t FIRST_ADDRESS = 0x08;
    static constexpr uint8_t LAST_ADDRESS = 0x77;

private:
    template <class Op>
    bool Transfer(Kind_e kind, uint8_t address, uint8_t reg, const uint8_t* data, size_t count, Op op);

    const int m_Bus;
    mutable std::mutex m_Mutex;  // guards the chips, their state and the observer
    std::map<uint8_t, std::unique_ptr<CChipModel>> m_Chips;
    Observer_t m_Observer;
};
