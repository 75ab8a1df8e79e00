#include <algorithm>
#include <filesystem>
#include <future>

#include "../../../support/ManualClockRun.h"
#include "../../LogCapture.h"
#include "../UsbTreeSupport.h"
#include "Clock.h"
#include "ConfigfsWriter.h"
#include "GadgetController.h"
#include "GadgetTestSupport.h"
#include "UvcCreater.h"
#include "UvcFunctionConfig.h"
#include "UvcParse.h"
#include "UvcTestSupport.h"

namespace
{
using UvcTest::Bytes;

TEST(UvcParseTest, FormatsAndFramesKeepDescriptorOrder)
{
    const Bytes bytes = UvcTest::CameraStreaming();
    const std::vector<UvcParse::FormatDesc_t> formats = UvcParse::ParseStreaming(bytes.data(), bytes.size());
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].bDescriptorSubtype, UvcParse::VS_FORMAT_MJPEG);
    EXPECT_EQ(formats[0].bFormatIndex, 1);
    EXPECT_EQ(formats[0].bAspectRatioX, 16);
    ASSERT_EQ(formats[0].frames.size(), 2u);
    EXPECT_EQ(formats[0].frames[0].wWidth, 640);
    EXPECT_EQ(formats[0].frames[0].intervals, (std::vector<uint32_t>{333333, 666666}));
    EXPECT_EQ(formats[0].frames[1].wHeight, 720);
    EXPECT_EQ(formats[1].bDescriptorSubtype, UvcParse::VS_FORMAT_UNCOMPRESSED);
    EXPECT_EQ(formats[1].bBitsPerPixel, 16);
    EXPECT_EQ(formats[1].bmInterlaceFlags, 0);
    ASSERT_EQ(formats[1].frames.size(), 1u);
    EXPECT_EQ(formats[1].frames[0].dwMaxVideoFrameBufferSize, 614400u);
}

TEST(UvcParseTest, TheWalkStopsAtABadLengthAndSkipsWhatIsTooShort)
{
    const Bytes good =
        UvcTest::Join({UvcTest::MjpegFormat(1, 1), UvcTest::Frame(0x07, 1, 640, 480, {333333})});
    struct Case
    {
        const char* name;
        Bytes bytes;
        size_t formats;
        size_t frames;
    };
    Bytes past = good;
    past.insert(past.end(), {40, 0x24, 0x07, 2});  // longer than what remains
    Bytes tiny = good;
    tiny.insert(tiny.end(), {1, 0x24});
    tiny.insert(tiny.end(), good.begin(), good.end());
    Bytes fewIntervals =
        UvcTest::Join({UvcTest::MjpegFormat(1, 1), UvcTest::Frame(0x07, 1, 640, 480, {333333, 1})});
    fewIntervals[11 + 25] = 9;  // claims nine intervals, carries two
    const Case cases[] = {
        {"whole", good, 1, 1},
        {"past the end", past, 1, 1},
        {"below 2", tiny, 1, 1},
        {"frame before a format", UvcTest::Join({UvcTest::Frame(0x07, 1, 640, 480, {1}), good}), 1, 1},
        {"intervals past the descriptor", fewIntervals, 1, 0},
        {"short format", UvcTest::Join({Bytes{5, 0x24, 0x06, 1, 1}, UvcTest::Frame(0x05, 1, 8, 8, {1})}), 0,
         0},
    };
    for (const Case& c : cases)
    {
        const auto formats = UvcParse::ParseStreaming(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(formats.size(), c.formats) << c.name;
        if (c.formats > 0)
        {
            EXPECT_EQ(formats[0].frames.size(), c.frames) << c.name;
        }
    }
}

TEST(UvcParseTest, AConfigurationGivesTheStreamingInterfacesFormats)
{
    const Bytes device = {18, 1, 0, 2, 0xef, 2, 1, 64, 0x6d, 0x04, 0x5a, 0x08, 0, 1, 1, 2, 0, 1};
    const Bytes config = {9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    const Bytes control = {9, 4, 0, 0, 1, 14, 1, 0, 0};
    const Bytes streaming = {9, 4, 1, 0, 0, 14, 2, 0, 0};
    const Bytes alternate = {9, 4, 1, 1, 1, 14, 2, 0, 0};
    const Bytes endpoint = {7, 5, 0x81, 5, 0x00, 0x0c, 1};
    const Bytes all =
        UvcTest::Join({device, config, control, Bytes{13, 0x24, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, streaming,
                       UvcTest::CameraStreaming(), alternate, endpoint, UvcTest::MjpegFormat(9, 0)});
    const auto formats = UvcParse::ParseConfiguration(all.data(), all.size());
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].bFormatIndex, 2);
}

TEST(UvcCreaterTest, AttributesMapSubtypesAndIntervals)
{
    const Bytes bytes =
        UvcTest::Join({UvcTest::UncompressedFormat(1, 1), UvcTest::Frame(0x05, 1, 320, 240, {})});
    std::vector<UvcParse::FormatDesc_t> formats = UvcParse::ParseStreaming(bytes.data(), bytes.size());
    ASSERT_EQ(formats.size(), 1u);
    for (const auto& [subtype, name] : std::vector<std::pair<uint8_t, std::string>>{
             {0x04, "uncompressed/u"}, {0x06, "mjpeg/m"}, {0x10, "mjpeg/m"}, {0x12, "mjpeg/m"}})
    {
        formats[0].bDescriptorSubtype = subtype;
        EXPECT_EQ(UvcCreater::BuildAttributes(formats).formats[0].format, name) << int(subtype);
    }
    const UsbGadget::UvcAttrs_t attrs = UvcCreater::BuildAttributes(formats);
    EXPECT_EQ(attrs.streaming.maxburst, 10u);
    EXPECT_EQ(attrs.streaming.maxpacket, 3072u);
    EXPECT_EQ(attrs.streaming.interval, 1u);
    // A continuous interval range is offered as the default interval.
    EXPECT_EQ(attrs.formats[0].frames[0].dwFrameInterval, std::vector<uint32_t>{333333});
    EXPECT_EQ(attrs.formats[0].bDefaultFrameIndex, 1u);
    EXPECT_EQ(attrs.formats[0].bAspectRatioX, 4u);
}

TEST(UvcCreaterTest, TheWrittenTreeReadsBackUnchanged)
{
    QW::Path::CScopedRoot root;
    const Bytes bytes = UvcTest::CameraStreaming();
    const UsbGadget::UvcAttrs_t attrs =
        UvcCreater::BuildAttributes(UvcParse::ParseStreaming(bytes.data(), bytes.size()));
    const std::string gadget = root(GadgetTest::GADGET);
    std::filesystem::create_directories(gadget + "/functions");
    ASSERT_EQ(UsbGadget::ConfigfsWriter::MakeFunction(gadget, UsbGadget::FUNCTION_UVC, "046d_085a_0", &attrs,
                                                      false),
              0);

    EXPECT_EQ(configfs_parse_uvc_function("uvc.046d_085a"), nullptr);
    EXPECT_EQ(configfs_parse_uvc_function("../uvc.046d_085a_0"), nullptr);
    uvc_function_config* config = configfs_parse_uvc_function("uvc.046d_085a_0");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->control_interface, 0u);
    EXPECT_EQ(config->streaming_interface, 1u);
    const UvcFunctionParam_t expected = UvcTest::CameraParam();
    ASSERT_EQ(config->formats.size(), expected.formats.size());
    for (size_t i = 0; i < expected.formats.size(); ++i)
    {
        EXPECT_EQ(config->formats[i].index, expected.formats[i].index);
        EXPECT_EQ(config->formats[i].fcc, expected.formats[i].fourcc);
        ASSERT_EQ(config->formats[i].frames.size(), expected.formats[i].frames.size());
        for (size_t j = 0; j < expected.formats[i].frames.size(); ++j)
        {
            EXPECT_EQ(config->formats[i].frames[j].index, expected.formats[i].frames[j].index);
            EXPECT_EQ(config->formats[i].frames[j].width, expected.formats[i].frames[j].width);
            EXPECT_EQ(config->formats[i].frames[j].height, expected.formats[i].frames[j].height);
            EXPECT_EQ(config->formats[i].frames[j].intervals, expected.formats[i].frames[j].intervals);
        }
    }
    configfs_free_uvc_function(config);
}

// The creater's node lookup over the root's video4linux devices.
class UvcLookupTest : public UvcTest::UvcNodesTest
{
protected:
    static constexpr uint16_t VENDOR = 0x046d;
    static constexpr uint16_t PRODUCT = 0x085a;

    // A video4linux device with its attributes; an empty text leaves the attribute out.
    void AddVideo(const std::string& name, const std::string& functionName, const std::string& modalias)
    {
        const std::string dir = m_Root("/sys/class/video4linux/" + name);
        std::filesystem::create_directories(dir + "/device");
        if (!functionName.empty())
            UsbTest::Tree::Put(dir + "/function_name", functionName + "\n");
        if (!modalias.empty())
            UsbTest::Tree::Put(dir + "/device/modalias", modalias + "\n");
    }

    // A camera that adds its function and is given the instance name 046d_085a_0.
    std::unique_ptr<UvcCreater> AddedCamera()
    {
        GadgetTest::AddUdc();
        UsbTest::Interface control = GadgetTest::VIDEO_CONTROL;
        UsbTest::Interface streaming = GadgetTest::VIDEO_STREAMING;
        GadgetTest::AddDevice("1-1", VENDOR, PRODUCT, {control, streaming});
        const Bytes device = {18, 1, 0, 2, 0xef, 2, 1, 64, 0x6d, 0x04, 0x5a, 0x08, 0, 1, 1, 2, 0, 1};
        const Bytes interface = {9, 4, 1, 0, 0, 14, 2, 0, 0};
        const Bytes all = UvcTest::Join({device, interface, UvcTest::CameraStreaming()});
        UsbTest::Tree::Put(m_Root("/sys/bus/usb/devices/1-1/descriptors"),
                           std::string(all.begin(), all.end()));
        m_Controller = std::make_unique<GadgetController>();
        EXPECT_EQ(m_Controller->CreateGadget(), 0);
        auto creater = std::make_unique<UvcCreater>(UsbDeviceId_t{VENDOR, PRODUCT}, *m_Controller);
        EXPECT_EQ(creater->AddUvcFunctions(), 0);
        return creater;
    }

    QW::Process::CRecordingRunner m_Runner;
    std::unique_ptr<GadgetController> m_Controller;
};

TEST_F(UvcLookupTest, TheCameraFunctionIsAddedFromItsDescriptorsAndItsNodesAreFound)
{
    std::unique_ptr<UvcCreater> creater = AddedCamera();
    std::string id;
    ASSERT_TRUE(creater->GetUvcFunctionId(id));
    EXPECT_EQ(id, "uvc.046d_085a_0");
    EXPECT_TRUE(GadgetTest::Exists(std::string(GadgetTest::GADGET) +
                                   "/functions/uvc.046d_085a_0/streaming/mjpeg/m/f2"));
    EXPECT_EQ(m_Controller->GetProductId() & 0x7, 3u);

    m_Fake.AddNode(m_Root("/dev/video2"), FakeV4l2::METADATA_CAPS);
    m_Fake.AddNode(m_Root("/dev/video3"), FakeV4l2::CAPTURE_CAPS);
    AddVideo("video0", "", "usb:v046Dp085Bd0010dcEFdsc02dp01ic0Eisc01ip00in00");  // another camera
    AddVideo("video1", "uvc.046d_085a_01", "");                                   // only starts with the id
    AddVideo("video2", "", "usb:v046Dp085Ad0010dcEFdsc02dp01ic0Eisc01ip00in00");  // the camera's metadata
    AddVideo("video3", "", "usb:v046Dp085Ad0010dcEFdsc02dp01ic0Eisc01ip00in00");
    EXPECT_FALSE(creater->LookupSourceAndSinkDevices());
    // The capture node found is held; later lookups only look for the output node.
    std::filesystem::remove_all(m_Root("/sys/class/video4linux/video3"));
    m_Fake.AddNode(m_Root("/dev/video4"), FakeV4l2::OUTPUT_CAPS);
    AddVideo("video4", "uvc.046d_085a_0", "");
    UsbFunctionPath_t path;
    ASSERT_TRUE(creater->GetUvcFunctionPath(path));
    EXPECT_EQ(path.source, "/dev/video3");
    EXPECT_EQ(path.sink, "/dev/video4");
}

TEST_F(UvcLookupTest, WithoutNodesSeventeenLookupsHalfASecondApartThenFailure)
{
    std::unique_ptr<UvcCreater> creater = AddedCamera();
    LogCapture log("kvz.usbuvccreater");
    QW::Clock::CManualScope clock;
    const uint64_t start = QW::Clock::NowMs();
    UsbFunctionPath_t path;
    EXPECT_FALSE(TestSupport::RunOnManualClock([&] { return creater->GetUvcFunctionPath(path); }));
    EXPECT_EQ(QW::Clock::NowMs() - start, 16u * 500u);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR LookupSourceAndSinkDevices(): Failed to get device list.\n"),
              17);
    EXPECT_EQ(lines.back(), "ERROR GetUvcFunctionPath(): Setup stream path failed");
    EXPECT_TRUE(path.source.empty());
}

TEST_F(UvcLookupTest, ACameraThatIsNotThereAddsNoFunction)
{
    GadgetController controller;
    UvcCreater creater(UsbDeviceId_t{VENDOR, PRODUCT}, controller);
    LogCapture log("kvz.usbuvccreater");
    EXPECT_LT(creater.AddUvcFunctions(), 0);
    EXPECT_TRUE(log.WaitForLine("ERROR AddUvcFunctions(): uvc_find_device failed: "));
}
}  // namespace
