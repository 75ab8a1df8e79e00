// HdrController on the receiver's and the output stage's models, the recording FPGA window and the
// manual clock.

#include "HdmiTestSupport.h"

#include <gmock/gmock.h>

#include "../LogCapture.h"
#include "HdrController.h"
#include "IpmxFpgaHal.h"

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

// Runs HdrController against chip and FPGA models and checks what comes out: packet writes, stage
// commands, the hdrStatus variable and the records handed to a subscriber. The HdrPacketTest cases
// need no unit, as they call the static conversions directly. The fixture cases set up the input
// first, call Start, then move the manual clock, because the controller does its work on the
// schedule. As an encoder it takes metadata from the receiver's registers and fills the FPGA
// packet. As a decoder it takes metadata through ReceiveHdr10Meta and sends the output stage '7'
// for HDR on or '8' for off.
constexpr uint32_t kHdrControl = 0x91500;
constexpr uint32_t kHdrStrobe = 0x91510;
constexpr uint32_t kHdrIndex = 0x91514;
constexpr uint32_t kHdrData = 0x91518;
constexpr uint8_t kInfoFramePage = 0xF0;
constexpr uint8_t kInfoFrameFirstReg = 0xC2;

// An HDR10 InfoFrame: BT.2020 primaries (green, blue, red in InfoFrame order), D65, 1000 cd/m2
// mastering, 0.005 cd/m2 minimum, 1000 / 400 cd/m2 content levels.
LtCommon::HdrMetaData_t Hdr10Frame()
{
    // Two-byte values are low byte first: 0x3A, 0x34 is 0x343A. Byte 3, the checksum, is left 0
    // here, so a test that compares whole frames must fill it in.
    const uint8_t bytes[LtCommon::HDR_INFOFRAME_SIZE] = {
        0x87, 0x01, 0x1A, 0x00, 0x02, 0x00, 0x3A, 0x34, 0xC4, 0x86, 0x98, 0x3A, 0x88, 0x13,
        0xC8, 0xAF, 0x4C, 0x45, 0x3D, 0x7A, 0x7F, 0x82, 0xE8, 0x03, 0x32, 0x00, 0xE8, 0x03, 0x90, 0x01};
    LtCommon::HdrMetaData_t frame{};
    std::copy(std::begin(bytes), std::end(bytes), frame.bytes);
    return frame;
}

class HdrControllerTest : public HdmiTest::CHdmiFixture
{
protected:
    // The input selection is set and its event delivered before the controller exists, so the
    // controller has to pick up the starting input by itself rather than from a change event.
    void Start(bool encoder, const std::string& input = "1")
    {
        MakeUnit(encoder);
        Engine().UpdateVar("inputselectionPrimary", ".0", input);
        Engine().WaitForEvents();
        m_Controller = std::make_unique<HdrController>(*m_Server, m_Schedule, *m_Receiver, *m_Stage, m_Ipmx);
        m_Controller->SubscribeHdr10Meta(QW::CFunctor<void(const Hdr10Meta_t&)>::FromCallable(
            [this](const Hdr10Meta_t& meta) { m_Received.push_back(meta); }));
    }
    // A source on the HDMI input whose InfoFrame the receiver holds.
    void HdmiSource(const LtCommon::HdrMetaData_t& frame)
    {
        // Frame bytes sit in consecutive registers of one page, so byte 4 goes to 0xC2 + 4 = 0xC6.
        for (size_t i = 0; i < LtCommon::HDR_INFOFRAME_SIZE; ++i)
            m_ReceiverChip.Set(kInfoFramePage, uint8_t(kInfoFrameFirstReg + i), frame.bytes[i]);
        // Instance ".1" belongs to input "1", the default that Start selects.
        Engine().UpdateVar("hdmiinputConnectionStatus", ".1", "1");
    }
    // The HDR packet's writes: the words in order, each after its index and followed by the strobe.
    std::vector<uint32_t> PacketWords()
    {
        std::vector<uint32_t> words;
        const std::vector<Write_t> writes = m_Mem.Writes();
        for (size_t i = 0; i < writes.size(); ++i)
        {
            if (writes[i].offset != kHdrData)
                continue;
            EXPECT_GE(i, 1u);
            // The expected index is the count of words found so far, so the fifth word needs index
            // 4. A second packet in the same record would start again at 0 and fail here, hence
            // the ClearRecord calls before a packet is examined.
            EXPECT_EQ(writes[i - 1], (Write_t{kHdrIndex, uint32_t(words.size())}));
            EXPECT_LT(i + 2, writes.size() + 1);
            // The strobe must go up and come down again after each word, before the next index is
            // written.
            EXPECT_EQ(writes[i + 1], (Write_t{kHdrStrobe, 1}));
            EXPECT_EQ(writes[i + 2], (Write_t{kHdrStrobe, 0}));
            words.push_back(writes[i].value);
        }
        return words;
    }
    std::vector<uint8_t> StageCommands() const
    {
        std::vector<uint8_t> codes;
        for (const CLt86121exChip::Command_t& command : m_StageChip.Commands())
            codes.push_back(command.code);
        return codes;
    }

    IpmxFpgaHal m_Ipmx{m_Mem};
    std::vector<Hdr10Meta_t> m_Received;
    // Declared last so that it is destroyed first: it holds a reference to m_Ipmx, and its
    // subscriber writes into m_Received.
    std::unique_ptr<HdrController> m_Controller;
};

TEST(HdrPacketTest, BuildsTheNineWordsAndReadsThemBackWithTheChecksum)
{
    LtCommon::HdrMetaData_t frame = Hdr10Frame();
    const HdrController::Packet_t packet = HdrController::BuildPacket(frame);
    // The checksum byte is not sent: the first word joins bytes 0, 1, 2 and 4 into 0x87011A02.
    // That leaves 29 bytes, seven full words and a last one holding 0x01 and three zero bytes.
    EXPECT_EQ(packet, (HdrController::Packet_t{8, 0x87011A02, 0x003A34C4, 0x86983A88, 0x13C8AF4C, 0x453D7A7F,
                                               0x82E80332, 0x00E80390, 0x01000000}));
    // ParsePacket has to calculate the checksum anew, since the packet does not carry it, so the
    // expected frame needs it too.
    frame.bytes[LtCommon::INFOFRAME_CHECKSUM_BYTE] = LtCommon::CalculateHdrDataCheckSum(frame);
    EXPECT_EQ(HdrController::ParsePacket(packet), frame);

    // A packet without the mark is no HDR at all.
    HdrController::Packet_t unmarked = packet;
    // The low byte is still 8, so a comparison of that byte alone would wrongly accept this
    // packet.
    unmarked[0] = 0x108;
    EXPECT_EQ(HdrController::ParsePacket(unmarked), LtCommon::HdrMetaData_t{});
}

TEST(HdrPacketTest, ConvertsBetweenTheInfoFrameAndTheSeiRecord)
{
    const Hdr10Meta_t meta = HdrController::ConvertLtHdrToHdrMeta(Hdr10Frame(), true);
    EXPECT_TRUE(meta.hasMasteringDisplay);
    EXPECT_EQ(meta.displayPrimaries[0], (Hdr10Meta_t::Chromaticity_t{0x343A, 0x86C4}));
    // The record swaps the last two primaries: its second entry comes from frame bytes 14 to 17
    // and its third from bytes 10 to 13.
    EXPECT_EQ(meta.displayPrimaries[1], (Hdr10Meta_t::Chromaticity_t{0xAFC8, 0x454C})) << "the InfoFrame's third";
    EXPECT_EQ(meta.displayPrimaries[2], (Hdr10Meta_t::Chromaticity_t{0x3A98, 0x1388}));
    EXPECT_EQ(meta.whitePoint, (Hdr10Meta_t::Chromaticity_t{0x7A3D, 0x827F}));
    EXPECT_EQ(meta.maxLuminance, 1000u * 10000u) << "1 cd/m2 into 0.0001 cd/m2";
    // The minimum is already in units of 0.0001 cd/m2, so 0x0032 passes through as 50 while the
    // maximum is multiplied by 10000.
    EXPECT_EQ(meta.minLuminance, 50u);
    EXPECT_EQ(meta.maxCll, 1000u);
    EXPECT_EQ(meta.maxFall, 400u);
    // With the flag false, even a valid HDR10 frame converts to an empty record.
    EXPECT_EQ(HdrController::ConvertLtHdrToHdrMeta(Hdr10Frame(), false), Hdr10Meta_t{});

    // Back: the header, the blocks and a checksum; the luminances and the descriptor id stay 0.
    const LtCommon::HdrMetaData_t frame = HdrController::ConvertHdrMetaToLtHdr(meta);
    LtCommon::HdrMetaData_t expected = Hdr10Frame();
    // Bytes 22 to 25 hold the maximum and minimum luminance, so a round trip through the record
    // loses them. They are cleared before the checksum is calculated, because the checksum covers
    // them.
    for (size_t byte : {22, 23, 24, 25})
        expected.bytes[byte] = 0;
    expected.bytes[LtCommon::INFOFRAME_CHECKSUM_BYTE] = LtCommon::CalculateHdrDataCheckSum(expected);
    EXPECT_EQ(frame, expected);
    EXPECT_TRUE(HdrController::IsHdrInputSource(frame));
    EXPECT_EQ(HdrController::ConvertHdrMetaToLtHdr(Hdr10Meta_t{}), LtCommon::HdrMetaData_t{});

    LtCommon::HdrMetaData_t hlg = Hdr10Frame();
    // Byte 4 selects the transfer function; 2 is HDR10's PQ and 3 is HLG, which does not count as
    // an HDR source here.
    hlg.bytes[4] = 3;
    EXPECT_FALSE(HdrController::IsHdrInputSource(hlg));
}

TEST_F(HdrControllerTest, AnEncodersHdmiInfoFrameGoesIntoTheFpgaPacketAndToTheSubscribers)
{
    HdmiSource(Hdr10Frame());
    Start(true);
    RunDue();
    // Drops the writes made during start-up, so the record below holds just those of the next two
    // seconds.
    m_Mem.ClearRecord();
    Advance(2000);
    EXPECT_EQ(Value("hdrStatus", ".0"), "1");
    EXPECT_EQ(WritesTo(kHdrControl), std::vector<uint32_t>{0});
    const std::vector<uint32_t> words = PacketWords();
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0], 8u);
    EXPECT_EQ(words[1], 0x87011A02u);
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0], HdrController::ConvertLtHdrToHdrMeta(Hdr10Frame(), true));

    // Unchanged: nothing more.
    m_Mem.ClearRecord();
    // Time for two more polls with the same InfoFrame; neither may rewrite the packet or call the
    // subscriber.
    Advance(4000);
    EXPECT_TRUE(WritesTo(kHdrControl).empty());
    EXPECT_EQ(m_Received.size(), 1u);

    // USB-C carries no HDR: an empty packet and an all-zero record.
    Set("inputselectionPrimary", ".0", "2");
    EXPECT_EQ(Value("hdrStatus", ".0"), "2");
    // The record was last cleared before the idle polls, so this also shows that they wrote no
    // data words. The mark 8 stays in word 0 even when the frame is empty.
    EXPECT_EQ(PacketWords(), (std::vector<uint32_t>{8, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(m_Received.size(), 2u);
    EXPECT_EQ(m_Received[1], Hdr10Meta_t{});
}

TEST_F(HdrControllerTest, ADecoderOnTheSecondIpGroupFollowsTheDecoderAndClearsHdrOnTheThirdMissingPoll)
{
    // The first number of the status instance is the IP group, so ".2.1.1.1" is the stream that
    // counts while group 2 is selected.
    Engine().UpdateVar("inputselectionIpGroup", ".0", "2");
    Engine().UpdateVar("ipmxinputConnectionStatus", ".2.1.1.1", "1");
    Start(false, "3");
    const Hdr10Meta_t meta = HdrController::ConvertLtHdrToHdrMeta(Hdr10Frame(), true);
    m_Controller->ReceiveHdr10Meta(meta);
    RunDue();
    EXPECT_EQ(Value("hdrStatus", ".0"), "1");
    ASSERT_EQ(StageCommands(), std::vector<uint8_t>{'7'});
    // The '7' command's payload starts with the InfoFrame itself, whose first byte is the type
    // 0x87.
    EXPECT_EQ(m_StageChip.Commands()[0].payload[0], 0x87);

    Engine().UpdateVar("ipmxinputConnectionStatus", ".2.1.1.1", "2");
    // Polls come every two seconds: the misses at 2 s and 4 s keep HDR on, and the third at 6 s
    // sends '8'.
    Advance(4000);
    EXPECT_EQ(Value("hdrStatus", ".0"), "1") << "two missing polls are tolerated";
    Advance(2000);
    EXPECT_EQ(Value("hdrStatus", ".0"), "2");
    EXPECT_EQ(StageCommands(), (std::vector<uint8_t>{'7', '8'}));

    // Back: the last metadata once more.
    Engine().UpdateVar("ipmxinputConnectionStatus", ".2.1.1.1", "1");
    // ReceiveHdr10Meta is not called again, so the second '7' has to come from metadata the
    // controller kept while HDR was off.
    Advance(4000);
    EXPECT_EQ(Value("hdrStatus", ".0"), "1");
    EXPECT_EQ(StageCommands(), (std::vector<uint8_t>{'7', '8', '7'}));
}

TEST_F(HdrControllerTest, MetadataForAnotherInputSwitchesHdrOffAndAFailingStageIsTriedFiveTimes)
{
    // A decoder showing HDMI input 1 must not apply metadata that arrived from the IP stream.
    Start(false, "1");
    LogCapture log("kvz.hdrController");
    m_Controller->ReceiveHdr10Meta(HdrController::ConvertLtHdrToHdrMeta(Hdr10Frame(), true));
    RunDue();
    EXPECT_EQ(Value("hdrStatus", ".0"), "2");
    EXPECT_EQ(StageCommands(), std::vector<uint8_t>{'8'});
    EXPECT_THAT(log.Lines(), ::testing::Contains("DEBUG Unsupport input source 1 1"));

    m_StageChip.SetSilent(true);
    m_Controller->ReceiveHdr10Meta(Hdr10Meta_t{});
    Advance(20000);
    const std::vector<std::string> lines = log.Lines();
    // The error is logged once for the whole series of tries, not once per try; 20 seconds is
    // enough for the series to end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR ConfigLt86121: Failed to configure HDR ON/OFF."), 1);

    // A retry pending when the controller goes never runs.
    m_Controller->ReceiveHdr10Meta(Hdr10Meta_t{});
    RunDue();
    // The silent stage makes the first try fail, leaving a retry on the schedule, which outlives
    // the controller. Advancing past its time would run it on a destroyed object unless the
    // controller had cancelled it.
    m_Controller.reset();
    Advance(3000);
}
}  // namespace
