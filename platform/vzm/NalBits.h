#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vzm
{
// Reading H.264 and HEVC NAL units: start codes in a byte stream, the payload without its
// emulation-prevention bytes, and a bit reader whose every read is bounded. A read past the end
// (or an Exp-Golomb code longer than 32 bits) returns 0 and marks the reader failed; parsers test
// Ok() where a failed read would lead them astray, and refuse the unit at the end when it failed.
namespace Nal
{
// The first start code (00 00 01) in [from, end): a pointer to its first zero byte, or end.
const uint8_t* FindStartCode(const uint8_t* from, const uint8_t* end);

// The payload bytes of a NAL unit from `offset` on, without emulation-prevention bytes (the 03 of
// 00 00 03), at most `maxBytes` of them, into `out` (replaced).
void ToRbsp(const uint8_t* nal, size_t size, size_t offset, size_t maxBytes, std::vector<uint8_t>& out);

class BitReader
{
public:
    BitReader(const uint8_t* data, size_t size) : m_Data(data), m_Bits(size * 8) {}

    // n bits (0 to 32), most significant first.
    uint32_t Bits(unsigned n);
    bool Flag() { return Bits(1) != 0; }
    void Skip(uint64_t n);
    // ue(v): an unsigned Exp-Golomb code; values up to 2^32 - 2.
    uint32_t Ue();
    // ue(v) with an upper bound: a larger value fails the reader and gives 0.
    uint32_t Ue(uint32_t max);
    // se(v).
    int32_t Se();

    bool Ok() const { return !m_Failed; }
    void Fail() { m_Failed = true; }
    uint64_t BitsLeft() const { return m_Failed ? 0 : m_Bits - m_Pos; }

private:
    const uint8_t* m_Data;
    uint64_t m_Bits;
    uint64_t m_Pos = 0;
    bool m_Failed = false;
};
}  // namespace Nal
}  // namespace Vzm
