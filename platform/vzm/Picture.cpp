#include "Picture.h"

#include <log4cpp/Category.hh>

#include <utility>

namespace Vzm
{
namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("vzm.picture");
}

enum class Kind_e
{
    NONE,
    PLANAR,       // luma and two chroma planes
    GREY,         // luma only
    SEMI_PLANAR,  // luma and one plane of interleaved chroma pairs
    PACKED,       // one plane of pixels
};

struct Shape_t
{
    Kind_e kind;
    unsigned bytesPerSample;  // of the planar and semi-planar planes
    bool halfWidth;           // chroma subsampled horizontally
    bool halfHeight;          // chroma subsampled vertically
    unsigned packedBytes;     // packed: bytes per pixel pair
};

Shape_t ShapeOf(PictureInfo_t::PixelFormat_e format)
{
    switch (format)
    {
        case PictureInfo_t::PIXEL_FORMAT_I420:
            return {Kind_e::PLANAR, 1, true, true, 0};
        case PictureInfo_t::PIXEL_FORMAT_GREY:
            return {Kind_e::GREY, 1, false, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_I0AL:
            return {Kind_e::PLANAR, 2, true, true, 0};
        case PictureInfo_t::PIXEL_FORMAT_I422:
            return {Kind_e::PLANAR, 1, true, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_GREY10:
            return {Kind_e::GREY, 2, false, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_I2AL:
            return {Kind_e::PLANAR, 2, true, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_I444:
            return {Kind_e::PLANAR, 1, false, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_YUYV:
        case PictureInfo_t::PIXEL_FORMAT_PACKED422:
            return {Kind_e::PACKED, 1, true, false, 4};
        case PictureInfo_t::PIXEL_FORMAT_NV12:
            return {Kind_e::SEMI_PLANAR, 1, true, true, 0};
        case PictureInfo_t::PIXEL_FORMAT_P010:
            return {Kind_e::SEMI_PLANAR, 2, true, true, 0};
        case PictureInfo_t::PIXEL_FORMAT_NV16:
            return {Kind_e::SEMI_PLANAR, 1, true, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_P210:
            return {Kind_e::SEMI_PLANAR, 2, true, false, 0};
        case PictureInfo_t::PIXEL_FORMAT_PACKED422_10:
            return {Kind_e::PACKED, 2, true, false, 8};
        case PictureInfo_t::PIXEL_FORMAT_CAPTURE:
            return {Kind_e::PACKED, 1, false, false, 4};
        default:
            return {Kind_e::NONE, 0, false, false, 0};
    }
}

unsigned PlaneCount(Kind_e kind)
{
    switch (kind)
    {
        case Kind_e::PLANAR:
            return 3;
        case Kind_e::SEMI_PLANAR:
            return 2;
        case Kind_e::GREY:
        case Kind_e::PACKED:
            return 1;
        default:
            return 0;
    }
}
}  // namespace

PlaneLayout_t GetPlaneLayout(PictureInfo_t::PixelFormat_e format, uint64_t width, uint64_t height,
                             unsigned plane)
{
    const Shape_t shape = ShapeOf(format);
    if (plane >= PlaneCount(shape.kind) || width == 0 || height == 0 || width > Picture::MAX_DIMENSION ||
        height > Picture::MAX_DIMENSION)
    {
        return {};
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const uint32_t halfW = (w + 1) / 2;
    if (shape.kind == Kind_e::PACKED)
    {
        // The capture layout keeps two bytes for every pixel; the 4:2:2 packings a whole pair.
        const uint32_t lineSize =
            format == PictureInfo_t::PIXEL_FORMAT_CAPTURE ? 2 * w : halfW * shape.packedBytes;
        return {lineSize, h, w};
    }
    if (plane == 0)
    {
        return {w * shape.bytesPerSample, h, w};
    }
    const uint32_t samples = shape.halfWidth ? halfW : w;
    const uint32_t lines = shape.halfHeight ? (h + 1) / 2 : h;
    const uint32_t perSample =
        shape.kind == Kind_e::SEMI_PLANAR ? 2 * shape.bytesPerSample : shape.bytesPerSample;
    return {samples * perSample, lines, samples};
}

Picture::Picture(std::shared_ptr<const PictureInfo_t> info, Pcr pts, bool external)
    : m_Info(std::move(info)), m_Pts(pts)
{
    if (external || m_Info == nullptr)
    {
        return;
    }
    const auto format = m_Info->pixelFormat.format;
    if (PlaneCount(ShapeOf(format).kind) != 0 &&
        GetPlaneLayout(format, m_Info->width, m_Info->height, 0).lines == 0)
    {
        Log().warn("%s(): no planes for a picture of %s", "Picture", GetPictureInfoString(*m_Info).c_str());
        return;
    }
    for (unsigned i = 0; i < CHANNELS; ++i)
    {
        const PlaneLayout_t layout = GetPlaneLayout(format, m_Info->width, m_Info->height, i);
        if (layout.lines == 0)
        {
            continue;
        }
        m_Planes[i] = QW::CSlice<uint8_t>(size_t{layout.lineSize} * layout.lines);
        m_LineSizes[i] = layout.lineSize;
    }
}

Picture::Picture(std::shared_ptr<const PictureInfo_t> info, Pcr pts, const QW::CSlice<uint8_t> planes[3],
                 const uint32_t lineSizes[3])
    : m_Info(std::move(info)), m_Pts(pts)
{
    for (unsigned i = 0; i < CHANNELS; ++i)
    {
        m_Planes[i] = planes[i];
        m_LineSizes[i] = planes[i].HasBuffer() ? lineSizes[i] : 0;
    }
}

Picture::Picture(const Picture& other, bool shareInfo, bool sharePlanes) : Picture(other)
{
    if (!shareInfo && m_Info != nullptr)
    {
        m_Info = m_Info->Clone();
    }
    if (!sharePlanes)
    {
        for (QW::CSlice<uint8_t>& plane : m_Planes)
        {
            if (plane.HasBuffer())
            {
                plane = QW::CSlice<uint8_t>::Copy(plane.Data(), plane.Length());
            }
        }
    }
}

QW::CSlice<uint8_t> Picture::GetChannel(unsigned i) const
{
    return i < CHANNELS ? m_Planes[i] : QW::CSlice<uint8_t>();
}

uint32_t Picture::GetChannelLineSize(unsigned i) const
{
    return i < CHANNELS ? m_LineSizes[i] : 0;
}

uint32_t Picture::GetChannelLineSampleSize(unsigned i) const
{
    if (i >= CHANNELS || m_Info == nullptr || !m_Planes[i].HasBuffer())
    {
        return 0;
    }
    return GetPlaneLayout(m_Info->pixelFormat.format, m_Info->width, m_Info->height, i).lineSamples;
}

void Picture::ReleasePlanes()
{
    for (unsigned i = 0; i < CHANNELS; ++i)
    {
        m_Planes[i] = QW::CSlice<uint8_t>();
        m_LineSizes[i] = 0;
    }
}
bool HoldsItsLayout(const Picture& picture)
{
    const std::shared_ptr<const PictureInfo_t> info = picture.GetInfo();
    if (!info)
        return false;
    for (unsigned i = 0; i < Picture::CHANNELS; ++i)
    {
        const PlaneLayout_t layout = GetPlaneLayout(info->pixelFormat.format, info->width, info->height, i);
        if (layout.lines == 0)
        {
            if (i == 0)
                return false;  // no layout at all
            continue;          // a plane the format does not have
        }
        const QW::CSlice<uint8_t> plane = picture.GetChannel(i);
        const uint64_t lineSize = picture.GetChannelLineSize(i);
        if (!plane.HasBuffer() || lineSize < layout.lineSize ||
            (uint64_t{layout.lines} - 1) * lineSize + layout.lineSize > plane.Length())
            return false;
    }
    return true;
}
}  // namespace Vzm
