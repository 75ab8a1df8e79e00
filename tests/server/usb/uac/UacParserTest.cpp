#include "uac_parser.h"

#include "UacTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace UacTest;

std::string ScanError(const std::vector<Interface>& interfaces)
{
    const Config config(interfaces);
    try
    {
        uac::uac_scan_config(config.Get());
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

TEST(UacParserTest, TheMicrophonesTopologyRouteAndStream)
{
    LogCapture log;
    const Config config(Microphone());
    const auto control = uac::uac_scan_config(config.Get());
    EXPECT_EQ(control->bcdADC, 0x0100);
    EXPECT_EQ(control->wTotalLength, 39);
    EXPECT_EQ(control->bInterfaceNumber, 0);
    ASSERT_EQ(control->input_terminals.size(), 1u);
    EXPECT_EQ(control->input_terminals[0]->wTerminalType, 0x0201);
    ASSERT_EQ(control->units.size(), 1u);
    EXPECT_EQ(control->units[0]->bSourceID, 1);
    ASSERT_EQ(control->output_terminals.size(), 1u);
    EXPECT_EQ(control->output_terminals[0]->bSourceID, 5);
    EXPECT_EQ(log.Count("audio route chain : out 3 < unit 5 < in 1\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("wTotalLength mismatch"), 0u);

    const auto routes = control->get_audio_routes(0x0200, 0x0100);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_TRUE(routes[0]->has_terminal_type(0x0101));
    EXPECT_TRUE(routes[0]->has_terminal_type(0x0201));
    EXPECT_FALSE(routes[0]->has_terminal_type(0x0301));
    EXPECT_EQ(control->get_audio_routes(0x0300, 0x0100).size(), 1u) << "0x0300 spans 0x00xx to 0x03xx";
    EXPECT_TRUE(control->get_audio_routes(0x0301, 0x0100).empty());

    const uac::uac_stream_if_impl& stream = control->get_stream_interface(routes[0]);
    EXPECT_EQ(stream.bInterfaceNr, 1);
    ASSERT_EQ(stream.altsettings.size(), 1u) << "setting 0 is never recorded";
    const uac::uac_altsetting& setting = stream.altsettings[0];
    EXPECT_EQ(setting.bAlternateSetting, 1);
    EXPECT_EQ(setting.bTerminalLink, 3);
    EXPECT_EQ(setting.bEndpointAddress, 0x81);
    EXPECT_EQ(setting.wMaxPacketSize, 96);
    EXPECT_EQ(setting.bmAttributes, 1);
    EXPECT_EQ(stream.get_audio_data_formats(),
              std::vector<uac::uac_audio_data_format_type>{uac::UAC_FORMAT_TYPE_I_PCM});
    EXPECT_EQ(stream.get_channels(uac::UAC_FORMAT_TYPE_I_PCM), std::vector<uint8_t>{1});
    EXPECT_EQ(stream.get_bit_resolutions(uac::UAC_FORMAT_TYPE_I_PCM), std::vector<uint8_t>{16});
    EXPECT_EQ(stream.get_sampling_rates(uac::UAC_FORMAT_TYPE_I_PCM), std::vector<uint32_t>{48000});

    const auto format = stream.query_format(uac::UAC_FORMAT_ANY, 1, 48000);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->bAlternateSetting, 1);
    EXPECT_EQ(format->bSubframeSize, 2);
    EXPECT_EQ(format->wMaxPacketSize, 96);
    EXPECT_EQ(format->rate, 48000u);
    EXPECT_FALSE(stream.query_format(uac::UAC_FORMAT_ANY, 2, 44100).has_value());
    EXPECT_FALSE(stream.query_format(uac::UAC_FORMAT_ANY, 1, 44100).has_value());
    EXPECT_FALSE(stream.query_format(uac::UAC_FORMAT_TYPE_I_PCM8, 1, 48000).has_value());
}

// A playback path (USB streaming in 2, feature 6, speaker out 7) beside the capture path: two
// routes, and only the capture route has a streaming interface.
TEST(UacParserTest, AHeadsetHasTwoRoutesAndOnlyTheCaptureOneStreams)
{
    const Bytes header = {0x0A, 0x24, 0x01, 0x00, 0x01, 0x4B, 0x00, 0x02, 0x01, 0x02};
    const Bytes usbIn2 = {0x0C, 0x24, 0x02, 0x02, 0x01, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00};
    const Bytes feature6 = {0x09, 0x24, 0x06, 0x06, 0x02, 0x01, 0x03, 0x00, 0x00};
    const Bytes speakerOut7 = {0x09, 0x24, 0x03, 0x07, 0x01, 0x03, 0x00, 0x06, 0x00};
    const Config config({AudioControl(0, Join({header, MIC_IN_1, FEATURE_5_FROM_1, USB_OUT_3_FROM_5, usbIn2,
                                               feature6, speakerOut7})),
                         AudioStreaming(1, {Join({AsGeneral(3), FormatTypeI(1, 2, {48000})})}),
                         AudioStreaming(2, {Join({AsGeneral(2), FormatTypeI(2, 2, {48000})})})});
    const auto control = uac::uac_scan_config(config.Get());
    ASSERT_EQ(control->routes.size(), 2u);
    const auto capture = control->get_audio_routes(0x0200, 0x0100);
    const auto playback = control->get_audio_routes(0x0100, 0x0300);
    ASSERT_EQ(capture.size(), 1u);
    ASSERT_EQ(playback.size(), 1u);
    EXPECT_EQ(control->get_stream_interface(capture[0]).bInterfaceNr, 1);
    EXPECT_THROW(control->get_stream_interface(playback[0]), std::out_of_range);
}

TEST(UacParserTest, ScanFailures)
{
    const Bytes shortHeader = {0x07, 0x24, 0x01, 0x00, 0x01, 0x27, 0x00};
    EXPECT_EQ(ScanError({AudioControl(0, shortHeader)}),
              "expected a HEADER first but got an invalid descriptor sizeof(7) 36:1");
    EXPECT_EQ(ScanError({AudioControl(0, MIC_IN_1)}),
              "expected a HEADER first but got an invalid descriptor sizeof(12) 36:2");
    EXPECT_EQ(ScanError({AudioControl(0, {0x02, 0x24})}),
              "no extra data available for a given interface: bInterfaceNumber=0");
    EXPECT_EQ(ScanError({Microphone()[1], Microphone()[0]}), "Invalid device") << "streaming before control";
    EXPECT_EQ(ScanError(Keyboard()), "Invalid device");
    EXPECT_EQ(ScanError({}), "Invalid device");

    // A data and a feedback endpoint: the whole device fails.
    std::vector<Interface> feedback = Microphone();
    feedback[1].alts[1].endpoints.push_back({0x82, 0x11, 3, {}});
    EXPECT_EQ(ScanError(feedback), "Invalid number of endpoints in this interface(1): 2");
}

TEST(UacParserTest, ADanglingSourceEndsItsBranchAndALoopIsCut)
{
    LogCapture log;
    const Bytes feature5From9 = {0x09, 0x24, 0x06, 0x05, 0x09, 0x01, 0x03, 0x00, 0x00};
    const Config dangling({AudioControl(0, Join({HEADER, MIC_IN_1, feature5From9, USB_OUT_3_FROM_5}))});
    const auto control = uac::uac_scan_config(dangling.Get());
    EXPECT_EQ(log.Count("out 3 < unit 5 <- This topology looks invalid, not ending with the Terminal.\n"), 1u)
        << log.Text();
    EXPECT_TRUE(control->get_audio_routes(0x0200, 0x0100).empty());

    const Bytes feature5From6 = {0x09, 0x24, 0x06, 0x05, 0x06, 0x01, 0x03, 0x00, 0x00};
    const Bytes feature6From5 = {0x09, 0x24, 0x06, 0x06, 0x05, 0x01, 0x03, 0x00, 0x00};
    const Config loop({AudioControl(0, Join({HEADER, feature5From6, feature6From5, USB_OUT_3_FROM_5}))});
    uac::uac_scan_config(loop.Get());
    EXPECT_EQ(log.Count("out 3 < unit 5 < unit 6 < unit 5 <- This topology loops back to this unit.\n"), 1u)
        << log.Text();
}

TEST(UacParserTest, OnlyCompleteStreamingSettingsAreRecorded)
{
    std::vector<Interface> interfaces = Microphone();
    // Setting 2 has no FORMAT_TYPE, setting 3 a bulk endpoint, setting 4 a continuous range.
    interfaces[1] =
        AudioStreaming(1, {Join({AsGeneral(3), FormatTypeI(1, 2, {48000})}), AsGeneral(3),
                           Join({AsGeneral(3), FormatTypeI(2, 2, {44100})}),
                           Join({AsGeneral(3), Bytes{0x0E, 0x24, 0x02, 0x01, 0x02, 0x03, 0x18, 0x00, 0x40,
                                                     0x1F, 0x00, 0x80, 0xBB, 0x00}})});
    interfaces[1].alts[3].endpoints[0].attributes = 0x02;
    const Config config(interfaces);
    const auto control = uac::uac_scan_config(config.Get());
    const uac::uac_stream_if_impl& stream = *control->stream_ifs[0];
    ASSERT_EQ(stream.altsettings.size(), 2u);
    EXPECT_EQ(stream.altsettings[0].bAlternateSetting, 1);
    EXPECT_EQ(stream.altsettings[1].bAlternateSetting, 4);
    const uac::uac_format& range = *stream.altsettings[1].format;
    EXPECT_EQ(range.bSamFreqType, 0);
    EXPECT_EQ(range.tLowerSamFreq, 8000u);
    EXPECT_EQ(range.tUpperSamFreq, 48000u);
    EXPECT_EQ(stream.get_sampling_rates(uac::UAC_FORMAT_TYPE_I_PCM), (std::vector<uint32_t>{8000, 48000}));
    EXPECT_EQ(stream.get_channels(uac::UAC_FORMAT_TYPE_I_PCM), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(stream.get_bit_resolutions(uac::UAC_FORMAT_TYPE_I_PCM), (std::vector<uint8_t>{16, 24}));
    ASSERT_TRUE(stream.query_format(uac::UAC_FORMAT_ANY, 2, 22050).has_value()) << "within the range";
    EXPECT_EQ(stream.query_format(uac::UAC_FORMAT_ANY, 2, 22050)->bAlternateSetting, 4);
    EXPECT_FALSE(stream.query_format(uac::UAC_FORMAT_ANY, 2, 96000).has_value());
}

// Descriptors that announce more than the bytes hold are never read past their end.
TEST(UacParserTest, ShortAndOversizedDescriptorsAreNotReadPastTheirEnd)
{
    LogCapture log;
    const Bytes shortTerminal = {0x06, 0x24, 0x02, 0x01, 0x01, 0x02};
    const Bytes oversized = {0x40, 0x24, 0x06, 0x05};
    const Bytes header = {0x09, 0x24, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05, 0x01};  // claims five interfaces
    const Config config({AudioControl(0, Join({header, shortTerminal, USB_OUT_3_FROM_5, oversized})),
                         AudioStreaming(1, {Join({AsGeneral(3), Bytes{0x0B, 0x24, 0x02, 0x01, 0x01, 0x02,
                                                                      0x10, 0x03, 0x80, 0xBB, 0x00}})})});
    const auto control = uac::uac_scan_config(config.Get());
    EXPECT_EQ(control->stream_ifs.size(), 1u);
    EXPECT_TRUE(control->input_terminals.empty());
    EXPECT_EQ(control->output_terminals.size(), 1u);
    EXPECT_TRUE(control->stream_ifs[0]->altsettings.empty()) << "a format shorter than its three rates";
    EXPECT_EQ(log.Count("Bad descriptor size, exceeds remaining bytes 4 < 64"), 1u) << log.Text();
    EXPECT_EQ(log.Count("wTotalLength mismatch with actual data available: 256 != 28"), 1u);
}

TEST(UacParserTest, TerminalTypeGroups)
{
    EXPECT_TRUE(uac::uac_terminal_type_matches(0x0200, 0x0201));
    EXPECT_TRUE(uac::uac_terminal_type_matches(0x0200, 0x0005));
    EXPECT_FALSE(uac::uac_terminal_type_matches(0x0200, 0x0301));
    EXPECT_TRUE(uac::uac_terminal_type_matches(0x0201, 0x0201));
    EXPECT_FALSE(uac::uac_terminal_type_matches(0x0201, 0x0202));
}

TEST(UacParserTest, TheDumpListsTheConfiguration)
{
    const Config config(Microphone());
    const auto control = uac::uac_scan_config(config.Get());
    FILE* file = std::tmpfile();
    control->dump(file, "Fake Headset");
    std::rewind(file);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_EQ(text,
              "--- USB AUDIO DEVICE CONFIGURATION ---\nAudio Control:\nbcdADC: 0x0100\nbInterfaceNumber: 0\n"
              "iInterface: Fake Headset\nInput Terminals:\n- bTerminalID: 1\n\twTerminalType: 0x0201\n"
              "\tbAssocTerminal: 0\n\tbNrChannels: 1\n\twChannelConfig: 0x0000\n\tiTerminal: 0\nUnits:\n"
              "- bUnitID: 5\n\tunitType: 0x06\nOutput Terminals:\n- bTerminalID: 3\n\twTerminalType: 0x0101\n"
              "\tbAssocTerminal: 0\n\tbSourceID: 5\n\tiTerminal: 0\nAudio Streams:\n- bInterfaceNr: 1\n"
              "\tbAlternateSetting: 1\n\t  bTerminalLink: 3\n\t  wFormatTag: 0x0001\n\t  bDelay: 1\n"
              "\t  bFormatType: 0x01\n\t  bNrChannels: 1\n\t  bSubframeSize: 2\n\t  bBitResolution: 16\n"
              "\t  bSamFreqType: 1\n\t  tSamFreq[0]: 48000\n\t  wMaxPacketSize: 96\n");
}
}  // namespace
