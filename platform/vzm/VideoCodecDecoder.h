#pragma once

#include "CFunctor.h"
#include "Picture.h"
#include "VideoAccessUnit.h"
#include "VideoCoderConfig.h"

#include <cstdint>

namespace Vzm
{
// The framework's interface of an H.264 or HEVC decoder: access units in, pictures out. The delay
// and dropped-frame subscriptions do nothing unless a decoder offers them.
class VideoCodecDecoder : public VideoDecoder
{
public:
    using PictureFunctor_t = QW::CFunctor<void(const Picture&)>;
    using DelayFunctor_t = QW::CFunctor<void(uint64_t)>;
    using DroppedFunctor_t = QW::CFunctor<void(unsigned)>;

    virtual ~VideoCodecDecoder() = default;

    virtual void Configure(const Config_t& config) = 0;
    virtual void PutAu(const VideoAccessUnit& unit) = 0;
    virtual void Subscribe(const PictureFunctor_t& functor) = 0;
    virtual void Unsubscribe(const PictureFunctor_t& functor) = 0;
    virtual void SubscribeDelay(const DelayFunctor_t&) {}
    virtual void UnsubscribeDelay(const DelayFunctor_t&) {}
    virtual void SubscribeDroppedFrames(const DroppedFunctor_t&) {}
    virtual void UnsubscribeDroppedFrames(const DroppedFunctor_t&) {}
    virtual void Drain() = 0;
    virtual void AllowInputBlocking(bool allowed) = 0;
};

class AvcDecoder : public VideoCodecDecoder
{
};

class HevcDecoder : public VideoCodecDecoder
{
};
}  // namespace Vzm
