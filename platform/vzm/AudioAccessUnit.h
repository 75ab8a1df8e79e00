#pragma once

#include "AccessUnit.h"
#include "AudioCodecInfo_t.h"

namespace Vzm
{
// A coded audio frame with the description of the stream it belongs to.
class AudioAccessUnit : public AccessUnit
{
public:
    AudioAccessUnit() = default;
    AudioAccessUnit(const AccessUnit& unit, const AudioCodecInfo_t& codecInfo) : AccessUnit(unit), m_CodecInfo(codecInfo)
    {
    }

    const AudioCodecInfo_t& GetCodecInfo() const { return m_CodecInfo; }

private:
    AudioCodecInfo_t m_CodecInfo;
};
}  // namespace Vzm
