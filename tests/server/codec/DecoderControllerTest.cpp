// DecoderController with recording decoder services, on the manual clock.

#include "CodecControllerTestSupport.h"

#include <gmock/gmock.h>

#include "../LogCapture.h"
#include "DecoderController.h"

namespace
{
using CodecTest::Call;
using CodecTest::Calls_t;

// Stands in for a decoder service and notes calls in a list that both groups share, so a test sees
// the order across decoders as well as within one. The list is held by reference and must outlive
// the decoder.
class RecordingDecoder : public VideoDecoder
{
public:
    RecordingDecoder(int group, Calls_t& calls) : m_Group(group), m_Calls(calls) {}

    void Stop() override {}
    // Not noted by itself; the state shows up as the argument of the next CommitConfig entry.
    void SetState(bool state) override { m_State = state; }
    bool GetState() override { return m_State; }
    // Setters with an empty body leave no entry, which keeps the exact list comparisons down to
    // the calls that these tests are about.
    void SetNativeChromaFormat(VideoChromaFormat_e) override {}
    void SetNativeColorDepth(VideoColorDepth_e) override {}
    void SetColorMode(VideoColorMode_e v) override { m_Calls.push_back(Call(m_Group, "SetColorMode", v)); }
    void SetChromaFormat(VideoChromaFormat_e) override {}
    void SetColorDepth(VideoColorDepth_e) override {}
    void SetNativeFormat(DisplayType_e v) override { m_Calls.push_back(Call(m_Group, "SetNativeFormat", v)); }
    void SetNativeTimingStd(VideoTimingStandard_e) override {}
    void SetFormatMode(ModeAutoManual_e) override {}
    void SetManualFormat(DisplayType_e) override {}
    void GetStatus(Status_t& status) override { status = m_Status; }
    // The state it is committed with.
    void CommitConfig() override { m_Calls.push_back(Call(m_Group, "CommitConfig", m_State ? 1 : 0)); }
    void ResetDecoder() override { m_Calls.push_back(Call(m_Group, "ResetDecoder")); }

    // Written by a test to choose what the controller reads at its next GetStatus.
    Status_t m_Status;

private:
    int m_Group;
    Calls_t& m_Calls;
    bool m_State = false;
};

class DecoderControllerTest : public CodecTest::CCodecFixture
{
protected:
    // Ends with the steps that are due at once already run. Variables that the controller should
    // find at its start have to be written before this call.
    void Start(bool jpegXs = true, bool avcHevc = true, uint32_t mode = UNIT_MODE_DECODER)
    {
        MakeUnit(mode, jpegXs, avcHevc);
        m_Controller = std::make_unique<DecoderController>(
            ZEL::COid(".1"), *m_Server, m_Schedule, m_Hal,
            [this](AVGroup_e group)
            {
                auto decoder = std::make_shared<RecordingDecoder>(int(group), m_Calls);
                // The map keeps a plain pointer while the returned shared pointer goes to the
                // controller, so an entry must not be used once the controller has been reset.
                m_Decoders[group] = decoder.get();
                return decoder;
            });
        RunDue();
    }
    // The IP input of one group, as the input selection writes it.
    void SelectIp(const std::string& group)
    {
        // Source 3 is the IP input. Without it the group written next would choose no decoder.
        Engine().UpdateVar("inputselectionActiveSrc", ".0", "3");
        Set("inputselectionIpGroup", ".0", group);
        // Covers the 200 ms that the controller waits after the last change before it applies
        // anything.
        Advance(200);
    }
    Calls_t Commits() const
    {
        Calls_t commits;
        for (const std::string& call : m_Calls)
            if (call.find("CommitConfig") != std::string::npos)
                commits.push_back(call);
        return commits;
    }

    std::map<AVGroup_e, RecordingDecoder*> m_Decoders;
    std::unique_ptr<DecoderController> m_Controller;
};

TEST_F(DecoderControllerTest, TheIpGroupInUseChoosesTheDecoderAndBothAreCommittedOnASwitch)
{
    Start();
    ASSERT_EQ(m_Decoders.size(), 2u);
    EXPECT_EQ(Value("videodecodeStatus", ".1"), "0");
    EXPECT_TRUE(Commits().empty()) << "a local input, as at start: nothing runs";

    SelectIp("1");
    // The first switch commits group 1 as disabled too, although it was never enabled before.
    EXPECT_EQ(Commits(), (Calls_t{Call(0, "CommitConfig", 1), Call(1, "CommitConfig", 0)}));
    EXPECT_TRUE(m_Decoders[AV_GROUP_JPEGXS]->GetState());

    m_Calls.clear();
    Set("inputselectionIpGroup", ".0", "2");
    Advance(200);
    EXPECT_EQ(Commits(), (Calls_t{Call(0, "CommitConfig", 0), Call(1, "CommitConfig", 1)}));

    // A local input disables both; one already disabled is not committed again later.
    m_Calls.clear();
    Set("inputselectionActiveSrc", ".0", "1");
    Advance(200);
    EXPECT_EQ(Commits(), (Calls_t{Call(0, "CommitConfig", 0), Call(1, "CommitConfig", 0)}));
    m_Calls.clear();
    // With both decoders disabled, a new format must not lead to a commit.
    Set("videodecodeNativeFormat", ".1", "42");
    Advance(200);
    EXPECT_TRUE(Commits().empty());
}

TEST_F(DecoderControllerTest, ABurstOfChangesGivesOneApplyStep200MsAfterTheLast)
{
    Start();
    SelectIp("1");
    m_Calls.clear();
    // The writes fall at 0, 100 and 200 ms, and each one restarts the wait. The apply step is
    // therefore due at 400 ms: the loop ends at 300 with nothing called, and the next 100 ms bring
    // it.
    for (const char* format : {"16", "42", "43"})
    {
        Set("videodecodeNativeFormat", ".1", format);
        Advance(100);
    }
    EXPECT_TRUE(m_Calls.empty());
    Advance(100);
    // The values 16 and 42 never reach the decoder; the step takes what is stored when it runs.
    EXPECT_EQ(m_Calls, (Calls_t{Call(0, "SetNativeFormat", 43), Call(0, "SetColorMode", 1), Call(0, "CommitConfig", 1)}))
        << "the running decoder gets its settings; the other stays disabled, uncommitted";

    // A value written again unchanged starts nothing.
    m_Calls.clear();
    Set("videodecodeNativeFormat", ".1", "43");
    Advance(1000);
    EXPECT_TRUE(m_Calls.empty());
}

TEST_F(DecoderControllerTest, ADisableReachesTheDecoderAtOnceAndStopsTheStatusPoll)
{
    Start();
    SelectIp("1");
    m_Decoders[AV_GROUP_JPEGXS]->m_Status.state = VideoDecoder::Status_t::STATE_DECODING;
    m_Decoders[AV_GROUP_JPEGXS]->m_Status.width = 1920;
    Advance(200);
    EXPECT_EQ(Value("videodecodeStatus", ".1"), "1");
    EXPECT_EQ(Value("videodecodeWidth", ".1"), "1920");

    m_Calls.clear();
    // 2 disables decoding and 1, further down, enables it again.
    ASSERT_TRUE(Transact({{"videodecodeState", ".1", "2"}}).Success());
    Advance(200);
    EXPECT_EQ(Commits(), (Calls_t{Call(0, "CommitConfig", 0)})) << "the group stayed, the enable changed";
    // A poll that was still running would publish 2 within the next second, so the unchanged 1
    // shows that it has ended.
    m_Decoders[AV_GROUP_JPEGXS]->m_Status.state = VideoDecoder::Status_t::STATE_NOT_DECODING;
    Advance(1000);
    EXPECT_EQ(Value("videodecodeStatus", ".1"), "1") << "the poll has stopped";

    m_Calls.clear();
    ASSERT_TRUE(Transact({{"videodecodeState", ".1", "1"}}).Success());
    Advance(200);
    EXPECT_EQ(Commits(), (Calls_t{Call(0, "CommitConfig", 1)}));
    Advance(200);
    EXPECT_EQ(Value("videodecodeStatus", ".1"), "2");
}

TEST_F(DecoderControllerTest, AStalledJpegXsDecoderIsResetAtTheNinthCheckAndGivenUpAfterSixResets)
{
    // Written before Start, so the controller finds both settings when it is built.
    Engine().UpdateVar("videodecodeMonitorEnable", ".1", "1");
    Engine().UpdateVar("testmodedecodeEnable", ".1", "2");
    Start();
    Engine().UpdateVar("ipmxinputConnectionStatus", ".1.1.1.1", "1");
    Engine().UpdateVar("ipmxinputContinuityStatus", ".1.1.1.1", "1");
    m_Decoders[AV_GROUP_JPEGXS]->m_Status.state = VideoDecoder::Status_t::STATE_NOT_DECODING;
    SelectIp("1");
    m_Calls.clear();
    // The checks come once a second. Eight of them pass without a reset, and the ninth at 9000 ms
    // triggers it.
    Advance(8000);
    EXPECT_TRUE(m_Calls.empty()) << "eight stalled checks";
    Advance(1000);
    EXPECT_EQ(m_Calls, (Calls_t{Call(0, "ResetDecoder")}));

    LogCapture log("kvz.DecoderController");
    // Five more rounds of nine checks bring the total to six resets, after which the controller
    // logs the error and gives up. The 20 seconds that follow would hold two further rounds.
    Advance(5 * 9000);
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), Call(0, "ResetDecoder")), 6);
    EXPECT_THAT(log.Lines(), ::testing::Contains("ERROR Reset decoder counter is greater than the minimum counter "
                                                 "threshold and it can't recovery, stopped checking."));
    Advance(20000);
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), Call(0, "ResetDecoder")), 6) << "stopped";
}

TEST_F(DecoderControllerTest, AStreamThatDecodesOrIsNotContinuousIsNotReset)
{
    Engine().UpdateVar("ipmxinputConnectionStatus", ".1.1.1.1", "1");
    Engine().UpdateVar("ipmxinputContinuityStatus", ".1.1.1.1", "2");
    Start();
    m_Decoders[AV_GROUP_JPEGXS]->m_Status.state = VideoDecoder::Status_t::STATE_NOT_DECODING;
    SelectIp("1");
    // Long enough for two full rounds of nine one-second checks.
    Advance(20000);
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), Call(0, "ResetDecoder")), 0);
}

TEST_F(DecoderControllerTest, OtherUnitModesAndAMissingH264DecoderDoNothing)
{
    for (const uint32_t mode : {2u, 0u})
    {
        Start(true, true, mode);
        EXPECT_TRUE(m_Decoders.empty());
        EXPECT_EQ(Value("videodecodeStatus", ".1"), "");
        // Frees the old controller first. An assignment alone would build the new one while the
        // old one still existed.
        m_Controller.reset();
    }
    Start(true, false);
    LogCapture log("kvz.DecoderController");
    m_Controller->ReceiveStreamStopped();
    EXPECT_TRUE(log.Lines().empty());
    // The result is 1 for IP group 1, 2 for the other IP group tried, and 0 for an input that is
    // not IP.
    EXPECT_EQ(DecoderController::GetInputSource(INPUT_TYPE_IP, InputIpGroup_e(1)), 1u);
    EXPECT_EQ(DecoderController::GetInputSource(INPUT_TYPE_IP, InputIpGroup_e(7)), 2u);
    EXPECT_EQ(DecoderController::GetInputSource(INPUT_TYPE_HDMI, InputIpGroup_e(1)), 0u);
}
}  // namespace
