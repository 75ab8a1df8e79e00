// VideoStreamParser on streams that Debian's ffmpeg makes, fed as the receive ring hands them on:
// 1008-byte fragments, the manual clock moving one picture time (60 Hz) per access unit.

#include "VideoStreamParser.h"

#include "Clock.h"

#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr size_t FRAGMENT = 1008;
constexpr uint64_t PICTURE_US = 16667;

class VideoStreamParserTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_Folder = new TestSupport::CTempFolder; }
    static void TearDownTestSuite()
    {
        delete s_Folder;
        s_Folder = nullptr;
    }

    void SetUp() override
    {
        m_Parser.SubscribeStreamInfo(VideoStreamParser::StreamInfoFunctor_t::FromCallable(
            [this](const VideoStreamInfo_t& info) { m_Infos.push_back({info, m_Fed}); }));
        m_Parser.SubscribeAccessUnit(VideoStreamParser::AccessUnitFunctor_t::FromCallable(
            [this](const Vzm::VideoAccessUnit& unit) { m_Forwarded.push_back(unit); }));
    }

    // Each unit in fragments, then one picture time.
    void Feed(const std::vector<std::string>& units)
    {
        for (const auto& unit : units)
        {
            for (size_t at = 0; at < unit.size(); at += FRAGMENT)
                m_Parser.ReceiveFragment(Vzm::Fragment(
                    QW::CSlice<uint8_t>::Copy(reinterpret_cast<const uint8_t*>(unit.data() + at),
                                              std::min(FRAGMENT, unit.size() - at)),
                    Vzm::Pcr(m_Fed)));
            ++m_Fed;
            QW::Clock::AdvanceUs(PICTURE_US);
        }
    }

    static TestSupport::CTempFolder* s_Folder;
    QW::Clock::CManualScope m_Clock;
    VideoStreamParser m_Parser;
    std::vector<std::pair<VideoStreamInfo_t, size_t>> m_Infos;  // each and the units fed before it
    std::vector<Vzm::VideoAccessUnit> m_Forwarded;
    size_t m_Fed = 0;
};
TestSupport::CTempFolder* VideoStreamParserTest::s_Folder = nullptr;

TEST_F(VideoStreamParserTest, ProbesRealStreamsAndForwardsFromTheNextIFrame)
{
    struct Case_t
    {
        TestSupport::StreamRecipe_t recipe;
        size_t bFramePublishedAfter;  // units fed when the B-frame phase ended
        bool bFrames;
    };
    const Case_t cases[] = {
        // Decode order I P B ...: the first B frame is the third unit, reported as the fourth begins.
        {{"avc-b.h264", false, "yuv420p", 2, false, "640x360", 60, 130}, 3, true},
        // No B frame: the phase ends with the first unit more than 1.5 s after set-up.
        {{"avc.h264", false, "yuv420p", 0, false, "640x360", 60, 130}, 90, false},
        {{"hevc-10-b.hevc", true, "yuv420p10le", 3, false, "640x360", 60, 130}, 3, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.recipe.name);
        const auto file = TestSupport::MakeStream(s_Folder->Path(), c.recipe);
        const auto probe = TestSupport::ProbeStream(file, s_Folder->Path());
        const auto units = TestSupport::AccessUnits(TestSupport::ReadWhole(file), c.recipe.hevc);
        m_Infos.clear();
        m_Forwarded.clear();
        m_Fed = 0;

        m_Parser.Configure({1500000, 1});
        m_Parser.ReceiveStreamGopMode(HC_STREAM_GOP_MODE_1);
        m_Parser.ReceiveStreamCodec(c.recipe.hevc ? HC_CODEC_H265 : HC_CODEC_H264);
        EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_PROBING);
        Feed(units);

        // Published when the B-frame phase ended and again when the probe found its I frame.
        ASSERT_EQ(m_Infos.size(), 2u);
        EXPECT_EQ(m_Infos[0].second, c.bFramePublishedAfter);
        EXPECT_EQ(m_Infos[0].first.bFrames, c.bFrames);
        EXPECT_FALSE(m_Infos[0].first.iFrameFound);
        EXPECT_TRUE(m_Infos[1].first.iFrameFound);
        for (const auto& [info, fed] : m_Infos)
        {
            EXPECT_EQ(info.codec, c.recipe.hevc ? HC_CODEC_H265 : HC_CODEC_H264);
            EXPECT_EQ(info.gopMode, HC_STREAM_GOP_MODE_1);
            EXPECT_EQ(std::to_string(info.codecInfo.width), probe.stream.at("width"));
            EXPECT_EQ(std::to_string(info.codecInfo.height), probe.stream.at("height"));
            EXPECT_EQ(TestSupport::FfprobeProfile(info.codecInfo.profile), probe.stream.at("profile"));
            EXPECT_EQ(TestSupport::FfprobeLevel(info.codecInfo.level, c.recipe.hevc), probe.stream.at("level"));
            EXPECT_EQ(std::to_string(info.codecInfo.frameRateNum) + "/" + std::to_string(info.codecInfo.frameRateDen),
                      probe.stream.at("r_frame_rate"));
        }

        // The first unit forwarded is the I frame that ended the probe; all after it follow (the
        // last stays in the defragmenter until the next one begins).
        ASSERT_FALSE(m_Forwarded.empty());
        EXPECT_EQ(m_Forwarded.front().GetFrameType(), Vzm::VideoAccessUnit::FRAME_TYPE_I);
        const size_t first = m_Infos[1].second - 1;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_Forwarded.front().GetData()), m_Forwarded.front().GetSize()),
                  units[first]);
        EXPECT_EQ(m_Forwarded.size(), units.size() - 1 - first);
        EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_FORWARDING);
        EXPECT_EQ(m_Parser.GetStreamInfo().codec, HC_CODEC_NONE) << "forwarding forgets the stream";

        m_Parser.ReceiveEndOfStream();
        EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_IDLE);
    }
}

TEST_F(VideoStreamParserTest, AnnouncementsEndsAndTheModeWithoutForwarding)
{
    const auto file = TestSupport::MakeStream(s_Folder->Path(), {"avc-b.h264", false, "yuv420p", 2, false, "640x360", 60, 130});
    const auto units = TestSupport::AccessUnits(TestSupport::ReadWhole(file), false);

    // Unsupported codecs leave the parser idle and drop fragments.
    m_Parser.ReceiveStreamCodec(HC_CODEC_NONE);
    m_Parser.ReceiveStreamCodec(HcCodec_e(7));
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_IDLE);
    Feed({units[0], units[1], units[2]});
    EXPECT_TRUE(m_Infos.empty());

    // Without splitAu the chain goes once the probe is done; the I frame still reaches the subscribers.
    m_Parser.Configure({0, 0});
    m_Parser.ReceiveStreamCodec(HC_CODEC_H264);
    m_Parser.ReceiveStreamCodec(HC_CODEC_H264);  // unchanged: nothing happens
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_PROBING);
    Feed(units);
    EXPECT_EQ(m_Infos.size(), 2u);
    EXPECT_EQ(m_Forwarded.size(), 1u);
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_IDLE);

    // The chain was taken down, so the same codec announced again starts a fresh probe.
    m_Parser.ReceiveStreamCodec(HC_CODEC_H264);
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_PROBING);
    m_Parser.ReceiveEndOfStream();
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_IDLE);
    EXPECT_EQ(m_Parser.GetStreamInfo().codec, HC_CODEC_NONE);
}

TEST_F(VideoStreamParserTest, AProbeWithoutAnIFrameEndsAfterFiveSeconds)
{
    const auto file = TestSupport::MakeStream(s_Folder->Path(), {"avc-b.h264", false, "yuv420p", 2, false, "640x360", 60, 130});
    auto units = TestSupport::AccessUnits(TestSupport::ReadWhole(file), false);
    m_Parser.Configure({1500000, 1});
    m_Parser.ReceiveStreamCodec(HC_CODEC_H264);
    // The first I frame, then only the pictures that are not I frames, for more than five seconds.
    std::vector<std::string> fed = {units[0]};
    for (int round = 0; round < 3; ++round)
        for (size_t i = 1; i < units.size(); ++i)
            if ((units[i][4] & 0x1F) == 1)
                fed.push_back(units[i]);
    Feed(fed);
    ASSERT_EQ(m_Infos.size(), 2u);
    EXPECT_TRUE(m_Infos[0].first.bFrames);
    EXPECT_FALSE(m_Infos[1].first.iFrameFound);
    EXPECT_GT(m_Infos[1].second * PICTURE_US, VideoStreamParser::PROBE_TIMEOUT_US);
    // Forwarding begins with the next fragment, the unit that timed out being the probe's.
    EXPECT_EQ(m_Parser.GetState(), VideoStreamParser::PARSER_STATE_FORWARDING);
    EXPECT_EQ(m_Forwarded.size(), fed.size() - 1 - m_Infos[1].second);
}
}  // namespace
