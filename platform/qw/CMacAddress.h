#pragma once

#include <cstdint>
#include <string>

namespace QW
{
// A 48-bit MAC address, first octet most significant. The all-zero address is the invalid one,
// whether it came from the default constructor or from parsing "000000000000".
class CMacAddress
{
public:
    CMacAddress() = default;
    explicit CMacAddress(uint64_t value) : m_Value(value & kMask) {}
    // As Set; invalid when the text does not parse.
    explicit CMacAddress(const std::string& text);

    // Accepts "aa:bb:cc:dd:ee:ff", "aa-bb-cc-dd-ee-ff" and "aabbccddeeff", hex in either case.
    // False, value unchanged, for any other text.
    bool Set(const std::string& text);

    bool IsValid() const { return m_Value != 0; }
    uint64_t GetValue() const { return m_Value; }
    // Octet i, 0 being the first; 0 past the sixth.
    uint8_t operator[](unsigned i) const;

    // sdpForm: "AA-BB-CC-DD-EE-FF", the form SDP reference clocks need; else "aa:bb:cc:dd:ee:ff".
    std::string ToString(bool sdpForm) const;

    bool operator==(const CMacAddress& other) const { return m_Value == other.m_Value; }
    bool operator!=(const CMacAddress& other) const { return m_Value != other.m_Value; }
    bool operator<(const CMacAddress& other) const { return m_Value < other.m_Value; }

private:
    static constexpr uint64_t kMask = 0xFFFFFFFFFFFFull;

    uint64_t m_Value = 0;
};
}  // namespace QW
