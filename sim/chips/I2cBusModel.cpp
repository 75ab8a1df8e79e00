/*
 * Routes register, block and raw transfers to the chip attached at their address and tells an
 * optional observer how each one ended. The public transfer methods wrap their chip call in a
 * lambda; Transfer does the lookup, the call and the report under one lock. Set-up and lookup
 * methods take the same lock, so they never overlap a running transfer.
 */
#include "I2cBusModel.h"

#include <cstdio>

std::string CI2cBusModel::AddressText(uint8_t address)
{
    // Four characters and the terminator fit; address 8 gives "0x08".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned(address));
    return text;
}

bool CI2cBusModel::Attach(uint8_t address, std::unique_ptr<CChipModel> chip)
{
    if (chip == nullptr || address < FIRST_ADDRESS || address > LAST_ADDRESS)
        return false;
    std::lock_guard<std::mutex> hold(m_Mutex);
    // emplace keeps a chip that is already there, so a second Attach at one address returns false
    // and replaces nothing.
    return m_Chips.emplace(address, std::move(chip)).second;
}

CChipModel* CI2cBusModel::Find(uint8_t address) const
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    const auto found = m_Chips.find(address);
    // The lock ends here, but the pointer stays good while the bus lives: nothing detaches or
    // replaces a chip.
    return found == m_Chips.end() ? nullptr : found->second.get();
}

std::vector<uint8_t> CI2cBusModel::Addresses() const
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    std::vector<uint8_t> addresses;
    for (const auto& [address, chip] : m_Chips)
        addresses.push_back(address);
    return addresses;
}

void CI2cBusModel::SetObserver(Observer_t observer)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Observer = std::move(observer);
}

template <class Op>
bool CI2cBusModel::Transfer(Kind_e kind, uint8_t address, uint8_t reg, const uint8_t* data, size_t count, Op op)
{
    // The mutex is not recursive, so neither op nor the observer may call back into this bus.
    std::lock_guard<std::mutex> hold(m_Mutex);
    const auto found = m_Chips.find(address);
    // Without a chip at the address, op does not run.
    const bool acknowledged = found != m_Chips.end() && op(*found->second);
    if (m_Observer)
    {
        // Written bytes as sent; read bytes as the chip answered them.
        const bool reading = kind == Kind_e::Read || kind == Kind_e::ReadBlock || kind == Kind_e::Receive;
        Transfer_t transfer{kind, address, reg, {}, acknowledged};
        // Copied only after op has run, because for a read data points at the buffer op fills. A
        // refused read reports no bytes; a refused write still reports what was sent.
        if (data != nullptr && (acknowledged || !reading))
            transfer.data.assign(data, data + count);
        m_Observer(transfer);
    }
    return acknowledged;
}

bool CI2cBusModel::WriteRegister(uint8_t address, uint8_t reg, uint8_t value)
{
    return Transfer(Kind_e::Write, address, reg, &value, 1,
                    [&](CChipModel& chip) { return chip.WriteRegister(reg, value); });
}

bool CI2cBusModel::ReadRegister(uint8_t address, uint8_t reg, uint8_t& value)
{
    // The chip answers into a local, so the caller's value stays untouched when the read fails.
    uint8_t answer = 0;
    const bool ok = Transfer(Kind_e::Read, address, reg, &answer, 1, [&](CChipModel& chip) {
        return chip.ReadRegister(reg, answer);
    });
    if (ok)
        value = answer;
    return ok;
}

bool CI2cBusModel::WriteBlock(uint8_t address, uint8_t reg, const uint8_t* data, size_t count)
{
    return Transfer(Kind_e::WriteBlock, address, reg, data, count,
                    [&](CChipModel& chip) { return chip.WriteBlock(reg, data, count); });
}

bool CI2cBusModel::ReadBlock(uint8_t address, uint8_t reg, uint8_t* out, size_t count)
{
    return Transfer(Kind_e::ReadBlock, address, reg, out, count,
                    [&](CChipModel& chip) { return chip.ReadBlock(reg, out, count); });
}

bool CI2cBusModel::Send(uint8_t address, const uint8_t* data, size_t count)
{
    return Transfer(Kind_e::Send, address, 0, data, count,
                    [&](CChipModel& chip) { return chip.Send(data, count); });
}

bool CI2cBusModel::Receive(uint8_t address, uint8_t* out, size_t count)
{
    return Transfer(Kind_e::Receive, address, 0, out, count,
                    [&](CChipModel& chip) { return chip.Receive(out, count); });
}
