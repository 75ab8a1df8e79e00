// The decoder's output stage on a simulated decoder board, with the board's devices process
// beside it: the pictures the VCU decoder decodes into the board's memory and the output stage
// hands to the frame-buffer read IP are what the board's display shows.

#include "FrmBufWrapper.h"
#include "VcuDecodeConfig_t.h"
#include "VcuDecoder.h"
#include "VcuDecoderOutput.h"

#include "../../support/CommandRun.h"
#include "../../support/FfmpegPicture.h"
#include "../../support/FfmpegStreams.h"
#include "../../support/MemoryPicture.h"
#include "../../support/SimDevicesProcess.h"
#include "../../support/TempFolder.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";

// Four bars across the top half of a 320x240 picture (white, red, green, blue) and black below,
// made in RGB and put into BT.709 limited-range YCbCr by ffmpeg's scaler.
const std::string kBarsGraph =
    "color=white:s=80x120:r=60,format=rgb24[a];color=red:s=80x120:r=60,format=rgb24[b];"
    "color=lime:s=80x120:r=60,format=rgb24[c];color=blue:s=80x120:r=60,format=rgb24[d];"
    "color=black:s=320x120:r=60,format=rgb24[e];[a][b][c][d]hstack=4[top];[top][e]vstack,"
    "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

Vzm::VideoAccessUnit Unit(const std::string& bytes, uint64_t pts90k)
{
    QW::CSlice<uint8_t> data(bytes.size());
    std::memcpy(data.Data(), bytes.data(), bytes.size());
    return Vzm::VideoAccessUnit(Vzm::AccessUnit(data, Vzm::Pcr(pts90k)), Vzm::VideoCodecInfo_t());
}

TEST(DecoderDisplayTest, ThePicturesTheDecoderDisplaysShowInTheBoardsPng)
{
    TestSupport::CTempFolder folder("korvalen-sim-display");
    ASSERT_FALSE(folder.Path().empty());
    const fs::path root = folder.Path() / "decoder";
    const TestSupport::CommandResult made =
        TestSupport::RunCommand({kSim, "init", "--mode", "decoder", root.string()}, folder.Path());
    ASSERT_EQ(made.status, 0) << made.err;
    TestSupport::StreamRecipe_t recipe;
    recipe.name = "bars.h264";
    recipe.size = "320x240";
    recipe.source = kBarsGraph;
    const std::vector<std::string> units = TestSupport::AccessUnits(
        TestSupport::ReadWhole(TestSupport::MakeStream(folder.Path(), recipe)), false);
    ASSERT_EQ(units.size(), 30u);

    TestSupport::SimDevicesProcess devices(kSim);
    ASSERT_TRUE(devices.Start(root)) << devices.ReadyLine();
    const fs::path display = root / "var/lib/korvalen-sim/display";
    {
        // The server's side, as the decoder service wires it: the engine's pictures go to the
        // output stage, which shows them from the second on.
        QW::Path::CScopedRoot board(root.string());
        VcuDecoder engine(Vcu::CODEC_AVC);
        VcuDecoderOutput output;
        engine.Subscribe(QW::MakeFunctor(&output, &VcuDecoderOutput::ReceivePicture));
        VcuDecodeConfig_t config;
        config.splitAu = 1;
        config.latencyMode = 1;
        config.srcQueueCachingMs = 0;
        config.codecInfo.width = 320;
        config.codecInfo.height = 240;
        config.codecInfo.frameRateNum = 60;
        config.codecInfo.frameRateDen = 1;
        config.codecInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_NV12;
        config.codecInfo.scanType = Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
        output.Configure(VcuDecodeOutputConfig_t());
        output.Start();
        output.SetIgnoreFrameNumber(0);
        engine.Configure(config);
        for (size_t i = 0; i < units.size(); ++i)
            engine.PutAu(Unit(units[i], i * 1500));
        EXPECT_EQ(devices.NextLine(30000), "korvalen-sim: frame-buffer read IP started");

        // The decoded pictures stay in the engine's buffers while it lives: the display reads the
        // last one shown.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(display / "latest.png") && std::chrono::steady_clock::now() < deadline)
            ::usleep(10000);
        ASSERT_TRUE(fs::exists(display / "latest.png"));
        const TestSupport::PictureProbe_t probe = TestSupport::ProbePicture(display / "latest.png");
        EXPECT_EQ(probe.width, 320);
        EXPECT_EQ(probe.height, 240);
        const std::string rgb = TestSupport::DecodePictureAs(display / "latest.png", "rgb24");
        ASSERT_EQ(rgb.size(), size_t(320 * 240 * 3));
        const auto expect = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b)
        {
            const size_t at = (size_t(y) * 320 + x) * 3;
            EXPECT_NEAR(uint8_t(rgb[at]), r, 12) << x << "," << y;
            EXPECT_NEAR(uint8_t(rgb[at + 1]), g, 12) << x << "," << y;
            EXPECT_NEAR(uint8_t(rgb[at + 2]), b, 12) << x << "," << y;
        };
        for (uint32_t bar = 0; bar < 4; ++bar)
        {
            const TestSupport::Bar_t& colour = TestSupport::kBars[bar];
            expect(bar * 80 + 40, 60, colour.r, colour.g, colour.b);
            expect(bar * 80 + 40, 180, 0, 0, 0);
        }
        engine.Drain();
        engine.Unsubscribe(QW::MakeFunctor(&output, &VcuDecoderOutput::ReceivePicture));
    }
    EXPECT_EQ(devices.Stop(), 0);
    const std::string stopped = devices.NextLine();
    const std::string prefix = "korvalen-sim: frame-buffer read IP stopped after ";
    ASSERT_EQ(stopped.rfind(prefix, 0), 0u) << stopped;
    const long shown = std::atol(stopped.c_str() + prefix.size());
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 29) << "the first picture programs the IP, the output on from the second";
    EXPECT_EQ(TestSupport::ReadWhole(display / "frames-shown"), std::to_string(shown) + "\n");
}
}  // namespace
