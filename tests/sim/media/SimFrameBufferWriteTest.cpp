// The simulated frame-buffer write IP, played on plain memory with a clock of the test's own and
// driven through the register sequences of the encoder's capture stage.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SimFrameBufferWrite.h"
#include "SimMemory.h"
#include "TestPicture.h"

namespace
{
constexpr uint64_t kFrameNs = 1000000000ull / 60;
constexpr uint64_t kStartNs = 1700000000ull * 1000000000ull;  // time of day, as the board clock
constexpr uint32_t kSafeLuma = 0x7B000000;
constexpr uint32_t kSafeChroma = 0xC0000000;
// The board memory the tests' buffers lie in.
constexpr uint64_t kMemoryBase = 0x40000000;
constexpr uint64_t kMemorySize = 0x1000000;

class SimFrameBufferWriteTest : public ::testing::Test
{
protected:
    uint32_t& Ip(uint32_t offset) { return m_Window[(CSimFrameBufferWrite::kIpBase + offset) / 4]; }
    uint32_t& Block(uint32_t offset) { return m_Window[(CSimFrameBufferWrite::kBlockBase + offset) / 4]; }

    void StepTo(uint64_t ns)
    {
        // At least once a millisecond, as the devices loop steps it.
        while (m_Now + 1000000 < ns)
        {
            m_Now += 1000000;
            m_Model.Step(m_Now);
        }
        m_Now = ns;
        m_Model.Step(m_Now);
    }

    // The server's pulses: the word ends in 0.
    void Pulse(uint32_t offset)
    {
        Block(offset) = 1;
        Block(offset) = 0;
    }

    void HandOn(uint32_t luma, uint32_t chroma)
    {
        Block(0x20) = luma;
        Block(0x24) = 0;
        Block(0x28) = chroma;
        Block(0x2C) = 0;
        Pulse(0x50);
    }

    // Stop, configure and start as the capture stage's first frame does, handing on `luma`.
    void StartCapture(uint32_t luma)
    {
        Ip(0x00) = 0;
        Ip(0x00) = 0x20;
        StepTo(m_Now + 1000);
        ASSERT_NE(Ip(0x00) & 0x40, 0u) << "the stop is acknowledged";
        ASSERT_NE(Ip(0x00) & 0x04, 0u) << "a stopped IP is idle";
        Ip(0x10) = 1920;
        Ip(0x18) = 1080;
        Ip(0x20) = 1920;
        Ip(0x28) = 19;
        Ip(0x00) = 0;
        Block(0x30) = kSafeLuma;
        Block(0x38) = kSafeChroma;
        HandOn(luma, luma + 0x200000);
        Pulse(0xB4);
        Block(0x18) = 1;
        Ip(0x30) = kSafeLuma;
        Ip(0x3C) = kSafeChroma;
        Ip(0x00) = 0x01;
    }

    // The planes of a buffer at that address hold the test picture of that frame and time.
    void ExpectPicture(uint32_t luma, uint64_t frame, uint64_t timeNs)
    {
        CTestPicture::Layout_t layout;
        ASSERT_TRUE(CTestPicture::LayoutOfMemoryFormat(19, layout));
        layout.width = 1920;
        layout.height = 1080;
        layout.stride = 1920;
        std::vector<uint8_t> expected(1920 * 1620);
        CTestPicture(layout).Draw(expected.data(), expected.data() + 1920 * 1080, frame, timeNs);
        const uint8_t* planes = m_Memory.At(luma, 0x200000 + 1920 * 540);
        ASSERT_NE(planes, nullptr);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 1920 * 1080, planes)) << "luma of frame " << frame;
        EXPECT_TRUE(std::equal(expected.begin() + 1920 * 1080, expected.end(), planes + 0x200000)) << "chroma of frame " << frame;
    }

    std::vector<uint32_t> m_Window = std::vector<uint32_t>(0x100000 / 4);
    std::vector<uint8_t> m_Ddr = std::vector<uint8_t>(kMemorySize);
    CSimMemory m_Memory{m_Ddr.data(), kMemoryBase, kMemorySize};
    CSimFrameBufferWrite m_Model{m_Window.data(), kFrameNs, &m_Memory};
    uint64_t m_Now = kStartNs;

    void SetUp() override
    {
        m_Model.Reset();
        m_Model.Step(m_Now);
    }
};

TEST_F(SimFrameBufferWriteTest, NothingIsWrittenUntilTheBlockAndTheIpAreStarted)
{
    Ip(0x00) = 0x01;  // the IP alone
    StepTo(m_Now + 5 * kFrameNs);
    EXPECT_FALSE(m_Model.Capturing());
    EXPECT_EQ(Block(0xB0), 0u);
    EXPECT_EQ(m_Model.Frames(), 0u);
    // The clock runs all the same: the time words and the 90 kHz time follow it.
    EXPECT_EQ(Block(0x84), uint32_t(m_Now / 1000000000));
    EXPECT_EQ(Block(0x80), uint32_t(m_Now % 1000000000));
    EXPECT_EQ(m_Window[CSimFrameBufferWrite::kTime90kOffset / 4], uint32_t(m_Now / 1000 * 9 / 100));
}

TEST_F(SimFrameBufferWriteTest, FramesGoToThePlanesHandedOnAndTheReadyFrameIsTheOneJustWritten)
{
    StartCapture(0x40000000);
    const uint64_t began = m_Now + 1000;
    StepTo(began);
    EXPECT_TRUE(m_Model.Capturing());
    EXPECT_EQ(Block(0xB0), 0u) << "no frame has ended yet";

    // The first frame goes to the planes the IP was started on; the ones handed on follow.
    StepTo(began + kFrameNs);
    EXPECT_EQ(Block(0xB0), 1u);
    EXPECT_EQ(Block(0x40), kSafeLuma);
    EXPECT_EQ(Ip(0x30), 0x40000000u);
    EXPECT_EQ(Ip(0x3C), 0x40200000u);
    Pulse(0xB4);
    StepTo(m_Now + 1000);
    EXPECT_EQ(Block(0xB0), 0u) << "the server's clear pulse is seen";

    // Each frame then ends into the planes that were current, and the next ones become current.
    const uint32_t buffers[] = {0x40400000, 0x40800000, 0x40C00000};
    uint32_t current = 0x40000000;
    for (unsigned i = 0; i < 3; ++i)
    {
        HandOn(buffers[i], buffers[i] + 0x200000);
        StepTo(began + (i + 2) * kFrameNs - kFrameNs / 2);
        EXPECT_NEAR(Block(0xA0), 540u, 1u) << "halfway through the frame, halfway down the picture";
        EXPECT_EQ(Block(0xB0), 0u);
        StepTo(began + (i + 2) * kFrameNs);
        EXPECT_EQ(Block(0xB0), 1u) << i;
        EXPECT_EQ(Block(0x40), current) << i;
        EXPECT_EQ(Ip(0x30), buffers[i]) << i;
        EXPECT_EQ(Block(0x88), uint32_t((began + (i + 2) * kFrameNs) % 1000000000))
            << "the next frame's begin";
        EXPECT_EQ(Block(0x98), uint32_t((began + (i + 2) * kFrameNs) / 1000 * 9 / 100));
        current = buffers[i];
        Pulse(0xB4);
    }
    EXPECT_EQ(m_Model.Frames(), 4u);

    // Nothing handed on in time: the frame after goes to the safe planes.
    StepTo(began + 5 * kFrameNs);
    EXPECT_EQ(Block(0x40), current);
    EXPECT_EQ(Ip(0x30), kSafeLuma);
    EXPECT_EQ(Ip(0x3C), kSafeChroma);
    StepTo(began + 6 * kFrameNs);
    EXPECT_EQ(Block(0x40), kSafeLuma);
}

TEST_F(SimFrameBufferWriteTest, AStopEndsTheFramesAndALateStepLosesTheFramesItSleptThrough)
{
    StartCapture(0x40000000);
    const uint64_t began = m_Now + 1000;
    StepTo(began);
    // The model did not run for three frames: one frame ends, the next begins on the source's grid.
    m_Now = began + 3 * kFrameNs + 1000;
    m_Model.Step(m_Now);
    EXPECT_EQ(m_Model.Frames(), 1u);
    EXPECT_EQ(Block(0x88), uint32_t((began + 3 * kFrameNs) % 1000000000));

    Block(0x18) = 0;  // the block disabled
    StepTo(m_Now + 3 * kFrameNs);
    EXPECT_FALSE(m_Model.Capturing());
    EXPECT_EQ(m_Model.Frames(), 1u);

    Block(0x18) = 1;
    Ip(0x00) = 0;
    Ip(0x00) = 0x20;
    StepTo(m_Now + 3 * kFrameNs);
    EXPECT_EQ(Ip(0x00), 0x64u);
    EXPECT_EQ(Block(0xB0), 0u) << "a stop clears read done";
    EXPECT_FALSE(m_Model.Capturing());
    EXPECT_EQ(m_Model.Frames(), 1u);
}
TEST_F(SimFrameBufferWriteTest, EachFramesPictureIsInItsPlanesBeforeTheFrameBegins)
{
    StartCapture(0x40000000);
    const uint64_t began = m_Now + 1000;
    StepTo(began);
    // The first frame goes to the safe planes, outside the board memory given; the planes handed
    // on already hold the second frame's picture.
    EXPECT_EQ(m_Model.Drawn(), 1u);
    ExpectPicture(0x40000000, 1, began + kFrameNs);

    StepTo(began + kFrameNs);
    ASSERT_EQ(Block(0xB0), 1u);
    Pulse(0xB4);
    HandOn(0x40400000, 0x40600000);
    StepTo(m_Now + 1000);
    ExpectPicture(0x40400000, 2, began + 2 * kFrameNs);
    StepTo(began + 2 * kFrameNs);
    ASSERT_EQ(Block(0xB0), 1u);
    EXPECT_EQ(Block(0x40), 0x40000000u);
    ExpectPicture(0x40000000, 1, began + kFrameNs);  // a frame's planes are not drawn again
    EXPECT_EQ(m_Model.Drawn(), 2u);

    // Planes handed on that run past the board memory are left alone.
    Pulse(0xB4);
    HandOn(uint32_t(kMemoryBase + kMemorySize - 0x100000), uint32_t(kMemoryBase + kMemorySize - 0x80000));
    StepTo(began + 3 * kFrameNs);
    EXPECT_EQ(Ip(0x30), uint32_t(kMemoryBase + kMemorySize - 0x100000));
    EXPECT_EQ(m_Model.Drawn(), 2u);
    EXPECT_EQ(m_Ddr.back(), 0u);
}
}  // namespace
