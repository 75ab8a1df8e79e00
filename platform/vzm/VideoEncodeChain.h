#pragma once

#include <cstdint>
#include <mutex>

#include "CDelegate.h"
#include "CFunctor.h"
#include "Picture.h"
#include "VideoAccessUnit.h"

namespace Vzm
{
// Codes pictures one by one and hands each result on as one access unit. Built on libjpeg-turbo:
// the JPEG setting makes every picture one complete baseline JPEG file (JFIF), with the picture's
// own chroma subsampling (4:2:0, 4:2:2 or 4:4:4) and time stamp; the picture's studio-range values
// become the full range JFIF holds.
class VideoEncodeChain
{
public:
    enum Codec_e : uint32_t
    {
        CODEC_NONE = 0,
        CODEC_JPEG = 1,
    };
    static constexpr uint32_t DEFAULT_JPEG_QUALITY = 85;

    struct Config_t
    {
        Codec_e codec = CODEC_NONE;
        uint32_t quality = 0;  // 1 to 100; 0 takes DEFAULT_JPEG_QUALITY
    };

    // False for a codec the chain does not have; pictures are then refused until a good setting.
    bool Configure(const Config_t& config);
    // Nothing is coded (and a warning logged) without a setting, for a pixel format other than 0,
    // 3, 6 or 7, for planes that do not hold the picture, or a size beyond what JPEG codes (65500 a
    // side).
    void PutPicture(const Picture& picture);

    void SubscribeAccessUnit(const QW::CFunctor<void(const VideoAccessUnit&)>& functor)
    {
        m_Units.Subscribe(functor);
    }
    void UnsubscribeAccessUnit(const QW::CFunctor<void(const VideoAccessUnit&)>& functor)
    {
        m_Units.Unsubscribe(functor);
    }

private:
    std::mutex m_Mutex;  // guards m_Config
    Config_t m_Config;
    QW::CDelegate<void(const VideoAccessUnit&)> m_Units;
};
}  // namespace Vzm
