/*
 * Checks two sets of small conversions against outside references: NAL unit headers against bytes
 * written out by hand, and Vzm profiles, levels, pixel formats and time stamps against
 * libavcodec's and libavutil's own names and numbers. Each test walks a table of cases, then tries
 * values that have no counterpart.
 */
#include "FfmpegConversions.h"
#include "NalWriter.h"

#include <gtest/gtest.h>

// The FFmpeg headers declare C functions without C++ guards, so they need C linkage here to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <string>
#include <vector>

namespace
{
using Info = Vzm::VideoCodecInfo_t;
using Pixel = Vzm::PictureInfo_t;

TEST(NalWriter, WritesTheHeadersOfFillerAndEndOfStreamUnits)
{
    struct Case_t
    {
        std::vector<uint8_t> header;
        std::vector<uint8_t> expected;
    };
    // An AVC header is one byte: a 0 bit, two bits of reference indication and five of type. For
    // (3, 5) that is 3 << 5 | 5 = 0x65.
    const auto avc = [](uint8_t refIdc, uint8_t type)
    {
        std::vector<uint8_t> out(Vzm::AvcNal::HEADER_SIZE);
        EXPECT_EQ(Vzm::AvcNal(refIdc, type).Write(out.data()), 1u);
        return out;
    };
    // An HEVC header is two bytes: a 0 bit, six bits of type, six of layer id and three of
    // temporal id plus one. Type 38 gives 38 << 1 = 0x4C. Layer 33 is 100001 in binary: its top
    // bit ends the first byte, and the other five, shifted by 3, give 0x08 in the second.
    const auto hevc = [](uint8_t type, uint8_t layer, uint8_t tid)
    {
        std::vector<uint8_t> out(Vzm::HevcNal::HEADER_SIZE);
        EXPECT_EQ(Vzm::HevcNal(type, layer, tid).Write(out.data()), 2u);
        return out;
    };
    const Case_t cases[] = {
        {avc(0, 12), {0x0C}},          // filler data
        {avc(0, 11), {0x0B}},          // end of stream
        {avc(3, 5), {0x65}},           // IDR slice, highest reference indication
        {avc(7, 0xFF), {0x7F}},        // values cut to their bits, forbidden bit kept 0
        {hevc(38, 0, 1), {0x4C, 0x01}},  // FD_NUT
        {hevc(37, 0, 1), {0x4A, 0x01}},  // EOS_NUT
        {hevc(32, 33, 2), {0x40 | 0x01, 0x08 | 0x02}},  // a layer id across both bytes
        {hevc(0xFF, 0, 1), {0x7E, 0x01}},
    };
    for (const Case_t& c : cases)
        EXPECT_EQ(c.header, c.expected);
}

TEST(FfmpegConversions, ProfilesLevelsFormatsAndTimeStampsBecomeLibavcodecsOwn)
{
    struct Profile_t
    {
        Info::Profile_e profile;
        AVCodecID codec;
        const char* name;  // libavcodec's name of the number
    };
    // Comparing names shows that libavcodec understands the number. The codec is part of each case
    // because the two codecs number their profiles separately, and both have a "Main".
    const Profile_t profiles[] = {
        {Info::PROFILE_AVC_BASELINE, AV_CODEC_ID_H264, "Baseline"},
        {Info::PROFILE_AVC_CONSTRAINED_BASELINE, AV_CODEC_ID_H264, "Constrained Baseline"},
        {Info::PROFILE_AVC_MAIN, AV_CODEC_ID_H264, "Main"},
        {Info::PROFILE_AVC_HIGH, AV_CODEC_ID_H264, "High"},
        {Info::PROFILE_AVC_HIGH10, AV_CODEC_ID_H264, "High 10"},
        {Info::PROFILE_AVC_HIGH422, AV_CODEC_ID_H264, "High 4:2:2"},
        {Info::PROFILE_AVC_HIGH422_INTRA, AV_CODEC_ID_H264, "High 4:2:2 Intra"},
        {Info::PROFILE_HEVC_MAIN, AV_CODEC_ID_HEVC, "Main"},
        {Info::PROFILE_HEVC_MAIN10, AV_CODEC_ID_HEVC, "Main 10"},
        {Info::PROFILE_HEVC_MAIN422_10, AV_CODEC_ID_HEVC, "Rext"},
    };
    for (const Profile_t& p : profiles)
    {
        const char* name = avcodec_profile_name(p.codec, Vzm::ConvertVideoProfileToAvProfile(p.profile));
        // Stops before EXPECT_STREQ if libavcodec has no name for the number.
        ASSERT_NE(name, nullptr) << p.name;
        EXPECT_STREQ(name, p.name);
    }
    EXPECT_EQ(Vzm::ConvertVideoProfileToAvProfile(Info::PROFILE_NONE), FF_PROFILE_UNKNOWN);

    // AVC levels are the level times 10, with 9 for 1b; HEVC levels are times 30, so 5.1 is 153.
    // HEVC has no level 1b, so that one becomes unknown.
    EXPECT_EQ(Vzm::ConvertVideoLevelToAvAvcLevel(Info::LEVEL_4_1), 41);
    EXPECT_EQ(Vzm::ConvertVideoLevelToAvAvcLevel(Info::LEVEL_1B), 9);
    EXPECT_EQ(Vzm::ConvertVideoLevelToAvAvcLevel(Info::LEVEL_NONE), FF_LEVEL_UNKNOWN);
    EXPECT_EQ(Vzm::ConvertVideoLevelToAvHevcLevel(Info::LEVEL_5_1), 153);
    EXPECT_EQ(Vzm::ConvertVideoLevelToAvHevcLevel(Info::LEVEL_1B), FF_LEVEL_UNKNOWN);

    const std::pair<Pixel::PixelFormat_e, const char*> formats[] = {
        {Pixel::PIXEL_FORMAT_NV12, "nv12"},       {Pixel::PIXEL_FORMAT_P010, "p010le"},
        {Pixel::PIXEL_FORMAT_NV16, "nv16"},       {Pixel::PIXEL_FORMAT_P210, "p210le"},
        {Pixel::PIXEL_FORMAT_I420, "yuv420p"},    {Pixel::PIXEL_FORMAT_I2AL, "yuv422p10le"},
    };
    for (const auto& [format, name] : formats)
        EXPECT_STREQ(av_get_pix_fmt_name(Vzm::ConvertToAvFramePixelFormat({format, false})), name);
    EXPECT_EQ(Vzm::ConvertToAvFramePixelFormat({Pixel::PIXEL_FORMAT_CAPTURE, false}), AV_PIX_FMT_NONE);
    EXPECT_EQ(Vzm::ConvertToAvFramePixelFormat({}), AV_PIX_FMT_NONE);

    // The 299 is the extension below the 90 kHz base and is dropped. The base is close to 2^33, so
    // a 32-bit result would cut it.
    EXPECT_EQ(Vzm::ConvertPtsToAvPts(Vzm::Pcr(8589934000, 299)), 8589934000u);
    // A Pcr without a value becomes 0, not libavutil's mark for a missing time stamp.
    EXPECT_EQ(Vzm::ConvertPtsToAvPts(Vzm::Pcr()), 0u);
}
}  // namespace
