#pragma once

#include "AccessUnit.h"
#include "VideoCodecInfo_t.h"

namespace Vzm
{
// A coded picture with the description of the stream it belongs to.
class VideoAccessUnit : public AccessUnit
{
public:
    // Frame types: 0 not known, 1 B, 2 P, 3 I.
    static constexpr int FRAME_TYPE_UNKNOWN = 0;
    static constexpr int FRAME_TYPE_B = 1;
    static constexpr int FRAME_TYPE_P = 2;
    static constexpr int FRAME_TYPE_I = 3;

    VideoAccessUnit() = default;
    VideoAccessUnit(const AccessUnit& unit, const VideoCodecInfo_t& codecInfo, int frameType = FRAME_TYPE_UNKNOWN)
        : AccessUnit(unit), m_CodecInfo(codecInfo), m_FrameType(frameType)
    {
    }

    const VideoCodecInfo_t& GetCodecInfo() const { return m_CodecInfo; }
    int GetFrameType() const { return m_FrameType; }

private:
    VideoCodecInfo_t m_CodecInfo;
    int m_FrameType = FRAME_TYPE_UNKNOWN;
};
}  // namespace Vzm
