#pragma once

#include "AlBufPool.h"
#include "AlDecoder.h"
#include "Picture.h"
#include "PictureInfo_t.h"
#include "VcuPictureInfo_t.h"
#include "XVidC.h"

#include <memory>

// Pictures held in VCU memory as the media framework's pictures, and back. Stateless; messages go
// to standard output.

// The VCU description of a hardware frame (sharing the picture's); empty for any other picture.
std::shared_ptr<VcuPictureInfo_t> GetVcuPicInfoFromHwPicture(const Vzm::Picture& picture);
// The VCU buffer of a hardware frame; empty for any other picture.
std::shared_ptr<AL_TBuffer> GetVcuFrameFromHwPicture(const Vzm::Picture& picture);
// Copies a picture in ordinary memory, whose lines have the buffer's pitch, into a VCU source
// buffer; false when the layouts differ or a channel does not fit its plane.
bool GetVcuFrameFromSwPicture(const Vzm::Picture& picture, std::shared_ptr<AL_TBuffer> buffer);
// A hardware-frame picture over a decoded frame, holding a reference on it; empty when the frame's
// layout has no pixel format.
Vzm::Picture ConvertVcuFrameToHwPicture(AL_TBuffer* frame, t_InfoDecode* info);
// A picture whose channels lie over the frame's planes, without holding the frame.
Vzm::Picture ConvertVcuFrameToSwPicture(AL_TBuffer* frame, t_InfoDecode* info);
// A compact copy of a hardware frame in ordinary memory.
Vzm::Picture ConvertHwPictureToSwPicture(const Vzm::Picture& picture);
// The frame-buffer format of a semi-planar pixel format; XVIDC_CSF_NONE (68) for any other.
XVidC_ColorFormat ConvertPixelFormatToXilinxColorFormat(Vzm::PictureInfo_t::PixelFormat_e format);
