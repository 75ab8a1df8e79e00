#pragma once

#include <cstddef>
#include <cstdint>

class IMemAdapter;

// The compressed-audio ring that the program and the FPGA share: 4096 slots of 512 bytes at
// physical 0x8_79D0_0000, each holding one block of a 16-byte header and up to 496 payload bytes.
// An encoder writes transmit blocks into it; a decoder's FPGA writes receive blocks that the ring
// reader takes. Multi-byte header fields are big-endian.
namespace CompressedAudioRing
{
constexpr uint64_t DDR_BASE = 0x879D00000;
constexpr uint32_t DDR_SIZE = 0x200000;
constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint32_t BLOCK_COUNT = DDR_SIZE / BLOCK_SIZE;
constexpr uint32_t HEADER_SIZE = 16;
constexpr uint32_t PAYLOAD_MAX = BLOCK_SIZE - HEADER_SIZE;
constexpr uint32_t ADTS_HEADER_SIZE = 7;
constexpr const char* MEM_DEV = "/dev/mem";

// Transmit block, byte 0: bit 5 always set, bits 7-6 the slice position.
constexpr uint8_t FLAG_ALWAYS = 0x20;
enum SlicePosition_e : uint8_t
{
    SLICE_WHOLE = 0,
    SLICE_FIRST = 1,
    SLICE_MIDDLE = 2,
    SLICE_LAST = 3,
};
constexpr uint8_t TransmitFlags(SlicePosition_e position) { return uint8_t(FLAG_ALWAYS | (position << 6)); }
// Transmit block: byte 1 the slice index, byte 2 the block counter, bytes 4-15 the three capture
// timestamp words.
constexpr size_t TX_SLICE_INDEX = 1;
constexpr size_t TX_COUNTER = 2;
constexpr size_t TX_TIMESTAMPS = 4;

// Receive block: bytes 8-11 the media timestamp; byte 15 the continuity counter (bits 7-2) and
// the slice position (bits 1-0).
constexpr size_t RX_TIMESTAMP = 8;
constexpr size_t RX_SLICE = 15;

// The writing side's registers in the FPGA window.
constexpr uint32_t REG_BASE_LOW = 0x99040;
constexpr uint32_t REG_BASE_HIGH = 0x99044;
constexpr uint32_t REG_BLOCK_SIZE = 0x9904C;
constexpr uint32_t REG_WRITE_ENABLE = 0x99050;
constexpr uint32_t REG_RING_SIZE = 0x99054;
constexpr uint32_t REG_WRITE_OFFSET = 0x99058;

// Number of blocks a payload of `payload` bytes is cut into.
constexpr size_t BlockCount(size_t payload) { return payload <= PAYLOAD_MAX ? 1 : payload / PAYLOAD_MAX + 1; }

void PutBigEndian32(uint8_t* at, uint32_t value);
uint32_t GetBigEndian32(const uint8_t* at);

// Disables the writer, programs base, slot size and ring size, sets the write offset to 0 and
// enables it again, in that order.
void ResetWriter(IMemAdapter& registers);

// Writes one block at the write offset (read from the FPGA, kept inside the ring on a slot
// boundary), then, after a full memory barrier, advances the offset by one slot. `ring` is the
// mapped ring of DDR_SIZE bytes; a block reaching past its end goes on at its start.
void WriteBlock(IMemAdapter& registers, uint8_t* ring, const uint8_t* block, size_t length);
}  // namespace CompressedAudioRing
