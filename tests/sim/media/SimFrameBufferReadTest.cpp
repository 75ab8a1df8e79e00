// The simulated frame-buffer read IP, played on plain memory with a clock of the test's own and
// driven through the register sequences of the decoder's output stage, its pictures in a memory
// file; the display's PNG read back by Debian's ffmpeg.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/FfmpegPicture.h"
#include "../../support/MemoryPicture.h"
#include "../../support/TempFolder.h"
#include "SimFrameBufferRead.h"
#include "SimFramePixels.h"

namespace fs = std::filesystem;
using TestSupport::MemoryPicture_t;

namespace
{
constexpr uint64_t kStartNs = 1700000000ull * 1000000000ull;  // time of day, as the board clock
constexpr uint64_t kMemSize = 0x20000000;

// A sparse memory file standing for the board's memory.
class MemoryFile
{
public:
    MemoryFile() : m_Fd(::memfd_create("board-memory", MFD_CLOEXEC))
    {
        EXPECT_GE(m_Fd, 0);
        EXPECT_EQ(::ftruncate(m_Fd, off_t(kMemSize)), 0);
    }
    ~MemoryFile() { ::close(m_Fd); }
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

// `rgb` (three bytes a pixel) shows the picture of PutPicture(BarsOverBlack) within a rounding.
void ExpectBarsOverBlack(const std::string& rgb, const MemoryPicture_t& picture)
{
    ASSERT_EQ(rgb.size(), size_t(picture.width) * picture.height * 3);
    unsigned wrong = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
    {
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            const bool bar = y < picture.height / 2;
            const TestSupport::Bar_t& expected = TestSupport::BarAt(picture, x);
            const uint8_t want[3] = {bar ? expected.r : uint8_t(0), bar ? expected.g : uint8_t(0),
                                     bar ? expected.b : uint8_t(0)};
            for (int c = 0; c < 3; ++c)
            {
                const int got = uint8_t(rgb[(size_t(y) * picture.width + x) * 3 + c]);
                if (std::abs(got - want[c]) > 3 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " component " << c << ": " << got
                                  << ", not " << int(want[c]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

struct FormatCase
{
    uint32_t format;
    uint32_t width;
    uint32_t stride;
};

// Odd widths, strides well past the line and the 10-bit words' last one half used.
const FormatCase kFormats[] = {
    {18, 98, 128},   // 4:2:2, 8-bit
    {19, 98, 160},   // 4:2:0, 8-bit
    {22, 100, 256},  // 4:2:2, 10-bit: 34 words a line, the last holding one sample
    {23, 100, 192},  // 4:2:0, 10-bit
};

TEST(SimFramePixelsTest, EachFormatReadsAsItsColoursThroughTheStride)
{
    MemoryFile memory;
    for (const FormatCase& format : kFormats)
    {
        SCOPED_TRACE("format " + std::to_string(format.format));
        const MemoryPicture_t picture{format.format, format.width, 8, format.stride, 0x10000000, 0x10400000};
        TestSupport::PutPicture(memory.Fd(), picture,
                                [&](uint32_t x, uint32_t y)
                                { return TestSupport::BarsOverBlack(picture, x, y); });
        std::vector<uint8_t> rgb;
        std::string error;
        ASSERT_TRUE(SimFramePixels::ReadRgb(
            memory.Fd(),
            {picture.format, picture.width, picture.height, picture.stride, picture.luma, picture.chroma},
            rgb, error))
            << error;
        ExpectBarsOverBlack(std::string(rgb.begin(), rgb.end()), picture);
    }
}

TEST(SimFramePixelsTest, APictureItCannotReadIsRefusedWithTheReason)
{
    MemoryFile memory;
    const struct
    {
        SimFrameLayout_t layout;
        const char* reason;
    } cases[] = {
        {{12, 64, 4, 128, 0, 0x1000}, "video format 12 is not one the display reads"},
        {{19, 0, 4, 128, 0, 0x1000}, "picture size 0x4 is not one the display reads"},
        {{19, 8193, 4, 9000, 0, 0x1000}, "picture size 8193x4 is not one the display reads"},
        {{19, 64, 4321, 128, 0, 0x1000}, "picture size 64x4321 is not one the display reads"},
        {{22, 64, 4, 64, 0, 0x1000}, "stride 64 is shorter than a line of 88 bytes"},
        {{18, 64, 4, 64, 0, kMemSize - 128},
         "cannot read the picture's line at 0x20000000: outside the memory file"},
        {{18, 64, 4, 64, kMemSize, 0},
         "cannot read the picture's line at 0x20000000: outside the memory file"},
    };
    for (const auto& bad : cases)
    {
        std::vector<uint8_t> rgb;
        std::string error;
        EXPECT_FALSE(SimFramePixels::ReadRgb(memory.Fd(), bad.layout, rgb, error)) << bad.reason;
        EXPECT_EQ(error, bad.reason);
    }
}

class SimFrameBufferReadTest : public ::testing::Test
{
protected:
    uint32_t& Ip(uint32_t offset) { return m_Window[(CSimFrameBufferRead::kIpBase + offset) / 4]; }
    uint32_t& Block(uint32_t offset) { return m_Window[(CSimFrameBufferRead::kBlockBase + offset) / 4]; }

    void StepTo(uint64_t ns)
    {
        // At least once a millisecond, as the devices loop steps it.
        while (m_Now + 1000000 < ns)
        {
            m_Now += 1000000;
            m_Model->Step(m_Now);
        }
        m_Now = ns;
        m_Model->Step(m_Now);
    }
    void Step() { StepTo(m_Now + 1000000); }

    // The output stage's hand-on: the planes, then the update's pulse 0, 1, 0.
    void HandOn(const MemoryPicture_t& picture)
    {
        Block(0x98) = uint32_t(m_Now / 1000 * 9 / 100);
        Block(0x20) = uint32_t(picture.luma);
        Block(0x24) = uint32_t(picture.luma >> 32);
        Block(0x28) = uint32_t(picture.chroma);
        Block(0x2C) = uint32_t(picture.chroma >> 32);
        Block(0x50) = 0;
        Block(0x50) = 1;
        Block(0x50) = 0;
    }

    // The output stage's first picture of a format: the block off, the IP stopped, reset and
    // programmed, the picture handed on, the block and the IP started on the safe planes (0).
    void Program(const MemoryPicture_t& picture)
    {
        Block(0x18) = 0;
        Block(0x14) = picture.format == 19 || picture.format == 23 ? 0x10 : 0;
        Block(0x60) = 900;
        Block(0x64) = 180;
        Block(0x6C) = 0x100;
        Ip(0x00) = 0;
        Ip(0x00) = 0x20;
        Step();
        ASSERT_EQ(Ip(0x00), 0x64u) << "the stop is acknowledged at once, the IP idle";
        EXPECT_FALSE(m_Model->Running());
        Block(0x10) = 1;
        Block(0x10) = 0;
        Ip(0x10) = picture.width;
        Ip(0x18) = picture.height;
        Ip(0x20) = picture.stride;
        Ip(0x28) = picture.format;
        Ip(0x08) = 1;
        Ip(0x04) = 1;
        Ip(0x00) = 0;
        HandOn(picture);
        Block(0x18) = 1;
        Ip(0x30) = 0;
        Ip(0x34) = 0;
        Ip(0x3C) = 0;
        Ip(0x40) = 0;
        Ip(0x00) = 0x01;
    }

    MemoryPicture_t Picture(unsigned buffer) const
    {
        const uint64_t luma = 0x10000000 + uint64_t(buffer) * 0x400000;
        return {19, 64, 32, 64, luma, luma + 0x200000};
    }

    void Put(const MemoryPicture_t& picture)
    {
        TestSupport::PutPicture(m_Memory.Fd(), picture,
                                [&](uint32_t x, uint32_t y)
                                { return TestSupport::BarsOverBlack(picture, x, y); });
    }

    std::string Count() const { return TestSupport::ReadWhole(m_Folder.Path() / "display" / "frames-shown"); }
    fs::path Png() const { return m_Folder.Path() / "display" / "latest.png"; }

    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Model = std::make_unique<CSimFrameBufferRead>(m_Window.data(), m_Memory.Fd(),
                                                        (m_Folder.Path() / "display").string());
        m_Model->Reset();
        m_Model->Step(m_Now);
    }

    std::vector<uint32_t> m_Window = std::vector<uint32_t>(0x100000 / 4);
    MemoryFile m_Memory;
    TestSupport::CTempFolder m_Folder{"korvalen-sim-display"};
    std::unique_ptr<CSimFrameBufferRead> m_Model;
    uint64_t m_Now = kStartNs;
};

TEST_F(SimFrameBufferReadTest, PicturesCountAsShownOnlyWhileTheBlockRunsWithTheOutputOn)
{
    HandOn(Picture(1));
    Ip(0x00) = 0x01;  // the IP alone, the block off
    Step();
    EXPECT_FALSE(m_Model->Running());
    EXPECT_EQ(Ip(0x30), 0u) << "nothing is taken while the block is off";
    EXPECT_EQ(Block(0x84), uint32_t(m_Now / 1000000000)) << "the time words follow the clock all the same";
    EXPECT_EQ(Block(0x80), uint32_t(m_Now % 1000000000));

    // Started with the output held: the first picture, handed on before the start, is taken at
    // once, and every picture after replaces it, but none is shown.
    Program(Picture(0));
    Step();
    EXPECT_TRUE(m_Model->Running());
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(0).luma));
    EXPECT_EQ(Ip(0x3C), uint32_t(Picture(0).chroma));
    EXPECT_EQ(Block(0x40), 0u) << "the IP was started on the safe planes";
    EXPECT_EQ(Block(0x88), uint32_t(m_Now % 1000000000)) << "the frame's begin";
    HandOn(Picture(1));
    Step();
    EXPECT_EQ(Block(0x40), uint32_t(Picture(0).luma)) << "the frame the IP finished with";
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(1).luma));
    EXPECT_EQ(m_Model->Shown(), 0u);

    // The output on: each pulse seen is a picture shown, the same planes handed on again too; two
    // pulses between two steps are one.
    Block(0x54) = 1;
    const struct
    {
        unsigned pulses;
        uint64_t shown;
    } steps[] = {{1, 1}, {1, 2}, {0, 2}, {2, 3}, {1, 4}};
    for (const auto& step : steps)
    {
        for (unsigned i = 0; i < step.pulses; ++i)
            HandOn(Picture(1));
        Step();
        EXPECT_EQ(m_Model->Shown(), step.shown);
        EXPECT_EQ(Block(0x50), CSimFrameBufferBlock::kStrobeIdle) << "the strobe is armed again";
    }

    // The output held again, then the block off: nothing more is shown.
    Block(0x54) = 0;
    HandOn(Picture(2));
    Step();
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(2).luma));
    Block(0x54) = 1;
    Block(0x18) = 0;
    HandOn(Picture(3));
    Step();
    EXPECT_FALSE(m_Model->Running());
    EXPECT_EQ(m_Model->Shown(), 4u);
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(2).luma));
    // Enabled again, the picture handed on meanwhile is taken and shown.
    Block(0x18) = 1;
    Step();
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(3).luma));
    EXPECT_EQ(m_Model->Shown(), 5u);

    // A stop request ends the run at once and drops a hand-on not yet taken.
    HandOn(Picture(1));
    Ip(0x00) = 0;
    Ip(0x00) = 0x20;
    Step();
    EXPECT_EQ(Ip(0x00), 0x64u);
    EXPECT_FALSE(m_Model->Running());
    Ip(0x00) = 0x01;
    Step();
    EXPECT_TRUE(m_Model->Running());
    EXPECT_EQ(Ip(0x30), uint32_t(Picture(3).luma));
    EXPECT_EQ(m_Model->Shown(), 5u);
}

TEST_F(SimFrameBufferReadTest, TheLatestPictureShownIsAPngThatFfmpegReadsWithTheCountBesideIt)
{
    m_Model->WaitWritten();
    EXPECT_EQ(Count(), "0\n");
    EXPECT_FALSE(fs::exists(Png()));

    // The first picture shown is written at once; the ones within the next quarter second wait.
    const MemoryPicture_t first{19, 64, 32, 64, 0x10000000, 0x10200000};
    const MemoryPicture_t second{23, 66, 20, 128, 0x12000000, 0x12100000};
    Put(first);
    Program(first);
    Step();
    EXPECT_EQ(m_Model->Shown(), 0u);
    Block(0x54) = 1;
    HandOn(first);
    Step();
    m_Model->WaitWritten();
    EXPECT_EQ(Count(), "1\n");
    TestSupport::PictureProbe_t probe = TestSupport::ProbePicture(Png());
    EXPECT_EQ(probe.codec, "png");
    EXPECT_EQ(probe.pixFmt, "rgb24");
    EXPECT_EQ(probe.width, 64);
    EXPECT_EQ(probe.height, 32);
    ExpectBarsOverBlack(TestSupport::DecodePictureAs(Png(), "rgb24"), first);

    // A new format, its first picture shown as the IP starts on it (the output stays on): it
    // waits, then lands though nothing more came.
    Put(second);
    Program(second);
    Step();
    EXPECT_EQ(m_Model->Shown(), 2u);
    m_Model->WaitWritten();
    EXPECT_EQ(Count(), "1\n");
    StepTo(m_Now + CSimFrameBufferRead::kSnapshotNs);
    m_Model->WaitWritten();
    EXPECT_EQ(Count(), "2\n");
    probe = TestSupport::ProbePicture(Png());
    EXPECT_EQ(probe.width, 66);
    EXPECT_EQ(probe.height, 20);
    ExpectBarsOverBlack(TestSupport::DecodePictureAs(Png(), "rgb24"), second);
    EXPECT_EQ(m_Model->TakeProblem(), "");

    // What was shown since the last files is written when the model goes.
    Program(first);
    Step();
    EXPECT_EQ(m_Model->Shown(), 3u);
    m_Model.reset();
    EXPECT_EQ(Count(), "3\n");
    EXPECT_EQ(TestSupport::ProbePicture(Png()).width, 64);
    for (const auto& entry : fs::directory_iterator(m_Folder.Path() / "display"))
        EXPECT_EQ(entry.path().filename().string().find("XXXXXX"), std::string::npos)
            << "no temporary file stays";
}

TEST_F(SimFrameBufferReadTest, APictureThatCannotBeReadIsToldOnceAndTheCountGoesOn)
{
    // Planes outside the memory file, as a server handing on addresses the board has no memory at.
    const MemoryPicture_t outside{19, 64, 32, 64, kMemSize, kMemSize + 0x200000};
    Program(outside);
    Block(0x54) = 1;
    Step();
    m_Model->WaitWritten();
    EXPECT_EQ(m_Model->TakeProblem(),
              "picture not shown: cannot read the picture's line at 0x20000000: outside the memory file");
    EXPECT_EQ(Count(), "1\n");
    EXPECT_FALSE(fs::exists(Png()));
    StepTo(m_Now + CSimFrameBufferRead::kSnapshotNs);
    HandOn(outside);
    Step();
    m_Model->WaitWritten();
    EXPECT_EQ(Count(), "2\n");
    EXPECT_EQ(m_Model->TakeProblem(), "") << "the same failure is told once";

    // A picture it reads writes the PNG; a failure after it is told again.
    const MemoryPicture_t inside = Picture(0);
    Put(inside);
    StepTo(m_Now + CSimFrameBufferRead::kSnapshotNs);
    HandOn(inside);
    Step();
    m_Model->WaitWritten();
    EXPECT_TRUE(fs::exists(Png()));
    StepTo(m_Now + CSimFrameBufferRead::kSnapshotNs);
    HandOn(outside);
    Step();
    m_Model->WaitWritten();
    EXPECT_NE(m_Model->TakeProblem(), "");
}

TEST_F(SimFrameBufferReadTest, AResetStartsTheDisplayAfresh)
{
    const MemoryPicture_t picture = Picture(0);
    Put(picture);
    Program(picture);
    Block(0x54) = 1;
    Step();
    m_Model->WaitWritten();
    ASSERT_TRUE(fs::exists(Png()));
    m_Model = std::make_unique<CSimFrameBufferRead>(m_Window.data(), m_Memory.Fd(),
                                                    (m_Folder.Path() / "display").string());
    m_Model->Reset();
    m_Model->WaitWritten();
    EXPECT_FALSE(fs::exists(Png())) << "a picture of an earlier run is not kept";
    EXPECT_EQ(Count(), "0\n");
}
}  // namespace
