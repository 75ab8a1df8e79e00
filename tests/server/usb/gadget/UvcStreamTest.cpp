#include <fcntl.h>

#include "../../LogCapture.h"
#include "UvcStream.h"
#include "UvcTestSupport.h"
#include "UvcV4l2Ops.h"
#include "V4l2Io.h"

namespace
{
class UvcStreamTest : public UvcTest::UvcNodesTest
{
protected:
    void SetUp() override
    {
        UvcNodesTest::SetUp();
        m_CaptureFd = V4l2Io::Open(Capture().c_str(), O_RDWR);
        m_OutputFd = V4l2Io::Open(Output().c_str(), O_RDWR);
        m_Stream.Initialize(m_CaptureFd, m_OutputFd);
    }

    // One frame from the camera through the relay to the output node.
    void RelayFrame()
    {
        m_Fake.ArriveFrames(Capture(), 1, 1000);
        m_Stream.ProcessSrcVideo();
    }

    int m_CaptureFd = -1;
    int m_OutputFd = -1;
    UvcStream m_Stream;
};

TEST_F(UvcStreamTest, TheFirstFrameStartsTheOutputAndBuffersReturnOnlyWhileTheOutputHoldsTwo)
{
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    EXPECT_TRUE(m_Fake.IsStreaming(Capture()));
    EXPECT_FALSE(m_Fake.IsStreaming(Output()));
    EXPECT_EQ(m_Stream.GetCaptureCount(), 10);
    EXPECT_EQ(m_Fake.Queued(Capture()), 10u);
    EXPECT_EQ(m_Fake.ReqbufsCounts(Output()), std::vector<unsigned>{10});

    RelayFrame();
    EXPECT_TRUE(m_Fake.IsStreaming(Output()));
    EXPECT_EQ(m_Stream.GetCaptureCount(), 9);
    EXPECT_EQ(m_Stream.GetOutputCount(), 1);
    // Zero copy: the output node is handed the capture buffer's own memory.
    EXPECT_EQ(m_Fake.UserPointer(Output(), 0), reinterpret_cast<uint64_t>(m_Fake.Mapping(Capture(), 0)));

    // The output node has sent its only buffer, yet keeps it.
    m_Fake.SendFrames(Output(), 1);
    m_Stream.ProcessSinkVideo();
    EXPECT_EQ(m_Stream.GetOutputCount(), 1);
    EXPECT_EQ(m_Fake.Done(Output()), 1u);

    RelayFrame();
    EXPECT_EQ(m_Stream.GetOutputCount(), 2);
    m_Stream.ProcessSinkVideo();
    EXPECT_EQ(m_Stream.GetOutputCount(), 1);
    EXPECT_EQ(m_Stream.GetCaptureCount(), 9);
    EXPECT_EQ(m_Fake.Queued(Capture()), 9u);
    EXPECT_EQ(m_Fake.StreamOnCount(Output()), 1u);
}

TEST_F(UvcStreamTest, TheCaptureKeepsOneBufferQueued)
{
    m_Fake.SetGrantedBuffers(Capture(), 2);
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    EXPECT_EQ(m_Stream.GetCaptureCount(), 2);
    m_Fake.ArriveFrames(Capture(), 2, 1000);
    m_Stream.ProcessSrcVideo();
    m_Stream.ProcessSrcVideo();
    EXPECT_EQ(m_Stream.GetCaptureCount(), 1);
    EXPECT_EQ(m_Stream.GetOutputCount(), 1);
}

TEST_F(UvcStreamTest, AStopAfterAStartWithoutFramesReleasesEverythingAndASecondStopDoesNothing)
{
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    m_Stream.StopStreaming();
    EXPECT_FALSE(m_Fake.IsStreaming(Capture()));
    EXPECT_EQ(m_Fake.StreamOnCount(Output()), 0u);
    EXPECT_EQ(m_Fake.MappedCount(), 0u);
    EXPECT_EQ(m_Fake.ReqbufsCounts(Capture()), (std::vector<unsigned>{10, 0}));
    EXPECT_EQ(m_Fake.ReqbufsCounts(Output()), (std::vector<unsigned>{10, 0}));
    EXPECT_EQ(m_Stream.GetCaptureCount(), 0);
    EXPECT_EQ(m_Stream.GetOutputCount(), 0);
    EXPECT_FALSE(m_Stream.IsStreamRunning());

    m_Stream.StopStreaming();
    EXPECT_EQ(m_Fake.ReqbufsCounts(Capture()).size(), 2u);
}

TEST_F(UvcStreamTest, ElevenOutputEnqueueFailuresInARowSetTheFailureFlag)
{
    LogCapture log("kvz.usbuvcstream");
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    RelayFrame();  // a success sets the process-wide count to 0
    m_Fake.FailIoctl(Output(), VIDIOC_QBUF, 11, EINVAL);
    // A lost frame's buffer sits on neither node: eight are lost before the camera is left with one.
    for (int i = 0; i < 9; ++i)
        RelayFrame();
    EXPECT_EQ(m_Stream.GetCaptureCount(), 1);
    EXPECT_EQ(m_Fake.Queued(Capture()), 1u);
    EXPECT_TRUE(
        log.WaitForLine("ERROR ProcessSrcVideo(): Enque buffer to output device error, i 1, ic 8, oc 1"));
    // The count goes on over a restart.
    m_Stream.StopStreaming();
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    RelayFrame();
    RelayFrame();
    EXPECT_FALSE(m_Stream.IsStreamFailure());
    RelayFrame();
    EXPECT_TRUE(m_Stream.IsStreamFailure());
    EXPECT_TRUE(log.WaitForLine("ERROR ProcessSrcVideo(): Capture stream failure for enque buffer"));
    // A stop keeps the flag; the next start clears it.
    m_Stream.StopStreaming();
    EXPECT_TRUE(m_Stream.IsStreamFailure());
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    EXPECT_FALSE(m_Stream.IsStreamFailure());
}

TEST_F(UvcStreamTest, AFailingMunmapStillReleasesTheBuffersOfBothNodes)
{
    LogCapture log("kvz.usbuvcv4l2ops");
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    RelayFrame();
    m_Fake.FailMunmap(1);
    m_Stream.StopStreaming();
    EXPECT_TRUE(log.WaitForLine("ERROR UninitCaptureVideoBuffers(): munmap failed"));
    EXPECT_EQ(m_Fake.MappedCount(), 1u);  // only the one that failed
    EXPECT_EQ(m_Fake.ReqbufsCounts(Capture()).back(), 0u);
    EXPECT_EQ(m_Fake.ReqbufsCounts(Output()).back(), 0u);
    EXPECT_FALSE(m_Fake.IsStreaming(Capture()));
    EXPECT_FALSE(m_Fake.IsStreaming(Output()));
}

TEST_F(UvcStreamTest, ACaptureThatCannotStartIsReportedAndStaysStopped)
{
    m_Fake.FailIoctl(Capture(), VIDIOC_STREAMON, 1, EIO);
    EXPECT_EQ(m_Stream.StartStreaming(), -1);
    EXPECT_FALSE(m_Stream.IsCaptureRunning());
    m_Fake.ArriveFrames(Capture(), 1, 1000);
    m_Stream.ProcessSrcVideo();
    EXPECT_EQ(m_Stream.GetOutputCount(), 0);
}

TEST_F(UvcStreamTest, ASecondStartBeginsAfreshWithTenBuffers)
{
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    RelayFrame();
    ASSERT_EQ(m_Stream.StartStreaming(), 0);
    EXPECT_EQ(m_Stream.GetCaptureCount(), 10);
    EXPECT_EQ(m_Stream.GetOutputCount(), 0);
    EXPECT_EQ(m_Fake.MappedCount(), 10u);
    EXPECT_FALSE(m_Fake.IsStreaming(Output()));
}
}  // namespace
