// MpegIpOutput against real peers: H.264 and HEVC streams that Debian's ffmpeg makes go in as
// access units, the transport stream leaves over UDP to a socket of the test, and ffprobe reads
// what arrived.

#include "MpegIpOutput.h"
#include "VideoDefragmenter.h"

#include "../../support/CommandRun.h"
#include "../../support/DatagramSink.h"
#include "../../support/FfmpegStreams.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Info = Vzm::VideoCodecInfo_t;

// The access units of a stream file, 60 a second from `firstPts` on.
std::vector<Vzm::VideoAccessUnit> Units(const std::filesystem::path& file, bool hevc, uint64_t firstPts = 90000)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Vzm::AccessUnit> units;
    std::unique_ptr<Vzm::VideoDefragmenter> defragmenter;
    if (hevc)
        defragmenter = std::make_unique<Vzm::HevcDefragmenter>();
    else
        defragmenter = std::make_unique<Vzm::AvcDefragmenter>();
    defragmenter->SubscribeAccessUnit(Vzm::VideoDefragmenter::AccessUnitFunctor_t::FromCallable(
        [&](const Vzm::AccessUnit& unit) { units.push_back(unit); }));
    defragmenter->PutFragment(Vzm::Fragment(
        QW::CSlice<uint8_t>::Copy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Vzm::Pcr(0)));
    defragmenter->Flush();
    std::vector<Vzm::VideoAccessUnit> stamped;
    for (size_t i = 0; i < units.size(); ++i)
        stamped.emplace_back(Vzm::AccessUnit(units[i].GetPayload(), Vzm::Pcr(firstPts + i * 1500)), Info());
    return stamped;
}

Vzm::VideoEncoder::VideoEncoderConfig_t Config(uint64_t bitrate, uint64_t width, uint64_t height, bool hevc)
{
    Vzm::VideoEncoder::VideoEncoderConfig_t config;
    config.targetBitrate = bitrate;
    config.maxBitrate = uint32_t(bitrate);
    config.profile = hevc ? Info::PROFILE_HEVC_MAIN : Info::PROFILE_AVC_HIGH;
    config.level = Info::LEVEL_4_1;
    config.pictureInfo.width = width;
    config.pictureInfo.height = height;
    config.pictureInfo.frameRateNum = 60;
    config.pictureInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_NV12;
    return config;
}

size_t Count(const LogCapture& log, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : log.Lines())
        count += line.find(part) != std::string::npos;
    return count;
}

class MpegIpOutputTest : public ::testing::Test
{
protected:
    TestSupport::CTempFolder m_Scratch;
    LogCapture m_Log{"kvz.vcuipout"};
};

TEST_F(MpegIpOutputTest, AUdpStreamArrivesInDatagramsOfSevenPacketsThatFfprobeReads)
{
    for (const bool hevc : {false, true})
    {
        SCOPED_TRACE(hevc ? "HEVC" : "H.264");
        TestSupport::StreamRecipe_t recipe;
        recipe.name = hevc ? "in.hevc" : "in.h264";
        recipe.hevc = hevc;
        recipe.size = "320x240";
        recipe.frames = 30;
        const auto units = Units(TestSupport::MakeStream(m_Scratch.Path(), recipe), hevc);
        ASSERT_EQ(units.size(), 30u);

        TestSupport::CDatagramSink sink;
        MpegIpOutput output;
        output.ReceiveAccessUnit(units[0]);  // not open yet: ignored
        output.Configure(Config(1000000, 320, 240, hevc), hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        ASSERT_EQ(output.OpenOutput("udp://127.0.0.1:" + std::to_string(sink.Port())), 0);
        EXPECT_TRUE(output.IsOpen());
        for (const auto& unit : units)
            output.ReceiveAccessUnit(unit);
        EXPECT_EQ(output.CloseOutput(), 0);
        EXPECT_EQ(output.CloseOutput(), 0) << "closing twice closes once";

        const std::vector<std::string>& datagrams = sink.Finish();
        ASSERT_GT(datagrams.size(), 10u);
        std::string stream;
        for (const std::string& datagram : datagrams)
        {
            ASSERT_EQ(datagram.size(), 1316u) << "datagram " << &datagram - &datagrams[0];
            for (size_t at = 0; at < datagram.size(); at += 188)
                ASSERT_EQ(uint8_t(datagram[at]), 0x47) << "packet " << at / 188;
            stream += datagram;
        }
        const std::filesystem::path file = m_Scratch.Path() / (hevc ? "out-hevc.ts" : "out-h264.ts");
        std::ofstream(file, std::ios::binary) << stream;
        const auto probe = TestSupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "stream=codec_name,width,height", "-of", "default=nw=1",
                                                    file.string()},
                                                   m_Scratch.Path());
        // The stream, listed once more under its program.
        const std::string expected = std::string("codec_name=") + (hevc ? "hevc" : "h264") + "\nwidth=320\nheight=240\n";
        EXPECT_EQ(probe.out, expected + expected);
    }
    EXPECT_EQ(Count(m_Log, "ERROR"), 0u);
    EXPECT_EQ(Count(m_Log, "DEBUG muxrate 3000000"), 2u);
}

TEST_F(MpegIpOutputTest, TheMuxRateIsTwoMegabitsAboveTheBitrateAndAWrappedPtsGoesOn)
{
    TestSupport::StreamRecipe_t recipe;
    recipe.name = "in.h264";
    recipe.size = "320x240";
    recipe.frames = 4;
    auto units = Units(TestSupport::MakeStream(m_Scratch.Path(), recipe), false);
    ASSERT_EQ(units.size(), 4u);
    const uint64_t pts[] = {8589934000, 500, 2000, 3500};
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = Vzm::VideoAccessUnit(Vzm::AccessUnit(units[i].GetPayload(), Vzm::Pcr(pts[i])), Info());

    TestSupport::CDatagramSink sink;
    MpegIpOutput output;
    output.Configure(Config(25000000, 320, 240, false), AV_CODEC_ID_H264);
    ASSERT_EQ(output.OpenOutput("udp://127.0.0.1:" + std::to_string(sink.Port())), 0);
    EXPECT_EQ(Count(m_Log, "DEBUG muxrate 27000000"), 1u);
    for (const auto& unit : units)
        output.ReceiveAccessUnit(unit);
    EXPECT_EQ(Count(m_Log, "DEBUG Loop PTS 8589935092"), 1u);
    EXPECT_EQ(Count(m_Log, "Loop PTS"), 1u) << "later time stamps carry the offset without a new loop";
    EXPECT_EQ(Count(m_Log, "ERROR Error muxing packet"), 0u) << "the raised time stamps rise";
    output.CloseOutput();

    // The offset stays with the object: after a new open the next small PTS is raised at once.
    ASSERT_EQ(output.OpenOutput("udp://127.0.0.1:" + std::to_string(sink.Port())), 0);
    output.ReceiveAccessUnit(units[1]);
    EXPECT_EQ(Count(m_Log, "Loop PTS"), 1u);
    EXPECT_EQ(Count(m_Log, "ERROR"), 0u);
}

TEST_F(MpegIpOutputTest, OnlyUdpAndRtpAddressesAreOpened)
{
    const std::filesystem::path target = m_Scratch.Path() / "x.ts";
    const std::string urls[] = {
        "file:/tmp/x.ts", "file:" + target.string(), target.string(), "pipe:1", "tcp://127.0.0.1:9",
        "bogus://127.0.0.1:9", "",
    };
    std::filesystem::remove("/tmp/x.ts");
    MpegIpOutput output;
    output.Configure(Config(25000000, 320, 240, false), AV_CODEC_ID_H264);
    for (const std::string& url : urls)
    {
        SCOPED_TRACE(url);
        EXPECT_EQ(output.OpenOutput(url), -1);
        EXPECT_FALSE(output.IsOpen());
        EXPECT_EQ(Count(m_Log, "ERROR Could not open output file '" + url + "'"), 1u);
        output.ReceiveAccessUnit(Vzm::VideoAccessUnit());
        EXPECT_EQ(output.CloseOutput(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/x.ts"));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Count(m_Log, "ERROR Failed to initialize packet"), 0u) << "nothing is muxed while closed";

    // An open stream opened again is closed first.
    TestSupport::CDatagramSink sink;
    const std::string udp = "udp://127.0.0.1:" + std::to_string(sink.Port());
    ASSERT_EQ(output.OpenOutput(udp), 0);
    ASSERT_EQ(output.OpenOutput(udp), 0);
    EXPECT_TRUE(output.IsOpen());
}
}  // namespace
