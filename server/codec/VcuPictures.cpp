#include "VcuPictures.h"

#include "VcuConversions.h"

#include <cstdio>
#include <cstring>

namespace
{
using Info = Vzm::PictureInfo_t;

// The picture's VCU description, printing why there is none.
std::shared_ptr<VcuPictureInfo_t> HwInfo(const Vzm::Picture& picture)
{
    const std::shared_ptr<const Info> info = picture.GetInfo();
    if (!info || !info->pixelFormat.hwFrame)
    {
        std::printf("Not Vcu HW frame\n");
        return nullptr;
    }
    // The capture stage fills the time stamps of the description it shares with the picture.
    return std::const_pointer_cast<VcuPictureInfo_t>(std::dynamic_pointer_cast<const VcuPictureInfo_t>(info));
}

// Width, height, format and scan of a decoded frame; frame rate and ratio are the engine's.
template <class Record>
std::shared_ptr<Record> DecodedInfo(const t_InfoDecode& decoded, bool hardware)
{
    auto info = std::make_shared<Record>();
    info->width = uint64_t(decoded.tDim.iWidth);
    info->height = uint64_t(decoded.tDim.iHeight);
    info->frameRateNum = 0;
    info->frameRateDen = 1;
    info->ratioNum = 0;
    info->ratioDen = 1;
    info->pixelFormat = ConvertToPicturePixelFormat(decoded.eChromaMode, decoded.uBitDepthY, hardware);
    info->scanType = decoded.ePicStruct == 0 ? Info::SCAN_TYPE_PROGRESSIVE : Info::SCAN_TYPE_INTERLACED;
    return info;
}

// Bytes from a plane's start to the next plane's start or the buffer's end.
size_t PlaneRoom(const AL_TBuffer* buffer, const AL_TPixMapMetaData& meta, AL_EPlaneId plane)
{
    const int32_t start = meta.tPlanes[plane].iOffset;
    size_t end = buffer->size;
    for (const AL_TPlane& other : meta.tPlanes)
        if (other.iPitch != 0 && other.iOffset > start)
            end = std::min(end, size_t(other.iOffset));
    return start >= 0 && size_t(start) < end ? end - size_t(start) : 0;
}
}  // namespace

std::shared_ptr<VcuPictureInfo_t> GetVcuPicInfoFromHwPicture(const Vzm::Picture& picture)
{
    return HwInfo(picture);
}

std::shared_ptr<AL_TBuffer> GetVcuFrameFromHwPicture(const Vzm::Picture& picture)
{
    const std::shared_ptr<VcuPictureInfo_t> info = HwInfo(picture);
    return info ? info->vcuBuffer : nullptr;
}

bool GetVcuFrameFromSwPicture(const Vzm::Picture& picture, std::shared_ptr<AL_TBuffer> buffer)
{
    const std::shared_ptr<const Info> info = picture.GetInfo();
    auto* meta = buffer ? static_cast<AL_TPixMapMetaData*>(AL_Buffer_GetMetaData(buffer.get(), AL_META_TYPE_PIXMAP))
                        : nullptr;
    if (!info || !meta)
        return false;
    const uint32_t pictureFourCC = GetVideoFormatFourCC(info->pixelFormat);
    const uint32_t bufferFourCC = AL_PixMapBuffer_GetFourCC(buffer.get());
    if (pictureFourCC != bufferFourCC)
    {
        std::printf("Error: the picture fourcc %08x is not the expected %08x\n", pictureFourCC, bufferFourCC);
        return false;
    }
    size_t pictureSize = 0;
    for (unsigned i = 0; i < Vzm::Picture::CHANNELS; ++i)
        pictureSize += picture.GetChannel(i).Length();
    if (pictureSize > buffer->size)
    {
        std::printf("Error: dst buffer size %lu is less than the src buffer size %lu\n", (unsigned long)buffer->size,
                    (unsigned long)pictureSize);
        return false;
    }
    // Which channel goes to which plane; each must fit its own plane, not only the buffer.
    struct Copy_t
    {
        unsigned channel;
        AL_EPlaneId plane;
    };
    std::vector<Copy_t> copies = {{0, AL_PLANE_Y}};
    const int order = AL_GetChromaOrder(bufferFourCC);
    if (order == 3)
        copies.push_back({1, AL_PLANE_UV});
    else if (order != 0)
        copies.insert(copies.end(), {{1, AL_PLANE_U}, {2, AL_PLANE_V}});
    for (const Copy_t& copy : copies)
    {
        const size_t size = picture.GetChannel(copy.channel).Length();
        const size_t room = meta->tPlanes[copy.plane].iPitch ? PlaneRoom(buffer.get(), *meta, copy.plane) : 0;
        if (size > room)
        {
            std::printf("Error: dst buffer size %lu is less than the src buffer size %lu\n", (unsigned long)room,
                        (unsigned long)size);
            return false;
        }
    }
    AL_PixMapBuffer_SetDimension(buffer.get(), {int32_t(info->width), int32_t(info->height)});
    for (const Copy_t& copy : copies)
    {
        const QW::CSlice<uint8_t> channel = picture.GetChannel(copy.channel);
        if (channel.Length())
            std::memcpy(AL_PixMapBuffer_GetPlaneAddress(buffer.get(), copy.plane), channel.Data(), channel.Length());
    }
    return true;
}

Vzm::Picture ConvertVcuFrameToHwPicture(AL_TBuffer* frame, t_InfoDecode* decoded)
{
    if (!frame || !decoded)
        return Vzm::Picture();
    std::shared_ptr<VcuPictureInfo_t> info = DecodedInfo<VcuPictureInfo_t>(*decoded, true);
    if (info->pixelFormat.format == Info::PIXEL_FORMAT_INVALID)
    {
        std::printf("Unsupported pixel format\n");
        return Vzm::Picture();
    }
    AL_Buffer_Ref(frame);
    info->vcuBuffer = AL_ShareBuffer(frame);
    const auto* meta = static_cast<const AL_TPixMapMetaData*>(AL_Buffer_GetMetaData(frame, AL_META_TYPE_PIXMAP));
    if (!meta)
    {
        std::printf("Request VCU encoder buffer failed: pixmap meta not found\n");
        return Vzm::Picture();
    }
    info->lumaPhysAddr = AL_Allocator_GetPhysicalAddr(frame);
    info->chromaPhysAddr = info->lumaPhysAddr + uint32_t(meta->tPlanes[AL_PLANE_UV].iOffset);
    info->lumaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_Y));
    info->chromaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_UV));
    Vzm::Pcr pts;
    if (const auto* stamp = static_cast<const AL_TPtsMetaData*>(AL_Buffer_GetMetaData(frame, AL_META_TYPE_PTS)))
        pts = Vzm::Pcr(stamp->pts90k);
    return Vzm::Picture(info, pts, true);
}

Vzm::Picture ConvertVcuFrameToSwPicture(AL_TBuffer* frame, t_InfoDecode* decoded)
{
    if (!frame || !decoded)
        return Vzm::Picture();
    std::shared_ptr<Info> info = DecodedInfo<Info>(*decoded, false);
    if (info->pixelFormat.format == Info::PIXEL_FORMAT_INVALID)
    {
        std::printf("Unsupported pixel format\n");
        return Vzm::Picture();
    }
    const uint32_t lumaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_Y));
    const uint32_t chromaPitch = uint32_t(AL_PixMapBuffer_GetPlanePitch(frame, AL_PLANE_UV));
    const size_t rows = size_t(info->height);
    const size_t chromaRows = decoded->eChromaMode == CHROMA_4_2_0 ? rows / 2 : rows;
    uint8_t* luma = AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_Y);
    uint8_t* chroma = AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_UV);
    const auto inside = [&](const uint8_t* plane, size_t bytes) {
        return plane && plane + bytes <= frame->data + frame->size;
    };
    if (!inside(luma, rows * lumaPitch) || !inside(chroma, chromaRows * chromaPitch))
        return Vzm::Picture();
    const QW::CSlice<uint8_t> planes[3] = {{luma, rows * lumaPitch}, {chroma, chromaRows * chromaPitch}, {}};
    const uint32_t lineSizes[3] = {lumaPitch, chromaPitch, 0};
    return Vzm::Picture(info, Vzm::Pcr(), planes, lineSizes);
}

Vzm::Picture ConvertHwPictureToSwPicture(const Vzm::Picture& picture)
{
    const std::shared_ptr<VcuPictureInfo_t> hw = HwInfo(picture);
    if (!hw || !hw->vcuBuffer)
        return Vzm::Picture();
    const unsigned depth = Vzm::GetPictureBitDepth(hw->pixelFormat.format);
    const uint32_t rowBytes = uint32_t(hw->width) * ((depth + 7) / 8);
    const uint32_t rows = uint32_t(hw->height);
    const uint32_t chromaRows =
        Vzm::GetPictureChroma(hw->pixelFormat.format) == Info::CHROMA_FORMAT_420 ? rows / 2 : rows;
    if (hw->lumaPitch < rowBytes || hw->chromaPitch < rowBytes)
        return Vzm::Picture();
    const AL_TBuffer* frame = hw->vcuBuffer.get();
    const uint8_t* luma = AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_Y);
    const uint8_t* chroma = AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_UV);
    const auto inside = [&](const uint8_t* plane, size_t pitch, size_t count) {
        return plane && plane + pitch * count <= frame->data + frame->size;
    };
    if (!inside(luma, hw->lumaPitch, rows) || !inside(chroma, hw->chromaPitch, chromaRows))
        return Vzm::Picture();
    QW::CSlice<uint8_t> planes[3] = {QW::CSlice<uint8_t>(size_t(rowBytes) * rows),
                                     QW::CSlice<uint8_t>(size_t(rowBytes) * chromaRows), {}};
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(planes[0].Data() + size_t(y) * rowBytes, luma + size_t(y) * hw->lumaPitch, rowBytes);
    for (uint32_t y = 0; y < chromaRows; ++y)
        std::memcpy(planes[1].Data() + size_t(y) * rowBytes, chroma + size_t(y) * hw->chromaPitch, rowBytes);
    std::printf("plane0: %dx%d=%lu, %d\n", int(rowBytes), int(rows), (unsigned long)planes[0].Length(),
                int(hw->lumaPitch));
    std::printf("plane1: %dx%d=%lu, %d\n", int(rowBytes), int(chromaRows), (unsigned long)planes[1].Length(),
                int(hw->chromaPitch));
    auto info = std::make_shared<Info>(static_cast<const Info&>(*hw));
    info->pixelFormat.hwFrame = false;
    const uint32_t lineSizes[3] = {rowBytes, rowBytes, 0};
    return Vzm::Picture(info, Vzm::Pcr(), planes, lineSizes);
}

XVidC_ColorFormat ConvertPixelFormatToXilinxColorFormat(Info::PixelFormat_e format)
{
    switch (format)
    {
    case Info::PIXEL_FORMAT_NV12:
        return XVIDC_CSF_MEM_Y_UV8_420;
    case Info::PIXEL_FORMAT_P010:
        return XVIDC_CSF_MEM_Y_UV10_420;
    case Info::PIXEL_FORMAT_NV16:
        return XVIDC_CSF_MEM_Y_UV8;
    case Info::PIXEL_FORMAT_P210:
        return XVIDC_CSF_MEM_Y_UV10;
    default:
        return XVIDC_CSF_NONE;
    }
}
