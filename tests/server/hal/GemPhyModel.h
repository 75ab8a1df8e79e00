#pragma once

#include "IMemAdapter.h"

#include <cstdint>
#include <map>
#include <vector>

// One gigabit Ethernet controller with PHYs on its MDIO bus, as far as the PHY maintenance frames
// go: a frame written to 0x34 completes at once (0x08 bit 2 stays set) and acts on the PHY's
// registers; 0x1E and 0x1F reach the PHY's extended registers. It can turn busy for the frames
// after a number of them, and it records every frame.
class GemPhyModel : public IMemAdapter
{
public:
    struct Frame_t
    {
        bool write;
        unsigned phy;
        unsigned reg;
        uint16_t data;  // written, or returned by the read
        bool operator==(const Frame_t&) const = default;
    };

    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override
    {
        if (offset == 0x08)
        {
            // A frame just started completes at once; only the next one meets a busy interface.
            if (m_Completing)
            {
                m_Completing = false;
                return 4;
            }
            return m_BusyAfter >= 0 && static_cast<int>(m_Frames.size()) >= m_BusyAfter ? 0 : 4;
        }
        return offset == 0x34 ? m_Maintenance : 0;
    }
    void Write(uint32_t offset, uint32_t value) override
    {
        if (offset != 0x34)
        {
            return;
        }
        Frame_t frame{((value >> 28) & 3U) == 1, (value >> 23) & 31U, (value >> 18) & 31U,
                      static_cast<uint16_t>(value)};
        auto& regs = m_Mii[frame.phy];
        auto& ext = m_Ext[frame.phy];
        if (frame.write)
        {
            regs[frame.reg] = frame.data;
            if (frame.reg == 0x1F)
            {
                ext[regs[0x1E]] = frame.data;
            }
        }
        else
        {
            frame.data = frame.reg == 0x1F ? ext[regs[0x1E]] : regs[frame.reg];
        }
        m_Maintenance = (value & 0xffff0000U) | frame.data;
        m_Frames.push_back(frame);
        m_Completing = true;
    }
    bool IsValid() const override { return true; }

    // The interface reads busy once this many frames have run (-1: never).
    void BusyAfter(int frames) { m_BusyAfter = frames; }

    std::map<unsigned, std::map<unsigned, uint16_t>> m_Mii;  // PHY -> register -> value
    std::map<unsigned, std::map<unsigned, uint16_t>> m_Ext;  // PHY -> extended register -> value
    std::vector<Frame_t> m_Frames;

private:
    uint32_t m_Maintenance = 0;
    int m_BusyAfter = -1;
    bool m_Completing = false;
};
