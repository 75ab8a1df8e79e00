#pragma once

#include <cstdint>

namespace Vzm
{
// A time stamp on the 27 MHz program clock: a 90 kHz base and an extension of 0 to 299 ticks of
// 27 MHz beyond it. The default one is invalid: "no time stamp yet".
class Pcr
{
public:
    static constexpr uint32_t EXTENSION_TICKS = 300;  // 27 MHz ticks in one 90 kHz tick

    Pcr() = default;
    explicit Pcr(uint64_t base90k) : m_Base(base90k), m_Valid(true) {}
    // An extension of 300 or more carries into the base.
    Pcr(uint64_t base90k, uint16_t extension);

    bool IsValid() const { return m_Valid; }
    // The 90 kHz count (both names give it).
    uint64_t GetBase() const { return m_Base; }
    uint64_t GetValue() const { return m_Base; }
    uint16_t GetExtension() const { return m_Extension; }

    // The span from `earlier` to this time stamp. Invalid when either is invalid or when `earlier`
    // lies after this one (no time stamp is negative).
    Pcr operator-(const Pcr& earlier) const;
    // This time stamp moved back by a count of 90 kHz ticks; invalid when that passes zero.
    Pcr operator-(uint64_t ticks90k) const;

    bool operator==(const Pcr&) const = default;

private:
    uint64_t m_Base = 0;
    uint16_t m_Extension = 0;
    bool m_Valid = false;
};
}  // namespace Vzm
