/*
 * Fixes the tables and small conversions that translate between enumerations, device channel
 * numbers, stream addresses, video formats, bitrates and audio settings, and ends with the
 * equality of the HDR metadata record. Most tests walk a table of inputs and results that also
 * holds values outside the enumeration, because the fallback for those is part of the contract.
 * Where a conversion exists in both directions the tests check which values survive the round trip
 * and which do not. The functions are called statically, so the tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Hdr10Meta_t.h"
#include "IpmxCommon.h"
#include "IpmxTestHelpers.h"

namespace
{
using IC = IpmxCommon;

// Casting from a number lets the tables hold values that have no enumerator.
IC::IpmxType_e Type(uint32_t v)
{
    return static_cast<IC::IpmxType_e>(v);
}
IC::PathChannel_e Path(uint32_t v)
{
    return static_cast<IC::PathChannel_e>(v);
}
}  // namespace

TEST(IpmxChannels, IdsSplitBackIntoTypeAndPath)
{
    // The id is three times the type plus the path: 3 * 2 + 1 = 7. With paths 1 and 2 the division
    // by three gives both parts back, 7 / 3 = 2 and 7 % 3 = 1.
    EXPECT_EQ(IC::GetChannelId(2, 1), 7u);
    EXPECT_EQ(IC::GetIpmxTypeByChannelId(7), IC::IPMX_TYPE_AUDIO);
    EXPECT_EQ(IC::GetPathChnByChannelId(7), IC::PATH_CHANNEL_1);
    // Rows are the types 1 to 3, columns the paths 1 and 2. The ids 6 and 9 are skipped because no
    // path here is numbered 0.
    const unsigned expected[3][2] = {{4, 5}, {7, 8}, {10, 11}};
    for (uint8_t type = 1; type <= 3; ++type)
    {
        for (uint8_t path = 1; path <= 2; ++path)
        {
            const unsigned id = IC::GetChannelId(type, path);
            EXPECT_EQ(id, expected[type - 1][path - 1]);
            EXPECT_EQ(IC::GetIpmxTypeByChannelId(id), Type(type));
            EXPECT_EQ(IC::GetPathChnByChannelId(id), Path(path));
        }
    }
}

TEST(IpmxChannels, FpgaChannelNumbers)
{
    struct Case_t
    {
        uint8_t instance;
        uint32_t type;
        unsigned channel;
    };
    // Types 1 to 3 take three consecutive channels per instance, so instance 1 starts at 3.
    // Instance 7 is handled like instance 1. Type 4 has the single channel 6 whatever the
    // instance. Unknown types return 0, which is also a real channel, so the result cannot be used
    // to detect a bad type.
    const Case_t cases[] = {{0, 1, 0}, {0, 2, 1}, {0, 3, 2}, {1, 1, 3}, {1, 2, 4}, {1, 3, 5}, {7, 3, 5},
                            {0, 4, 6}, {1, 4, 6}, {0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {1, 9, 0}};
    for (const Case_t& c : cases)
    {
        // The unary plus prints the uint8_t as a number; streamed as it is, it would come out as a
        // character. The media and control channels are expected to have equal numbers.
        EXPECT_EQ(IC::GetFpgaRtpChannel(c.instance, Type(c.type)), c.channel) << +c.instance << "/" << c.type;
        EXPECT_EQ(IC::GetFpgaRtcpChannel(c.instance, Type(c.type)), c.channel)
            << +c.instance << "/" << c.type;
    }
}

TEST(IpmxChannels, Labels)
{
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(1)), "Video");
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(2)), "Audio");
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(3)), "Data");
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(4)), "Unknown");
    // Two different fallbacks: type 4 and path 3 are labelled "Unknown", while values such as 0
    // and 5 give an empty string.
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(0)), "");
    EXPECT_EQ(IC::GetIpmxTypeLabel(Type(5)), "");
    EXPECT_EQ(IC::GetPathChannelLabel(Path(1)), "Path1");
    EXPECT_EQ(IC::GetPathChannelLabel(Path(2)), "Path2");
    EXPECT_EQ(IC::GetPathChannelLabel(Path(3)), "Unknown");
    EXPECT_EQ(IC::GetPathChannelLabel(Path(0)), "");
}

TEST(IpmxChannels, DefaultMulticastAddressOfEveryStreamChannel)
{
    struct Case_t
    {
        uint8_t instance;
        uint32_t type, path;
        const char* address;
    };
    // The second octet is 192 plus the instance, the third is the path and the fourth the type:
    // instance 1, type 3, path 2 gives 239.193.2.3. For instance 64 the sum is 256, which wraps to
    // 0 and leaves the first octet at 239.
    const Case_t cases[] = {
        {0, 1, 1, "239.192.1.1"},
        {0, 2, 1, "239.192.1.2"},
        {0, 3, 1, "239.192.1.3"},
        {0, 1, 2, "239.192.2.1"},
        {0, 2, 2, "239.192.2.2"},
        {0, 3, 2, "239.192.2.3"},
        {1, 1, 1, "239.193.1.1"},
        {1, 2, 1, "239.193.1.2"},
        {1, 3, 1, "239.193.1.3"},
        {1, 1, 2, "239.193.2.1"},
        {1, 2, 2, "239.193.2.2"},
        {1, 3, 2, "239.193.2.3"},
        // No type and no path leave their octets alone; octets wrap rather than carry.
        {0, 0, 0, "239.192.1.1"},
        {1, 0, 0, "239.193.1.1"},
        {64, 1, 1, "239.0.1.1"},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(IC::GetDefaultIpAddress(c.instance, Type(c.type), Path(c.path)).GetIp(), c.address)
            << +c.instance << "/" << c.type << "/" << c.path;
    }
    EXPECT_TRUE(IC::GetDefaultIpAddress(1, Type(3), Path(2)).IsMulticast());
}

TEST(IpmxFormats, FormatLookupsAndTheirFallbacks)
{
    // This is the description returned for display types that have no row in the format table,
    // both 0 and one far beyond the end.
    const IC::VideoInfo_t uhd{3840, 2160, VIDEO_FRAME_RATE_60, VIDEO_SCAN_TYPE_PROGRESSIVE};
    EXPECT_EQ(IC::GetTranslateVideoInfo(Dt(0)), uhd);
    EXPECT_EQ(IC::GetTranslateVideoInfo(Dt(99)), uhd);
    EXPECT_EQ(IC::GetTranslateVideoFormat(IC::GetTranslateVideoInfo(Dt(33))), Dt(33));
    // The table lists 1080i at 59.94 but not at exactly 60, so the lookup finds nothing and
    // returns 0. Size, rate and scan all have to match.
    EXPECT_EQ(IC::GetTranslateVideoFormat(
                  IC::VideoInfo_t{1920, 1080, VIDEO_FRAME_RATE_60, VIDEO_SCAN_TYPE_INTERLACED}),
              Dt(0));
    // Holds only while no two rows share the same size, rate and scan; a new row that repeats
    // another's values would make the reverse lookup return the wrong type and fail here.
    for (const auto& [type, info] : IC::m_FormatInfo)
    {
        EXPECT_EQ(IC::GetTranslateVideoFormat(info), type);
    }

    // A lookup by resolution and rate has no scan argument and describes a progressive picture.
    EXPECT_EQ(IC::GetTranslateVideoInfo(VIDEO_RESOLUTION_720, Rate(3)),
              (IC::VideoInfo_t{1280, 720, Rate(3), VIDEO_SCAN_TYPE_PROGRESSIVE}));
    EXPECT_EQ(IC::GetTranslateVideoFormat(VIDEO_RESOLUTION_720, Rate(8)), Dt(23));
    EXPECT_EQ(IC::GetTranslateVideoFormat(VIDEO_RESOLUTION_1080, Rate(1)), Dt(35));
    // An unknown resolution is treated as 2160 lines, so rate 6, which is 50, finds the 2160p50
    // type.
    EXPECT_EQ(IC::GetTranslateVideoFormat(static_cast<VideoResolution_e>(0), Rate(6)), Dt(58));
    // 1080 lines at rate 9, 100 frames, has no row and gives type 0.
    EXPECT_EQ(IC::GetTranslateVideoFormat(VIDEO_RESOLUTION_1080, Rate(9)), Dt(0));
}

TEST(IpmxFrameRates, WholeRatesAndRatios)
{
    // Indexed by the rate's enumerator. The fractional rates 1, 4 and 7 round up to 24, 30 and 60,
    // so the fraction is lost; 0 and 11 fall back to 60.
    const unsigned whole[] = {60, 24, 24, 25, 30, 30, 50, 60, 60, 100, 120, 60};
    for (uint32_t rate = 0; rate <= 11; ++rate)
    {
        EXPECT_EQ(IC::GetTranslateFrameRate(Rate(rate)), whole[rate]) << rate;
    }
    struct Ratio_t
    {
        uint32_t rate;
        unsigned numerator, denominator;
    };
    // Each starts from 5/6: 0 and 11 clear both outputs, a value above 11 leaves them alone.
    const Ratio_t ratios[] = {{7, 60000, 1001}, {9, 100000, 1000}, {11, 0, 0}, {12, 5, 6}, {0, 0, 0}};
    for (const Ratio_t& r : ratios)
    {
        // Starting values that no valid rate would give, so that cleared outputs and untouched
        // ones can be told apart.
        unsigned n = 5, d = 6;
        IC::GetTranslateFrameRateRatio(Rate(r.rate), n, d);
        EXPECT_EQ(n, r.numerator) << r.rate;
        EXPECT_EQ(d, r.denominator) << r.rate;
    }
    // Every ratio is recognised as its own rate again.
    for (uint32_t rate = 1; rate <= 10; ++rate)
    {
        // Only rates 1 to 10 have a ratio that can be recognised; 0 and 11 clear both numbers and
        // are left out of the loop.
        unsigned n = 0, d = 0;
        IC::GetTranslateFrameRateRatio(Rate(rate), n, d);
        EXPECT_EQ(IC::GetTranslateFrameRate(n, d), Rate(rate)) << rate;
    }
}

TEST(IpmxFrameRates, RecognitionAtTheRangeEdges)
{
    struct Case_t
    {
        unsigned numerator, denominator;
        uint32_t rate;
    };
    // The ratio is cut down to whole hundredths and looked up in inclusive ranges. 60000 / 1001
    // gives 5994, inside 5934 to 5996, hence rate 7. Neighbouring fractional and whole rates meet
    // without a gap, 5996 against 5997, while values between unrelated rates, such as 4800, return
    // 0. A zero denominator returns 0 as well.
    const Case_t cases[] = {
        {2373, 100, 0},
        {2374, 100, 1},
        {2398, 100, 1},
        {2399, 100, 2},
        {2424, 100, 2},
        {2425, 100, 0},
        {2474, 100, 0},
        {2475, 100, 3},
        {2525, 100, 3},
        {2966, 100, 0},
        {2967, 100, 4},
        {2998, 100, 4},
        {2999, 100, 5},
        {3030, 100, 5},
        {3031, 100, 0},
        {4800, 100, 0},
        {4950, 100, 6},
        {5050, 100, 6},
        {5933, 100, 0},
        {5934, 100, 7},
        {5996, 100, 7},
        {5997, 100, 8},
        {6060, 100, 8},
        {6061, 100, 0},
        {7500, 100, 0},
        {9900, 100, 9},
        {10100, 100, 9},
        {11880, 100, 10},
        {12120, 100, 10},
        {12121, 100, 0},
        {60000, 1001, 7},
        {60, 1, 8},
        {48, 1, 0},
        {30000, 1001, 4},
        {25, 0, 0},
        {0, 1, 0},
        // The hundredths are formed in 64 bits: a large numerator does not wrap into a range.
        {4294967295u, 4294967295u, 0},
        {4294967295u, 71582789u, 8},
        // 2^32 + 6004 hundredths is no rate, although its low 32 bits would read as 60.
        {42949733u, 1, 0},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(IC::GetTranslateFrameRate(c.numerator, c.denominator), Rate(c.rate))
            << c.numerator << "/" << c.denominator;
    }
}

TEST(IpmxFormats, PictureScanAndChromaConversions)
{
    using P = Vzm::PictureInfo_t;
    EXPECT_EQ(IC::ConvertPictureScanTypeToIpmxScanType(P::SCAN_TYPE_UNKNOWN), VIDEO_SCAN_TYPE_NONE);
    EXPECT_EQ(IC::ConvertPictureScanTypeToIpmxScanType(P::SCAN_TYPE_PROGRESSIVE),
              VIDEO_SCAN_TYPE_PROGRESSIVE);
    // Segmented frames count as progressive, so the distinction is gone after the conversion.
    EXPECT_EQ(IC::ConvertPictureScanTypeToIpmxScanType(P::SCAN_TYPE_PROGRESSIVE_SEGMENTED),
              VIDEO_SCAN_TYPE_PROGRESSIVE);
    EXPECT_EQ(IC::ConvertPictureScanTypeToIpmxScanType(P::SCAN_TYPE_INTERLACED), VIDEO_SCAN_TYPE_INTERLACED);
    // 4 has no enumerator and gets the same answer as an unknown scan type.
    EXPECT_EQ(IC::ConvertPictureScanTypeToIpmxScanType(static_cast<P::ScanType_e>(4)), VIDEO_SCAN_TYPE_NONE);

    EXPECT_EQ(IC::ConvertPictureChromaToIpmxChroma(P::CHROMA_FORMAT_NONE), VIDEO_CHROMA_NONE);
    EXPECT_EQ(IC::ConvertPictureChromaToIpmxChroma(P::CHROMA_FORMAT_420), VIDEO_CHROMA_YCBCR420);
    EXPECT_EQ(IC::ConvertPictureChromaToIpmxChroma(P::CHROMA_FORMAT_422), VIDEO_CHROMA_YCBCR422);
    EXPECT_EQ(IC::ConvertPictureChromaToIpmxChroma(P::CHROMA_FORMAT_444), VIDEO_CHROMA_YCBCR444);
    EXPECT_EQ(IC::ConvertPictureChromaToIpmxChroma(static_cast<P::ChromaFormat_e>(4)), VIDEO_CHROMA_NONE);

    struct Case_t
    {
        VideoChromaFormat_e chroma;
        VideoColorDepth_e depth;
        int32_t format;
    };
    // 4:2:0 needs a depth of 8 or 10 and has no format for 12. 4:2:2 tells only 10 from the other
    // depths, so 12 gets the same format as 8. RGB and 4:4:4 give -1, meaning no matching format.
    const Case_t cases[] = {
        {VIDEO_CHROMA_YCBCR420, VIDEO_COLOR_DEPTH_8, 8},   {VIDEO_CHROMA_YCBCR420, VIDEO_COLOR_DEPTH_10, 9},
        {VIDEO_CHROMA_YCBCR420, VIDEO_COLOR_DEPTH_12, -1}, {VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_10, 11},
        {VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_8, 10},  {VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_12, 10},
        {VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_8, -1},       {VIDEO_CHROMA_YCBCR444, VIDEO_COLOR_DEPTH_10, -1},
    };
    for (const Case_t& c : cases)
    {
        // The hardware flag must pass through unchanged and must not affect the chosen format, not
        // even for combinations that have none.
        for (bool hw : {false, true})
        {
            const P::PixelFormat_t pf = IC::ConvertToPicturePixelFormat(c.chroma, c.depth, hw);
            EXPECT_EQ(pf.format, c.format) << c.chroma << "/" << c.depth;
            EXPECT_EQ(pf.hwFrame, hw);
        }
    }
}

TEST(IpmxColour, DepthsAndChromaCodes)
{
    EXPECT_EQ(IC::GetTranslateColorDepth(VIDEO_COLOR_DEPTH_8), 8u);
    EXPECT_EQ(IC::GetTranslateColorDepth(VIDEO_COLOR_DEPTH_10), 10u);
    EXPECT_EQ(IC::GetTranslateColorDepth(VIDEO_COLOR_DEPTH_12), 12u);
    // A missing depth counts as 10 bits.
    EXPECT_EQ(IC::GetTranslateColorDepth(VIDEO_COLOR_DEPTH_NONE), 10u);
    // The cast picks the overload that goes from a number of bits to the enumerator. It maps 16 to
    // NONE, and NONE would come back as 10, so unsupported depths do not survive a round trip.
    EXPECT_EQ(IC::GetTranslateColorDepth(static_cast<unsigned short>(8)), VIDEO_COLOR_DEPTH_8);
    EXPECT_EQ(IC::GetTranslateColorDepth(static_cast<unsigned short>(10)), VIDEO_COLOR_DEPTH_10);
    EXPECT_EQ(IC::GetTranslateColorDepth(static_cast<unsigned short>(12)), VIDEO_COLOR_DEPTH_12);
    EXPECT_EQ(IC::GetTranslateColorDepth(static_cast<unsigned short>(16)), VIDEO_COLOR_DEPTH_NONE);
    // 12 bits is lowered to 10 while the other tested values stay as they are, NONE included.
    EXPECT_EQ(IC::GetTranslateSupportedColorDepth(VIDEO_COLOR_DEPTH_12), VIDEO_COLOR_DEPTH_10);
    EXPECT_EQ(IC::GetTranslateSupportedColorDepth(VIDEO_COLOR_DEPTH_8), VIDEO_COLOR_DEPTH_8);
    EXPECT_EQ(IC::GetTranslateSupportedColorDepth(VIDEO_COLOR_DEPTH_NONE), VIDEO_COLOR_DEPTH_NONE);

    EXPECT_EQ(IC::GetTranslateChromaFormatValue(VIDEO_CHROMA_RGB), 3u);
    EXPECT_EQ(IC::GetTranslateChromaFormatValue(VIDEO_CHROMA_YCBCR420), 0u);
    EXPECT_EQ(IC::GetTranslateChromaFormatValue(VIDEO_CHROMA_YCBCR422), 1u);
    EXPECT_EQ(IC::GetTranslateChromaFormatValue(VIDEO_CHROMA_YCBCR444), 2u);
    // No chroma and unknown values share the code of 4:2:2. The code alone therefore cannot show
    // that the format was missing.
    EXPECT_EQ(IC::GetTranslateChromaFormatValue(VIDEO_CHROMA_NONE), 1u);
    EXPECT_EQ(IC::GetTranslateChromaFormatValue(static_cast<VideoChromaFormat_e>(7)), 1u);
}

TEST(IpmxBitrate, BitsPerPixelAndUncompressedRate)
{
    // Indexed by the enumerator; the first and the last entry are the fallback 1.0 for values that
    // name no ratio.
    const double bpp[] = {1.0, 0.5, 0.8, 1.0, 1.2, 1.5,  1.7,  2.0,  2.5,
                          3.0, 3.5, 4.0, 6.0, 8.0, 10.0, 12.0, 16.0, 1.0};
    for (uint32_t v = 0; v <= 17; ++v)
    {
        EXPECT_DOUBLE_EQ(IC::GetTranslateBitspixel(static_cast<VideoBpp_e>(v)), bpp[v]) << v;
    }
    // 124 416 000 pixels a second. The factor below is the depth times the samples per pixel: 2
    // for 4:2:2, 3 for RGB and 4:4:4, 1.5 for 4:2:0. At 10 bits 4:2:2 that is 20 bits per pixel.
    const unsigned p = 1920 * 1080 * 60;
    EXPECT_EQ(IC::GetTranslateBitrate(p, VIDEO_COLOR_DEPTH_10, VIDEO_CHROMA_YCBCR422), p * 20u);
    EXPECT_EQ(IC::GetTranslateBitrate(p, VIDEO_COLOR_DEPTH_8, VIDEO_CHROMA_RGB), p * 24u);
    EXPECT_EQ(IC::GetTranslateBitrate(p, VIDEO_COLOR_DEPTH_8, VIDEO_CHROMA_YCBCR444), p * 24u);
    EXPECT_EQ(IC::GetTranslateBitrate(p, VIDEO_COLOR_DEPTH_8, VIDEO_CHROMA_YCBCR420), p * 12u);
    // Without a chroma format the rate is 0, so a caller that divides by it has to check first.
    EXPECT_EQ(IC::GetTranslateBitrate(p, VIDEO_COLOR_DEPTH_8, VIDEO_CHROMA_NONE), 0u);
    // 4:2:0 whose tripled product exceeds 32 bits still comes out right when the result fits.
    EXPECT_EQ(IC::GetTranslateBitrate(110000000, VIDEO_COLOR_DEPTH_12, VIDEO_CHROMA_YCBCR420), 1980000000u);
    // A rate beyond 32 bits saturates instead of wrapping to a small number.
    EXPECT_EQ(IC::GetTranslateBitrate(3840 * 2160 * 60, VIDEO_COLOR_DEPTH_12, VIDEO_CHROMA_RGB), 4294967295u);
}

TEST(IpmxBitrate, ManualBitrateIsClampedToTheFormatsBand)
{
    struct Case_t
    {
        int wanted;
        uint32_t type;
        unsigned result;
    };
    // The bounds depend on the display type, and both are allowed values themselves. A wanted rate
    // of -1 ends at the upper bound and not, as its sign might suggest, at the lower one.
    const Case_t cases[] = {
        {-1, 60, 800},  {100, 60, 248}, {248, 60, 248}, {500, 60, 500}, {801, 60, 800},  // bounds 248, 800
        {100, 16, 200}, {282, 16, 282}, {283, 16, 282},                                  // bounds 200, 282
        {100, 42, 200}, {900, 42, 800}, {400, 42, 400},                                  // bounds 200, 800
        {100, 0, 248},  {900, 99, 800},                                                  // as display type 60
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(IC::GetTranslateBitrateMbps(c.wanted, Dt(c.type)), c.result) << c.wanted << " @ " << c.type;
    }
}

TEST(IpmxBitrate, EncoderBitsPerPixelAndBitrateByMode)
{
    struct Case_t
    {
        uint32_t mode;
        int manualMbps;
        uint32_t manualBpp;
        uint32_t type;
        double bpp;
        unsigned mbps;
    };
    // Modes 1 to 3 look up bits per pixel by pixel rate, mode 4 starts from the manual bitrate and
    // mode 6 from the manual bits per pixel. The bitrate is cut to whole megabits: 124 416 000 *
    // 2.0 is 248.8, hence 248. In mode 4 the manual bitrate is clamped first and the ratio
    // computed from the result, so 100 on type 60 becomes 248 and gives 248e6 / 497 664 000.
    const Case_t cases[] = {
        {1, 0, 0, 60, 0.5, 248},  // first band
        {1, 0, 0, 42, 2.0, 248},  // 124 416 000 pixels a second, the upper edge of its band
        {2, 0, 0, 42, 4.0, 497},
        {3, 0, 0, 42, 6.0, 746},
        {3, 0, 0, 57, 3.0, 746},
        {1, 0, 0, 44, 1.0, 138},  // 1920 x 1200p60, the lower edge of its band
        {1, 0, 0, 13, 6.0, 172},  // 800 x 600p60, the lowest band's upper edge
        {1, 0, 0, 3, 6.0, 110},   // 640 x 480p60, its lower edge
        {6, 0, 7, 42, 2.0, 248},
        {6, 0, 0, 42, 1.0, 124},  // bpp outside the list counts as 1.0
        {4, 400, 0, 42, 400e6 / 124416000.0, 400},
        {4, 100, 0, 60, 248e6 / 497664000.0, 248},
    };
    for (const Case_t& c : cases)
    {
        // Values that no row expects, so an output the call forgets to write makes the case fail.
        double bpp = -1;
        unsigned mbps = 12345;
        IC::GetOutputBppAndBitrateMbps(static_cast<VideoBitrateMode_e>(c.mode), c.manualMbps,
                                       static_cast<VideoBpp_e>(c.manualBpp), Dt(c.type), bpp, mbps);
        EXPECT_DOUBLE_EQ(bpp, c.bpp) << "mode " << c.mode << " type " << c.type;
        EXPECT_EQ(mbps, c.mbps) << "mode " << c.mode << " type " << c.type;
    }
}

TEST(IpmxBitrate, NoMatchingBandLeavesTheOutputsAlone)
{
    struct Case_t
    {
        uint32_t mode, type;
    };
    // Pixel rates below 18 432 000 lie in no band; mode 5 and unknown modes have no bands.
    const Case_t cases[] = {{1, 1}, {2, 4}, {3, 5}, {1, 6}, {2, 7}, {3, 10}, {5, 42}, {0, 42}, {7, 42}};
    for (const Case_t& c : cases)
    {
        // The same starting values serve the opposite purpose here: they have to come back
        // unchanged. A caller must initialise both variables, since the call does not report that
        // it found no band.
        double bpp = -1;
        unsigned mbps = 12345;
        IC::GetOutputBppAndBitrateMbps(static_cast<VideoBitrateMode_e>(c.mode), 400, VIDEO_BPP_NONE,
                                       Dt(c.type), bpp, mbps);
        EXPECT_EQ(bpp, -1) << c.mode << "/" << c.type;
        EXPECT_EQ(mbps, 12345u) << c.mode << "/" << c.type;
    }
}

TEST(IpmxBitrate, FirstMatchingBandWins)
{
    // The bands overlap and are not sorted, so the test depends on list order and not on the
    // numbers. 150 to 200 lies in the first two bands and must go to the first.
    const std::vector<IC::BppRange_t> bands = {{100, 200, static_cast<VideoBpp_e>(3)},
                                               {150, 300, static_cast<VideoBpp_e>(7)},
                                               {50, 99, static_cast<VideoBpp_e>(1)}};
    // Addresses are compared, not values: the result points into the vector and is valid only as
    // long as that vector is alive and unchanged.
    EXPECT_EQ(IC::FindBppRange(bands, 150), &bands[0]);
    // Both ends belong to a band: 200 is still in the first one, 201 is the second's.
    EXPECT_EQ(IC::FindBppRange(bands, 200), &bands[0]);
    EXPECT_EQ(IC::FindBppRange(bands, 201), &bands[1]);
    EXPECT_EQ(IC::FindBppRange(bands, 300), &bands[1]);
    EXPECT_EQ(IC::FindBppRange(bands, 50), &bands[2]);
    EXPECT_EQ(IC::FindBppRange(bands, 49), nullptr);
    EXPECT_EQ(IC::FindBppRange(bands, 301), nullptr);
    EXPECT_EQ(IC::FindBppRange({}, 150), nullptr);
}

TEST(IpmxAudio, Translations)
{
    for (uint32_t n = 0; n <= 9; ++n)
    {
        const auto channels = static_cast<AudioChannelNumber_e>(n);
        // Counts 1 to 8 stand for themselves; 0 and 9 fall back to stereo.
        EXPECT_EQ(IC::GetTranslateAudioChannels(channels), (n >= 1 && n <= 8) ? n : 2u);
    }
    const unsigned rates[] = {0, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 0};
    for (uint32_t v = 0; v <= 8; ++v)
    {
        const auto rate = static_cast<AudioSampleRate_e>(v);
        EXPECT_EQ(IC::GetTranslateAudioSampleRate(rate), rates[v]);
        // The two ends of the table give 0 Hz, and 0 Hz translates to 48000, so only 1 to 7 are
        // expected to return to their own enumerator.
        if (v >= 1 && v <= 7)
        {
            EXPECT_EQ(IC::GetTranslateAudioSampleRate(rates[v]), rate);
        }
    }
    EXPECT_EQ(IC::GetTranslateAudioSampleRate(22050u), AUDIO_SAMPLE_RATE_48000);
    EXPECT_EQ(IC::GetTranslateAudioSampleRate(0u), AUDIO_SAMPLE_RATE_48000);

    EXPECT_EQ(IC::GetTranslateAudioBitDepth(16u), AUDIO_BIT_DEPTH_16);
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(20u), AUDIO_BIT_DEPTH_20);
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(24u), AUDIO_BIT_DEPTH_24);
    // 32 bits is not supported and becomes NONE, which in the other direction reads as 24. The
    // pair is not symmetrical outside 16, 20 and 24.
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(32u), AUDIO_BIT_DEPTH_NONE);
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(AUDIO_BIT_DEPTH_16), 16u);
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(AUDIO_BIT_DEPTH_20), 20u);
    EXPECT_EQ(IC::GetTranslateAudioBitDepth(AUDIO_BIT_DEPTH_NONE), 24u);

    EXPECT_EQ(IC::GetTranslateAudioPacketTime(1000u), AUDIO_PACKET_INTERVAL_1MS);
    EXPECT_EQ(IC::GetTranslateAudioPacketTime(125u), AUDIO_PACKET_INTERVAL_125US);
    // 250 microseconds has no enumerator and becomes the 125 microsecond interval; the interval 0
    // also reads as 125.
    EXPECT_EQ(IC::GetTranslateAudioPacketTime(250u), AUDIO_PACKET_INTERVAL_125US);
    EXPECT_EQ(IC::GetTranslateAudioPacketTime(AUDIO_PACKET_INTERVAL_1MS), 1000u);
    EXPECT_EQ(IC::GetTranslateAudioPacketTime(static_cast<AudioPacketInterval_e>(0)), 125u);
    // The interval can also follow from the sample rate: 32 kHz uses the long packet time, 48 kHz
    // the short one.
    EXPECT_EQ(IC::GetAudioPacketInterval(AUDIO_SAMPLE_RATE_32000), AUDIO_PACKET_INTERVAL_1MS);
    EXPECT_EQ(IC::GetAudioPacketInterval(AUDIO_SAMPLE_RATE_48000), AUDIO_PACKET_INTERVAL_125US);
    EXPECT_EQ(IC::GetTranslateAudioChannelLayout(19), 19);

    struct Source_t
    {
        uint32_t source, codec;
        unsigned code;
    };
    // For source 4 the codec decides: codec 2 gives code 5, the others tried give 1. The unknown
    // source 6 gives 0, the same code as sources 0 and 1.
    const Source_t sources[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {3, 1, 3}, {4, 1, 1},
                                {4, 2, 5}, {4, 0, 1}, {5, 1, 6}, {6, 1, 0}};
    for (const Source_t& s : sources)
    {
        EXPECT_EQ(IC::GetTranslateAudioSourceValue(static_cast<InputAudioSource_e>(s.source),
                                                   static_cast<AudioCodecType_e>(s.codec)),
                  s.code)
            << s.source << "/" << s.codec;
    }
}

TEST(IpmxCommonMath, GreatestCommonDivisor)
{
    // 148 500 000 = 297 * 500 000 and 200 000 000 = 400 * 500 000, and 297 and 400 have no common
    // factor.
    EXPECT_EQ(IC::GetGreatestCommonDivisor(148500000, 200000000), 500000u);
    EXPECT_EQ(IC::GetGreatestCommonDivisor(7, 0), 7u);
    EXPECT_EQ(IC::GetGreatestCommonDivisor(0, 7), 7u);
    // Two zeros give 0, so code that reduces a fraction by the result must rule that out before
    // dividing.
    EXPECT_EQ(IC::GetGreatestCommonDivisor(0, 0), 0u);
    // Operands above 32 bits show that the arithmetic is done in 64.
    EXPECT_EQ(IC::GetGreatestCommonDivisor(1ull << 40, 3ull << 38), 1ull << 38);
}

TEST(Hdr10Meta, EveryFieldTakesPartInEquality)
{
    // A fully filled record from which each change below departs in exactly one place.
    Hdr10Meta_t base;
    base.hasMasteringDisplay = true;
    base.displayPrimaries[0] = {34000, 16000};
    base.displayPrimaries[1] = {13250, 34500};
    base.displayPrimaries[2] = {7500, 3000};
    base.whitePoint = {15635, 16450};
    base.minLuminance = 50;
    base.maxLuminance = 10000000;
    base.hasContentLightLevel = true;
    base.maxCll = 1000;
    base.maxFall = 400;

    // A field added to the record needs an entry here, otherwise nothing notices when the
    // comparison leaves it out. The change to the last coordinate of the last primary catches a
    // comparison that stops early in the array.
    const std::vector<std::function<void(Hdr10Meta_t&)>> changes = {
        [](Hdr10Meta_t& m) { m.hasMasteringDisplay = false; },
        [](Hdr10Meta_t& m) { m.displayPrimaries[2].y++; },
        [](Hdr10Meta_t& m) { m.whitePoint.x++; },
        [](Hdr10Meta_t& m) { m.minLuminance++; },
        [](Hdr10Meta_t& m) { m.maxLuminance++; },
        [](Hdr10Meta_t& m) { m.hasContentLightLevel = false; },
        [](Hdr10Meta_t& m) { m.maxCll++; },
        [](Hdr10Meta_t& m) { m.maxFall++; },
    };
    EXPECT_TRUE(base == Hdr10Meta_t(base));
    EXPECT_FALSE(base != Hdr10Meta_t(base));
    for (size_t i = 0; i < changes.size(); ++i)
    {
        // A fresh copy each time keeps the changes from adding up; otherwise an earlier difference
        // would hide a field that is not compared.
        Hdr10Meta_t changed = base;
        changes[i](changed);
        // Both operators are checked because they could disagree if one were changed without the
        // other.
        EXPECT_FALSE(changed == base) << i;
        EXPECT_TRUE(changed != base) << i;
    }
    // Values count even when their presence flag is clear.
    Hdr10Meta_t a, b;
    // Neither object announces mastering data, yet the luminance alone makes them differ. Code
    // that clears a presence flag must also reset the values if the records are to compare equal.
    b.minLuminance = 1;
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(Hdr10Meta_t{} == Hdr10Meta_t{});
}
