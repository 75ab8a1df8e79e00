#include "NalWriter.h"

namespace Vzm
{
size_t AvcNal::Write(uint8_t* out) const
{
    out[0] = uint8_t(m_RefIdc << 5 | m_Type);
    return HEADER_SIZE;
}

size_t HevcNal::Write(uint8_t* out) const
{
    out[0] = uint8_t(m_Type << 1 | m_LayerId >> 5);
    out[1] = uint8_t((m_LayerId & 0x1F) << 3 | m_TemporalIdPlus1);
    return HEADER_SIZE;
}
}  // namespace Vzm
