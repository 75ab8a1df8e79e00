#include "FfmpegPictureScaler.h"

#include "FfmpegConversions.h"

extern "C"
{
#include <libswscale/swscale.h>
}

#include <log4cpp/Category.hh>

#include <algorithm>

namespace Vzm
{
namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("vzm.scaler");
}

AVPixelFormat ScalerFormat(PictureInfo_t::PixelFormat_e format)
{
    switch (format)
    {
        case PictureInfo_t::PIXEL_FORMAT_I420:
        case PictureInfo_t::PIXEL_FORMAT_I422:
        case PictureInfo_t::PIXEL_FORMAT_I444:
        case PictureInfo_t::PIXEL_FORMAT_YUYV:
            return ConvertToAvFramePixelFormat({format, false});
        case PictureInfo_t::PIXEL_FORMAT_CAPTURE:
            return AV_PIX_FMT_YUYV422;
        default:
            return AV_PIX_FMT_NONE;
    }
}
}  // namespace

FfmpegPictureScaler::FfmpegPictureScaler() = default;

FfmpegPictureScaler::~FfmpegPictureScaler()
{
    sws_freeContext(m_Context);
}

bool FfmpegPictureScaler::SetOutput(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_e format,
                                    bool hwFrame, int)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    const bool readable =
        format != PictureInfo_t::PIXEL_FORMAT_CAPTURE && ScalerFormat(format) != AV_PIX_FMT_NONE;
    if (width == 0 || height == 0 || width > Picture::MAX_DIMENSION || height > Picture::MAX_DIMENSION ||
        !readable || hwFrame)
    {
        Log().warn("SetOutput(): cannot put out %llux%llu in pixel format %d",
                   static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                   static_cast<int>(format));
        m_Output.reset();
        return false;
    }
    auto output = std::make_shared<PictureInfo_t>();
    output->width = width;
    output->height = height;
    output->pixelFormat = {format, false};
    m_Output = std::move(output);
    return true;
}

bool FfmpegPictureScaler::PutPicture(const Picture& picture)
{
    Picture out;
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        const std::shared_ptr<const PictureInfo_t> in = picture.GetInfo();
        if (!m_Output || !in)
            return false;
        const AVPixelFormat inFormat = ScalerFormat(in->pixelFormat.format);
        if (inFormat == AV_PIX_FMT_NONE || in->width == 0 || in->height == 0 ||
            in->width > Picture::MAX_DIMENSION || in->height > Picture::MAX_DIMENSION)
        {
            Log().warn("PutPicture(): cannot read %s", GetPictureInfoString(*in).c_str());
            return false;
        }
        const uint32_t widestLine = std::max(
            {picture.GetChannelLineSize(0), picture.GetChannelLineSize(1), picture.GetChannelLineSize(2)});
        if (!HoldsItsLayout(picture) || widestLine > INT32_MAX)
        {
            Log().warn("PutPicture(): the planes do not hold %s", GetPictureInfoString(*in).c_str());
            return false;
        }
        const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
        int srcStride[4] = {0, 0, 0, 0};
        for (unsigned i = 0; i < Picture::CHANNELS; ++i)
        {
            src[i] = picture.GetChannel(i).Data();
            srcStride[i] = static_cast<int>(picture.GetChannelLineSize(i));
        }
        const AVPixelFormat outFormat = ScalerFormat(m_Output->pixelFormat.format);
        m_Context = sws_getCachedContext(m_Context, static_cast<int>(in->width), static_cast<int>(in->height),
                                         inFormat, static_cast<int>(m_Output->width),
                                         static_cast<int>(m_Output->height), outFormat, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
        if (m_Context == nullptr)
        {
            Log().error("PutPicture(): libswscale refuses %s", GetPictureInfoString(*in).c_str());
            return false;
        }
        auto info = std::make_shared<PictureInfo_t>(*m_Output);
        info->frameRateNum = in->frameRateNum;
        info->frameRateDen = in->frameRateDen;
        info->scanType = in->scanType;
        out = Picture(info, picture.GetPts());
        uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
        int dstStride[4] = {0, 0, 0, 0};
        for (unsigned i = 0; i < Picture::CHANNELS; ++i)
        {
            dst[i] = out.GetChannel(i).Data();
            dstStride[i] = static_cast<int>(out.GetChannelLineSize(i));
        }
        sws_scale(m_Context, src, srcStride, 0, static_cast<int>(in->height), dst, dstStride);
    }
    Deliver(out);
    return true;
}
}  // namespace Vzm
