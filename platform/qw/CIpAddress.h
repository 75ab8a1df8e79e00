#pragma once

#include <cstdint>
#include <string>

namespace QW
{
// An IPv4 address held as a 32-bit number, first octet most significant.
class CIpAddress
{
public:
    CIpAddress() = default;
    // A strict dotted quad; any other text, the empty one included, gives 0.0.0.0.
    explicit CIpAddress(const std::string& text);
    explicit CIpAddress(uint32_t value) : m_Value(value) {}

    // Reads a strict dotted quad ("a.b.c.d", each 0-255 in one to three decimal digits, no blanks).
    // False, and address untouched, for any other text.
    static bool Parse(const std::string& text, CIpAddress& address);

    uint32_t GetValue() const { return m_Value; }
    // "a.b.c.d"; pad gives three digits per octet ("010.000.000.001").
    std::string GetIp(bool pad = false) const;
    // Octet i, 0 being the first; 0 past the fourth.
    uint8_t operator[](unsigned i) const;

    bool IsUnicast() const;
    bool IsMulticast() const;
    bool IsZero() const { return m_Value == 0; }

    // "n.n.n.n/len": the network of this address under mask, len being the mask's leading ones.
    // Two addresses lie in one subnet when their texts under one mask are equal.
    std::string GetNetworkText(const CIpAddress& mask) const;

    bool operator==(const CIpAddress& other) const { return m_Value == other.m_Value; }
    bool operator!=(const CIpAddress& other) const { return m_Value != other.m_Value; }
    bool operator<(const CIpAddress& other) const { return m_Value < other.m_Value; }

private:
    uint32_t m_Value = 0;
};
}  // namespace QW
