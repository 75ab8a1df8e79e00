#pragma once

// The FPGA side of the H.264/HEVC receive ring for a test: a recording window whose release pulses
// 0, 1, 0 move the read index on by one block, and the blocks it writes into ring memory.

#include "RecordingMemAdapter.h"
#include "VcuDecoderInput.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

class CReceiveRingFpga : public RecordingMemAdapter
{
public:
    static constexpr uint32_t READ = VcuDecoderInput::REG_READ_INDEX;
    static constexpr uint32_t WRITE = VcuDecoderInput::REG_WRITE_INDEX;
    static constexpr uint32_t RELEASE = VcuDecoderInput::REG_RELEASE;

    struct Block_t
    {
        std::string payload;
        uint8_t cut = 0;  // 0 a whole unit, 1 its first block, 2 a middle one, 3 its last
        uint8_t payloadType = 96;
        bool marker = false;
        bool endOfStream = false;
        uint32_t timeStamp = 0;
        uint32_t sizeField = UINT32_MAX;  // the payload's size unless given
    };

    using RecordingMemAdapter::Write;
    void Write(uint32_t offset, uint32_t value) override
    {
        RecordingMemAdapter::Write(offset, value);
        if (offset != RELEASE)
            return;
        std::lock_guard lock(m_Mutex);
        if (value == 1)
        {
            m_High = true;
        }
        else if (value == 0 && m_High)
        {
            m_High = false;
            SetWord(READ, (Word(READ) + 1) % VcuDecoderInput::RBUF_BLK_NUM);
            ++m_Releases;
        }
    }
    size_t Releases() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Releases;
    }

    // Writes a block at the write index of `ring` with the next continuity count and moves the index on.
    void Put(uint8_t* ring, const Block_t& block)
    {
        const uint32_t index = Word(WRITE);
        uint8_t* at = ring + size_t(index) * VcuDecoderInput::RBUF_BLK_SIZE;
        const uint32_t size = block.sizeField == UINT32_MAX ? uint32_t(block.payload.size()) : block.sizeField;
        const uint8_t header[16] = {0, 0, 0, 1, 0, 0, 0, 2, uint8_t(block.timeStamp >> 24), uint8_t(block.timeStamp >> 16),
                                    uint8_t(block.timeStamp >> 8), uint8_t(block.timeStamp), uint8_t(size >> 4),
                                    uint8_t((size & 0xF) << 4 | (block.endOfStream ? 1 : 0)),
                                    uint8_t((block.marker ? 0x80 : 0) | block.payloadType),
                                    uint8_t((m_NextCc++ % 64) << 2 | block.cut)};
        std::memcpy(at, header, 16);
        std::memcpy(at + 16, block.payload.data(), std::min<size_t>(block.payload.size(), VcuDecoderInput::RBUF_BLK_PAYLOAD_MAX));
        SetWord(WRITE, (index + 1) % VcuDecoderInput::RBUF_BLK_NUM);
    }

    void SetNextCc(uint32_t cc) { m_NextCc = cc; }

private:
    mutable std::mutex m_Mutex;
    bool m_High = false;
    size_t m_Releases = 0;
    uint32_t m_NextCc = 1;
};
