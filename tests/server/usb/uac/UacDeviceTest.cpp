#include "uac_context.h"
#include "uac_device.h"
#include "uac_streaming.h"

#include "UacTestSupport.h"
#include "UsbDeviceIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace
{
using namespace UacTest;

class UacDeviceTest : public ::testing::Test
{
protected:
    LogCapture m_Log;
    FakeBus m_Bus;
    uac::scoped_backend m_Backend{m_Bus};
};

TEST_F(UacDeviceTest, NoDevicesListNothing)
{
    {
        const auto context = uac::uac_context::create();
        EXPECT_TRUE(context->get_devices().empty());
        EXPECT_TRUE(static_cast<uac::uac_context_impl&>(*context).has_event_thread());
    }
    EXPECT_FALSE(HasUacFunctions({0x1209, 0x0040}));
    EXPECT_EQ(m_Bus.inits, 2);
    EXPECT_EQ(m_Bus.exits, 2) << "each context ends the default context it began";
    EXPECT_EQ(m_Log.Count("THREAD START"), 2u);
    EXPECT_EQ(m_Log.Count("THREAD STOP"), 2u);
}

TEST_F(UacDeviceTest, OnlyTheHeadsetOfAKeyboardAndAHeadsetIsListed)
{
    const Config keyboard(Keyboard());
    const Config headset(Microphone());
    FakeBus::Device& keyboardDevice = m_Bus.Add(0x1209, 0x0001, &keyboard);
    FakeBus::Device& headsetDevice = m_Bus.Add(0x1209, 0x0040, &headset);
    m_Bus.Add(0x1209, 0x0041, &headset);
    {
        const auto context = uac::uac_context::create();
        const auto devices = context->get_devices();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0]->get_vendor_id(), 0x1209);
        EXPECT_EQ(devices[0]->get_product_id(), 0x0040);
        EXPECT_EQ(headsetDevice.refs, 2) << "a listed device holds its own reference";
        EXPECT_EQ(keyboardDevice.refs, 1);
    }
    EXPECT_EQ(headsetDevice.refs, 1);
    EXPECT_EQ(m_Log.Count("try to scan device: 1209:0001"), 1u) << m_Log.Text();
    EXPECT_EQ(m_Log.Count("try to scan device: 1209:0040"), 1u);
    EXPECT_TRUE(HasUacFunctions({0x1209, 0x0041})) << "the second of two with the same vendor";
    EXPECT_FALSE(HasUacFunctions({0x1209, 0x0001}));
    EXPECT_FALSE(HasUacFunctions({0x1209, 0x0042}));
}

TEST_F(UacDeviceTest, TheQuirkDeviceStreamsTwoChannelsAt48000)
{
    const Config quirky(Microphone({44100, 32000}, 1));
    m_Bus.Add(0x534d, 0x2109, &quirky);
    const auto context = uac::uac_context::create();
    const auto devices = context->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& device = static_cast<const uac::uac_device_impl&>(*devices[0]);
    EXPECT_TRUE(device.quirk());
    const auto route = devices[0]->get_audio_routes(0x0200, 0x0100).at(0);
    const uac::uac_stream_if& stream = devices[0]->get_stream_interface(route);
    EXPECT_EQ(stream.get_channels(uac::UAC_FORMAT_TYPE_I_PCM), std::vector<uint8_t>{2});
    EXPECT_EQ(stream.get_sampling_rates(uac::UAC_FORMAT_TYPE_I_PCM), (std::vector<uint32_t>{32000, 48000}));
    EXPECT_EQ(m_Log.Count("Apply device quirks!!"), 1u);
}

// Over the stand-in bus: requests are recorded, transfers completed by the test.
class UacStreamTest : public UacDeviceTest
{
protected:
    void SetUp() override
    {
        m_Device = &m_Bus.Add(m_Vendor, m_Product, &m_Config);
        m_Context = uac::uac_context::create();
        m_Devices = m_Context->get_devices();
        ASSERT_EQ(m_Devices.size(), 1u);
        m_Route = m_Devices[0]->get_audio_routes(0x0200, 0x0100).at(0);
        m_Handle = m_Devices[0]->open();
    }

    const uac::uac_stream_if& Stream() { return m_Devices[0]->get_stream_interface(m_Route); }
    uac::uac_stream_format Format() { return Stream().query_format(uac::UAC_FORMAT_ANY, 1, 48000).value(); }

    uint16_t m_Vendor = 0x1209;
    uint16_t m_Product = 0x0040;
    Config m_Config{Microphone()};
    FakeBus::Device* m_Device = nullptr;
    std::shared_ptr<uac::uac_context> m_Context;
    std::vector<std::shared_ptr<uac::uac_device>> m_Devices;
    std::shared_ptr<uac::uac_audio_route> m_Route;
    std::shared_ptr<uac::uac_device_handle> m_Handle;
    std::vector<int> m_Lengths;
    std::vector<uint8_t> m_FirstBytes;
    uac::uac_stream_callback m_Callback = [this](const uint8_t* data, int length)
    {
        m_Lengths.push_back(length);
        m_FirstBytes.push_back(length > 0 ? data[0] : 0);
    };
};

TEST_F(UacStreamTest, BadArgumentsClaimNothing)
{
    EXPECT_THROW(
        {
            try
            {
                m_Handle->start_streaming(Stream(), Format(), m_Callback, 0);
            }
            catch (const std::invalid_argument& e)
            {
                EXPECT_STREQ(e.what(), "invalid burst value");
                throw;
            }
        },
        std::invalid_argument);
    uac::uac_stream_format other = Format();
    other.bAlternateSetting = 7;
    EXPECT_THROW(m_Handle->start_streaming(Stream(), other, m_Callback), std::invalid_argument);
    const auto calls = m_Bus.Calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("claim", 0) == 0; }));
}

TEST_F(UacStreamTest, ACaptureRunsSixteenTransfersAndStopsOnce)
{
    auto stream = m_Handle->start_streaming(Stream(), Format(), m_Callback, 2);
    EXPECT_EQ(m_Bus.InFlight(), 16u);
    const std::vector<std::string> started = m_Bus.Calls();
    const std::vector<std::string> expected = {"open", "claim 0", "claim 1", "control 22 01 0100 0081 3",
                                               "alt 1 1"};
    EXPECT_EQ(started, expected);

    m_Bus.Complete(LIBUSB_TRANSFER_COMPLETED, 96, 0x10);
    EXPECT_EQ(m_Lengths.size(), 32u) << "two packets a transfer";
    EXPECT_TRUE(std::all_of(m_Lengths.begin(), m_Lengths.end(), [](int l) { return l == 96; }));
    EXPECT_EQ(m_Bus.InFlight(), 16u) << "resubmitted";
    m_Bus.Complete(LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(m_Bus.InFlight(), 16u);

    // The cancelled transfers come back through the callback; stop then frees them.
    std::thread events([&] { m_Bus.Complete(LIBUSB_TRANSFER_CANCELLED); });
    stream->stop();
    events.join();
    EXPECT_EQ(m_Log.Count("drop transfer..."), 16u);
    EXPECT_EQ(m_Log.Count("Free up transfers.."), 1u);
    stream->stop();
    EXPECT_EQ(m_Log.Count("Free up transfers.."), 1u) << "a second stop does nothing";
    stream.reset();
    const auto calls = m_Bus.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancel"), 16);
    EXPECT_EQ(calls.back(), "release 1");
}

TEST_F(UacStreamTest, AnUnplugDropsEveryTransferAndTheHandleForgetsTheDevice)
{
    auto stream = m_Handle->start_streaming(Stream(), Format(), m_Callback);
    m_Bus.Complete(LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(m_Bus.InFlight(), 0u);
    EXPECT_EQ(m_Log.Count("finish transfer due to LIBUSB_TRANSFER_NO_DEVICE"), 16u) << m_Log.Text();
    stream->stop();  // every transfer is already dropped: returns at once
    EXPECT_EQ(m_Log.Count("Free up transfers.."), 1u);
    m_Bus.releaseResult = LIBUSB_ERROR_NO_DEVICE;
    stream.reset();
    m_Handle->detach();
    m_Handle->close();  // the handle is forgotten: nothing more to close
    const auto calls = m_Bus.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1)
        << "detach still closes the gone device's handle";
}

TEST_F(UacStreamTest, NoSubmittedTransferIsAnError)
{
    m_Bus.failSubmissions = 16;
    EXPECT_THROW(m_Handle->start_streaming(Stream(), Format(), m_Callback), std::runtime_error);
    EXPECT_EQ(m_Bus.Calls().back(), "release 1");
    const auto calls = m_Bus.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "alt 1 0"), calls.end());
}

TEST_F(UacStreamTest, FeatureRequestsAddressTheUnitFeedingTheOutput)
{
    m_Bus.controlAnswer = {0x01};
    EXPECT_TRUE(m_Handle->is_master_muted(m_Route));
    m_Bus.controlAnswer = {0x00, 0xF6};
    EXPECT_EQ(m_Handle->get_feature_master_volume(m_Route), -2560);
    EXPECT_EQ(m_Handle->get_name(), "Fake Headset");
    const auto calls = m_Bus.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "control a1 81 0100 0500 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "control a1 81 0200 0500 2"), calls.end());
}

class UacQuirkStreamTest : public UacStreamTest
{
protected:
    UacQuirkStreamTest()
    {
        m_Vendor = 0x534d;
        m_Product = 0x0021;
    }
};

// Cutting one 16-bit sample at the start swaps the channels of the quirk device's stream.
TEST_F(UacQuirkStreamTest, TheFirstPacketLosesOneSample)
{
    const auto format = Stream().query_format(uac::UAC_FORMAT_ANY, 2, 48000);
    ASSERT_TRUE(format.has_value());
    auto stream = m_Handle->start_streaming(Stream(), *format, m_Callback);
    m_Bus.Complete(LIBUSB_TRANSFER_COMPLETED, 96, 0x10);
    ASSERT_EQ(m_Lengths.size(), 16u);
    EXPECT_EQ(m_Lengths[0], 94);
    EXPECT_EQ(m_FirstBytes[0], 0x12);
    EXPECT_TRUE(std::all_of(m_Lengths.begin() + 1, m_Lengths.end(), [](int l) { return l == 96; }));
    std::thread events([&] { m_Bus.Complete(LIBUSB_TRANSFER_CANCELLED); });
    stream->stop();
    events.join();
}

// The real libusb, on a machine with or without devices.
TEST(UacLibusbTest, TheDefaultContextStartsAndJoinsItsEventThread)
{
    libusb_context* probe = nullptr;
    if (libusb_init(&probe) != LIBUSB_SUCCESS)
        GTEST_SKIP() << "libusb cannot initialise on this machine";
    libusb_exit(probe);
    LogCapture log;
    {
        const auto context = uac::uac_context::create();
        EXPECT_TRUE(static_cast<uac::uac_context_impl&>(*context).has_event_thread());
        context->get_devices();
    }
    EXPECT_EQ(log.Count("THREAD START"), 1u);
    EXPECT_EQ(log.Count("JOIN THREAD"), 1u);
    EXPECT_EQ(log.Count("THREAD STOP"), 1u);

    libusb_context* own = nullptr;
    ASSERT_EQ(libusb_init(&own), LIBUSB_SUCCESS);
    {
        const auto context = uac::uac_context::create(own);
        EXPECT_FALSE(static_cast<uac::uac_context_impl&>(*context).has_event_thread());
    }
    EXPECT_EQ(log.Count("THREAD START"), 1u) << "a caller's context gets no thread";
    libusb_exit(own);
}
}  // namespace
