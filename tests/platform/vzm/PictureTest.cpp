/*
 * Checks a picture handle that joins a shared description, a time stamp and up to three planes of
 * bytes with their line sizes. The constructors under test allocate zeroed planes from the
 * description, leave them out for an external picture, or take over the planes given. A helper
 * builds descriptions from bare format numbers, so that values outside the enumeration can be
 * tried too. The later tests write through one handle and read through another, which tells shared
 * buffers from copied ones.
 */
#include <gtest/gtest.h>

#include "Picture.h"

#include <memory>
#include <numeric>

using Vzm::Pcr;
using Vzm::Picture;
using Vzm::PictureInfo_t;
using Vzm::PlaneLayout_t;

namespace
{
std::shared_ptr<PictureInfo_t> Info(int32_t format, uint64_t width, uint64_t height)
{
    auto info = std::make_shared<PictureInfo_t>();
    info->width = width;
    info->height = height;
    info->pixelFormat.format = static_cast<PictureInfo_t::PixelFormat_e>(format);
    return info;
}

// A derived description, as the VCU's own one is.
struct DerivedInfo_t : PictureInfo_t
{
    int extra = 0;
    // Copies as DerivedInfo_t; a clone made by the base class would lose `extra`.
    std::shared_ptr<PictureInfo_t> Clone() const override { return std::make_shared<DerivedInfo_t>(*this); }
};
}  // namespace

TEST(Picture, EmptyPictureHasNothing)
{
    const Picture picture;
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(picture.GetInfo(), nullptr);
    EXPECT_FALSE(picture.GetPts().IsValid());
    // Index 3 is one past the three planes and has to answer like a channel without a buffer.
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(picture.GetChannel(i).HasBuffer());
        EXPECT_EQ(picture.GetChannelLineSize(i), 0u);
        EXPECT_EQ(picture.GetChannelLineSampleSize(i), 0u);
    }
}

// Lines of bytes, lines and samples of each plane, odd sizes included (chroma rounds up).
TEST(Picture, AllocatedPlanesFollowThePixelFormat)
{
    struct Case_t
    {
        int32_t format;
        // Bytes per line, lines, samples per line. For NV12 at 5 x 3 the chroma plane has 3 Cb/Cr
        // pairs of 2 bytes, so 6 bytes, on 2 lines; P010 doubles that to 12 bytes with the same 3
        // samples. An empty entry means no plane.
        PlaneLayout_t planes[3];
    };
    // 5 x 3 pixels.
    const Case_t cases[] = {
        {0, {{5, 3, 5}, {3, 2, 3}, {3, 2, 3}}},   // I420
        {1, {{5, 3, 5}, {}, {}}},                 // grey
        {2, {{10, 3, 5}, {6, 2, 3}, {6, 2, 3}}},  // I0AL, 16-bit samples
        {3, {{5, 3, 5}, {3, 3, 3}, {3, 3, 3}}},   // I422
        {4, {{10, 3, 5}, {}, {}}},                // grey 10-bit
        {5, {{10, 3, 5}, {6, 3, 3}, {6, 3, 3}}},  // I2AL
        {6, {{5, 3, 5}, {5, 3, 5}, {5, 3, 5}}},   // I444
        {7, {{12, 3, 5}, {}, {}}},                // YUYV: whole pairs
        {8, {{5, 3, 5}, {6, 2, 3}, {}}},          // NV12
        {9, {{10, 3, 5}, {12, 2, 3}, {}}},        // P010
        {10, {{5, 3, 5}, {6, 3, 3}, {}}},         // NV16
        {11, {{10, 3, 5}, {12, 3, 3}, {}}},       // P210
        {12, {{12, 3, 5}, {}, {}}},               // packed 4:2:2
        {13, {{24, 3, 5}, {}, {}}},               // packed 4:2:2 10-bit
        {14, {{10, 3, 5}, {}, {}}},               // capture layout
        {-1, {{}, {}, {}}},
        {15, {{}, {}, {}}},
    };
    for (const Case_t& c : cases)
    {
        const Picture picture(Info(c.format, 5, 3), Pcr(7));
        // Holds for the formats -1 and 15 too: a picture with a description is not empty, even if
        // no plane could be allocated.
        EXPECT_FALSE(picture.IsEmpty());
        EXPECT_EQ(picture.GetPts(), Pcr(7));
        for (unsigned i = 0; i < 3; ++i)
        {
            const PlaneLayout_t& want = c.planes[i];
            EXPECT_EQ(Vzm::GetPlaneLayout(PictureInfo_t::PixelFormat_e(c.format), 5, 3, i), want)
                << "format " << c.format << " plane " << i;
            EXPECT_EQ(picture.GetChannel(i).HasBuffer(), want.lines != 0) << "format " << c.format;
            // Planes are packed without padding between lines, so the length is exactly line size
            // times lines.
            EXPECT_EQ(picture.GetChannel(i).Length(), size_t{want.lineSize} * want.lines);
            EXPECT_EQ(picture.GetChannelLineSize(i), want.lineSize);
            EXPECT_EQ(picture.GetChannelLineSampleSize(i), want.lineSamples);
        }
    }
}

TEST(Picture, PlanesAreZeroAndSizesOutsideTheLimitGetNone)
{
    const Picture picture(Info(3, 64, 8), Pcr());
    const auto luma = picture.GetChannel(0);
    // The bytes are unsigned and cannot cancel out, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(std::accumulate(luma.begin(), luma.end(), 0), 0);

    // Each pair breaks the limits in one dimension and keeps the other at a valid 8.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{0, 8},
                        {8, 0},
                        {Picture::MAX_DIMENSION + 1, 8},
                        {8, uint64_t{1} << 40}})
    {
        const Picture none(Info(3, w, h), Pcr());
        EXPECT_FALSE(none.IsEmpty());
        EXPECT_FALSE(none.GetChannel(0).HasBuffer()) << w << "x" << h;
    }
    // The limit itself is still allowed, and the last chroma plane is there as well as the luma.
    EXPECT_TRUE(Picture(Info(3, Picture::MAX_DIMENSION, 2), Pcr()).GetChannel(2).HasBuffer());
}

TEST(Picture, ExternalPictureAndGivenPlanes)
{
    const Picture external(Info(8, 1920, 1080), Pcr(1), true);
    EXPECT_FALSE(external.IsEmpty());
    EXPECT_FALSE(external.GetChannel(0).HasBuffer());

    // The slice refers to this array without copying it, so the array has to outlive the picture's
    // use of the plane.
    uint8_t area[64] = {};
    const QW::CSlice<uint8_t> planes[3] = {QW::CSlice<uint8_t>(area, sizeof area), {}, {}};
    // The line size may exceed the width: 16 bytes a line hold 6 samples, and 4 lines fill the 64
    // bytes.
    const uint32_t lineSizes[3] = {16, 9, 9};
    const Picture over(Info(3, 6, 4), Pcr(), planes, lineSizes);
    EXPECT_EQ(over.GetChannel(0).Data(), area);
    EXPECT_EQ(over.GetChannelLineSize(0), 16u);
    EXPECT_EQ(over.GetChannelLineSampleSize(0), 6u);
    // A channel without a plane has no sizes, whatever was given for it.
    EXPECT_EQ(over.GetChannelLineSize(1), 0u);
    EXPECT_EQ(over.GetChannelLineSampleSize(1), 0u);
}

TEST(Picture, CopiesShareOrCopyAsAsked)
{
    auto info = std::make_shared<DerivedInfo_t>();
    info->width = 4;
    info->height = 2;
    info->pixelFormat.format = PictureInfo_t::PIXEL_FORMAT_I444;
    info->extra = 42;
    Picture original(info, Pcr(9));
    // Writing through the returned slice changes the picture's own buffer, as the reads further
    // down rely on.
    original.GetChannel(1)[3] = 0x5a;

    // Both flags set: description and planes are the original's own objects, not equal copies.
    const Picture shared(original, true, true);
    EXPECT_EQ(shared.GetInfo(), original.GetInfo());
    EXPECT_EQ(shared.GetChannel(1).Data(), original.GetChannel(1).Data());
    EXPECT_EQ(shared.GetPts(), Pcr(9));

    const Picture deep(original, false, false);
    ASSERT_NE(deep.GetInfo(), original.GetInfo());
    // The cast succeeds only if the copy went through the virtual Clone.
    const auto* derived = dynamic_cast<const DerivedInfo_t*>(deep.GetInfo().get());
    ASSERT_NE(derived, nullptr) << "the derived description survives the copy";
    EXPECT_EQ(derived->extra, 42);
    EXPECT_NE(deep.GetChannel(1).Data(), original.GetChannel(1).Data());
    EXPECT_EQ(deep.GetChannel(1)[3], 0x5a);
    EXPECT_EQ(deep.GetChannelLineSize(1), 4u);
    // A later write to the original shows the difference: the deep copy keeps 0x5a while the
    // shared one follows to 0.
    original.GetChannel(1)[3] = 0;
    EXPECT_EQ(deep.GetChannel(1)[3], 0x5a);
    EXPECT_EQ(shared.GetChannel(1)[3], 0);

    // Plain copies are handles on the same picture.
    Picture handle = original;
    EXPECT_EQ(handle.GetChannel(0).Data(), original.GetChannel(0).Data());
    // The planes are shared between handles but the time stamp belongs to each handle, so the
    // original keeps 9.
    handle.SetPts(Pcr(3, 4));
    EXPECT_EQ(original.GetPts(), Pcr(9));
    handle.SetPts(uint64_t{11});
    EXPECT_EQ(handle.GetPts(), Pcr(11));
}

TEST(Picture, ReleasedPlanesLeaveTheDescriptionAndKeepSharedBuffersAlive)
{
    Picture picture(Info(0, 8, 8), Pcr(5));
    // Taken before the release, this slice is a second holder of the luma buffer.
    const QW::CSlice<uint8_t> kept = picture.GetChannel(0);
    kept[0] = 1;
    // Drops the planes and their line sizes from this handle; the description stays, and so the
    // picture does not become empty.
    picture.ReleasePlanes();
    EXPECT_FALSE(picture.IsEmpty());
    EXPECT_EQ(picture.GetPts(), Pcr(5));
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(picture.GetChannel(i).HasBuffer());
        EXPECT_EQ(picture.GetChannelLineSize(i), 0u);
    }
    EXPECT_EQ(kept[0], 1);
}
