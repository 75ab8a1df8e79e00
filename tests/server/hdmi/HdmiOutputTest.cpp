// HdmiOutput on the transmitter's and the output stage's models, the recording FPGA window and
// the manual clock: the output switch, hot plug, the MIPI monitor, CEC, and the HDCP policy and
// colour signalling.

#include "HdmiTestSupport.h"

#include <gmock/gmock.h>

#include "../LogCapture.h"
#include "HdmiOutput.h"

namespace
{
using ::testing::Contains;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// A transmitter that never reports ready.
class CNeverReadyMipi : public MipiControlHal
{
public:
    using MipiControlHal::MipiControlHal;
    // Everything else is inherited, so resets and programming still reach the recording window and
    // can be counted there while the monitor sees a transmitter that is never ready.
    bool GetMipiTxReady() override { return false; }
};

// Builds an HdmiOutput on the fixture's HALs and checks what it leaves on the reset pins, in the
// FPGA window, in the chip models, in the published values and in the log. Values a test needs at
// construction are stored before Start; RunDue then runs the first commit, and Advance the timed
// polls. The record and the frame list keep growing unless a test clears them, so many
// expectations cover everything since Start.
class HdmiOutputTest : public HdmiTest::CHdmiFixture
{
protected:
    // With no mipi given the fixture's own is used. A caller's object is only referenced by the
    // output, so it must outlive m_Output.
    void Start(bool encoder = true, MipiControlHal* mipi = nullptr)
    {
        MakeUnit(encoder);
        m_Log = std::make_unique<LogCapture>("kvz.HdmiOutput.1");
        m_Output = std::make_unique<HdmiOutput>(*m_Server, ZEL::COid(".1"), m_Schedule,
                                                mipi ? *mipi : *m_Mipi, *m_Transmitter, *m_Stage);
        // Subscribed before any scheduled work runs, so the switch-on of the first commit is
        // counted too.
        m_Output->SubscribeResetChip(QW::CFunctor<void()>::FromCallable([this] { ++m_ResetChips; }));
    }
    // Both output chips' reset lines: "1 1" both running, "0 0" both held in reset.
    std::string Chips() const
    {
        return Pin(HdmiTest::kTransmitterResetGpio) + " " + Pin(HdmiTest::kStageResetGpio);
    }
    std::vector<Bytes> CecFrames() const { return m_TransmitterChip.SentCecFrames(); }

    std::unique_ptr<LogCapture> m_Log;
    std::unique_ptr<HdmiOutput> m_Output;
    int m_ResetChips = 0;
};

TEST_F(HdmiOutputTest, EncoderOutputStateHoldsTheChipsOffAndItsReturnSwitchesThemToTheEnableSetting)
{
    Start();
    RunDue();
    EXPECT_EQ(Chips(), "1 1") << "output on, output state on";
    EXPECT_EQ(m_ResetChips, 1);
    EXPECT_EQ(WritesTo(MipiControlHal::REG_TX_ENABLE), (std::vector<uint32_t>{0, 3}))
        << "closed, then opened";

    Set("outputState", ".0", "0");
    EXPECT_EQ(Chips(), "0 0");
    // The return of the output state brings the chips back only because the enable setting is
    // still on; the next steps repeat this with the setting off.
    Set("outputState", ".0", "1");
    EXPECT_EQ(Chips(), "1 1");
    EXPECT_EQ(m_ResetChips, 2) << "switched on again";

    // Switched off, the chips stay off through the output state and nothing is told.
    Set("hdmioutputEnable", ".1", "2");
    EXPECT_EQ(Chips(), "0 0");
    Set("outputState", ".0", "0");
    Set("outputState", ".0", "1");
    EXPECT_EQ(Chips(), "0 0");
    EXPECT_EQ(m_ResetChips, 2);
    // A 0 is no setting.
    Set("hdmioutputEnable", ".1", "0");
    // The earlier 2 stays in force: had the 0 been taken as a setting, it would not be told from
    // off here, but the later 1 must still count as a change and switch the chips on.
    EXPECT_EQ(Chips(), "0 0");
    Set("hdmioutputEnable", ".1", "1");
    EXPECT_EQ(Chips(), "1 1");
    EXPECT_EQ(m_ResetChips, 3);
    // The record was never cleared, so this is the full history: switching the chips off and on
    // again does not touch the MIPI transmit enable after the first commit.
    EXPECT_EQ(WritesTo(MipiControlHal::REG_TX_ENABLE), (std::vector<uint32_t>{0, 3})) << "opened once";
}

TEST_F(HdmiOutputTest, StatusRepeatsTheInputsAudioAndConnectionEveryTwoSeconds)
{
    Engine().UpdateVar("hdmiinputAudioChannelSamples", ".1", "44100");
    Engine().UpdateVar("hdmiinputConnectionStatus", ".1", "1");
    Engine().UpdateVar("inputselectionActiveVideoChromaFormat", ".0", "4");
    Start();
    RunDue();
    // 1900 ms stops short of the first status poll at two seconds, and the 200 ms after it go just
    // past. The values stored before Start must not appear any earlier.
    Advance(1900);
    EXPECT_EQ(Value("hdmioutputConnectionStatus"), "0");
    Advance(200);
    EXPECT_EQ(Value("hdmioutputConnectionStatus"), "1");
    EXPECT_EQ(Value("hdmioutputAudioChannelSamples"), "44100");
    EXPECT_EQ(Value("hdmioutputVideoChromaFormat"), "4");
}

TEST_F(HdmiOutputTest, AHotPlugEventRaisesTheFlagAndClearsTheCounter)
{
    Start();
    RunDue();
    m_Mem.ClearRecord();
    m_Mem.SetWord(HdmiOutput::REG_HOT_PLUG_COUNT, 0x100);  // low byte 0: no event
    // The same span is enough to raise the flag in the second half of the test, so silence here is
    // not due to a wait that is too short.
    Advance(3000, 500);
    EXPECT_TRUE(WritesTo(HdmiOutput::REG_HOT_PLUG_CLEAR).empty());
    EXPECT_EQ(Value("hdmioutputHpdFlag"), "0");

    // Only the low byte counts events: 0x101 & 0xFF is 1, the count that the log line below names.
    m_Mem.SetWord(HdmiOutput::REG_HOT_PLUG_COUNT, 0x101);
    Advance(3000, 500);
    // The clear is a pulse, written as 0, 1, 0. Comparing the whole list also shows that it was
    // given once.
    EXPECT_EQ(WritesTo(HdmiOutput::REG_HOT_PLUG_CLEAR), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(Value("hdmioutputHpdFlag"), "1");
    EXPECT_THAT(m_Log->Lines(), Contains("DEBUG OUTPUT HPD: count=1"));
}

TEST_F(HdmiOutputTest, MonitorResetsANeverReadyTransmitterAfterEightChecksAndGivesUpAfterTheSixthReset)
{
    CNeverReadyMipi mipi(m_Mem, m_Gpio, *m_Receiver);
    // Unlike the looped-through HDMI input of the next test, this input makes the decoder's commit
    // program the transmitter, which the monitor needs before it starts checking.
    Engine().UpdateVar("inputselectionPrimary", ".0", "3");
    Engine().UpdateVar("outputVideoProcessChromaFormat", ".0", "4");
    Start(false, &mipi);
    RunDue();
    // Each reset writes the register twice, once for each edge of the pulse, so half the writes is
    // the number of resets.
    const auto resets = [this] { return WritesTo(MipiControlHal::REG_RESET_B).size() / 2; };
    const size_t programmed = WritesTo(MipiControlHal::REG_DATA_TYPE).size();
    ASSERT_EQ(programmed, 1u) << "the commit programs the transmitter";
    const uint32_t dataType = WritesTo(MipiControlHal::REG_DATA_TYPE).back();

    // The checks are a second apart, so this covers eight of them and the next second brings the
    // ninth.
    Advance(8000);
    EXPECT_EQ(resets(), 0u) << "eight not-ready checks";
    Advance(1000);
    EXPECT_EQ(resets(), 1u) << "the ninth resets";
    // The second entry is the programming that follows the reset. It must repeat the commit's data
    // type, since a reset alone would leave the transmitter without its settings.
    EXPECT_EQ(WritesTo(MipiControlHal::REG_DATA_TYPE), (std::vector<uint32_t>{dataType, dataType}))
        << "programmed again as the commit chose";
    EXPECT_EQ(Pin(HdmiTest::kMipiResetGpio), "1");

    Advance(60000, 500);
    // A round is nine checks of a second, so six resets need about 54 seconds, and the clock has
    // now moved 69.
    EXPECT_EQ(resets(), 6u);
    EXPECT_THAT(m_Log->Lines(), Contains(HasSubstr("ERROR Reset mips output counter is greater")));
    Advance(20000, 1000);
    // Twenty seconds would hold two more rounds if the monitor were still running.
    EXPECT_EQ(resets(), 6u) << "stopped checking";

    // The next commit that programs the transmitter starts it again.
    Set("outputVideoProcessColorDepth", ".0", "1");
    // One round of nine checks fits in these ten seconds, so exactly one reset is added to the
    // six.
    Advance(10000, 500);
    EXPECT_EQ(resets(), 7u);
    // The local mipi is destroyed when this body ends, before the fixture's members are. The
    // output refers to it and so has to go first.
    m_Output.reset();
}

TEST_F(HdmiOutputTest, DecoderWithALocalInputProgramsNoTransmitterAndEconomyModeSwitchesTheOutputState)
{
    Start(false);
    RunDue();
    EXPECT_TRUE(WritesTo(MipiControlHal::REG_DATA_TYPE).empty()) << "HDMI looped through, test mode off";
    EXPECT_EQ(WritesTo(MipiControlHal::REG_TX_ENABLE), (std::vector<uint32_t>{0, 3}));

    Set("unitEconomyMode", ".0", "1");
    // The output writes this value itself: 2 on entering economy mode and 1 on leaving it. The
    // chips follow the state.
    EXPECT_EQ(Value("outputState", ".0"), "2");
    EXPECT_EQ(Chips(), "0 0");
    // The event is placed while the polls are stopped. It stays in the register, so the first poll
    // after economy mode finds it and raises the flag at the end.
    m_Mem.SetWord(HdmiOutput::REG_HOT_PLUG_COUNT, 1);
    Advance(9000, 1000);
    EXPECT_EQ(Value("hdmioutputHpdFlag"), "0") << "no hot-plug poll";
    EXPECT_EQ(Value("hdmioutputConnectionStatus"), "0") << "no status poll";

    Set("unitEconomyMode", ".0", "2");
    EXPECT_EQ(Value("outputState", ".0"), "1");
    EXPECT_EQ(Chips(), "1 1");
    Advance(3000, 1000);
    EXPECT_EQ(Value("hdmioutputHpdFlag"), "1");
}

TEST_F(HdmiOutputTest, CecCommandsReachTheDisplayAsTheyAreWritten)
{
    Start();
    RunDue();
    // Each field between colons becomes one byte. A field that is not hexadecimal still takes its
    // place and repeats the byte before it, so 40:zz:04 gives 40 40 04; a single digit is a whole
    // byte, so 4 gives 04.
    const std::pair<const char*, Bytes> raw[] = {
        {"40:04", {0x40, 0x04}},
        {"40:zz:04", {0x40, 0x40, 0x04}},
        {"4", {0x04}},
        {"4f:82:10:00", {0x4F, 0x82, 0x10, 0x00}},
    };
    for (const auto& [text, frame] : raw)
    {
        Set("hdmioutputCecCustomCommand", ".1", text);
        ASSERT_FALSE(CecFrames().empty()) << text;
        EXPECT_EQ(CecFrames().back(), frame) << text;
    }
    // Apply sends the command held again.
    Set("hdmioutputCecCustomCommandApply", ".1", "1");
    // Four frames from the table and one from Apply make five.
    EXPECT_EQ(CecFrames().size(), 5u);
    EXPECT_EQ(CecFrames().back(), (Bytes{0x4F, 0x82, 0x10, 0x00}));

    // Longer than a CEC frame: refused, nothing sent.
    Set("hdmioutputCecCustomCommand", ".1", "40:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10");
    EXPECT_EQ(CecFrames().size(), 5u);
    EXPECT_THAT(m_Log->Lines(), Contains(HasSubstr("a CEC frame holds at most 16 bytes, not 17")));

    Set("hdmioutputCecStandardCommand", ".1", "1");
    EXPECT_EQ(CecFrames().back(), (Bytes{0x40, 0x04})) << "power on: Image View On";
    Set("hdmioutputCecStandardCommand", ".1", "4");
    // In CEC, 0x44 is User Control Pressed and 0x66 its Restore Volume Function key. The header
    // 0x40 goes from logical address 4 to the TV at address 0.
    EXPECT_EQ(CecFrames().back(), (Bytes{0x40, 0x44, 0x66})) << "restore volume";
    Set("hdmioutputCecStandardCommandApply", ".1", "7");
    // The two standard commands were frames six and seven, and this Apply adds the eighth. Command
    // 5 below is unknown, so it logs an error and the count stays.
    EXPECT_EQ(CecFrames().size(), 8u);
    Set("hdmioutputCecStandardCommand", ".1", "5");
    EXPECT_EQ(CecFrames().size(), 8u);
    EXPECT_THAT(m_Log->Lines(), Contains("ERROR CEC_DEFAULT."));
}

TEST_F(HdmiOutputTest, NamedCecCommandsFollowTheirRowsAndSurviveARestart)
{
    Start();
    RunDue();
    // The row's instance, written as text, is also the name by which a command is sent.
    const ZEL::COid row(".1.7");
    ZEL::CParam data(ZEL::CParam::PT_OBJECT);
    data["hdmiceccustomercmdRawCmd"] = ZEL::CParam("40:36");
    const ZEL::CRet created = Engine().CreateRow("test", HdmiOutput::CEC_LIST, row, data);
    ASSERT_TRUE(created.Success()) << created.Message();
    // Goes through a transaction as a client would, not through UpdateVar as Set does, and fails
    // the test if the engine refuses the write.
    const auto send = [this](const std::string& name)
    {
        const ZEL::CRet sent =
            Engine().Transact("test", {ZEL::COp("hdmioutputCecControlCmd", ".1", ZEL::CParam(name))});
        EXPECT_TRUE(sent.Success()) << sent.Message();
        RunDue();
    };
    send(".1.7");
    ASSERT_EQ(CecFrames().size(), 1u);
    EXPECT_EQ(CecFrames().back(), (Bytes{0x40, 0x36}));

    const ZEL::CRet changed =
        Engine().Transact("test", {ZEL::COp("hdmiceccustomercmdRawCmd", row, ZEL::CParam("40:04"))});
    ASSERT_TRUE(changed.Success()) << changed.Message();
    // The change above has not been run yet, so this call's RunDue handles both. The new bytes in
    // the frame show that the row is updated before the command is looked up.
    send(".1.7");
    EXPECT_EQ(CecFrames().back(), (Bytes{0x40, 0x04}));

    send(".1.8");
    EXPECT_EQ(CecFrames().size(), 2u);
    EXPECT_THAT(m_Log->Lines(), Contains("ERROR Not found in the cmd map."));

    // A new output finds the stored row by its name.
    m_Output.reset();
    // The old output is already gone at this point. Start builds the new one before its assignment
    // would drop an old one, so without the reset above two outputs would answer the same values
    // for a moment.
    Start();
    RunDue();
    send(".1.7");
    EXPECT_EQ(CecFrames().size(), 3u);

    ASSERT_TRUE(Engine().DestroyRow("test", HdmiOutput::CEC_LIST, row).Success());
    send(".1.7");
    // A destroyed row must leave the command map as well, or its old bytes would still be sent.
    EXPECT_EQ(CecFrames().size(), 3u);
}

TEST_F(HdmiOutputTest, TheMipiCrcFifoStatusIsReadAsTwoHexDigitsAndCleared)
{
    Start();
    RunDue();
    m_TransmitterChip.SetMipiRxStatus(0x2C);
    Set("hdmioutputGetMipiCrcFifoStatusApply", ".1", "1");
    EXPECT_EQ(Value("hdmioutputMipiCrcFifoStatus"), "2C");
    Set("hdmioutputClearMipiCrcFifoStatusApply", ".1", "1");
    // Asked for with 2 this time: either value triggers the read-out. A zero status keeps both
    // digits.
    Set("hdmioutputGetMipiCrcFifoStatusApply", ".1", "2");
    EXPECT_EQ(Value("hdmioutputMipiCrcFifoStatus"), "00");
}

TEST(HdmiOutputAviTest, AviInfoFramesCarryTheirVersionLengthColorimetryAndChecksum)
{
    HdmiOutput::AviPayLoad_t payload;
    payload.chromaFormat = 3;
    payload.VIC = 16;
    payload.colorimetry = 3;
    payload.R = 8;
    // The fourth byte is the checksum: the others add up to 0x149, and 0x49 + 0xB7 is 0x100. Y = 1
    // in the top three bits gives 0x20, and C = 2 in the top two bits with R = 8 gives 0x88.
    EXPECT_EQ(HdmiOutput::BuildAviPacket(payload),
              (Bytes{0x82, 0x02, 0x0D, 0xB7, 0x20, 0x88, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    struct Case_t
    {
        uint32_t colorimetry;
        uint8_t vic;
        uint8_t version, length, byte5, byte6, byte17;
    };
    // In byte 5, C 3 is 0xC0 and R adds 8, hence 0xC8. EC sits in the upper half of byte 6, so 7
    // gives 0x70, and ACE in the upper half of byte 17. That last byte is data byte 14, used only
    // when the length is 14.
    const Case_t cases[] = {
        {11, 16, 4, 14, 0xC8, 0x70, 0x00},  // C 3, EC 7: the extended form, ACE 0
        {12, 16, 4, 14, 0xC8, 0x70, 0x10},  // ACE 1
        {10, 16, 2, 13, 0xC8, 0x60, 0x00},  // BT.2020: C 3, EC 6
        {3, 128, 3, 13, 0x88, 0x00, 0x00},  // a VIC from 128 on
        {15, 16, 2, 13, 0x08, 0x00, 0x00},  // unknown: C, EC, ACE 0
    };
    for (const Case_t& c : cases)
    {
        payload.colorimetry = c.colorimetry;
        payload.VIC = c.vic;
        const Bytes packet = HdmiOutput::BuildAviPacket(payload);
        ASSERT_EQ(packet.size(), HdmiOutput::AVI_PACKET_SIZE);
        EXPECT_EQ(packet[1], c.version) << c.colorimetry;
        EXPECT_EQ(packet[2], c.length) << c.colorimetry;
        EXPECT_EQ(packet[5], c.byte5) << c.colorimetry;
        EXPECT_EQ(packet[6], c.byte6) << c.colorimetry;
        EXPECT_EQ(packet[17], c.byte17) << c.colorimetry;
        // The sum is kept wider than a byte so that it does not wrap; a correct checksum makes it
        // a multiple of 256.
        unsigned sum = 0;
        for (uint8_t byte : packet)
            sum += byte;
        EXPECT_EQ(sum % 256, 0u) << c.colorimetry;
    }
    // Bars go low byte first; each field keeps its low bits.
    payload = {};
    payload.ETB = 0x1234;
    payload.SRB = 0xABCD;
    payload.PR = 0x1F;
    const Bytes bars = HdmiOutput::BuildAviPacket(payload);
    EXPECT_EQ(bars[9], 0x34);
    EXPECT_EQ(bars[10], 0x12);
    EXPECT_EQ(bars[15], 0xCD);
    EXPECT_EQ(bars[16], 0xAB);
    // PR keeps four bits, so 0x1F becomes 0x0F.
    EXPECT_EQ(bars[8], 0x0F);
    EXPECT_EQ(HdmiOutput::CalculateCheckSum({}), 0);
}

TEST_F(HdmiOutputTest, PolicyColourConversionAndTimingProgramTheChipsAsTheTablesSay)
{
    Start();
    RunDue();
    // The columns are source encryption, receiver capability, transmit type and downstream type,
    // then the expected output and whether the picture goes black. The first two rows differ only
    // in the transmit type: 10 gives output 1 with a picture, 3 gives output 3 and black.
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool> policy[] = {
        {2, 4, 10, 0, 1, false}, {2, 4, 3, 0, 3, true},   {6, 1, 9, 1, 1, true},
        {5, 1, 9, 1, 1, false},  {1, 4, 10, 2, 2, false}, {3, 4, 10, 0, 0, false},  // no row for the source
        {0, 0, 0, 0, 0, false},                                                     // the empty rows
    };
    for (const auto& [src, rx, tx, ds, out, black] : policy)
    {
        const auto answer = m_Output->GetTranslateOutputHdcp(
            Encryption_e(src), HdcpRxCapability_e(rx), HdcpType_e(tx), LtCommon::DownstreamHdcpType_e(ds));
        EXPECT_EQ(answer, std::make_pair(out, black)) << src << " " << rx << " " << tx << " " << ds;
    }

    EXPECT_EQ(HdmiOutput::GetTranslateColorSpaceOutput(VideoChromaFormat_e(2), VIDEO_COLOR_DEPTH_10), 1u);
    // A chroma format without an entry falls back to 0.
    EXPECT_EQ(HdmiOutput::GetTranslateColorSpaceOutput(VideoChromaFormat_e(9), VIDEO_COLOR_DEPTH_10), 0u);

    // 4:4:4 is packed into RGB888 by the transmitter, the FPGA converts, the stage gets the
    // conversion code 1 and an AVI InfoFrame of 4:4:4 8-bit.
    const size_t commands = m_StageChip.Commands().size();
    m_Output->ConvertColorFormat(VideoChromaFormat_e(4), VIDEO_COLOR_DEPTH_10);
    EXPECT_TRUE(m_TransmitterChip.IsYuv444Packed());
    EXPECT_NE(m_Mem.Word(HdmiOutput::REG_COLOR_CONVERT) & (1u << HdmiOutput::COLOR_CONVERT_BIT), 0u);
    const std::vector<CLt86121exChip::Command_t>& sent = m_StageChip.Commands();
    ASSERT_EQ(sent.size(), commands + 2);
    EXPECT_EQ(sent[commands].code, ';');
    EXPECT_EQ(sent[commands].payload[0], 1);
    EXPECT_EQ(sent[commands + 1].code, '4');
    // 0x82 is the type byte of an AVI InfoFrame, so the payload is the whole packet, and index 4
    // holds Y in its top three bits: 2 << 5 is 0x40.
    EXPECT_EQ(sent[commands + 1].payload[0], 0x82);
    EXPECT_EQ(sent[commands + 1].payload[4], 0x40) << "Y = 2";
    m_Output->ConvertColorFormat(VideoChromaFormat_e(3), VIDEO_COLOR_DEPTH_10);
    EXPECT_EQ(m_Mem.Word(HdmiOutput::REG_COLOR_CONVERT) & (1u << HdmiOutput::COLOR_CONVERT_BIT), 0u);
    // The 4:4:4 conversion took the two places before this one, so this index is the first command
    // of the 4:2:2 conversion.
    EXPECT_EQ(m_StageChip.Commands()[commands + 2].payload[0], 0) << "4:2:2 needs no conversion";

    // 1080p60 of CTA-861: 2200x1125, front porches 88 and 4, syncs 44 and 5.
    m_Output->SetVideoTiming(DISPLAY_TYPE_1920x1080P_6000, VideoTimingStandard_e(1));
    // The order is total, active, front porch and sync, first horizontal and then vertical. The
    // back porches are what remains: 2200 - 1920 - 88 - 44 = 148 and 1125 - 1080 - 4 - 5 = 36.
    const Bytes expected =
        Lt9611uxcControlHal::TranslateTimingToRegData({2200, 1920, 88, 44, 1125, 1080, 4, 5});
    // The timing bytes lie in consecutive registers from D0.0D on, so byte i is compared with
    // register 0x0D + i.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m_TransmitterChip.Get(0xD0, uint8_t(0x0D + i)), expected[i]) << i;
}
}  // namespace
