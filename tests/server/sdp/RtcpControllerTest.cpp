// RtcpController on a unit's data model and the FPGA's RTCP block: an encoder rewrites the packets
// whose inputs changed, a decoder polls the received ones and publishes what they say.

#include "RtcpController.h"
#include "RtcpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using RtcpTest::FpgaRtcpModel;
using Packet_t = FpgaRtcpModel::Packet_t;
constexpr IpmxCommon::IpmxType_e kVideo = IpmxCommon::IPMX_TYPE_VIDEO;
constexpr IpmxCommon::IpmxType_e kAudio = IpmxCommon::IPMX_TYPE_AUDIO;

// Reads count words from first on, so the packet must hold at least first + count words. The text
// field is padded, hence the cut at the first NUL; a text that fills the field has none and is
// returned whole. Text(words, 9, 16) covers words 9 to 24, up to 64 characters.
std::string Text(const std::vector<uint32_t>& words, size_t first, size_t count)
{
    const std::string text = RtcpController::GetTranslateHexBufferToString(words.data() + first, count);
    return text.substr(0, text.find('\0'));
}

// Changes written to the board reach the controller as events, its commit runs on the schedule,
// and the packets it writes land in the FPGA model, where Written collects them. Channels 0 and 1
// carry the video and audio of index 0, channels 3 and 4 those of index 1.
class RtcpControllerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The controller works on the board's server and must be gone before the board closes.
        m_Controller.reset();
        m_Board.Close();
    }

    // Called by the test rather than by a common SetUp, because the role is fixed when the board
    // opens and some tests need values in place before the controller is built.
    void Start(bool encoder)
    {
        ASSERT_EQ(m_Board.Open(encoder), "");
        m_Controller = std::make_unique<RtcpController>(m_Board.Server(), m_Schedule, m_Hal);
        Run();
    }
    // Delivers the changes, then runs what is due on the schedule.
    void Run(uint64_t ms = 0)
    {
        // The order matters: a change must reach the controller before the schedule runs, or its
        // commit would not be due yet. The last wait lets values published by that work arrive in
        // the data model.
        m_Board.Engine().WaitForEvents();
        RtcpTest::RunSchedule(m_Schedule, ms);
        m_Board.Engine().WaitForEvents();
    }
    // Commits this one value by itself, so two calls in a row give two rounds of packets. Use
    // m_Board.Write and a single Run to have changes committed together.
    void Change(const std::string& label, const std::string& inst, const std::string& value)
    {
        m_Board.Write(label, inst, value);
        Run();
    }
    // (channel, counter byte) of each packet written since the last look.
    std::vector<std::pair<uint32_t, uint32_t>> Written(std::vector<Packet_t>* packets = nullptr)
    {
        // Taking empties the model's record, so each call sees only what came after the previous
        // one, and a call whose result is ignored discards the packets so far.
        std::vector<Packet_t> taken = m_Mem.TakePackets();
        std::vector<std::pair<uint32_t, uint32_t>> summary;
        for (const Packet_t& packet : taken)
        {
            // Every packet a test collects is also checked as a sender report here, whatever the
            // test itself looks at.
            RtcpTest::ExpectSenderReport(packet.words);
            // The counter is the top byte of word 8: 0x01000013 gives 1. A packet too short to
            // have that word gives 0 instead of a read past its end.
            summary.emplace_back(packet.channel, packet.words.size() > 8 ? packet.words[8] >> 24 : 0);
        }
        if (packets)
            *packets = taken;
        return summary;
    }

    // Members are built in this order and destroyed in reverse: the clock precedes the board and
    // schedule, and the memory model precedes the hardware layer that refers to it.
    QW::Clock::CManualScope m_Clock;
    RtcpTest::UnitBoard m_Board;
    FpgaRtcpModel m_Mem;
    IpmxFpgaHal m_Hal{m_Mem};
    QW::CSchedule m_Schedule;
    std::unique_ptr<RtcpController> m_Controller;
};

using Summary_t = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(RtcpControllerTest, EncoderStartWritesTheLengthsThenFourPackets)
{
    Start(true);
    // The lengths are in bytes, four per word: 204 is 51 words for video, 148 is 37 for the first
    // audio packet and 152 is 38 for the second, which has one word more.
    EXPECT_EQ(m_Mem.TxLengths(), (std::map<uint32_t, uint32_t>{{0, 204}, {1, 148}, {3, 204}, {4, 152}}));
    EXPECT_EQ(m_Mem.Store().WritesTo(IpmxFpgaHal::RTCP_TX_OVERRIDE), std::vector<uint32_t>{0});
    std::vector<Packet_t> packets;
    EXPECT_EQ(Written(&packets), (Summary_t{{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].words.size(), 51u);
    EXPECT_EQ(packets[1].words.size(), 37u);
    EXPECT_EQ(packets[3].words.size(), 38u);
    // Packets are listed in writing order, so position 2 is channel 3, not channel 2.
    EXPECT_EQ(Text(packets[2].words, 9, 16), "localmac=00-11-22-33-44-55");
    // The buffers the FPGA sends hold the same words.
    EXPECT_EQ(m_Mem.TxBuffer(4), packets[3].words);
}

// A source that is protected when the unit starts is announced in the first packets.
TEST_F(RtcpControllerTest, HdcpAtStartIsAnnouncedAtOnce)
{
    // Start is not used here because it would build the controller before the HDCP state is
    // written.
    ASSERT_EQ(m_Board.Open(true), "");
    m_Board.Write("hdmiinputVideoHdcp", ".1", "6");
    m_Controller = std::make_unique<RtcpController>(m_Board.Server(), m_Schedule, m_Hal);
    Run();
    std::vector<Packet_t> packets;
    EXPECT_EQ(Written(&packets).size(), 4u);
    // The top byte is still counter 1, so the state is part of the first packet and not a later
    // change. A state of 6 shows as 0x13 in the low bits.
    for (const Packet_t& packet : packets)
        EXPECT_EQ(packet.words[8], 0x01000013u);
}

// Tracks the counter byte per channel through a chain of changes, so the steps depend on each
// other: adding or moving one shifts the numbers expected after it.
TEST_F(RtcpControllerTest, AChangeRewritesOnlyThePacketsItDescribes)
{
    Start(true);
    // Drops the four start packets, so that the comparisons below see only what a change causes.
    Written();
    // The H.264/HEVC group's format: its video packet alone, counter advanced.
    Change("videoencodeOutputFormat", ".2", "42");
    std::vector<Packet_t> packets;
    // Instance .2 is index 1, whose video goes out on channel 3. Its counter goes from 1 to 2.
    EXPECT_EQ(Written(&packets), (Summary_t{{3, 2}}));
    // Format 42 appears as its picture size, width in the upper 16 bits and height in the lower.
    EXPECT_EQ(packets[0].words[46], 1920u << 16 | 1080);
    // The same value again, a number that reads 0, or an unknown instance: nothing.
    Change("videoencodeOutputFormat", ".2", "42");
    Change("videoencodeOutputChromaFormat", ".1", "0");
    Change("videoencodeOutputChromaFormat", ".1", "false");
    Change("videoencodeOutputFormat", ".3", "40");
    // One look covers all four changes above, so a packet from any of them would show here.
    EXPECT_EQ(Written(), Summary_t{});

    Change("hdrStatus", ".0", "1");
    // Instance .0 concerns both groups. Channel 3 is already at 2 from the format change and goes
    // to 3, while channel 0 goes from 1 to 2.
    EXPECT_EQ(Written(&packets), (Summary_t{{0, 2}, {3, 3}}));
    for (const Packet_t& packet : packets)
        EXPECT_EQ(Text(packet.words, 42, 4), "PQ");

    // The HDCP state rewrites every packet, with the byte of an unchanged block, even when it is
    // told again what it holds (the framework itself tells only changes).
    m_Controller->HandleEvent("hdmiinputVideoHdcp", ZEL::COid(".1"), "1", "1", ZEL::CParam("1"));
    Run();
    // The byte 1 marks a block that did not change; the channel's own count is not reset by it.
    // Channel 0 stood at 2 and goes on with 3 at its next real change, below.
    EXPECT_EQ(Written(), (Summary_t{{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    Change("hdmiinputVideoHdcp", ".1", "5");
    EXPECT_EQ(Written(&packets), (Summary_t{{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(packets[0].words[8], 0x0100000Bu);

    // A measured clock going to 0 is stored like any other value.
    Change("videoencodeOutputMeasuredClock", ".1", "148500000");
    Change("videoencodeOutputMeasuredClock", ".1", "0");
    // Change commits after each value, so both clocks get a packet of their own, and the second
    // carries the 0 in word 49.
    EXPECT_EQ(Written(&packets), (Summary_t{{0, 3}, {0, 4}}));
    EXPECT_EQ(packets[1].words[49], 0u);

    // An empty reference clock leaves the local clock text; a PTP clock replaces it everywhere.
    Change("ptpRefClock", ".1", "ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:127");
    // The reference clock text is in every packet but outside the counted block, so all four are
    // rewritten with the byte 1.
    EXPECT_EQ(Written(&packets), (Summary_t{{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(Text(packets[3].words, 9, 16), "ptp=IEEE1588-2008:00-11-22-FF-FE-33-44-55:127");
    Change("ptpRefClock", ".1", "");
    EXPECT_EQ(Written(&packets).size(), 4u);
    EXPECT_EQ(Text(packets[1].words, 9, 16), "localmac=00-11-22-33-44-55");
}

// The count comes from the channel layout: 19 gives 8 channels, which both audio packets carry in
// bits 16 to 23 of word 30 and in the text U08.
TEST_F(RtcpControllerTest, ChannelLayoutSetsTheCountBothAudioPacketsCarry)
{
    Start(true);
    Written();
    Change("inputselectionAudioChannelLayout", ".0", "19");
    std::vector<Packet_t> packets;
    EXPECT_EQ(Written(&packets), (Summary_t{{1, 2}, {4, 2}}));
    for (const Packet_t& packet : packets)
    {
        EXPECT_EQ(packet.words[30] >> 16 & 0xFF, 8u);
        // Words 33 to 36 hold 16 characters, just enough for these 15 and a closing NUL.
        EXPECT_EQ(Text(packet.words, 33, 4), "SMPTE2110.(U08)");
    }
    // The channel number is recorded, not sent: the packets are rewritten unchanged.
    Change("inputselectionAudioChannelNumber", ".0", "6");
    // The byte 1 shows an unchanged block, and the count stays at the 8 of the layout although the
    // number written was 6.
    EXPECT_EQ(Written(&packets), (Summary_t{{1, 1}, {4, 1}}));
    EXPECT_EQ(packets[0].words[30] >> 16 & 0xFF, 8u);
}

TEST_F(RtcpControllerTest, ChangesBeforeACommitAreWrittenTogether)
{
    Start(true);
    Written();
    // Plain writes with one Run after the last, because Change would commit each value separately.
    m_Board.Write("videoencodeOutputFormat", ".1", "42");
    m_Board.Write("videoencodeOutputColorDepth", ".1", "1");
    m_Board.Write("audioencodeOutputCodecType", ".1", "2");
    Run();
    // Index 0's video block changed twice but is written once; the codec type rewrites both audio
    // packets and changes the block code of the second only.
    EXPECT_EQ(Written(), (Summary_t{{0, 2}, {1, 1}, {4, 2}}));
}

// The lengths are set in both roles, but a decoder leaves the transmit override alone and sends
// nothing, even for changes that make an encoder rewrite its video packets.
TEST_F(RtcpControllerTest, DecoderWritesTheLengthsAndNoPacket)
{
    Start(false);
    EXPECT_EQ(m_Mem.TxLengths(), (std::map<uint32_t, uint32_t>{{0, 204}, {1, 148}, {3, 204}, {4, 152}}));
    EXPECT_TRUE(m_Mem.Store().WritesTo(IpmxFpgaHal::RTCP_TX_OVERRIDE).empty());
    Change("videoencodeOutputFormat", ".1", "42");
    Change("hdrStatus", ".0", "1");
    EXPECT_EQ(Written(), Summary_t{});
}

// A decoder's poll with recording subscribers.
class RtcpReceiveTest : public RtcpControllerTest
{
protected:
    // The controller must exist before anything can subscribe, so the decoder is started first.
    // One poll calls each of the two handlers once, which lets tests count polls by the size of
    // the records.
    void SetUp() override
    {
        Start(false);
        m_Controller->SubscribeRtcpStatus(QW::MakeFunctor(this, &RtcpReceiveTest::OnStatus));
        m_Controller->SubscribeRtcpRcv(QW::MakeFunctor(this, &RtcpReceiveTest::OnRcv));
    }
    void OnStatus(DisplayType_e type, VideoTimingStandard_e standard, uint32_t clock)
    {
        m_Status.emplace_back(type, standard, clock);
    }
    void OnRcv(bool audio, uint32_t audioIndex, bool video, uint32_t videoIndex)
    {
        m_Rcv.emplace_back(audio, audioIndex, video, videoIndex);
    }
    // Advances by one status period, so a single poll comes due. Values written just before are
    // delivered first and count for that poll.
    void Poll() { Run(RtcpController::STATUS_PERIOD_MS); }
    // A sender's packet of an index and type, from an encoder-side record.
    static std::vector<uint32_t> SentPacket(RtcpController& sender, uint8_t index, IpmxCommon::IpmxType_e type)
    {
        // Takes the sender's current parameters for this index and type and translates them to
        // words, without going through its schedule or hardware.
        const QW::CSlice<uint32_t> words =
            RtcpController::GetTranslateParamToBuffer(index, type, sender.GetRtcpParam(index, type));
        // Copied into a vector of its own, because the caller keeps the words after the sender has
        // been destroyed.
        return std::vector<uint32_t>(words.begin(), words.end());
    }

    std::vector<std::tuple<DisplayType_e, VideoTimingStandard_e, uint32_t>> m_Status;
    std::vector<std::tuple<bool, uint32_t, bool, uint32_t>> m_Rcv;
};

TEST_F(RtcpReceiveTest, PollsOnlyWhileTheIpInputIsActive)
{
    // With source 1 active the poll does nothing at all: no buffer is read, no subscriber is
    // called and not even the HDCP state is published.
    m_Board.Write("inputselectionActiveSrc", ".0", "1");
    Poll();
    EXPECT_EQ(m_Mem.RxReads(), 0u);
    EXPECT_TRUE(m_Status.empty());
    EXPECT_TRUE(m_Rcv.empty());
    EXPECT_EQ(m_Board.Value("hdmiinputVideoHdcp", ".1"), "<none>");

    // IP active, group 2 for video, nothing valid and no report: only the HDCP state is published.
    m_Board.Write("inputselectionActiveSrc", ".0", "3");
    m_Board.Write("inputselectionIpGroup", ".0", "2");
    Poll();
    // All four receive buffers are read in full, 177 words, although none is marked valid.
    EXPECT_EQ(m_Mem.RxReads(), 51u + 37 + 51 + 38);
    EXPECT_EQ(m_Board.Value("hdmiinputVideoHdcp", ".1"), "1");
    for (const char* label : {"videodecodeNativeFormat", "st2110inputaudioSampleRate", "audiodecodeNativeCodecType"})
        EXPECT_EQ(m_Board.Value(label, ".1"), "<none>") << label;
    ASSERT_EQ(m_Status.size(), 1u);
    // Subscribers are told even without a valid report, with zeros for format, standard and clock.
    EXPECT_EQ(m_Status[0], std::make_tuple(DisplayType_e(0), VideoTimingStandard_e(0), 0u));
    ASSERT_EQ(m_Rcv.size(), 1u);
    // The index is the group less one, so video group 2 gives 1. It is passed on even while the
    // flag before it says that nothing was received.
    EXPECT_EQ(m_Rcv[0], std::make_tuple(false, 0u, false, 1u));
}

TEST_F(RtcpReceiveTest, AValidVideoReportPublishesTheNativeFormat)
{
    // The packet a sender of these values makes (a controller builds from its records in every mode).
    for (const auto& [label, value] : {std::pair{"videoencodeOutputFormat", "60"}, {"videoencodeOutputTimingStandard", "1"},
                                       {"videoencodeOutputChromaFormat", "4"}, {"videoencodeOutputColorDepth", "2"},
                                       {"hdmiinputVideoColorimetry", "10"}, {"hdmiinputVideoHdcp", "6"}})
        m_Board.Write(label, ".1", value);
    std::vector<uint32_t> video;
    {
        // The sender shares the board's values but has its own memory and schedule, so it leaves
        // no trace in the receiver's FPGA model. The block ends its life before the receiver
        // polls.
        FpgaRtcpModel senderMem;
        IpmxFpgaHal senderHal(senderMem);
        QW::CSchedule senderSchedule;
        RtcpController sender(m_Board.Server(), senderSchedule, senderHal);
        video = SentPacket(sender, 0, kVideo);
    }
    // Puts the local state back to 1, so that the 6 expected after the poll can come only from the
    // received packet.
    m_Board.Write("hdmiinputVideoHdcp", ".1", "1");

    m_Mem.SetRxPacket(0, video);
    m_Mem.SetRxValid(0, true);
    // The register holds the clock shifted left by two bits; 148500000 must come out again in the
    // status call.
    m_Mem.SetClockRegister(148500000u << 2);
    m_Board.Write("inputselectionActiveSrc", ".0", "3");
    m_Board.Write("inputselectionIpGroup", ".0", "1");
    Poll();
    EXPECT_EQ(m_Board.Value("videodecodeNativeFormat", ".1"), "60");
    EXPECT_EQ(m_Board.Value("videodecodeNativeTimingStandard", ".1"), "1");
    EXPECT_EQ(m_Board.Value("videodecodeNativeChromaFormat", ".1"), "4");
    EXPECT_EQ(m_Board.Value("videodecodeNativeColorDepth", ".1"), "2");
    EXPECT_EQ(m_Board.Value("videodecodeNativeColorimetry", ".1"), "10");
    EXPECT_EQ(m_Board.Value("hdmiinputVideoHdcp", ".1"), "6");
    // Only the video channel was marked valid, so nothing is published for audio.
    EXPECT_EQ(m_Board.Value("st2110inputaudioSampleRate", ".1"), "<none>");
    ASSERT_EQ(m_Status.size(), 1u);
    EXPECT_EQ(m_Status[0], std::make_tuple(DISPLAY_TYPE_3840x2160P_6000, VIDEO_TIMING_STD_CTA861, 148500000u));
    EXPECT_EQ(m_Rcv[0], std::make_tuple(false, 0u, true, 0u));

    // A receiver report in the buffer changes nothing: the last good one keeps being published.
    std::vector<uint32_t> other = video;
    // The second byte is the RTCP packet type: 0xC9 is 201, a receiver report, where a sender
    // report has 0xC8. The low half, 0x32, is 50, the length in words less one.
    other[0] = 0x80C90032;
    // Another picture size, so that the published format would differ if this packet were taken.
    other[46] = 1920u << 16 | 1080;
    m_Mem.SetRxPacket(0, other);
    // Overwrites the published format, so that finding 60 again proves that the poll published it
    // anew.
    m_Board.Write("videodecodeNativeFormat", ".1", "0");
    Poll();
    EXPECT_EQ(m_Board.Value("videodecodeNativeFormat", ".1"), "60");
}

TEST_F(RtcpReceiveTest, AudioModeFollowsTheGroupTheCodecAndTheChannels)
{
    // Builds only the words this test needs and leaves the rest zero. The length in word 0 is the
    // word count less one, 0x24 for 37 words and 0x25 for 38. With 8 channels word 30 becomes
    // 0x1808007D.
    auto audioPacket = [](uint8_t index, uint32_t channels, uint32_t codecWord) {
        std::vector<uint32_t> words(index == 0 ? 37 : 38, 0);
        words[0] = index == 0 ? 0x80C80024 : 0x80C80025;
        words[29] = 48000;
        words[30] = 24u << 24 | channels << 16 | 125;
        words[32] = 4;
        if (index != 0)
            words[37] = codecWord;
        return words;
    };
    struct Case_t
    {
        const char* group;
        uint32_t modeRegister;  // 0 reads as PCM
        uint32_t channels;
        uint32_t codecWord;
        const char* mode;
    };
    m_Board.Write("inputselectionActiveSrc", ".0", "3");
    // In group 1 the mode register decides between PCM (5 for 8 channels, 3 for 2) and the rest (4
    // and 2). In the group 2 rows the codec comes from the packet: the mode is 3 for 2 channels
    // and 5 for 6, even with the register at 1.
    for (const Case_t& c : {Case_t{"1", 0, 8, 0, "5"}, Case_t{"1", 0, 2, 0, "3"}, Case_t{"1", 1, 8, 0, "4"},
                            Case_t{"1", 1, 2, 0, "2"}, Case_t{"2", 1, 2, 0x12, "3"}, Case_t{"2", 1, 6, 0x12, "5"},
                            Case_t{"2", 0, 2, 0x01, "3"}})
    {
        SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.channels) + " " + std::to_string(c.codecWord));
        m_Board.Write("inputselectionAudioIpGroup", ".0", c.group);
        const uint8_t index = c.group[0] == '1' ? 0 : 1;
        const uint32_t channel = index == 0 ? 1 : 4;
        // Both audio buffers are filled each time, but only the channel of the chosen group is
        // marked valid.
        m_Mem.SetRxPacket(1, audioPacket(0, c.channels, 0));
        m_Mem.SetRxPacket(4, audioPacket(1, c.channels, c.codecWord));
        m_Mem.SetRxValid(channel, true);
        m_Mem.Store().SetWord(index == 0 ? 0x91B30 : 0x91EB0, c.modeRegister);
        Poll();
        EXPECT_EQ(m_Board.Value("st2110inputaudioMode", ".1"), c.mode);
        EXPECT_EQ(m_Board.Value("audiodecodeNativeSourceType", ".1"), c.mode);
        EXPECT_EQ(m_Board.Value("st2110inputaudioChannelNumber", ".1"), std::to_string(c.channels));
        // The codec type is the low four bits of the word and the profile the bits above plus one:
        // 0x12 gives type 2 and profile 2, 0x01 gives 1 and 1. The first group's packet has no
        // such word and yields type 0 and profile 1.
        EXPECT_EQ(m_Board.Value("audiodecodeNativeCodecType", ".1"), index == 0 ? "0" : std::to_string(c.codecWord & 0xF));
        EXPECT_EQ(m_Board.Value("audiodecodeNativeProfile", ".1"), index == 0 ? "1" : std::to_string((c.codecWord >> 4) + 1));
        // The record grows by one entry per case, so the last one belongs to this poll.
        EXPECT_EQ(m_Rcv.back(), std::make_tuple(true, uint32_t(index), false, 0u));
        // Cleared so that the next case, which may use the other group, does not start with this
        // channel still valid.
        m_Mem.SetRxValid(channel, false);
    }
}

TEST_F(RtcpReceiveTest, SubscribersAreCalledInTheirOrderAndLeaveOneByOne)
{
    std::vector<int> calls;
    struct Recorder_t
    {
        std::vector<int>* calls;
        int id;
        void OnStatus(DisplayType_e, VideoTimingStandard_e, uint32_t) { calls->push_back(id); }
    };
    Recorder_t first{&calls, 1};
    Recorder_t second{&calls, 2};
    // Kept in a variable because unsubscribing takes a functor that matches the one subscribed.
    const RtcpController::RtcpStatus_t firstFunctor = QW::MakeFunctor(&first, &Recorder_t::OnStatus);
    const RtcpController::RtcpStatus_t secondFunctor = QW::MakeFunctor(&second, &Recorder_t::OnStatus);
    m_Controller->SubscribeRtcpStatus(firstFunctor);
    m_Controller->SubscribeRtcpStatus(secondFunctor);
    m_Board.Write("inputselectionActiveSrc", ".0", "3");
    Poll();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    m_Controller->UnSubscribeRtcpStatus(firstFunctor);
    // Removing a functor that was not subscribed must leave the others in place, as the next poll
    // shows.
    Recorder_t never{&calls, 3};
    m_Controller->UnSubscribeRtcpStatus(QW::MakeFunctor(&never, &Recorder_t::OnStatus));
    Poll();
    // The list accumulates over both polls: 1 and 2 from the first, then 2 alone after the first
    // recorder has left.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    // The fixture's own handler, subscribed in SetUp, was called in both polls and is not affected
    // by the removals.
    EXPECT_EQ(m_Status.size(), 2u);
}
}  // namespace
