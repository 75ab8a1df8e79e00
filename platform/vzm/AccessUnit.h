#pragma once

#include "Pcr.h"

#include "CSlice.h"

#include <cstddef>
#include <cstdint>

namespace Vzm
{
// One whole coded unit (a picture of a video stream, a frame of a sound stream) with its
// presentation and decoding time stamps. The bytes are shared: copies of a unit share them.
class AccessUnit
{
public:
    AccessUnit() = default;
    AccessUnit(const QW::CSlice<uint8_t>& data, Pcr pts, Pcr dts = Pcr()) : m_Data(data), m_Pts(pts), m_Dts(dts) {}
    virtual ~AccessUnit() = default;
    AccessUnit(const AccessUnit&) = default;
    AccessUnit& operator=(const AccessUnit&) = default;

    const uint8_t* GetData() const { return m_Data.Data(); }
    size_t GetSize() const { return m_Data.Length(); }
    const QW::CSlice<uint8_t>& GetPayload() const { return m_Data; }
    Pcr GetPts() const { return m_Pts; }
    Pcr GetDts() const { return m_Dts; }

private:
    QW::CSlice<uint8_t> m_Data;
    Pcr m_Pts;
    Pcr m_Dts;
};
}  // namespace Vzm
