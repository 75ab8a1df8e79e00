#include "VcuPictures.h"

#include "AlBufPool.h"
#include "AlLayout.h"

#include "../../support/Printed.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Info = Vzm::PictureInfo_t;
using TestSupport::Printed;

constexpr uint32_t NV12 = AL_FOURCC('N', 'V', '1', '2');

// One NV12 frame of 64x32 with a pitch of 96, luma then chroma.
class VcuPictures : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Pool.SetFormat({64, 32}, NV12);
        m_Pool.AddChunk(96 * 32, {{AL_PLANE_Y, 0, 96}});
        m_Pool.AddChunk(96 * 16, {{AL_PLANE_UV, 0, 96}});
        ASSERT_TRUE(m_Pool.Init(AL_GetDefaultAllocator(), 2, "frames"));
    }

    static t_InfoDecode Decoded(int32_t picStruct = 0)
    {
        t_InfoDecode info;
        info.tDim = {64, 32};
        info.eChromaMode = CHROMA_4_2_0;
        info.uBitDepthY = 8;
        info.ePicStruct = picStruct;
        return info;
    }

    PixMapBufPool m_Pool;
};

TEST_F(VcuPictures, DecodedFrameBecomesAHardwarePictureHoldingIt)
{
    AL_TBuffer* frame = m_Pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
    ASSERT_NE(frame, nullptr);
    auto* pts = AL_PtsMetaData_Create();
    pts->pts90k = 123456;
    AL_Buffer_AddMetaData(frame, pts);
    t_InfoDecode decoded = Decoded();
    Vzm::Picture picture = ConvertVcuFrameToHwPicture(frame, &decoded);
    AL_Buffer_Unref(frame);
    ASSERT_FALSE(picture.IsEmpty());
    EXPECT_TRUE(picture.GetPts().IsValid());
    EXPECT_EQ(picture.GetPts().GetBase(), 123456u);
    const std::shared_ptr<AL_TBuffer> other = m_Pool.GetSharedBuffer(AL_BUF_MODE_NONBLOCK);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(m_Pool.GetSharedBuffer(AL_BUF_MODE_NONBLOCK), nullptr) << "the picture holds the frame";

    const std::shared_ptr<VcuPictureInfo_t> info = GetVcuPicInfoFromHwPicture(picture);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, 64u);
    EXPECT_EQ(info->pixelFormat, (Info::PixelFormat_t{Info::PIXEL_FORMAT_NV12, true}));
    EXPECT_EQ(info->scanType, Info::SCAN_TYPE_PROGRESSIVE);
    EXPECT_EQ(info->lumaPitch, 96u);
    EXPECT_EQ(info->chromaPitch, 96u);
    EXPECT_EQ(info->chromaPhysAddr - info->lumaPhysAddr, 96u * 32);
    EXPECT_EQ(GetVcuFrameFromHwPicture(picture).get(), frame);

    t_InfoDecode field = Decoded(1);
    EXPECT_EQ(GetVcuPicInfoFromHwPicture(ConvertVcuFrameToHwPicture(frame, &field))->scanType,
              Info::SCAN_TYPE_INTERLACED);
    t_InfoDecode deep = Decoded();
    deep.uBitDepthY = 12;
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(ConvertVcuFrameToHwPicture(frame, &deep).IsEmpty()); }),
              "Unsupported bit depth 12\nUnsupported pixel format\n");
}

TEST_F(VcuPictures, SoftwarePicturesAreNoHardwareFrames)
{
    auto info = std::make_shared<Info>();
    info->width = 64;
    info->height = 32;
    info->pixelFormat = {Info::PIXEL_FORMAT_NV12, false};
    const Vzm::Picture picture(info, Vzm::Pcr());
    EXPECT_EQ(Printed([&] { EXPECT_EQ(GetVcuPicInfoFromHwPicture(picture), nullptr); }), "Not Vcu HW frame\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(GetVcuFrameFromHwPicture(picture), nullptr); }), "Not Vcu HW frame\n");

    // A hardware flag on a plain description is no VCU picture either.
    auto flagged = std::make_shared<Info>(*info);
    flagged->pixelFormat.hwFrame = true;
    EXPECT_EQ(GetVcuPicInfoFromHwPicture(Vzm::Picture(flagged, Vzm::Pcr(), true)), nullptr);
}

TEST_F(VcuPictures, SoftwarePictureIsCopiedIntoASourceBufferPlaneByPlane)
{
    // Lines of the buffer's pitch: 96 bytes for 64 pixels.
    auto info = std::make_shared<Info>();
    info->width = 64;
    info->height = 32;
    info->pixelFormat = {Info::PIXEL_FORMAT_NV12, false};
    QW::CSlice<uint8_t> luma(96 * 32), chroma(96 * 16);
    std::memset(luma.Data(), 0x11, luma.Length());
    std::memset(chroma.Data(), 0x22, chroma.Length());
    const QW::CSlice<uint8_t> planes[3] = {luma, chroma, {}};
    const uint32_t lineSizes[3] = {96, 96, 0};
    const Vzm::Picture picture(info, Vzm::Pcr(), planes, lineSizes);

    std::shared_ptr<AL_TBuffer> buffer = m_Pool.GetSharedBuffer(AL_BUF_MODE_NONBLOCK);
    ASSERT_TRUE(GetVcuFrameFromSwPicture(picture, buffer));
    EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buffer.get(), AL_PLANE_Y)[96 * 32 - 1], 0x11);
    EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buffer.get(), AL_PLANE_UV)[0], 0x22);
    EXPECT_EQ(AL_PixMapBuffer_GetDimension(buffer.get()).iWidth, 64);

    // Another layout is refused by its FourCC.
    auto p010 = std::make_shared<Info>(*info);
    p010->pixelFormat.format = Info::PIXEL_FORMAT_P010;
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(GetVcuFrameFromSwPicture(Vzm::Picture(p010, Vzm::Pcr(), planes, lineSizes), buffer)); }),
              "Error: the picture fourcc 30313050 is not the expected 3231564e\n");

    // A luma channel longer than its plane would run into the chroma plane, though the sum fits.
    QW::CSlice<uint8_t> tallLuma(96 * 33), shortChroma(96 * 8);
    const QW::CSlice<uint8_t> overrun[3] = {tallLuma, shortChroma, {}};
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(GetVcuFrameFromSwPicture(Vzm::Picture(info, Vzm::Pcr(), overrun, lineSizes), buffer)); }),
              "Error: dst buffer size 3072 is less than the src buffer size 3168\n");
    // More than the whole buffer.
    QW::CSlice<uint8_t> huge(96 * 64);
    const QW::CSlice<uint8_t> tooBig[3] = {huge, chroma, {}};
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(GetVcuFrameFromSwPicture(Vzm::Picture(info, Vzm::Pcr(), tooBig, lineSizes), buffer)); }),
              "Error: dst buffer size 4608 is less than the src buffer size 7680\n");
}

TEST_F(VcuPictures, HardwareFrameCopiedOutCompactly)
{
    AL_TBuffer* frame = m_Pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
    std::memset(AL_Buffer_GetData(frame), 0x33, AL_Buffer_GetSize(frame));
    t_InfoDecode decoded = Decoded();
    const Vzm::Picture hw = ConvertVcuFrameToHwPicture(frame, &decoded);
    AL_Buffer_Unref(frame);
    Vzm::Picture sw;
    EXPECT_EQ(Printed([&] { sw = ConvertHwPictureToSwPicture(hw); }),
              "plane0: 64x32=2048, 96\nplane1: 64x16=1024, 96\n");
    ASSERT_FALSE(sw.IsEmpty());
    EXPECT_FALSE(sw.GetInfo()->pixelFormat.hwFrame);
    EXPECT_EQ(sw.GetChannelLineSize(0), 64u);
    EXPECT_EQ(sw.GetChannel(1).Length(), 1024u);
    EXPECT_EQ(sw.GetChannel(1)[1023], 0x33);

    const Vzm::Picture over = ConvertVcuFrameToSwPicture(frame, &decoded);
    EXPECT_EQ(over.GetChannel(0).Data(), AL_PixMapBuffer_GetPlaneAddress(frame, AL_PLANE_Y));
    EXPECT_EQ(over.GetChannelLineSize(1), 96u);
}

TEST(VcuFrameBufferFormats, SemiPlanarFormatsOnly)
{
    EXPECT_EQ(ConvertPixelFormatToXilinxColorFormat(Info::PIXEL_FORMAT_NV12), 19u);
    EXPECT_EQ(ConvertPixelFormatToXilinxColorFormat(Info::PIXEL_FORMAT_P010), 23u);
    EXPECT_EQ(ConvertPixelFormatToXilinxColorFormat(Info::PIXEL_FORMAT_NV16), 18u);
    EXPECT_EQ(ConvertPixelFormatToXilinxColorFormat(Info::PIXEL_FORMAT_P210), 22u);
    EXPECT_EQ(ConvertPixelFormatToXilinxColorFormat(Info::PIXEL_FORMAT_PACKED422), 68u);
}
}  // namespace
