#pragma once

#include "Pcr.h"

#include "CSlice.h"

#include <cstddef>
#include <cstdint>

namespace Vzm
{
// A piece of a compressed stream (a section of a coded picture, an ADTS frame) with its time
// stamp. Its bytes may be a view of memory valid only while the receiver's call lasts; a receiver
// that keeps them copies them.
class Fragment
{
public:
    // An empty fragment: no bytes, an invalid time stamp.
    Fragment() = default;
    Fragment(const QW::CSlice<uint8_t>& payload, Pcr pts, int flags = 0)
        : m_Payload(payload), m_Pts(pts), m_Flags(flags)
    {
    }

    const uint8_t* GetData() const { return m_Payload.Data(); }
    size_t GetSize() const { return m_Payload.Length(); }
    const QW::CSlice<uint8_t>& GetPayload() const { return m_Payload; }
    Pcr GetPts() const { return m_Pts; }
    int GetFlags() const { return m_Flags; }
    bool IsEmpty() const { return m_Payload.Length() == 0; }

private:
    QW::CSlice<uint8_t> m_Payload;
    Pcr m_Pts;
    int m_Flags = 0;
};
}  // namespace Vzm
