#pragma once

// The processor's side of the simulated board's H.264/HEVC receive ring for a test: a pass takes
// the blocks from the read index up to the write index as the decoder's receive stage does (the
// 16-byte header, then the payload; cut 0 or 3 completes a unit), releases each with a pulse of
// the release word, and keeps the byte stream of the units and every block's header.

#include <cstdint>
#include <string>
#include <vector>

#include "SimStreamReceiver.h"

namespace TestSupport
{
class CSimReceiveRing
{
public:
    struct Block_t
    {
        uint32_t index;
        uint32_t ntpSeconds;
        uint32_t ntpNanoseconds;
        uint32_t timeStamp;
        uint32_t size;
        bool marker;
        uint8_t payloadType;
        uint8_t cc;
        uint8_t cut;
    };

    CSimReceiveRing(volatile uint32_t* window, const uint8_t* ring) : m_Window(window), m_Ring(ring) {}

    // One pass; the number of blocks taken.
    size_t Pass()
    {
        const uint32_t read = Word(CSimStreamReceiver::kRingReadIndex);
        const uint32_t write = Word(CSimStreamReceiver::kRingWriteIndex);
        size_t taken = 0;
        for (uint32_t i = read; i != write; i = (i + 1) % CSimStreamReceiver::kBlocks)
        {
            Take(i);
            m_Window[CSimStreamReceiver::kRingRelease / 4] = 0;
            m_Window[CSimStreamReceiver::kRingRelease / 4] = 1;
            m_Window[CSimStreamReceiver::kRingRelease / 4] = 0;
            ++taken;
        }
        return taken;
    }

    const std::string& Stream() const { return m_Stream; }
    const std::vector<Block_t>& Blocks() const { return m_Blocks; }
    // Units that arrived in a part with another unit's cut (a part after a unit's end, or a new
    // unit while one was open).
    size_t BadCuts() const { return m_BadCuts; }

private:
    static uint32_t Big32(const uint8_t* at)
    {
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    }
    uint32_t Word(uint32_t offset) const { return m_Window[offset / 4]; }

    void Take(uint32_t index)
    {
        const uint8_t* block = m_Ring + size_t(index) * CSimStreamReceiver::kBlockSize;
        Block_t header{index,
                       Big32(block),
                       Big32(block + 4),
                       Big32(block + 8),
                       uint32_t(block[12]) * 16 + block[13] / 16,
                       (block[14] & 0x80) != 0,
                       uint8_t(block[14] & 0x7F),
                       uint8_t(block[15] >> 2),
                       uint8_t(block[15] & 3)};
        m_Blocks.push_back(header);
        const bool opens = header.cut == 0 || header.cut == 1;
        if (opens == m_Open)
            ++m_BadCuts;
        m_Open = header.cut == 1 || header.cut == 2;
        const uint32_t length = header.size < CSimStreamReceiver::kPayloadMax ? header.size : CSimStreamReceiver::kPayloadMax;
        m_Unit.append(reinterpret_cast<const char*>(block + CSimStreamReceiver::kHeaderSize), length);
        if (!m_Open)
        {
            m_Stream += m_Unit;
            m_Unit.clear();
        }
    }

    volatile uint32_t* m_Window;
    const uint8_t* m_Ring;
    std::string m_Stream;
    std::string m_Unit;
    bool m_Open = false;
    size_t m_BadCuts = 0;
    std::vector<Block_t> m_Blocks;
};
}  // namespace TestSupport
