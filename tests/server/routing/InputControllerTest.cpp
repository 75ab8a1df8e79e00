// InputController with the real HDMI input on the receiver's model: the start-up settings, the
// switch-over, the active format it publishes and programs into the FPGA video input, a decoder's
// switching registers and the audio format.

#include "RoutingTestSupport.h"

#include <algorithm>

#include "../LogCapture.h"
#include "InputController.h"
#include "IpmxCommon.h"

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

// Bounds of the picture timing block, both inclusive: ten 32-bit words, so the last one sits 36
// bytes after the first.
constexpr uint32_t kPictureFirst = VideoInputFpgaHal::REG_PICTURE_TIMING;
constexpr uint32_t kPictureLast = VideoInputFpgaHal::REG_PICTURE_TIMING + 9 * 4;
constexpr uint32_t kInputCfg = VideoInputFpgaHal::REG_VIDEO_INPUT_CFG;
constexpr uint32_t kClockCfg = VideoInputFpgaHal::REG_VIDEO_CLOCK_CFG;

// Nothing is built in SetUp. A test first stores the settings it needs in the data engine and then
// calls Start, because the controller takes them up as it starts; stored later, they would arrive
// as changes instead.
class InputControllerTest : public RoutingTest::CRoutingFixture
{
protected:
    // A unit without IP inputs unless its features give it the JPEG XS or H.264/HEVC group.
    void Start(bool encoder, bool jpegXs = false, bool avcHevc = false)
    {
        MakeUnit(encoder);
        Features(jpegXs, avcHevc);
        // Both MIPI ports must carry a picture before the controller exists; otherwise the HDMI
        // input's supervision could restart the receiver bridge, which waits on the clock, in the
        // middle of a test.
        m_Mem.SetWord(MipiControlHal::REG_RX_PORT0_FORMAT, DISPLAY_TYPE_1920x1080P_6000);
        m_Mem.SetWord(MipiControlHal::REG_RX_PORT1_FORMAT, DISPLAY_TYPE_1920x1080P_6000);
        // The IP inputs join their groups at once, with waits of their own.
        TestSupport::RunOnManualClock(
            [this]
            {
                m_Controller = std::make_unique<InputController>(*m_Server, m_Schedule, m_IpFpga, m_St20227Fpga,
                                                                 *m_Receiver, *m_Mipi, *m_Audio, m_DanteAudio,
                                                                 m_VideoInputFpga);
            });
        RunDue();
    }
    ~InputControllerTest() override
    {
        // Taking the controller down may wait on the clock as well, so something has to advance it
        // meanwhile. The reset happens in this body, while the server, chips and HALs the
        // controller was given by reference still exist; after a test that never called Start it
        // does nothing.
        TestSupport::RunOnManualClock([this] { m_Controller.reset(); });
    }
    // The receiver measures a 1080p60 source of this chroma code (1 4:2:2, 3 4:2:0) and depth code
    // (2 10 bit, 3 12 bit); the HDMI input reads it within its 5 s read-out.
    void Source(uint8_t chroma, uint8_t depth)
    {
        // The codes are in the chip before the clock moves, so the read-out finds chroma and depth
        // together. The 5200 ms cover one 5 s period and leave 200 ms for the result to be
        // published.
        m_ReceiverChip.SetHdmiSource(true, true);
        m_ReceiverChip.Set(0xE0, 0xA2, chroma);
        m_ReceiverChip.Set(0xE0, 0xA1, depth);
        Advance(5200);
    }
    std::vector<std::string> ActiveVideo()
    {
        return {Value("inputselectionActiveVideoFormat", ".0"), Value("inputselectionActiveVideoChromaFormat", ".0"),
                Value("inputselectionActiveVideoColorDepth", ".0")};
    }
    // The recorded writes that belong to the video input's timing, input and clock registers, in
    // the order they were made. Other blocks write through the same store, so without this filter
    // neither the count nor the sequence could be checked.
    std::vector<Write_t> VideoInputWrites() const
    {
        std::vector<Write_t> writes = m_Mem.Writes();
        writes.erase(std::remove_if(writes.begin(), writes.end(),
                                    [](const Write_t& w)
                                    {
                                        // True for a write to drop. An offset of kPictureFirst +
                                        // 36 is still kept, being the tenth timing word.
                                        return !(w.offset >= kPictureFirst && w.offset <= kPictureLast) &&
                                               w.offset != kInputCfg && w.offset != kClockCfg;
                                    }),
                     writes.end());
        return writes;
    }
    using Strings_t = std::vector<std::string>;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    size_t Logged(const std::string& part) const
    {
        size_t lines = 0;
        for (const std::string& line : m_Log.Lines())
            lines += line.find(part) != std::string::npos ? 1 : 0;
        return lines;
    }

    LogCapture m_Log{"kvz.InputController"};
    std::unique_ptr<InputController> m_Controller;
};

TEST_F(InputControllerTest, AStoredActiveSourceOutOfRangeReadsOneAndTwoWritesMakeOneSwitchOver)
{
    // Stored before Start, as a value left from an earlier run would be; 3 is neither the primary
    // (1) nor the secondary (2), so the controller falls back to 1.
    Engine().UpdateVar("inputSelectionActive", ".0", "3");
    Start(true);
    EXPECT_EQ(Value("inputSelectionActive", ".0"), "1");
    Advance(200);
    EXPECT_EQ(Value("inputselectionActiveSrc", ".0"), "1");

    // One transaction carries both requests. If each were acted on, the source would go 1 -> 2 ->
    // 1 and the log would show two commits; ending on 2 with a single line proves they were
    // merged.
    Transact({{"inputSelectionManualSwitchover", ".0", "1"}, {"inputSelectionManualSwitchover", ".0", "1"}});
    Advance(200);
    EXPECT_EQ(Value("inputSelectionActive", ".0"), "2");
    EXPECT_EQ(Value("inputselectionActiveSrc", ".0"), "2") << "the secondary, USB-C";
    std::vector<std::string> switches;
    for (const std::string& line : m_Log.Lines())
        if (line.find("CommitConfig inputActive: ") != std::string::npos)
            switches.push_back(line);
    // Fatal on purpose, since the next line indexes the first entry.
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_NE(switches[0].find("CommitConfig inputActive: 1 -> 2"), std::string::npos) << switches[0];

    // A write of the variable by someone else is not watched: the next switch-over starts from 2.
    Set("inputSelectionActive", ".0", "2");
    Transact({{"inputSelectionManualSwitchover", ".0", "1"}});
    EXPECT_EQ(Value("inputSelectionActive", ".0"), "1");
}

TEST_F(InputControllerTest, EncoderPublishesTheTranslatedInputFormatAndProgramsItOnce)
{
    Start(true);
    Source(1, 2);  // 4:2:2 10 bit settles first
    EXPECT_EQ(ActiveVideo(), (Strings_t{"42", "3", "3"})) << "4:2:2 gets 12 bit";
    EXPECT_EQ(Value("inputselectionActiveVideoTimingStandard", ".0"), "1");

    // Drops the writes made for the first format, so the twelve counted below belong to the second
    // one alone.
    m_Mem.ClearRecord();
    Source(3, 3);  // 4:2:0 12 bit
    // A 4:2:0 source is published as 4:2:2 with 10 bit, although it was measured at 12. The chroma
    // code stays 3 and only the depth moves, from 3 to 2, which is enough to have the FPGA
    // programmed again.
    EXPECT_EQ(ActiveVideo(), (Strings_t{"42", "3", "2"}));

    const std::vector<Write_t> writes = VideoInputWrites();
    // The sequence matters as much as the number: timing words in ascending order, then the input
    // word, then the clock. The check is fatal because the lines below index up to entry 11.
    ASSERT_EQ(writes.size(), 12u) << "ten timing words, the input word, the clock";
    for (size_t word = 0; word < 10; ++word)
        EXPECT_EQ(writes[word].offset, kPictureFirst + 4 * word);
    // The shift binds tighter than the or, so this is 1 | 160 = 0xA1: chroma in the low bits, the
    // depth in bits from bit 4 up.
    EXPECT_EQ(writes[0].value, 1u | 10u << 4) << "4:2:2 code | 10 bits << 4";
    EXPECT_EQ(writes[10], (Write_t{kInputCfg, 0x2000000}));
    EXPECT_EQ(writes[11].offset, kClockCfg);
    // Looked up instead of written out, so the expectation follows the clock table. The register
    // carries the divider's low eight bits in bits 4 to 11.
    const uint32_t divider =
        IpmxCommon::GetVideoClockInfo(DISPLAY_TYPE_1920x1080P_6000, VIDEO_TIMING_STD_CTA861).clockDivider;
    EXPECT_EQ(writes[11].value >> 4 & 0xff, divider & 0xff);

    m_Mem.ClearRecord();
    // Longer than the 5 s read-out, so the unchanged source has been read again at least once by
    // the time the record is checked.
    Advance(6000);
    EXPECT_TRUE(VideoInputWrites().empty()) << "a steady input costs no register writes";
}

TEST_F(InputControllerTest, DecoderSwitchingRegistersFollowTheSettings)
{
    struct Case_t
    {
        const char* ipGroup;
        const char* fast;
        const char* seamless;
        const char* display;
        const char* nativeChroma;
        uint32_t mode;     // 0x9A07C
        uint32_t displayWord;  // 0x9A0AC
        uint32_t chroma;   // 0x9A070
    };
    // Group 1 with fast switching gives mode 5 where group 2 gives 1; with fast switching off (2),
    // group 1 gives 0x21. The display word is 0 just for seamless 1 with display 2: the last row
    // has display 2 as well, but seamless 2 keeps it at 1. Native chroma codes 1, 2, 3, 4 become
    // 3, 0, 1, 2.
    const Case_t cases[] = {
        {"2", "1", "2", "1", "3", 1, 1, 1},    {"1", "1", "2", "1", "3", 5, 1, 1},
        {"1", "2", "2", "1", "1", 0x21, 1, 3}, {"1", "2", "1", "2", "4", 0x21, 0, 2},
        {"1", "2", "2", "2", "2", 0x21, 1, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string("IP group ") + c.ipGroup + " fast " + c.fast + " seamless " + c.seamless +
                     " display " + c.display + " chroma " + c.nativeChroma);
        // The previous case's controller goes first, so that it cannot react to the settings
        // stored below and add its writes to the record. On the first pass there is none yet.
        m_Controller.reset();
        m_Mem.ClearRecord();
        // Bit 3 is set beforehand to show that the control register is read, changed and written
        // back: 0x8 | 0x4 = 0xC, where a plain write of bit 2 would leave 0x4.
        m_Mem.SetWord(InputController::REG_SWITCH_CONTROL, 0x8);
        Engine().UpdateVar("inputselectionIpGroup", ".0", c.ipGroup);
        Engine().UpdateVar("inputselectionFastSwitchingState", ".0", c.fast);
        Engine().UpdateVar("inputselectionSeamlessSwitchingState", ".0", c.seamless);
        Engine().UpdateVar("inputselectionSwitchingDisplay", ".0", c.display);
        Engine().UpdateVar("videodecodeNativeChromaFormat", ".1", c.nativeChroma);
        Start(false);
        // The last write counts, so a value written on the way to the final one does not matter.
        EXPECT_EQ(m_Mem.WritesTo(InputController::REG_SWITCH_ENABLE).back(), 1u);
        EXPECT_EQ(m_Mem.WritesTo(InputController::REG_SWITCH_MODE).back(), c.mode);
        EXPECT_EQ(m_Mem.WritesTo(InputController::REG_SWITCH_DISPLAY).back(), c.displayWord);
        EXPECT_EQ(m_Mem.WritesTo(InputController::REG_SWITCH_CHROMA).back(), c.chroma);
        EXPECT_EQ(m_Mem.Word(InputController::REG_SWITCH_CONTROL), 0xCu) << "bit 2 set, bit 3 kept";
        EXPECT_EQ(m_Mem.Word(InputController::REG_SWITCH_COMMON), std::string(c.seamless) == "1" ? 1u : 0u);
    }
}

TEST_F(InputControllerTest, DecoderWithoutSignalPublishesTheFallbackFormatEvenInTestMode)
{
    // The test pattern asks for format 42, so the 60 published below can only be the fallback: on
    // a decoder the missing signal outranks test mode.
    Engine().UpdateVar("testmodedecodeEnable", ".1", "1");
    Engine().UpdateVar("testmodedecodeVideoFormat", ".1", "42");
    Start(false);
    Set("inputselectionActiveInputStatus", ".0", "2");
    Advance(200);
    EXPECT_EQ(ActiveVideo(), (Strings_t{"60", "3", "2"}));
    EXPECT_EQ(Value("inputselectionActiveVideoTimingStandard", ".0"), "1");
}

TEST_F(InputControllerTest, TestModeLendsItsFormatAndTheActiveSourceItsTimingStandard)
{
    // All three pattern values differ from what the HDMI source alone would publish (42, 3, 3), so
    // each of them must have come from test mode.
    Engine().UpdateVar("testmodeencodeEnable", ".1", "1");
    Engine().UpdateVar("testmodeencodeVideoFormat", ".1", "16");
    Engine().UpdateVar("testmodeencodeVideoChromaFormat", ".1", "4");
    Engine().UpdateVar("testmodeencodeVideoColorDepth", ".1", "1");
    Start(true);
    Source(1, 2);
    Advance(200);
    EXPECT_EQ(ActiveVideo(), (Strings_t{"16", "4", "1"}));
    EXPECT_EQ(Value("inputselectionActiveVideoTimingStandard", ".0"), Value("hdmiinputVideoTimingStandard", ".1"));
    // Pins the value itself, as the comparison above would also hold if both variables were
    // missing.
    EXPECT_EQ(Value("inputselectionActiveVideoTimingStandard", ".0"), "1");

    // The switch going off is heard at once and the next poll takes the input's format.
    Set("testmodeencodeEnable", ".1", "2");
    Advance(200);
    EXPECT_EQ(ActiveVideo(), (Strings_t{"42", "3", "3"}));

    // No source at all: the fallback 2160p60, with no timing standard.
    Transact({{"inputselectionPrimary", ".0", "0"}});
    Advance(200);
    EXPECT_EQ(ActiveVideo(), (Strings_t{"60", "3", "2"}));
    EXPECT_EQ(Value("inputselectionActiveVideoTimingStandard", ".0"), "0");
}

TEST_F(InputControllerTest, TheConnectionStateFollowsThePrimarySourceOnly)
{
    // Both IP features are on, so an IP primary has an input behind it whose state can be read.
    Start(false, true, true);
    // The HDMI primary: its state is republished, "true" counting as locked.
    Set("hdmiinputConnectionStatus", ".1", "true");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1");
    Set("ipmxinputConnectionStatus", ".1.1.1.1", "2");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1") << "not the primary's";

    // The IP primary of group 1 reads its stream's state at once.
    Transact({{"inputselectionPrimary", ".0", "3"}});
    // This is the 2 that was stored while HDMI was the primary and ignored then; no new change of
    // the stream is needed to pick it up.
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "2");
    // A switch-over to the secondary keeps following the primary.
    Transact({{"inputSelectionManualSwitchover", ".0", "1"}});
    Advance(200);
    EXPECT_EQ(Value("inputselectionActiveSrc", ".0"), "2");
    // The active source is now the secondary. The IP stream's 1 still gets through and the HDMI
    // input's 2 does not, so the state is tied to the primary setting and not to the active
    // source.
    Set("ipmxinputConnectionStatus", ".1.1.1.1", "1");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1");
    Set("hdmiinputConnectionStatus", ".1", "2");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1");

    // Group 2: its own stream's state; the other group's is warned about and not published.
    Set("ipmxinputConnectionStatus", ".2.1.1.1", "2");
    Transact({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "2");
    // The stream stands at 1 from before, so writing 2 and then 1 makes two real changes, and
    // hence two warnings.
    Set("ipmxinputConnectionStatus", ".1.1.1.1", "2");
    Set("ipmxinputConnectionStatus", ".1.1.1.1", "1");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "2");
    EXPECT_EQ(Logged("WARN unsupport inst .1.1.1.1 for input ip group 2"), 2u);
    // 0 and "false" are no state.
    Set("ipmxinputConnectionStatus", ".2.1.1.1", "false");
    Set("ipmxinputConnectionStatus", ".2.1.1.1", "0");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "2");
    // A valid state still gets through, so the two ignored values have not ended the watch.
    Set("ipmxinputConnectionStatus", ".2.1.1.1", "1");
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1");

    // With an HDMI primary a change of the IP group publishes nothing.
    Transact({{"inputselectionPrimary", ".0", "1"}});
    Set("hdmiinputConnectionStatus", ".1", "1");
    Transact({{"inputselectionIpGroup", ".0", "1"}});
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "1");
}

TEST_F(InputControllerTest, AudioFormatFollowsTheSelectedSource)
{
    m_Mem.SetWord(DigitalAudioHal::REG_MEASURED_SAMPLE_RATE, 44100);
    Engine().UpdateVar("inputselectionAudioSource", ".0", "1");
    Start(true);
    Advance(1000);
    // 44100 Hz measured gives rate code 2.
    EXPECT_EQ(Value("inputselectionAudioSampleRate", ".0"), "2");

    Set("inputselectionAudioSource", ".0", "3");
    Advance(200);
    Strings_t audio;
    for (const char* label : {"inputselectionAudioSourceType", "inputselectionAudioSampleRate",
                              "inputselectionAudioBitDepth", "inputselectionAudioChannelNumber",
                              "inputselectionAudioChannelLayout", "inputselectionAudioChannelNumberLayout"})
        audio.push_back(Value(label, ".0"));
    // In the order of the labels above. The rate is now 3 although the measuring register still
    // holds 44100, so this source does not take its rate from that measurement.
    EXPECT_EQ(audio, (Strings_t{"3", "3", "3", "2", "0", "2"}));
}

TEST_F(InputControllerTest, FlowsAndStreamChangesHaveNoInputToReach)
{
    Start(false);
    const FlowReceiver_t receiver;
    EXPECT_FALSE(m_Controller->SubscribeFlow(INPUT_TYPE_GENERATOR, 0, receiver));
    EXPECT_FALSE(m_Controller->UnsubscribeFlow(INPUT_TYPE_GENERATOR, 0, receiver));
    EXPECT_FALSE(m_Controller->SubscribeFlow(INPUT_TYPE_HDMI, 0, receiver));
    // Without the H.264/HEVC feature there is no IP input; the primary IP source reads 0.
    m_Controller->SubscribeStreamChanged(QW::CFunctor<void()>(&HdmiTest::Noop));
    m_Controller->UnsubscribeStreamChanged(QW::CFunctor<void()>(&HdmiTest::Noop));
    Transact({{"inputselectionPrimary", ".0", "3"}});
    // A stream that reports 0 is ignored, but a primary with no input behind it does publish 0.
    EXPECT_EQ(Value("inputselectionActiveInputStatus", ".0"), "0");
}
}  // namespace
