#include <endian.h>

#include <cstring>
#include <filesystem>

#include "../../LogCapture.h"
#include "ConfigfsWriter.h"
#include "GadgetTestSupport.h"
#include "UvcCreater.h"
#include "UvcFunction.h"
#include "UvcParse.h"
#include "UvcTestSupport.h"
#include "UvcV4l2Ops.h"

namespace
{
constexpr const char* FUNCTION = "uvc.046d_085a_0";

TEST(UvcV4l2OpsTest, ARealNodeThatIsMissingCannotBeOpened)
{
    QW::Path::CScopedRoot root;
    LogCapture log("kvz.usbuvcv4l2ops");
    EXPECT_EQ(UvcV4l2Ops::OpenCaptureVideoDevice("/dev/video9"), -1);
    EXPECT_EQ(UvcV4l2Ops::OpenOutputVideoDevice("/dev/video9"), -1);
    EXPECT_FALSE(UvcV4l2Ops::IsCaptureVideoDevice("/dev/video9"));
    EXPECT_TRUE(log.WaitForLine("ERROR OpenVideoDevice(): Open capture device /dev/video9 failed"));
    EXPECT_TRUE(log.WaitForLine("ERROR OpenVideoDevice(): Open output  device /dev/video9 failed"));
    EXPECT_EQ(UvcV4l2Ops::GetFourCCStr(V4L2_PIX_FMT_MJPEG), "MJPG");
}

class UvcOpsTest : public UvcTest::UvcNodesTest
{
};

TEST_F(UvcOpsTest, NodesAreCheckedForWhatTheyCanDo)
{
    m_Fake.AddNode(m_Root("/dev/video2"), FakeV4l2::METADATA_CAPS);
    m_Fake.AddNode(m_Root("/dev/video3"), V4L2_CAP_VIDEO_CAPTURE);
    m_Fake.AddNode(m_Root("/dev/video4"), V4L2_CAP_VIDEO_CAPTURE, false);
    EXPECT_TRUE(UvcV4l2Ops::IsCaptureVideoDevice(UvcTest::CAPTURE));
    EXPECT_FALSE(UvcV4l2Ops::IsCaptureVideoDevice(UvcTest::OUTPUT));
    EXPECT_FALSE(UvcV4l2Ops::IsCaptureVideoDevice("/dev/video2"));
    EXPECT_TRUE(UvcV4l2Ops::IsCaptureVideoDevice("/dev/video4"));
    LogCapture log("kvz.usbuvcv4l2ops");
    EXPECT_EQ(UvcV4l2Ops::OpenCaptureVideoDevice("/dev/video3"), -1);
    EXPECT_TRUE(log.WaitForLine("ERROR OpenVideoDevice(): /dev/video3 can't streaming"));
    EXPECT_EQ(UvcV4l2Ops::OpenCaptureVideoDevice(UvcTest::OUTPUT), -1);
    EXPECT_TRUE(log.WaitForLine("ERROR OpenVideoDevice(): /dev/video1 can't capture"));
    EXPECT_EQ(UvcV4l2Ops::OpenOutputVideoDevice(UvcTest::CAPTURE), -1);
    EXPECT_TRUE(log.WaitForLine("ERROR OpenVideoDevice(): /dev/video0 can't output"));
    EXPECT_EQ(m_Fake.OpenCount(Capture()), 1u + 1u);

    const int fd = UvcV4l2Ops::OpenCaptureVideoDevice(UvcTest::CAPTURE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(UvcV4l2Ops::SetControl(fd, 5, V4L2_CID_CONTRAST), -EINVAL);
    m_Fake.SetHasBrightness(Capture(), false);
    EXPECT_EQ(UvcV4l2Ops::SetControl(fd, 5, V4L2_CID_BRIGHTNESS), -1);
    EXPECT_TRUE(m_Fake.Brightness(Capture()).empty());
    EXPECT_TRUE(UvcV4l2Ops::CheckUvcDevice(fd));
    m_Fake.FailIoctl(Capture(), VIDIOC_QUERYCAP, 1, EAGAIN);
    EXPECT_TRUE(UvcV4l2Ops::CheckUvcDevice(fd));
    m_Fake.FailIoctl(Capture(), VIDIOC_QUERYCAP, 1, ENODEV);
    EXPECT_FALSE(UvcV4l2Ops::CheckUvcDevice(fd));
}

// A UVC function on the modelled nodes with its configfs tree written as the gadget writes it.
class UvcFunctionTest : public UvcTest::UvcNodesTest
{
protected:
    void SetUp() override
    {
        UvcNodesTest::SetUp();
        const UvcTest::Bytes bytes = UvcTest::CameraStreaming();
        const UsbGadget::UvcAttrs_t attrs =
            UvcCreater::BuildAttributes(UvcParse::ParseStreaming(bytes.data(), bytes.size()));
        const std::string gadget = m_Root(GadgetTest::GADGET);
        std::filesystem::create_directories(gadget + "/functions");
        ASSERT_EQ(UsbGadget::ConfigfsWriter::MakeFunction(gadget, UsbGadget::FUNCTION_UVC, "046d_085a_0",
                                                          &attrs, false),
                  0);
    }

    void Push(uint32_t type, const void* payload = nullptr, size_t size = 0)
    {
        v4l2_event event{};
        event.type = type;
        if (payload != nullptr)
            std::memcpy(event.u.data, payload, size);
        m_Fake.PushEvent(Output(), event);
    }
};

TEST_F(UvcFunctionTest, AFunctionWhoseNodeOrTreeIsMissingDoesNothing)
{
    LogCapture log("kvz.usbuvcfunction");
    UvcFunction missing({"/dev/video7", UvcTest::OUTPUT});
    EXPECT_TRUE(missing.IsFailed());
    EXPECT_FALSE(missing.Initialize(FUNCTION));
    EXPECT_FALSE(missing.EnableStream());
    EXPECT_TRUE(log.WaitForLine(
        "ERROR UvcFunction(): This function will not work because the video device failed to open"));

    UvcFunction unparsed({UvcTest::CAPTURE, UvcTest::OUTPUT});
    EXPECT_FALSE(unparsed.Initialize("uvc.0000_0000_0"));
    EXPECT_TRUE(unparsed.IsFailed());
    EXPECT_FALSE(unparsed.EnableStream());
    EXPECT_TRUE(log.WaitForLine("ERROR ParseFunction(): Failed to parse function of uvc.0000_0000_0"));
    EXPECT_TRUE(log.WaitForLine(
        "ERROR Initialize(): This function will not work because the uvc gadget failed to parse"));
}

TEST_F(UvcFunctionTest, TheComputerStartsAndStopsTheRelayThroughEvents)
{
    m_Fake.SetAutoDone(Capture(), true);
    m_Fake.SetAutoDone(Output(), true);
    {
        UvcFunction function({UvcTest::CAPTURE, UvcTest::OUTPUT});
        ASSERT_TRUE(function.Initialize(FUNCTION));
        ASSERT_TRUE(function.EnableStream());

        usb_ctrlrequest setup{};
        setup.bRequestType = 0xa1;
        setup.bRequest = 0x85;  // GET_LEN of the probe
        setup.wValue = htole16(1 << 8);
        setup.wIndex = htole16(1);
        setup.wLength = htole16(2);
        Push(UVC_EVENT_SETUP, &setup, sizeof(setup));
        Push(UVC_EVENT_STREAMON);
        EXPECT_TRUE(m_Fake.WaitUntil([&] { return m_Fake.Responses(Output()).size() == 1; }));
        // Frames pass: the output started and sent buffers have gone back to the camera.
        EXPECT_TRUE(
            m_Fake.WaitUntil([&] { return m_Fake.IsStreaming(Output()) && m_Fake.Queued(Capture()) >= 1; }));
        EXPECT_EQ(m_Fake.Responses(Output())[0].length, 2);

        Push(UVC_EVENT_STREAMOFF);
        EXPECT_TRUE(m_Fake.WaitUntil(
            [&] { return !m_Fake.IsStreaming(Capture()) && !m_Fake.IsStreaming(Output()); }));
        Push(UVC_EVENT_STREAMON);
        EXPECT_TRUE(m_Fake.WaitUntil([&] { return m_Fake.IsStreaming(Output()); }));

        ASSERT_TRUE(function.DisableStream());
        EXPECT_FALSE(m_Fake.IsStreaming(Capture()));
        EXPECT_FALSE(m_Fake.IsStreaming(Output()));
        EXPECT_EQ(m_Fake.MappedCount(), 0u);
        EXPECT_EQ(m_Fake.ReqbufsCounts(Capture()).back(), 0u);
        ASSERT_TRUE(function.Uninitialize());
        EXPECT_EQ(m_Fake.Unsubscriptions(Output()).size(), 6u);
    }
    EXPECT_EQ(m_Fake.OpenCount(Capture()), 1u);
}

TEST_F(UvcFunctionTest, ACameraThatIsGoneStopsTheStreaming)
{
    UvcFunction function({UvcTest::CAPTURE, UvcTest::OUTPUT});
    ASSERT_TRUE(function.Initialize(FUNCTION));
    ASSERT_TRUE(function.EnableStream());
    Push(UVC_EVENT_STREAMON);
    EXPECT_TRUE(m_Fake.WaitUntil([&] { return m_Fake.IsStreaming(Capture()); }));
    m_Fake.FailIoctl(Capture(), VIDIOC_QUERYCAP, 1000000, ENODEV);
    Push(UVC_EVENT_CONNECT);
    EXPECT_TRUE(m_Fake.WaitUntil([&] { return !m_Fake.IsStreaming(Capture()); }));
    EXPECT_TRUE(function.DisableStream());
}
}  // namespace
