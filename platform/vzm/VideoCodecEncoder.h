#pragma once

#include "CFunctor.h"
#include "Picture.h"
#include "VideoAccessUnit.h"
#include "VideoCoderConfig.h"

#include <cstdint>

namespace Vzm
{
// The framework's interface of an H.264 or HEVC encoder: pictures in, access units out. The delay
// and dropped-frame subscriptions do nothing unless an encoder offers them.
class VideoCodecEncoder : public VideoEncoder
{
public:
    using AccessUnitFunctor_t = QW::CFunctor<void(const VideoAccessUnit&)>;
    using DelayFunctor_t = QW::CFunctor<void(uint64_t)>;
    using DroppedFunctor_t = QW::CFunctor<void(unsigned)>;

    virtual ~VideoCodecEncoder() = default;

    virtual void Configure(const VideoEncoderConfig_t& config) = 0;
    virtual void PutPicture(const Picture& picture) = 0;
    virtual void SubscribeDelay(const DelayFunctor_t&) {}
    virtual void Subscribe(const AccessUnitFunctor_t& functor) = 0;
    virtual void Unsubscribe(const AccessUnitFunctor_t& functor) = 0;
    virtual void UnsubscribeDelay(const DelayFunctor_t&) {}
    virtual void SubscribeDroppedFrames(const DroppedFunctor_t&) {}
    virtual void Start() = 0;
    virtual void Drain() = 0;
    virtual void AllowInputBlocking(bool allowed) = 0;
};

class AvcEncoder : public VideoCodecEncoder
{
};

class HevcEncoder : public VideoCodecEncoder
{
};
}  // namespace Vzm
