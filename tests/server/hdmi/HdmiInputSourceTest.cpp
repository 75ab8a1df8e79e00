// HdmiInputSource on the receiver bridge's model, the recording FPGA window and the manual clock.

#include "HdmiTestSupport.h"

#include <gmock/gmock.h>

#include "../LogCapture.h"
#include "HdmiInputSource.h"
#include "HdmiValueText.h"

namespace
{
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Write_t = RecordingMemAdapter::Write_t;

// Each test stores values in the data engine or sets up the receiver model, builds the source with
// Start, and runs the first commit with RunDue. After that the manual clock alone decides which
// polls run. Results are read in four places: published values, the recorded FPGA window, the I2C
// trace of bus 1 and the captured log. Exact counts depend on the poll periods, so the lengths
// given to Advance are chosen to land just before or just after a poll.
constexpr uint32_t kRxEnable = MipiControlHal::REG_RX_ENABLE;
constexpr uint32_t kAudioRx = DigitalAudioHal::REG_HDMI_AUDIO_RX;
constexpr uint32_t kSampleRate = DigitalAudioHal::REG_MEASURED_SAMPLE_RATE;
constexpr uint32_t kPort0 = MipiControlHal::REG_RX_PORT0_FORMAT;
constexpr uint32_t kPort1 = MipiControlHal::REG_RX_PORT1_FORMAT;

class HdmiInputSourceTest : public HdmiTest::CHdmiFixture
{
protected:
    // An input whose MIPI ports carry a picture and whose audio measures 48 kHz.
    void Start(bool encoder = true)
    {
        // The unit mode, the port formats and the sample rate are all in place before the source
        // is built, so its constructor and its first commit already find them. The log capture
        // also comes first, so that lines logged during construction are kept.
        MakeUnit(encoder);
        m_Mem.SetWord(kPort0, DISPLAY_TYPE_1920x1080P_6000);
        m_Mem.SetWord(kPort1, DISPLAY_TYPE_1920x1080P_6000);
        m_Mem.SetWord(kSampleRate, 48000);
        m_Log = std::make_unique<LogCapture>("kvz.HdmiInputSource.1");
        m_Source = std::make_unique<HdmiInputSource>(*m_Server, ZEL::COid(".1"), m_Schedule, *m_Receiver,
                                                     *m_Mipi, *m_Audio);
    }
    // The I2C reads of the receiver's chroma register: one per status read-out.
    size_t StatusReads() const
    {
        size_t reads = 0;
        // The trace is text, and rfind with position 0 is a starts-with test. Only reads of A2
        // count; writes and reads of other registers do not.
        for (const std::string& access : m_Bus1.Accesses(Lt8668sxControlHal::LT8668SX_I2C_ADDR, 0xE0))
            reads += access.rfind("R E0.A2=", 0) == 0 ? 1 : 0;
        return reads;
    }
    size_t LinesWith(const std::string& part) const
    {
        // Counts matching lines, not occurrences, over the whole life of the capture, so a caller
        // that wants new lines must compare with an earlier count.
        size_t count = 0;
        for (const std::string& line : m_Log->Lines())
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    // Members are destroyed in reverse order: first the source, then the log it writes to, and
    // after both the base fixture with the server, the HALs and the schedule the source was built
    // on.
    std::unique_ptr<LogCapture> m_Log;
    std::unique_ptr<HdmiInputSource> m_Source;
};

TEST(HdmiValueTextTest, ReadsNumbersAndTheBooleanWordsInAnyCase)
{
    // Leading digits win and parsing stops at the first other character, so "12x" gives 12 and
    // "3true" gives 3, not 1. Text that is neither a number nor a boolean word gives 0, the same
    // as a real "0".
    const std::pair<const char*, uint32_t> cases[] = {
        {"0", 0},     {"7", 7},   {"12x", 12}, {"true", 1},  {"TRUE", 1},
        {"False", 0}, {"yes", 0}, {"", 0},     {"3true", 3},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(HdmiValueText::Parse(text), value) << text;
}

TEST_F(HdmiInputSourceTest, PublishesTheStoredStatusForNinePollsAndReadsTheReceiverOnTheTenth)
{
    m_ReceiverChip.SetHdmiSource(true, true);
    Start();
    // No scheduled work has run yet, so these are the values that stand right after construction,
    // although the model already has a source with a picture.
    EXPECT_EQ(Value("hdmiinputConnectionStatus"), "0");
    EXPECT_EQ(Value("hdmiinputHotPlugStatus"), "0");
    EXPECT_EQ(Value("hdmiinputHdcpKeyStatus"), "1") << "the model holds a valid key";

    RunDue();  // the first commit
    // Status polls are 500 ms apart, so 4900 ms holds nine of them and stops 100 ms short of the
    // tenth.
    Advance(4900);
    EXPECT_EQ(StatusReads(), 0u);
    EXPECT_EQ(Value("hdmiinputVideoFormat"), "68") << "the stored status";
    EXPECT_EQ(Value("hdmiinputConnectionStatus"), "0");
    EXPECT_EQ(Value("hdmiinputAudioChannelSamples"), "48000") << "the rate is measured every poll";
    EXPECT_EQ(Value("hdmiinputHotPlugStatus"), "1");

    // This brings the clock to about 5100 ms, just past the tenth poll, the first one that reads
    // the receiver itself.
    Advance(200);
    EXPECT_EQ(StatusReads(), 1u);
    EXPECT_EQ(Value("hdmiinputVideoFormat"), "42");
    EXPECT_EQ(Value("hdmiinputVideoTimingStandard"), "1");
    EXPECT_EQ(Value("hdmiinputVideoChromaFormat"), "3");
    EXPECT_EQ(Value("hdmiinputVideoBitDepth"), "2");
    EXPECT_EQ(Value("hdmiinputVideoHdcp"), "1");
    EXPECT_EQ(Value("hdmiinputAudioSourceType"), "3");
    EXPECT_EQ(Value("hdmiinputAudioChannelNumber"), "2");
    EXPECT_EQ(Value("hdmiinputAudioBitDepth"), "3");
    EXPECT_EQ(Value("hdmiinputConnectionStatus"), "1");

    // Every tenth poll reads it again; without a measured rate the audio counts as none.
    m_Mem.SetWord(kSampleRate, 0);
    // Ten more polls of 500 ms bring exactly one more read-out, so the count goes from 1 to 2.
    Advance(5000);
    EXPECT_EQ(StatusReads(), 2u);
    EXPECT_EQ(Value("hdmiinputAudioSourceType"), "1");
    EXPECT_EQ(Value("hdmiinputAudioChannelSamples"), "0");

    // The source goes: not connected, and the colorimetry is cleared.
    Engine().UpdateVar("hdmiinputVideoColorimetry", ".1", "3");
    // The colorimetry was set to 3 just above so that the 0 expected below can only come from
    // clearing it. The cable stays plugged and only the picture goes, which is published as
    // connection status 2 rather than 0.
    m_ReceiverChip.SetHdmiSource(true, false);
    Advance(5000);
    EXPECT_EQ(Value("hdmiinputConnectionStatus"), "2");
    EXPECT_EQ(Value("hdmiinputVideoFormat"), "0");
    EXPECT_EQ(Value("hdmiinputVideoColorimetry"), "0");
}

TEST_F(HdmiInputSourceTest, EncoderCommitOpensBothPathsThenProgramsTheReceivePathWithTheStoredSettings)
{
    Start();
    RunDue();
    const std::vector<Write_t> writes = m_Mem.Writes();
    // Stops the test here if there are too few writes, because the lines below index the vector
    // directly.
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], (Write_t{kRxEnable, 3}));
    EXPECT_EQ(writes[1], (Write_t{kAudioRx, 1}));
    EXPECT_EQ(writes[2], (Write_t{MipiControlHal::REG_RX_PATH_ENABLE, 1})) << "loop-back on by default";

    // The active format and colour as the selection publishes them, each one commit.
    m_Mem.ClearRecord();
    // Set runs the schedule after each value, so the five changes become five separate commits,
    // which the five writes of 3 to the receive enable count below.
    Set("inputselectionActiveVideoFormat", ".0", "42");
    Set("inputselectionActiveVideoTimingStandard", ".0", "1");
    Set("inputselectionActiveVideoChromaFormat", ".0", "3");
    Set("inputselectionActiveVideoColorDepth", ".0", "2");
    Set("inputselectionLoopBackEnable", ".0", "2");
    const std::vector<uint32_t> sizes = WritesTo(MipiControlHal::REG_ACTIVE_SIZE);
    ASSERT_FALSE(sizes.empty());
    // The height is in the upper half and the width in the lower: 0x0438 is 1080 and 0x0780 is
    // 1920. Only the last write counts, since the earlier commits ran before all the settings were
    // in.
    EXPECT_EQ(sizes.back(), 0x04380780u) << "1920x1080";
    EXPECT_EQ(WritesTo(MipiControlHal::REG_RX_PATH_ENABLE).back(), 0u) << "loop-back off";
    EXPECT_EQ(WritesTo(kRxEnable), std::vector<uint32_t>(5, 3)) << "each change one commit";

    // A 0, or "false" in any case, changes nothing and commits nothing; "TRUE" is 1.
    m_Mem.ClearRecord();
    Set("inputselectionLoopBackEnable", ".0", "0");
    Set("inputselectionLoopBackEnable", ".0", "FALSE");
    // A commit in this state writes the receive enable, so an empty record shows that none ran.
    EXPECT_TRUE(m_Mem.Writes().empty());
    Set("inputselectionLoopBackEnable", ".0", "TRUE");
    EXPECT_EQ(WritesTo(MipiControlHal::REG_RX_PATH_ENABLE), std::vector<uint32_t>{1});

    // Output state 2 closes both paths; the EDID flag "1" re-applies, "0" does nothing.
    m_Mem.ClearRecord();
    Set("outputState", ".0", "2");
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{kRxEnable, 0}, {kAudioRx, 0}}));
    m_Mem.ClearRecord();
    Set("edidUpdateFlag", ".1", "0");
    EXPECT_TRUE(m_Mem.Writes().empty());
    // Re-applying keeps the current output state. That is still 2, so the flag repeats the two
    // closing writes and opens nothing.
    Set("edidUpdateFlag", ".1", "1");
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{kRxEnable, 0}, {kAudioRx, 0}}));
}

TEST_F(HdmiInputSourceTest, DecoderLoopBackHoldsTheReceiverInResetOnTheIpInputAndReleasesItOnHdmi)
{
    Engine().UpdateVar("testmodedecodeEnable", ".1", "2");
    Start(false);
    RunDue();
    EXPECT_EQ(Pin(HdmiTest::kReceiverResetGpio), "1");
    EXPECT_EQ(WritesTo(kRxEnable), std::vector<uint32_t>{3}) << "HDMI is the primary input";

    m_Mem.ClearRecord();
    // Source 3 is the IP input and 1 is HDMI. The whole record is compared below, so the switch to
    // IP may write nothing but the two closings.
    Set("inputselectionActiveSrc", ".0", "3");
    EXPECT_EQ(Pin(HdmiTest::kReceiverResetGpio), "0");
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{kRxEnable, 0}, {kAudioRx, 0}}));
    // No status or hot-plug poll runs while the input is IP.
    Advance(6000);
    // Each status poll measures the sample rate, so reads of this register count the polls. At 500
    // ms apart, 6000 ms would have held twelve.
    EXPECT_EQ(ReadsOf(kSampleRate), 0u);

    m_Mem.ClearRecord();
    Set("inputselectionActiveSrc", ".0", "1");
    EXPECT_EQ(Pin(HdmiTest::kReceiverResetGpio), "1");
    const std::vector<Write_t> writes = m_Mem.Writes();
    // Only the first two writes have a fixed place: both paths open before anything else is
    // programmed. The bypass may come anywhere in the record.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Write_t{kRxEnable, 3}));
    EXPECT_EQ(writes[1], (Write_t{kAudioRx, 1}));
    EXPECT_THAT(writes, Contains(Write_t{MipiControlHal::REG_CONTROL, MipiControlHal::CONTROL_BYPASS}))
        << "the loop-through to the output";
    // 600 ms has room for one status poll of 500 ms but not for two, hence exactly one read.
    Advance(600);
    EXPECT_EQ(ReadsOf(kSampleRate), 1u) << "the status poll runs again";
}

TEST_F(HdmiInputSourceTest, AnInputAbnormalForGoodIsResetFourTimesTwelvePollsApartThenLeftAlone)
{
    // Plugged, but the receiver never measures a picture.
    m_ReceiverChip.SetHdmiSource(true, false);
    Start();
    RunDue();
    std::vector<uint64_t> resets;
    const uint64_t start = QW::Clock::NowMs();
    // Ends when the source logs that it gives up. The 90 second limit only keeps a failing run
    // from looping for good; four rounds of about twelve seconds fit well inside it.
    while (QW::Clock::NowMs() - start < 90000 && LinesWith("Unable to restore") == 0)
    {
        Advance(100);
        // The log count only grows, so a count above the number of resets noted means a new one in
        // this step. Its time is therefore exact to one 100 ms step.
        if (LinesWith("Need to restore input, reset lt8668sx!") > resets.size())
            resets.push_back(QW::Clock::NowMs() - start);
    }
    ASSERT_EQ(resets.size(), 4u);
    for (size_t i = 1; i < resets.size(); ++i)
    {
        // Twelve polls of a second, and the reset's own pulse.
        EXPECT_GE(resets[i] - resets[i - 1], 12000u);
        // The 400 ms above the twelve seconds leave room for the reset pulse and for the 100 ms
        // step in which the reset is noticed.
        EXPECT_LE(resets[i] - resets[i - 1], 12400u);
    }
    EXPECT_THAT(m_Log->Lines(), Contains("ERROR Unable to restore the LT8668 for 120 seconds"));

    // The restore poll reads the port format, so an unchanged count over the next 30 seconds shows
    // that it has stopped, where a poll a second would have added about thirty reads.
    const size_t portReads = ReadsOf(kPort0);
    Advance(30000, 1000);
    EXPECT_EQ(ReadsOf(kPort0), portReads) << "no further restore poll";
    EXPECT_EQ(LinesWith("Need to restore input"), 4u);

    // Opening the supervision again starts over.
    Set("inputselectionRestoreEnable", ".0", "2");
    Set("inputselectionRestoreEnable", ".0", "1");
    Advance(2000, 1000);
    EXPECT_GT(ReadsOf(kPort0), portReads);
}

TEST_F(HdmiInputSourceTest, EconomyModeClosesBothPathsAndStopsEveryPollUntilItEnds)
{
    m_ReceiverChip.SetHdmiSource(true, true);
    Start();
    RunDue();
    Advance(1000);

    m_Mem.ClearRecord();
    Set("unitEconomyMode", ".0", "1");
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{kRxEnable, 0}, {kAudioRx, 0}}));
    EXPECT_EQ(Pin(HdmiTest::kReceiverResetGpio), "0");
    m_Mem.ClearRecord();
    // Both records must be emptied: status and restore polls show in the FPGA window, hot-plug
    // polls only on the I2C bus.
    m_Bus1.Clear();
    Advance(20000, 500);
    EXPECT_TRUE(m_Mem.Accesses().empty()) << "no status, no restore poll";
    EXPECT_TRUE(m_Bus1.Accesses(Lt8668sxControlHal::LT8668SX_I2C_ADDR, 0xE0).empty()) << "no hot-plug poll";

    // Leaving it releases the receiver, re-reads the settings and applies them again.
    Set("unitEconomyMode", ".0", "2");
    EXPECT_EQ(Pin(HdmiTest::kReceiverResetGpio), "1");
    const std::vector<Write_t> writes = m_Mem.Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Write_t{kRxEnable, 3}));
    EXPECT_EQ(writes[1], (Write_t{kAudioRx, 1}));
    // One second is enough for the status poll, every 500 ms, and for the restore poll, every
    // second, to run at least once.
    Advance(1000);
    EXPECT_GT(ReadsOf(kSampleRate), 0u);
    EXPECT_GT(ReadsOf(kPort0), 0u);
}

TEST_F(HdmiInputSourceTest, AUsbcChangeIsTakenWhenTheRecheckAgreesAndFlappingOnlyAfterFiveRechecks)
{
    Engine().UpdateVar("inputselectionPrimary", ".0", "2");
    Start();
    RunDue();
    // This flag is a global that outlives the fixture, so it is set here and not left to whatever
    // an earlier test stored. The steps of 10 ms that follow are needed to tell the 200 ms
    // re-checks from the polls.
    g_usbConnectStatus = false;
    Advance(1000, 10);  // the first hot-plug poll: unplugged, as before
    const auto looks = [this]
    {
        size_t reads = 0;
        for (const std::string& access : m_Bus1.Accesses(Lt8668sxControlHal::LT8668SX_I2C_ADDR, 0xE0))
            reads += access.rfind("R E0.95=", 0) == 0 ? 1 : 0;
        return reads;
    };

    // Plugged: the poll a second later sees it, the re-check 200 ms after that takes it.
    m_ReceiverChip.SetUsbcPlugged(true);
    Advance(1000, 10);
    EXPECT_FALSE(g_usbConnectStatus);
    Advance(200, 10);
    EXPECT_TRUE(g_usbConnectStatus);
    Advance(500, 10);
    EXPECT_EQ(Value("hdmiinputHotPlugStatus"), "1") << "the status poll publishes it";

    // A reading that changes at every look is re-checked five times 200 ms apart and then taken
    // as it is; the polls are a second apart again after that.
    Advance(1000 - 10 - 500, 10);
    // The last look was the re-check, and 500 and 490 ms have passed since. The clock now stands
    // 10 ms before the next poll, which is why the first round below advances 10 ms and the others
    // 200.
    m_Bus1.Clear();
    bool plugged = true;
    for (int look = 0; look < 6; ++look)
    {
        // The model reads unplugged, plugged, unplugged and so on, so no look agrees with the one
        // before. The sixth reads plugged again, so the flag stays true throughout and never
        // follows a passing unplug.
        plugged = !plugged;
        m_ReceiverChip.SetUsbcPlugged(plugged);
        Advance(look == 0 ? 10 : 200, 10);
        EXPECT_TRUE(g_usbConnectStatus) << look;
    }
    EXPECT_EQ(looks(), 6u);
    // Counted from the sixth look: nothing at 990 ms, the seventh look at 1000 ms.
    Advance(990, 10);
    EXPECT_EQ(looks(), 6u) << "back to a second";
    Advance(10, 10);
    EXPECT_EQ(looks(), 7u);
}
}  // namespace
