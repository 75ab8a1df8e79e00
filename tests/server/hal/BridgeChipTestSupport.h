#pragma once

// Tests of the bridge-chip HALs on their chip models: a simulated bus routed behind the bus layer,
// and every register access of one chip as "W PP.RR=VV" or "R PP.RR=VV" (page, register and
// value in hex, the page being the one the chip had selected), in order.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "I2cBusModel.h"
#include "I2cTestSupport.h"
#include "SimI2cDev.h"

namespace ChipTest
{
class CTracedBus
{
public:
    explicit CTracedBus(int bus) : m_Bus(bus)
    {
        I2cTest::AddBusPaths();
        m_Bus.SetObserver(
            [this](const CI2cBusModel::Transfer_t& transfer)
            {
                std::lock_guard<std::mutex> hold(m_Mutex);
                m_Transfers.push_back(transfer);
            });
        m_Route = std::make_unique<SimI2cDev::CScopedBus>(m_Bus);
    }

    CI2cBusModel& Bus() { return m_Bus; }
    template <class Chip>
    Chip& Attach(uint8_t address, std::unique_ptr<Chip> chip)
    {
        Chip& attached = *chip;
        m_Bus.Attach(address, std::move(chip));
        return attached;
    }

    // The single-register accesses to `address`, the page tracked from `homePage` on.
    std::vector<std::string> Accesses(uint8_t address, uint8_t homePage) const
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        std::vector<std::string> accesses;
        uint8_t page = homePage;
        for (const CI2cBusModel::Transfer_t& transfer : m_Transfers)
        {
            const bool write = transfer.kind == CI2cBusModel::Kind_e::Write;
            if (transfer.address != address || (!write && transfer.kind != CI2cBusModel::Kind_e::Read))
                continue;
            const uint8_t value = transfer.data.empty() ? 0 : transfer.data[0];
            char text[24];
            std::snprintf(text, sizeof text, "%c %02X.%02X=%02X", write ? 'W' : 'R', page, transfer.reg, value);
            accesses.push_back(text);
            if (write && transfer.reg == 0xFF)
                page = value;
        }
        return accesses;
    }
    // Forgets the accesses so far; the page is then tracked from the home page again.
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Transfers.clear();
    }

private:
    CI2cBusModel m_Bus;
    std::unique_ptr<SimI2cDev::CScopedBus> m_Route;
    mutable std::mutex m_Mutex;  // guards the transfers, recorded on the transferring threads
    std::vector<CI2cBusModel::Transfer_t> m_Transfers;
};
}  // namespace ChipTest
