#include "Pcr.h"

namespace Vzm
{
Pcr::Pcr(uint64_t base90k, uint16_t extension)
    : m_Base(base90k + extension / EXTENSION_TICKS),
      m_Extension(static_cast<uint16_t>(extension % EXTENSION_TICKS)),
      m_Valid(true)
{
}

Pcr Pcr::operator-(const Pcr& earlier) const
{
    if (!m_Valid || !earlier.m_Valid || m_Base < earlier.m_Base ||
        (m_Base == earlier.m_Base && m_Extension < earlier.m_Extension))
    {
        return Pcr();
    }
    // Borrow one base tick when the extension would go below zero.
    if (m_Extension < earlier.m_Extension)
    {
        return Pcr(m_Base - earlier.m_Base - 1,
                   static_cast<uint16_t>(m_Extension + EXTENSION_TICKS - earlier.m_Extension));
    }
    return Pcr(m_Base - earlier.m_Base, static_cast<uint16_t>(m_Extension - earlier.m_Extension));
}

Pcr Pcr::operator-(uint64_t ticks90k) const
{
    if (!m_Valid || ticks90k > m_Base)
    {
        return Pcr();
    }
    return Pcr(m_Base - ticks90k, m_Extension);
}
}  // namespace Vzm
