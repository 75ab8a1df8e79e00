#include "NalBits.h"

#include <cstring>

namespace Vzm
{
namespace Nal
{
const uint8_t* FindStartCode(const uint8_t* from, const uint8_t* end)
{
    // The 01 byte is rare in coded data, and memchr finds it fast; the two zeros before it are
    // then checked.
    const uint8_t* at = from + 2;
    while (at < end)
    {
        const void* one = std::memchr(at, 0x01, size_t(end - at));
        if (!one)
            return end;
        at = static_cast<const uint8_t*>(one);
        if (at[-1] == 0 && at[-2] == 0)
            return at - 2;
        at += 1;
    }
    return end;
}

void ToRbsp(const uint8_t* nal, size_t size, size_t offset, size_t maxBytes, std::vector<uint8_t>& out)
{
    out.clear();
    unsigned zeros = 0;
    for (size_t i = offset; i < size && out.size() < maxBytes; ++i)
    {
        const uint8_t byte = nal[i];
        if (zeros >= 2 && byte == 0x03)
        {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
}

uint32_t BitReader::Bits(unsigned n)
{
    if (n == 0)
        return 0;
    if (m_Failed || n > 32 || m_Bits - m_Pos < n)
    {
        m_Failed = true;
        return 0;
    }
    uint64_t value = 0;
    while (n > 0)
    {
        const unsigned bitInByte = unsigned(m_Pos & 7);
        const unsigned take = std::min(n, 8 - bitInByte);
        const unsigned byte = m_Data[m_Pos >> 3];
        value = (value << take) | ((byte >> (8 - bitInByte - take)) & ((1u << take) - 1));
        m_Pos += take;
        n -= take;
    }
    return uint32_t(value);
}

void BitReader::Skip(uint64_t n)
{
    if (m_Failed || m_Bits - m_Pos < n)
    {
        m_Failed = true;
        return;
    }
    m_Pos += n;
}

uint32_t BitReader::Ue()
{
    unsigned leadingZeros = 0;
    while (!m_Failed && Bits(1) == 0)
    {
        if (++leadingZeros > 31)
        {
            m_Failed = true;
        }
    }
    if (m_Failed)
        return 0;
    return uint32_t((uint64_t(1) << leadingZeros) - 1 + Bits(leadingZeros));
}

uint32_t BitReader::Ue(uint32_t max)
{
    const uint32_t value = Ue();
    if (value > max)
    {
        m_Failed = true;
        return 0;
    }
    return value;
}

int32_t BitReader::Se()
{
    const uint32_t code = Ue();
    // 1, 2, 3, 4 ... stand for 1, -1, 2, -2 ...
    return (code & 1) ? int32_t((code >> 1) + 1) : -int32_t(code >> 1);
}
}  // namespace Nal
}  // namespace Vzm
