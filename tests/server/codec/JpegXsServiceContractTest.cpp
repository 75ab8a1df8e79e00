#include "IpmxDecoder.h"
#include "IpmxEncoder.h"
#include "JpegXsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// What both JPEG XS services keep of the service contract: a setter records without touching the
// hardware, a commit applies a change, and a value equal to the recorded one followed by a commit
// changes nothing in the FPGA window or the codec library.
namespace
{
template <class Service>
struct Setter_t
{
    std::string name;
    std::function<void(Service&)> set;  // a value other than the initial one
};

std::vector<Setter_t<IpmxEncoder>> EncoderSetters()
{
    return {
        {"SetCodec", [](IpmxEncoder& e) { e.SetCodec(VIDEO_CODEC_JPEGXS); }},
        {"SetInputChromaFormat", [](IpmxEncoder& e) { e.SetInputChromaFormat(VIDEO_CHROMA_YCBCR420); }},
        {"SetInputColorDepth", [](IpmxEncoder& e) { e.SetInputColorDepth(VIDEO_COLOR_DEPTH_10); }},
        {"SetColorMode", [](IpmxEncoder& e) { e.SetColorMode(VIDEO_COLOR_MODE_FOLLOW); }},
        {"SetChromaFormat", [](IpmxEncoder& e) { e.SetChromaFormat(VIDEO_CHROMA_YCBCR422); }},
        {"SetColorDepth", [](IpmxEncoder& e) { e.SetColorDepth(VIDEO_COLOR_DEPTH_8); }},
        {"SetBitrateMode", [](IpmxEncoder& e) { e.SetBitrateMode(VIDEO_BITRATE_MODE_BPP); }},
        {"SetBitsPerPixel", [](IpmxEncoder& e) { e.SetBitsPerPixel(VideoBpp_e(9)); }},
        {"SetBitrate", [](IpmxEncoder& e) { e.SetBitrate(400); }},
        {"SetInputFormat", [](IpmxEncoder& e) { e.SetInputFormat(DISPLAY_TYPE_1920x1080P_6000); }},
        {"SetInputColorimetery", [](IpmxEncoder& e) { e.SetInputColorimetery(COLORIMETRY_BT709); }},
        {"SetFormatMode", [](IpmxEncoder& e) { e.SetFormatMode(MODE_AUTO); }},
        {"SetManualFormat", [](IpmxEncoder& e) { e.SetManualFormat(DISPLAY_TYPE_3840x2160P_6000); }},
    };
}

std::vector<Setter_t<IpmxDecoder>> DecoderSetters()
{
    return {
        {"SetState", [](IpmxDecoder& d) { d.SetState(true); }},
        {"SetNativeChromaFormat", [](IpmxDecoder& d) { d.SetNativeChromaFormat(VIDEO_CHROMA_YCBCR422); }},
        {"SetNativeColorDepth", [](IpmxDecoder& d) { d.SetNativeColorDepth(VIDEO_COLOR_DEPTH_10); }},
        {"SetColorMode", [](IpmxDecoder& d) { d.SetColorMode(VIDEO_COLOR_MODE_FOLLOW); }},
        {"SetChromaFormat", [](IpmxDecoder& d) { d.SetChromaFormat(VIDEO_CHROMA_YCBCR420); }},
        {"SetColorDepth", [](IpmxDecoder& d) { d.SetColorDepth(VIDEO_COLOR_DEPTH_8); }},
        {"SetNativeFormat", [](IpmxDecoder& d) { d.SetNativeFormat(DISPLAY_TYPE_3840x2160P_6000); }},
        {"SetNativeTimingStd", [](IpmxDecoder& d) { d.SetNativeTimingStd(VIDEO_TIMING_STD_CTA861); }},
        {"SetFormatMode", [](IpmxDecoder& d) { d.SetFormatMode(MODE_AUTO); }},
        {"SetManualFormat", [](IpmxDecoder& d) { d.SetManualFormat(DISPLAY_TYPE_1920x1080P_6000); }},
    };
}

class JpegXsServiceContractTest : public ::testing::Test, public JpegXsBench
{
protected:
    bool NothingRecorded(uint32_t core)
    {
        return m_Mem.Writes().empty() && Ticoxs::GetCoreRecord(core).calls.empty();
    }

    template <class Service>
    void CheckSetters(Service& service, const std::vector<Setter_t<Service>>& setters, uint32_t core)
    {
        for (const Setter_t<Service>& setter : setters)
        {
            SCOPED_TRACE(setter.name);
            ClearRecords();
            setter.set(service);
            EXPECT_TRUE(NothingRecorded(core)) << "a setter touches no hardware";
            Commit(service);
            EXPECT_FALSE(m_Mem.Writes().empty()) << "a change is applied";

            ClearRecords();
            setter.set(service);
            Commit(service);
            EXPECT_TRUE(NothingRecorded(core)) << "an equal value changes nothing";
        }
    }
};

TEST_F(JpegXsServiceContractTest, EncoderSettersRecordAndEqualValuesChangeNothing)
{
    IpmxEncoder encoder(m_Hal);
    CheckSetters(encoder, EncoderSetters(), 0x93000);

    // Settings that do not change the coding are taken without a change.
    ClearRecords();
    encoder.SetProfileMode(VIDEO_PROFILE_MODE_MANUAL);
    encoder.SetInputTimingStd(VIDEO_TIMING_STD_DMT);
    Commit(encoder);
    EXPECT_TRUE(NothingRecorded(0x93000));
}

TEST_F(JpegXsServiceContractTest, DecoderSettersRecordAndEqualValuesChangeNothing)
{
    IpmxDecoder decoder(m_Hal);
    CheckSetters(decoder, DecoderSetters(), 0x95000);
    // Disabling again after the table is a change too.
    ClearRecords();
    decoder.SetState(false);
    Commit(decoder);
    EXPECT_TRUE(Ticoxs::GetCoreRecord(0x95000).calls.empty());
    EXPECT_EQ(m_Mem.WritesTo(0x91880), (std::vector<uint32_t>{0, 1, 0}));
}
}  // namespace
