#include "CompressedAudioRing.h"

#include "IMemAdapter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace CompressedAudioRing
{
void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

uint32_t GetBigEndian32(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

void ResetWriter(IMemAdapter& registers)
{
    registers.Write(REG_WRITE_ENABLE, 0);
    registers.Write(REG_BASE_HIGH, uint32_t(DDR_BASE >> 32));
    registers.Write(REG_BASE_LOW, uint32_t(DDR_BASE & 0xFFFFFFFF));
    registers.Write(REG_BLOCK_SIZE, BLOCK_SIZE);
    registers.Write(REG_RING_SIZE, DDR_SIZE);
    registers.Write(REG_WRITE_OFFSET, 0);
    registers.Write(REG_WRITE_ENABLE, 1);
}

void WriteBlock(IMemAdapter& registers, uint8_t* ring, const uint8_t* block, size_t length)
{
    // The register is the FPGA's word: only a slot of the ring is ever written.
    const uint32_t offset = registers.Read(REG_WRITE_OFFSET) & (DDR_SIZE - 1) & ~(BLOCK_SIZE - 1);
    length = std::min<size_t>(length, BLOCK_SIZE);
    const size_t first = std::min<size_t>(length, DDR_SIZE - offset);
    std::memcpy(ring + offset, block, first);
    std::memcpy(ring, block + first, length - first);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    registers.Write(REG_WRITE_OFFSET, (offset + BLOCK_SIZE) & (DDR_SIZE - 1));
}
}  // namespace CompressedAudioRing
