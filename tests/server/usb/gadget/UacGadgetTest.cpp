#include "UacDevice.h"

#include "../../LogCapture.h"
#include "AudioTransmitter.h"
#include "Clock.h"
#include "FakeTinyalsa.h"
#include "GadgetProcessor.h"
#include "GadgetTestSupport.h"
#include "UacFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace
{
using namespace GadgetTest;
using namespace UacFixtures;
using Cards = std::map<unsigned int, FakeTinyalsa::Card>;

const std::string G = GADGET;
const UsbDeviceId_t HEADSET{0x0d8c, 0x0014};
const UsbDeviceId_t MIC_ONLY{0x1209, 0x00a1};
const UsbDeviceId_t MEETUP{0x046d, 0x0867};
const UsbDeviceId_t OTHER_046D{0x046d, 0x0825};

// Mono, 16 bits, 16000 Hz only.
const Bytes MONO_16K = {0x0B, 0x24, 0x02, 0x01, 0x01, 0x02, 0x10, 0x01, 0x80, 0x3E, 0x00};

// udev's "sound" devices of a board with an on-board card 0, the gadget's card 1 and a headset's
// card 2 attached over USB.
using Text = std::optional<std::string>;

SoundDevice_t Node(Text devName, Text id, Text sysnum, bool headset = false)
{
    SoundDevice_t device;
    device.devName = std::move(devName);
    device.id = std::move(id);
    device.sysnum = std::move(sysnum);
    if (headset)
    {
        device.hasUsbParent = true;
        device.idVendor = "0d8c";
        device.idProduct = "0014";
    }
    return device;
}

std::vector<SoundDevice_t> BoardSoundDevices()
{
    const auto none = std::nullopt;
    return {
        Node(none, "PCH", "0"),
        Node("/dev/snd/controlC0", none, "0"),
        Node("/dev/snd/pcmC0D3p", none, none),
        Node(none, "UAC1Gadget", "1"),
        Node("/dev/snd/controlC1", none, "1"),
        Node("/dev/snd/pcmC1D0c", none, none),
        Node("/dev/snd/pcmC1D0p", none, none),
        Node(none, "Headset", "2", true),
        Node("/dev/snd/controlC2", none, "2", true),
        Node("/dev/snd/pcmC2D0c", none, none, true),
        Node("/dev/snd/pcmC2D0p", none, none, true),
        Node("/dev/snd/seq", none, none),
        Node("/dev/snd/timer", none, none),
    };
}

class CannedSoundDevices : public SoundDeviceLookup
{
public:
    bool ListSoundDevices(std::vector<SoundDevice_t>& devices) const override
    {
        devices = m_Devices;
        return m_Available;
    }
    std::vector<SoundDevice_t> m_Devices = BoardSoundDevices();
    bool m_Available = true;
};

// The streams each test device shows: a headset with a stereo speaker and a mono microphone, a
// microphone alone at 16000 Hz; any other id is not there.
bool ReadStreams(UacParser& parser, const UsbDeviceId_t& device)
{
    std::vector<std::vector<Setting>> interfaces;
    if (device == MIC_ONLY)
        interfaces = {{{1, 0, {}, {}}, {1, 1, Join({AS_GENERAL, MONO_16K}), {Endpoint(0x81, 0x05, 32)}}}};
    else if (device == HEADSET || device == MEETUP || device == OTHER_046D)
        interfaces = {{{1, 0, {}, {}}, {1, 1, Join({AS_GENERAL, STEREO_48K}), {Endpoint(0x01, 0x09, 192)}}},
                      {{2, 0, {}, {}}, {2, 1, Join({AS_GENERAL, MONO_16K_48K}), {Endpoint(0x82, 0x05, 100)}}}};
    else
        return false;
    Parse(parser, interfaces);
    return true;
}

void AddBoardCards(FakeTinyalsa& alsa)
{
    alsa.AddCard(0, "HDA Intel PCH");
    alsa.AddCard(1, "UAC1_Gadget",
                 {{"PCM Playback Volume", 80, 0}, {"PCM Playback Switch", 0, 1}, {"PCM Capture Volume", 60, 0},
                  {"PCM Capture Switch", 0, 1}});
    alsa.AddCard(2, "USB Audio",
                 {{"Speaker Playback Volume", 20, 0}, {"Speaker Playback Switch", 0, 0},
                  {"Mic Capture Volume", 20, 0}, {"Mic Capture Switch", 0, 0}});
}

// A controller whose function additions fail while it has failures left.
class FailingController : public GadgetController
{
public:
    int AddFunction(const void* attrs, UsbGadget::FunctionType_e type, const UsbDeviceId_t& device,
                    std::string& instance, UsbDeviceType_e code) override
    {
        ++m_Calls;
        if (m_Failures > 0)
        {
            --m_Failures;
            return USBG_ERROR_NO_MEM;
        }
        return GadgetController::AddFunction(attrs, type, device, instance, code);
    }
    int m_Failures = 1;
    int m_Calls = 0;
};

// A function set with nothing to add (the processor's HID and UVC sets, for an audio device alone).
class EmptySet : public GadgetFunctionSet
{
public:
    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override { return devices.empty(); }
    bool EnableFunctions() override { return true; }
    void ClearFunctions() override {}
};

class UacGadgetTest : public GadgetRootTest
{
protected:
    void SetUp() override
    {
        GadgetRootTest::SetUp();
        AddBoardCards(m_Alsa);
        ASSERT_EQ(m_Controller.CreateGadget(), 0);
    }
    UacFunction::Backend_t Backend() { return {&m_Alsa, &m_Sound}; }
    std::unique_ptr<UacDevice> Device(GadgetController& controller)
    {
        return std::make_unique<UacDevice>(controller, ReadStreams, Backend());
    }
    // The six attributes of the device's function: c_chmask, c_srate, c_ssize, p_chmask, p_srate, p_ssize.
    void ExpectAttrs(const UsbDeviceId_t& device, const std::array<long, 6>& expected)
    {
        static const char* const names[] = {"c_chmask", "c_srate", "c_ssize", "p_chmask", "p_srate", "p_ssize"};
        char folder[64];
        std::snprintf(folder, sizeof folder, "/functions/uac1.%04x_%04x_0/", device.vendorId, device.productId);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(static_cast<long>(Number(G + folder + names[i])), expected[i]) << names[i];
    }

    LogCapture m_Log{"kvz.uacDevice"};
    FakeTinyalsa m_Alsa;
    CannedSoundDevices m_Sound;
    GadgetController m_Controller;
};

// A stereo speaker and a mono microphone: the capture side takes the speaker's format, the
// playback side the microphone's, and their term is folded into the product id.
TEST_F(UacGadgetTest, TheAttributesFollowTheChosenFormats)
{
    auto device = Device(m_Controller);
    ASSERT_TRUE(device->AddFunctions({HEADSET}));
    ExpectAttrs(HEADSET, {3, 48000, 2, 1, 48000, 2});
    // The audio code 4 from the function, ORed with 3 x 2 x 187 + 1 x 2 x 187 = 0x05d8.
    EXPECT_EQ(m_Controller.GetProductId(), 0x05dc);
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG ProductId:[0x5dc] uacId:[0x5d8]"));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG mic conifg channels:[1] rate:[48000] bit:[16]"));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG spk conifg channels:[2] rate:[48000] bit:[16]"));
    ASSERT_EQ(device->GetConfigs().size(), 1u);
    const UacFuncConfig& config = device->GetConfigs().front();
    EXPECT_TRUE(config.hasMic);
    EXPECT_TRUE(config.hasSpk);
    EXPECT_EQ(config.deviceId, HEADSET);
    EXPECT_EQ(config.micFormat.rates, (std::vector<uint32_t>{16000, 48000}));
    ASSERT_EQ(m_Controller.EnableGadget(), 0);
    EXPECT_EQ(Number(G + "/idVendor"), 0x1d6bu);
    EXPECT_EQ(Number(G + "/idProduct"), 0x05dcu);
}

// A microphone alone: the speaker side keeps its defaults and adds nothing to the product id.
TEST_F(UacGadgetTest, AMicrophoneAloneLeavesTheSpeakerDefaults)
{
    auto device = Device(m_Controller);
    ASSERT_TRUE(device->AddFunctions({MIC_ONLY}));
    ExpectAttrs(MIC_ONLY, {0, 48000, 2, 1, 16000, 2});
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG ProductId:[0x7c] uacId:[0x7c]"));
    EXPECT_FALSE(device->GetConfigs().front().hasSpk);
}

// The one speakerphone that keeps its own ids; another device of the same vendor does not.
TEST_F(UacGadgetTest, TheMeetupEnumeratesWithItsOwnIds)
{
    auto device = Device(m_Controller);
    ASSERT_TRUE(device->AddFunctions({MEETUP}));
    ASSERT_EQ(m_Controller.EnableGadget(), 0);
    EXPECT_EQ(Number(G + "/idVendor"), 0x046du);
    EXPECT_EQ(Number(G + "/idProduct"), 0x0867u);

    ASSERT_EQ(m_Controller.RemoveGadget(), 0);
    ASSERT_EQ(m_Controller.CreateGadget(), 0);
    ASSERT_TRUE(device->AddFunctions({OTHER_046D}));
    ASSERT_EQ(m_Controller.EnableGadget(), 0);
    EXPECT_EQ(Number(G + "/idVendor"), 0x1d6bu);
    EXPECT_EQ(Number(G + "/idProduct"), 0x05dcu);
}

TEST_F(UacGadgetTest, TheDirectionsRules)
{
    const struct
    {
        uint32_t channels;
        int32_t mask;
    } masks[] = {{0, 0}, {1, 1}, {2, 3}, {6, 0x3f}, {31, 0x7fffffff}, {32, -1}, {40, -1}};
    for (const auto& m : masks)
        EXPECT_EQ(UacDevice::ChannelMask(m.channels), m.mask) << m.channels;
    StreamFormatInfo format;
    format.bitResolution = 20;
    format.subframeSize = 3;
    EXPECT_EQ(UacDevice::SampleSize(format), 2);
    format.bitResolution = 24;
    EXPECT_EQ(UacDevice::SampleSize(format), 3);
    format.samFreqType = 0;
    format.upperSamFreq = 96000;
    EXPECT_EQ(UacSampleRate(format), 96000u);
    format.samFreqType = 3;
    format.rates = {8000, 44100, 32000};
    EXPECT_EQ(UacSampleRate(format), 32000u);
    format.rates.clear();
    EXPECT_EQ(UacSampleRate(format), 48000u);
}

// Unreadable descriptors or a function the gadget refuses: the build fails and nothing is kept.
TEST_F(UacGadgetTest, AFailedDeviceFailsTheBuild)
{
    auto device = Device(m_Controller);
    EXPECT_EQ(device->BuildFunctions({0x1209, 0x0bad}), -1);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Start Uac Parser fail"));
    EXPECT_FALSE(device->AddFunctions({{0x1209, 0x0bad}, HEADSET}));
    EXPECT_TRUE(device->GetConfigs().empty());

    FailingController controller;
    ASSERT_EQ(controller.CreateGadget(), USBG_ERROR_EXIST);
    ASSERT_EQ(m_Controller.RemoveGadget(), 0);
    ASSERT_EQ(controller.CreateGadget(), 0);
    auto refused = Device(controller);
    EXPECT_EQ(refused->BuildFunctions(HEADSET), USBG_ERROR_NO_MEM);
    EXPECT_TRUE(refused->GetConfigs().empty());
    EXPECT_EQ(controller.GetProductId(), 0);
    EXPECT_TRUE(refused->AddFunctions({HEADSET}));
    EXPECT_EQ(refused->GetConfigs().size(), 1u);
}

// An empty list builds nothing and enables nothing; clearing twice finds nothing the second time.
TEST_F(UacGadgetTest, AnEmptyListBuildsNothing)
{
    auto device = Device(m_Controller);
    EXPECT_TRUE(device->AddFunctions({}));
    EXPECT_TRUE(device->EnableFunctions());
    EXPECT_TRUE(device->GetFunctions().empty());
    device->ClearFunctions();
    device->ClearFunctions();
    EXPECT_EQ(m_Controller.GetFunctionCount(), 0);
}

// The gadget's card by its mixer name and udev id, the device's by its USB parent.
TEST_F(UacGadgetTest, TheTwoCardsAreFoundInUdev)
{
    LogCapture log("kvz.UacFunc");
    UacFuncConfig config;
    UacFunction function(config, Backend());
    EXPECT_EQ(function.GetSinkCardID("UAC1_Gadget"), 1);
    EXPECT_EQ(function.GetSinkCardID("No Such Card"), 3);
    EXPECT_EQ(function.FindSinkSoundDevicePath("UAC1Gadget"), "hw:1,0");
    EXPECT_TRUE(log.WaitForLine("DEBUG sink cardId:[1] deviceName:[/dev/snd/controlC1]"));
    EXPECT_TRUE(log.WaitForLine("DEBUG sink hwPath:[hw:1,0] "));
    EXPECT_EQ(function.FindSrcSoundDevicePath(0x0d8c, 0x0014), "hw:2,0");
    EXPECT_TRUE(log.WaitForLine("DEBUG src cardId:[2] deviceName[/dev/snd/controlC2]"));
    EXPECT_TRUE(log.WaitForLine("DEBUG src hwPath:[hw:2,0] "));
    // Not attached, no gadget card: the defaults.
    EXPECT_EQ(function.FindSrcSoundDevicePath(0x0d8c, 0x0015), "hw:0,0");
    EXPECT_EQ(function.FindSinkSoundDevicePath("NoGadget"), "hw:1,0");

    // Numbers of two digits are read whole.
    m_Sound.m_Devices = {Node(std::nullopt, "UAC1Gadget", "12"), Node("/dev/snd/pcmC12D10p", std::nullopt, std::nullopt)};
    for (unsigned int card = 3; card <= 12; ++card)
        m_Alsa.AddCard(card, card == 12 ? "UAC1_Gadget" : "Other");
    m_Alsa.AddCard(1, "Not the gadget");
    EXPECT_EQ(function.FindSinkSoundDevicePath("UAC1Gadget"), "hw:12,10");

    m_Sound.m_Available = false;
    EXPECT_EQ(function.FindSrcSoundDevicePath(0x0d8c, 0x0014), "hw:0,0");
    EXPECT_EQ(function.FindSinkSoundDevicePath("UAC1Gadget"), "hw:1,0");
    EXPECT_TRUE(log.WaitForLine("ERROR Can't create udev", 2));
}

// Enabled, the device relays its microphone to the gadget and the gadget's sound to its speaker;
// cleared, the relays stop and go.
TEST_F(UacGadgetTest, AnEnabledHeadsetRelaysBothWays)
{
    LogCapture log("kvz.UacFunc");
    auto device = Device(m_Controller);
    ASSERT_TRUE(device->AddFunctions({HEADSET}));
    ASSERT_TRUE(device->EnableFunctions());
    ASSERT_EQ(device->GetFunctions().size(), 1u);
    const std::shared_ptr<UacFunction> function = device->GetFunctions().front();
    EXPECT_TRUE(function->CheckEnable());
    ASSERT_TRUE(function->GetMicTransmitter());
    ASSERT_TRUE(function->GetSpkTransmitter());
    EXPECT_EQ(function->GetMicTransmitter()->GetPcmConfig().channels, 1u);
    EXPECT_EQ(function->GetSpkTransmitter()->GetPcmConfig().channels, 2u);
    const auto opened = m_Alsa.OpenedStreams();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].card, 2u);  // microphone: the device's capture
    EXPECT_EQ(opened[1].card, 1u);  // into the gadget's playback
    EXPECT_EQ(opened[2].card, 1u);  // speaker: the gadget's capture
    EXPECT_EQ(opened[3].card, 2u);  // into the device's playback
    // The device's controls start at the gadget's.
    EXPECT_EQ(m_Alsa.GetControl(2, "Mic Capture Volume").percent, 80);
    EXPECT_EQ(m_Alsa.GetControl(2, "Speaker Playback Volume").percent, 60);

    m_Alsa.Capture(2, {1, 2});
    m_Alsa.Capture(1, {3, 4, 5, 6});
    EXPECT_TRUE(m_Alsa.WaitFor([](Cards& cards)
                               { return cards[1].played.size() == 2 && cards[2].played.size() == 4; }));

    device->ClearFunctions();
    EXPECT_FALSE(function->CheckEnable());
    EXPECT_TRUE(device->GetFunctions().empty());
    EXPECT_TRUE(log.WaitForLine("DEBUG Disable UAC device"));
}

// A refused function fails the build; the processor undoes it and arms its retry.
TEST_F(UacGadgetTest, ARefusedFunctionMakesTheProcessorRetry)
{
    QW::Clock::CManualScope clock;
    LogCapture processorLog("kvz.usbgdgtproc");
    ASSERT_EQ(m_Controller.RemoveGadget(), 0);
    AddDevice("3-4", HEADSET.vendorId, HEADSET.productId, {AUDIO_CONTROL, AUDIO_STREAMING});
    QW::CSchedule schedule;
    QW::CThread scheduleThread(QW::MakeFunctor(&schedule, &QW::CSchedule::ProcessSchedule), "test-schedule", 0, 0);
    scheduleThread.Run();
    {
        GadgetProcessor::Parts_t parts;
        auto controller = std::make_unique<FailingController>();
        parts.uac = std::make_unique<UacDevice>(*controller, ReadStreams, Backend());
        parts.controller = std::move(controller);
        parts.hid = std::make_unique<EmptySet>();
        parts.uvc = std::make_unique<EmptySet>();
        GadgetProcessor processor(schedule, std::move(parts));
        processor.GetUsbDeviceList({HEADSET});
        ASSERT_TRUE(processorLog.WaitForLine("DEBUG create gadget failure 1 times"));
        EXPECT_EQ(processor.GetFailureCount(), 1u);
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(
            1, QW::Clock::NowNs() + GadgetProcessor::RETRY_DELAY_MS * 1000000ull));
        EXPECT_TRUE(processor.IsRetryPending());
        EXPECT_FALSE(Exists(G + "/UDC"));
    }
    schedule.Shutdown();
    scheduleThread.Cancel();
}
}  // namespace
