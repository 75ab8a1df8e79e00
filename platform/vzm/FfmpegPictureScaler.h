#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "PictureScaler.h"

struct SwsContext;

namespace Vzm
{
// The "ffmpeg" scaler: libswscale, bicubic. Reads planar 4:2:0, 4:2:2 and 4:4:4 (formats 0, 3, 6),
// packed YUYV (7) and the preview capture's own layout (14: a luma byte, then Cb on even and Cr on
// odd pixels, which is YUYV at the capture's line size); puts out any of those but 14.
class FfmpegPictureScaler : public PictureScaler
{
public:
    FfmpegPictureScaler();
    ~FfmpegPictureScaler() override;

    bool SetOutput(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_e format, bool hwFrame,
                   int reserved) override;
    bool PutPicture(const Picture& picture) override;

private:
    std::mutex m_Mutex;                       // guards everything below; a picture is scaled under it
    std::shared_ptr<PictureInfo_t> m_Output;  // null while no good output is set
    SwsContext* m_Context = nullptr;          // for the last input and output, made again on a change
};
}  // namespace Vzm
