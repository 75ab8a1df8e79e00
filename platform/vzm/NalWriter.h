#pragma once

#include <cstddef>
#include <cstdint>

namespace Vzm
{
// Writers of the H.264 and HEVC NAL unit headers, forbidden bit 0.
class AvcNal
{
public:
    static constexpr size_t HEADER_SIZE = 1;

    // nal_ref_idc (0 to 3) and nal_unit_type (0 to 31); larger values are cut to their bits.
    AvcNal(uint8_t refIdc, uint8_t type) : m_RefIdc(refIdc & 0x3), m_Type(type & 0x1F) {}

    // Writes HEADER_SIZE bytes; returns how many.
    size_t Write(uint8_t* out) const;

private:
    uint8_t m_RefIdc;
    uint8_t m_Type;
};

class HevcNal
{
public:
    static constexpr size_t HEADER_SIZE = 2;

    // nal_unit_type (0 to 63), nuh_layer_id (0 to 63) and nuh_temporal_id_plus1 (1 to 7).
    explicit HevcNal(uint8_t type, uint8_t layerId = 0, uint8_t temporalIdPlus1 = 1)
        : m_Type(type & 0x3F), m_LayerId(layerId & 0x3F), m_TemporalIdPlus1(temporalIdPlus1 & 0x7)
    {
    }

    size_t Write(uint8_t* out) const;

private:
    uint8_t m_Type;
    uint8_t m_LayerId;
    uint8_t m_TemporalIdPlus1;
};
}  // namespace Vzm
