#pragma once

#include <cstdint>

#include "CDelegate.h"
#include "CFunctor.h"
#include "Picture.h"
#include "PictureInfo_t.h"

namespace Vzm
{
// Turns pictures into pictures of another size and pixel format, handed to its subscribers. The
// plug-ins implement it (the "ffmpeg" scaler on libswscale).
class PictureScaler
{
public:
    virtual ~PictureScaler() = default;

    void SubscribePicture(const QW::CFunctor<void(const Picture&)>& functor)
    {
        m_Pictures.Subscribe(functor);
    }
    void UnsubscribePicture(const QW::CFunctor<void(const Picture&)>& functor)
    {
        m_Pictures.Unsubscribe(functor);
    }

    // The size and format of the pictures put out; `reserved` is 0. False (and nothing put out
    // until a good setting comes) for a size of 0 or a format the scaler cannot make.
    virtual bool SetOutput(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_e format, bool hwFrame,
                           int reserved) = 0;
    // Scales one picture and hands the result on; false when nothing was put out (no output set,
    // an input format the scaler cannot read, planes that do not hold the picture).
    virtual bool PutPicture(const Picture& picture) = 0;

protected:
    void Deliver(const Picture& picture) const { m_Pictures(picture); }

private:
    QW::CDelegate<void(const Picture&)> m_Pictures;
};
}  // namespace Vzm
