#include "UacParser.h"

#include "../../LogCapture.h"
#include "UacFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace UacFixtures;

TEST(UacParserTest, AMonoMicrophoneWithTwoRates)
{
    LogCapture log("kvz.UacParser");
    UacParser parser;
    std::vector<std::vector<Setting>> interfaces = {
        {{1, 0, {}, {}}, {1, 1, Join({AS_GENERAL, MONO_16K_48K}), {Endpoint(0x81, 0x05, 0x0064)}}}};
    Parse(parser, interfaces);
    ASSERT_EQ(parser.GetMicStreams().size(), 1u);
    EXPECT_TRUE(parser.GetSpeakerStreams().empty());
    const AudioStreamInfo& stream = parser.GetMicStreams().front();
    EXPECT_EQ(stream.endpoint, 0x81);
    EXPECT_EQ(stream.interfaceNr, 1);
    EXPECT_EQ(stream.alternateSetting, 1);
    EXPECT_EQ(stream.maxPacketSize, 0x64);
    ASSERT_EQ(stream.formats.size(), 1u);
    const StreamFormatInfo& format = stream.formats.front();
    EXPECT_EQ(format.formatType, 1);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.subframeSize, 2);
    EXPECT_EQ(format.bitResolution, 16);
    EXPECT_EQ(format.samFreqType, 2);
    EXPECT_EQ(format.rates, (std::vector<uint32_t>{16000, 48000}));
    EXPECT_EQ(format.lowerSamFreq, 0u);
    EXPECT_TRUE(parser.SupportsMicrophone());
    EXPECT_FALSE(parser.SupportsSpeaker());
    parser.DumpAudioStreamInfo();
    EXPECT_TRUE(log.WaitForLine("DEBUG endpoint:[0x81]  interfaceNr:[1]  alternateSetting:[1]  maxPacketSize:[100]"));
    EXPECT_TRUE(log.WaitForLine("DEBUG Support mic:[1] Support spk:[0]"));
    EXPECT_TRUE(log.WaitForLine("DEBUG mic formatType:[1] channels:[1] bit:[16] "));
    EXPECT_TRUE(log.WaitForLine("DEBUG mic rate:[48000]"));
}

// A range, two formats on each isochronous endpoint (the feedback endpoint of an OUT setting too),
// bulk endpoints and other classes ignored, other format types left out.
TEST(UacParserTest, FormatsOfASettingGoToEachOfItsIsochronousEndpoints)
{
    UacParser parser;
    Setting control{0, 0, {}, {Endpoint(0x83, 0x03, 8)}, 1};
    std::vector<std::vector<Setting>> interfaces = {
        {control},
        {{1, 1, Join({AS_GENERAL, STEREO_48K, TYPE_II, RANGE_8K_96K}),
          {Endpoint(0x01, 0x09, 0x00C0), Endpoint(0x82, 0x11, 3), Endpoint(0x04, 0x02, 64)}}}};
    Parse(parser, interfaces);
    ASSERT_EQ(parser.GetSpeakerStreams().size(), 1u);
    ASSERT_EQ(parser.GetMicStreams().size(), 1u);
    for (const auto* streams : {&parser.GetSpeakerStreams(), &parser.GetMicStreams()})
    {
        const auto& formats = streams->front().formats;
        ASSERT_EQ(formats.size(), 2u);
        EXPECT_EQ(formats[0].channels, 2);
        EXPECT_EQ(formats[0].rates, (std::vector<uint32_t>{48000}));
        EXPECT_EQ(formats[1].samFreqType, 0);
        EXPECT_EQ(formats[1].lowerSamFreq, 8000u);
        EXPECT_EQ(formats[1].upperSamFreq, 96000u);
        EXPECT_TRUE(formats[1].rates.empty());
        EXPECT_EQ(formats[1].bitResolution, 24);
    }
    EXPECT_EQ(parser.GetMicStreams().front().endpoint, 0x82);
    EXPECT_TRUE(parser.SupportsSpeaker());
}

// Only the first stream of a direction decides whether the direction is there.
TEST(UacParserTest, TheFirstStreamDecidesADirection)
{
    UacParser parser;
    std::vector<std::vector<Setting>> interfaces = {
        {{1, 1, Join({AS_GENERAL, TYPE_II}), {Endpoint(0x81, 0x05, 100)}},
         {1, 2, Join({AS_GENERAL, MONO_16K_48K}), {Endpoint(0x81, 0x05, 100)}}}};
    Parse(parser, interfaces);
    ASSERT_EQ(parser.GetMicStreams().size(), 2u);
    EXPECT_TRUE(parser.GetMicStreams()[0].formats.empty());
    EXPECT_EQ(parser.GetMicStreams()[1].formats.size(), 1u);
    EXPECT_FALSE(parser.SupportsMicrophone());
}

// The class bytes are the device's: a length below 2 or past the end stops the walk, and a format
// shorter than its rates is left out rather than read past its end.
TEST(UacParserTest, BrokenClassDescriptorsEndTheWalk)
{
    const struct
    {
        const char* what;
        Bytes extra;
        size_t formats;
    } cases[] = {
        {"a length of 0", Join({AS_GENERAL, {0x00, 0x24, 0x02}, MONO_16K_48K}), 0},
        {"a length of 1", Join({AS_GENERAL, {0x01, 0x24, 0x02}, MONO_16K_48K}), 0},
        {"a length past the end", Join({AS_GENERAL, {0x20, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x01}}), 0},
        {"a format before a length of 0", Join({MONO_16K_48K, {0x00, 0x00, 0x00}}), 1},
        {"two rates announced, one there", {0x0B, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x02, 0x80, 0x3E, 0x00}, 0},
        {"a range cut short", {0x0B, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x00, 0x40, 0x1F, 0x00}, 0},
        {"no format type byte", {0x03, 0x24, 0x02}, 0},
        {"a length of 2 is passed over", Join({{0x02, 0x24}, MONO_16K_48K}), 1},
    };
    for (const auto& c : cases)
    {
        UacParser parser;
        std::vector<std::vector<Setting>> interfaces = {{{1, 1, c.extra, {Endpoint(0x81, 0x05, 100)}}}};
        Parse(parser, interfaces);
        ASSERT_EQ(parser.GetMicStreams().size(), 1u) << c.what;
        EXPECT_EQ(parser.GetMicStreams().front().formats.size(), c.formats) << c.what;
    }
}

// No device with the ids: nothing read.
TEST(UacParserTest, ADeviceThatIsNotThereIsNotRead)
{
    LogCapture log("kvz.UacParser");
    UacParser parser;
    EXPECT_FALSE(parser.Start(0x1209, 0xfff1));
    EXPECT_TRUE(log.WaitForLine("ERROR Failed to open device "));
    EXPECT_TRUE(parser.GetMicStreams().empty());
    parser.Stop();
}
}  // namespace
