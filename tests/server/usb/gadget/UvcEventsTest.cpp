#include <endian.h>
#include <fcntl.h>

#include <cstring>

#include "../../LogCapture.h"
#include "UvcEvents.h"
#include "UvcTestSupport.h"
#include "V4l2Io.h"

namespace
{
constexpr uint8_t SET_CUR = 0x01;
constexpr uint8_t GET_CUR = 0x81;
constexpr uint8_t GET_MIN = 0x82;
constexpr uint8_t GET_MAX = 0x83;
constexpr uint8_t GET_RES = 0x84;
constexpr uint8_t GET_LEN = 0x85;
constexpr uint8_t GET_INFO = 0x86;
constexpr uint8_t GET_DEF = 0x87;
constexpr uint8_t CLASS_INTERFACE = 0x21;  // class request to an interface (host to device)
constexpr uint8_t CLASS_INTERFACE_IN = 0xa1;

class UvcEventsTest : public UvcTest::UvcNodesTest
{
protected:
    void SetUp() override
    {
        UvcNodesTest::SetUp();
        m_CaptureFd = V4l2Io::Open(Capture().c_str(), O_RDWR);
        m_OutputFd = V4l2Io::Open(Output().c_str(), O_RDWR);
        m_Events.Initialize(m_CaptureFd, m_OutputFd, UvcTest::CameraParam());
    }

    // A setup stage: the request to the interface, the control selector and the entity.
    UvcReqData_t Setup(uint8_t request, uint8_t interface, uint8_t selector, uint8_t entity = 0,
                       uint16_t length = 34, uint8_t requestType = 0)
    {
        usb_ctrlrequest setup{};
        setup.bRequestType =
            requestType != 0 ? requestType : (request & 0x80 ? CLASS_INTERFACE_IN : CLASS_INTERFACE);
        setup.bRequest = request;
        setup.wValue = htole16(static_cast<uint16_t>(selector << 8));
        setup.wIndex = htole16(static_cast<uint16_t>(entity << 8 | interface));
        setup.wLength = htole16(length);
        UvcReqData_t response;
        std::memset(&response, 0xee, sizeof(response));
        response.length = UvcEvents::STALL_LENGTH;
        m_Events.ProcessSetupEvents(&setup, &response);
        return response;
    }
    UvcReqData_t Control(uint8_t request, uint8_t entity, uint8_t selector, uint16_t length = 2)
    {
        return Setup(request, 0, selector, entity, length);
    }
    UvcReqData_t Streaming(uint8_t request, uint8_t selector) { return Setup(request, 1, selector); }

    static uvc_streaming_control Block(const UvcReqData_t& response)
    {
        uvc_streaming_control block;
        std::memcpy(&block, response.data, sizeof(block));
        return block;
    }

    // A probe or commit SET_CUR with its data stage.
    void SetStreaming(uint8_t selector, uint8_t format, uint8_t frame, uint32_t interval, int32_t length = 34)
    {
        Streaming(SET_CUR, selector);
        UvcReqData_t data{};
        uvc_streaming_control block{};
        block.bmHint = htole16(1);
        block.bFormatIndex = format;
        block.bFrameIndex = frame;
        block.dwFrameInterval = htole32(interval);
        std::memcpy(data.data, &block, sizeof(block));
        data.length = length;
        m_Events.ProcessDataEvents(&data);
    }

    int m_CaptureFd = -1;
    int m_OutputFd = -1;
    UvcEvents m_Events;
};

TEST_F(UvcEventsTest, InitializeSubscribesTheSixEventsInOrderAndUninitializeWithdrawsThem)
{
    const std::vector<uint32_t> order = {UVC_EVENT_CONNECT, UVC_EVENT_DISCONNECT, UVC_EVENT_SETUP,
                                         UVC_EVENT_DATA,    UVC_EVENT_STREAMON,   UVC_EVENT_STREAMOFF};
    EXPECT_EQ(m_Fake.Subscriptions(Output()), order);
    m_Events.Uninitialize();
    EXPECT_EQ(m_Fake.Unsubscriptions(Output()), order);
}

TEST_F(UvcEventsTest, GetLenOnTheProbeGivesTwoBytesOf34)
{
    const UvcReqData_t response = Streaming(GET_LEN, 1);
    ASSERT_EQ(response.length, 2);
    EXPECT_EQ(response.data[0], 0x22);
    EXPECT_EQ(response.data[1], 0x00);
}

TEST_F(UvcEventsTest, GetMinAndGetDefAnswerTheFirstFrameAndGetMaxTheLast)
{
    for (const uint8_t request : {GET_MIN, GET_DEF})
    {
        const UvcReqData_t response = Streaming(request, 1);
        ASSERT_EQ(response.length, 34);
        const uvc_streaming_control block = Block(response);
        EXPECT_EQ(le16toh(block.bmHint), 1);
        EXPECT_EQ(block.bFormatIndex, 1);
        EXPECT_EQ(block.bFrameIndex, 1);
        EXPECT_EQ(le32toh(block.dwFrameInterval), 333333u);
        EXPECT_EQ(le32toh(block.dwMaxVideoFrameSize), 614400u);
        EXPECT_EQ(le32toh(block.dwMaxPayloadTransferSize), 1024u);
        EXPECT_EQ(block.bmFramingInfo, 3);
        EXPECT_EQ(block.bPreferedVersion, 1);
        EXPECT_EQ(block.bMinVersion, 0);
        EXPECT_EQ(block.bMaxVersion, 1);
        EXPECT_EQ(le32toh(block.dwClockFrequency), 0u);
    }
    const uvc_streaming_control max = Block(Streaming(GET_MAX, 2));
    EXPECT_EQ(max.bFormatIndex, 2);
    EXPECT_EQ(max.bFrameIndex, 1);
    EXPECT_EQ(le32toh(max.dwFrameInterval), 666666u);
    EXPECT_EQ(le32toh(max.dwMaxVideoFrameSize), 614400u);
}

TEST_F(UvcEventsTest, OtherStreamingRequestsAndSelectors)
{
    const UvcReqData_t info = Streaming(GET_INFO, 1);
    EXPECT_EQ(info.length, 1);
    EXPECT_EQ(info.data[0], 0x03);
    const UvcReqData_t res = Streaming(GET_RES, 2);
    EXPECT_EQ(res.length, 34);
    EXPECT_EQ(Block(res).bFormatIndex, 0);
    EXPECT_EQ(Streaming(GET_CUR, 3).length, UvcEvents::STALL_LENGTH);
    // Standard requests and requests to other recipients keep the stall.
    EXPECT_EQ(Setup(0x06, 1, 1, 0, 34, 0x80).length, UvcEvents::STALL_LENGTH);
    EXPECT_EQ(Setup(GET_CUR, 1, 1, 0, 34, 0xa2).length, UvcEvents::STALL_LENGTH);
    EXPECT_EQ(Setup(GET_CUR, 5, 1).length, UvcEvents::STALL_LENGTH);
}

TEST_F(UvcEventsTest, AProbeWithAnUnlistedIntervalStoresTheFramesFirstInterval)
{
    SetStreaming(1, 1, 2, 400000);
    uvc_streaming_control probe = Block(Streaming(GET_CUR, 1));
    EXPECT_EQ(probe.bFormatIndex, 1);
    EXPECT_EQ(probe.bFrameIndex, 2);
    EXPECT_EQ(le32toh(probe.dwFrameInterval), 333333u);
    EXPECT_EQ(le32toh(probe.dwMaxVideoFrameSize), 1280u * 720 * 2);
    EXPECT_EQ(le32toh(probe.dwMaxPayloadTransferSize), 1024u);  // kept from the fill

    SetStreaming(1, 1, 1, 666666);
    probe = Block(Streaming(GET_CUR, 1));
    EXPECT_EQ(le32toh(probe.dwFrameInterval), 666666u);
    // A probe sets nothing on the camera.
    EXPECT_TRUE(m_Fake.Formats(Capture()).empty());
}

TEST_F(UvcEventsTest, ACommitConfiguresTheCameraAndIndexZeroSelectsTheLast)
{
    SetStreaming(2, 1, 1, 666666);
    ASSERT_EQ(m_Fake.Formats(Capture()).size(), 1u);
    v4l2_format format = m_Fake.Formats(Capture()).back();
    EXPECT_EQ(format.type, V4L2_BUF_TYPE_VIDEO_CAPTURE);
    EXPECT_EQ(format.fmt.pix.width, 640u);
    EXPECT_EQ(format.fmt.pix.height, 480u);
    EXPECT_EQ(format.fmt.pix.pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(format.fmt.pix.field, static_cast<uint32_t>(V4L2_FIELD_ANY));
    EXPECT_EQ(format.fmt.pix.sizeimage, 614400u);
    ASSERT_EQ(m_Fake.Parms(Capture()).size(), 1u);
    const v4l2_fract perFrame = m_Fake.Parms(Capture()).back().parm.capture.timeperframe;
    EXPECT_EQ(perFrame.numerator, 666666u);
    EXPECT_EQ(perFrame.denominator, 10000000u);

    SetStreaming(2, 0, 9, 0);
    const uvc_streaming_control commit = Block(Streaming(GET_CUR, 2));
    EXPECT_EQ(commit.bFormatIndex, 2);
    EXPECT_EQ(commit.bFrameIndex, 1);
    format = m_Fake.Formats(Capture()).back();
    EXPECT_EQ(format.fmt.pix.pixelformat, static_cast<uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(format.fmt.pix.sizeimage, 0u);
}

TEST_F(UvcEventsTest, ADataStageTakesAtMostOneBlockAndZeroForWhatWasNotSent)
{
    // Only bmHint and the two indexes were sent: the interval reads 0 and is not listed.
    SetStreaming(2, 1, 2, 666666, 4);
    const uvc_streaming_control commit = Block(Streaming(GET_CUR, 2));
    EXPECT_EQ(commit.bFrameIndex, 2);
    EXPECT_EQ(le32toh(commit.dwFrameInterval), 333333u);
    SetStreaming(1, 1, 1, 666666, 60);
    EXPECT_EQ(le32toh(Block(Streaming(GET_CUR, 1)).dwFrameInterval), 666666u);
    // Nothing sent: index 0 selects the last format and its last frame.
    SetStreaming(1, 1, 2, 333333, -5);
    EXPECT_EQ(Block(Streaming(GET_CUR, 1)).bFormatIndex, 2);
    EXPECT_EQ(Block(Streaming(GET_CUR, 1)).bFrameIndex, 1);
}

TEST_F(UvcEventsTest, AutoExposureAnswersAndStallsWithTheErrorCodes)
{
    struct Case
    {
        uint8_t request;
        uint8_t selector;
        int32_t length;
        int data;
        uint8_t errorCode;
    };
    const Case cases[] = {
        {SET_CUR, 2, 1, 0x01, 0},
        {GET_CUR, 2, 1, 0x02, 0},
        {GET_RES, 2, 1, 0x02, 0},
        {GET_DEF, 2, 1, 0x02, 0},
        {GET_INFO, 2, 1, 0x03, 0},
        {GET_MIN, 2, UvcEvents::STALL_LENGTH, -1, 7},
        {GET_MAX, 2, UvcEvents::STALL_LENGTH, -1, 7},
        {GET_CUR, 3, UvcEvents::STALL_LENGTH, -1, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "request " << int(c.request) << " selector " << int(c.selector));
        const UvcReqData_t response = Control(c.request, 1, c.selector, 1);
        EXPECT_EQ(response.length, c.length);
        if (c.data >= 0)
        {
            EXPECT_EQ(response.data[0], c.data);
        }
        // The error-code control reads the code and leaves it.
        const UvcReqData_t code = Control(GET_CUR, 0, 2, 1);
        ASSERT_EQ(code.length, 1);
        EXPECT_EQ(code.data[0], c.errorCode);
        EXPECT_EQ(Control(GET_INFO, 0, 2, 1).data[0], c.errorCode);
    }
    EXPECT_EQ(Control(GET_CUR, 0, 1).length, UvcEvents::STALL_LENGTH);
    EXPECT_EQ(m_Events.GetRequestErrorCode(), 6);
    EXPECT_EQ(Control(GET_CUR, 9, 2).length, UvcEvents::STALL_LENGTH);
    EXPECT_EQ(m_Events.GetRequestErrorCode(), 6);
}

TEST_F(UvcEventsTest, BrightnessAnswersAndTakesTwoByteValues)
{
    struct Case
    {
        uint8_t request;
        int32_t length;
        uint16_t value;
    };
    const Case cases[] = {{GET_CUR, 2, 127}, {GET_MIN, 2, 0},   {GET_MAX, 2, 255},
                          {GET_RES, 2, 1},   {GET_DEF, 2, 127}, {GET_INFO, 1, 3}};
    for (const Case& c : cases)
    {
        const UvcReqData_t response = Control(c.request, 2, 2);
        EXPECT_EQ(response.length, c.length) << int(c.request);
        EXPECT_EQ(response.data[0] | (c.length == 2 ? response.data[1] << 8 : 0), c.value) << int(c.request);
    }
    EXPECT_EQ(Control(GET_LEN, 2, 2).length, UvcEvents::STALL_LENGTH);
    EXPECT_EQ(m_Events.GetRequestErrorCode(), 7);

    const UvcReqData_t set = Control(SET_CUR, 2, 2, 2);
    EXPECT_EQ(set.length, 2);
    EXPECT_EQ(set.data[0], 0);
    // A response is never longer than the request data can hold.
    EXPECT_EQ(Control(SET_CUR, 2, 2, 200).length, 60);

    UvcReqData_t data{};
    data.length = 2;
    data.data[0] = 0x40;
    m_Events.ProcessDataEvents(&data);
    EXPECT_EQ(m_Events.GetBrightness(), 0x40);
    EXPECT_EQ(m_Fake.Brightness(Capture()), std::vector<int32_t>{0x40});
    const UvcReqData_t current = Control(GET_CUR, 2, 2);
    EXPECT_EQ(current.data[0], 0x40);

    // 0x0100 exceeds 255; a one-byte value has the wrong length.
    LogCapture log("kvz.usbuvcevents");
    data.data[0] = 0x00;
    data.data[1] = 0x01;
    m_Events.ProcessDataEvents(&data);
    data.length = 1;
    data.data[0] = 0x01;
    m_Events.ProcessDataEvents(&data);
    EXPECT_EQ(m_Events.GetBrightness(), 0x40);
    EXPECT_EQ(m_Fake.Brightness(Capture()).size(), 1u);
    EXPECT_TRUE(log.WaitForLine("ERROR ProcessControlData(): brightness ctrl length 1 error, sholud be 2"));
}

TEST_F(UvcEventsTest, EventsSetTheRequestFlagsAndSetupsAreAnswered)
{
    auto push = [&](uint32_t type, const void* payload = nullptr, size_t size = 0)
    {
        v4l2_event event{};
        event.type = type;
        if (payload != nullptr)
            std::memcpy(event.u.data, payload, size);
        m_Fake.PushEvent(Output(), event);
        m_Events.ProcessSinkEvents();
    };
    push(UVC_EVENT_CONNECT);
    push(UVC_EVENT_STREAMON);
    EXPECT_TRUE(m_Events.IsStreamStartRequest());
    push(UVC_EVENT_STREAMOFF);
    EXPECT_TRUE(m_Events.IsStreamStopRequest());
    push(UVC_EVENT_DISCONNECT);
    EXPECT_TRUE(m_Events.IsStreamShutdownRequst());
    EXPECT_TRUE(m_Fake.Responses(Output()).empty());

    usb_ctrlrequest setup{};
    setup.bRequestType = CLASS_INTERFACE_IN;
    setup.bRequest = GET_LEN;
    setup.wValue = htole16(1 << 8);
    setup.wIndex = htole16(1);
    setup.wLength = htole16(2);
    push(UVC_EVENT_SETUP, &setup, sizeof(setup));
    push(V4L2_EVENT_PRIVATE_START + 9);
    const std::vector<uvc_request_data> responses = m_Fake.Responses(Output());
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].length, 2);
    EXPECT_EQ(responses[0].data[0], 0x22);
    EXPECT_EQ(responses[1].length, UvcEvents::STALL_LENGTH);
}
}  // namespace
