// EncoderController with recording encoder services, on the manual clock.

#include "CodecControllerTestSupport.h"

#include <gmock/gmock.h>

#include "../LogCapture.h"
#include "EncoderController.h"

namespace
{
using CodecTest::Call;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Notes every setter with its value and every commit in the list shared by both groups. The
// setters are all recorded, so an exact comparison also fails on a call too many.
class RecordingEncoder : public VideoEncoder
{
public:
    RecordingEncoder(int group, CodecTest::Calls_t& calls) : m_Group(group), m_Calls(calls) {}

    void SetState(bool state) override { Note("SetState", state); }
    void SetCodec(VideoCodec_e v) override { Note("SetCodec", v); }
    void SetInputChromaFormat(VideoChromaFormat_e v) override { Note("SetInputChromaFormat", v); }
    void SetInputColorDepth(VideoColorDepth_e v) override { Note("SetInputColorDepth", v); }
    void SetColorMode(VideoColorMode_e v) override { Note("SetColorMode", v); }
    void SetChromaFormat(VideoChromaFormat_e v) override { Note("SetChromaFormat", v); }
    void SetColorDepth(VideoColorDepth_e v) override { Note("SetColorDepth", v); }
    void SetBitrateMode(VideoBitrateMode_e v) override { Note("SetBitrateMode", v); }
    void SetProfileMode(VideoProfileMode_e v) override { Note("SetProfileMode", v); }
    void SetBitsPerPixel(VideoBpp_e v) override { Note("SetBitsPerPixel", v); }
    void SetBitrate(int v) override { Note("SetBitrate", uint32_t(v)); }
    void SetInputFormat(DisplayType_e v) override { Note("SetInputFormat", v); }
    void SetInputTimingStd(VideoTimingStandard_e v) override { Note("SetInputTimingStd", v); }
    void SetInputColorimetery(Colorimetry_e v) override { Note("SetInputColorimetery", v); }
    void SetFormatMode(ModeAutoManual_e v) override { Note("SetFormatMode", v); }
    void SetManualFormat(DisplayType_e v) override { Note("SetManualFormat", v); }
    void GetStatus(Status_t& status) override { status = m_Status; }
    void CommitConfig() override { m_Calls.push_back(Call(m_Group, "CommitConfig")); }

    // Set by a test and copied out whenever the controller asks for the status.
    Status_t m_Status;

private:
    // Enumerators and booleans arrive here as plain numbers, so true is noted as 1 and a display
    // type as its id.
    void Note(const char* call, uint32_t value) { m_Calls.push_back(Call(m_Group, call, value)); }

    int m_Group;
    CodecTest::Calls_t& m_Calls;
};

class EncoderControllerTest : public CodecTest::CCodecFixture
{
protected:
    // Runs none of the due steps itself, so a test can look at the calls made during construction
    // before the first commit. Tests that want the commit done call RunDue afterwards.
    void Start(uint32_t mode = UNIT_MODE_ENCODER, bool jpegXs = true, bool avcHevc = true)
    {
        MakeUnit(mode, jpegXs, avcHevc);
        m_Controller = std::make_unique<EncoderController>(
            ZEL::COid(".1"), *m_Server, m_Schedule, m_Hal,
            [this](AVGroup_e group)
            {
                auto encoder = std::make_shared<RecordingEncoder>(int(group), m_Calls);
                // A plain pointer beside the shared one that the controller receives; it is valid
                // only as long as the controller keeps the encoder.
                m_Encoders[group] = encoder.get();
                return encoder;
            });
    }
    size_t Count(const std::string& call) const { return size_t(std::count(m_Calls.begin(), m_Calls.end(), call)); }
    // Asks the engine for the status variable, which tells an instance that is there from one that
    // was never built.
    bool Exists(const std::string& inst) { return Engine().GetVar("test", "videoencodeStatus", inst).Success(); }

    std::map<AVGroup_e, RecordingEncoder*> m_Encoders;
    std::unique_ptr<EncoderController> m_Controller;
};

TEST_F(EncoderControllerTest, BuildsOneInstancePerSupportedGroupWithItsStoredSettingsAndCommitsAtOnce)
{
    // Instance .2 belongs to group 1, whose calls are compared below; the 25 must come back in its
    // SetBitrate.
    Engine().UpdateVar("videoencodeBitrate", ".2", "25");
    Engine().UpdateVar("inputselectionActiveVideoFormat", ".0", "42");
    Engine().WaitForEvents();
    Start();
    ASSERT_EQ(m_Encoders.size(), 2u);
    // The stored settings in the setters' order, the manual pair as one display type, then the input.
    const CodecTest::Calls_t setup = {
        Call(1, "SetState", 1),         Call(1, "SetCodec", 0),        Call(1, "SetColorMode", 1),
        Call(1, "SetChromaFormat", 0),  Call(1, "SetColorDepth", 0),   Call(1, "SetBitrateMode", 5),
        Call(1, "SetProfileMode", 1),   Call(1, "SetBitsPerPixel", 0), Call(1, "SetFormatMode", 1),
        Call(1, "SetManualFormat", 42), Call(1, "SetBitrate", 25),     Call(1, "SetInputFormat", 42),
    };
    // Guards the iterator arithmetic in the next check, which steps back 12 entries from the end.
    // Both instances make these 12 calls, hence at least 24, and group 1 comes last.
    ASSERT_GE(m_Calls.size(), 2 * setup.size());
    EXPECT_EQ(CodecTest::Calls_t(m_Calls.end() - long(setup.size()), m_Calls.end()), setup);
    EXPECT_EQ(Value("videoencodeInputFormat", ".1"), "42");
    EXPECT_EQ(Value("videoencodeInputTimingStandard", ".2"), "0") << "0 is published, not passed on";

    m_Calls.clear();
    m_Encoders[AV_GROUP_JPEGXS]->m_Status.state = VideoEncoder::Status_t::STATE_ENCODING;
    m_Encoders[AV_GROUP_AVCHEVC]->m_Status.profile = "main";
    // No time passes here: the first commit and the first status reading are due at once.
    RunDue();
    EXPECT_EQ(m_Calls, (CodecTest::Calls_t{Call(0, "CommitConfig"), Call(1, "CommitConfig")}));
    EXPECT_EQ(Value("videoencodeStatus", ".1"), "1");
    // This encoder's state was left at its default, which is published as 0.
    EXPECT_EQ(Value("videoencodeStatus", ".2"), "0");
    EXPECT_EQ(Value("videoencodeOutputProfile", ".2"), "main");

    // Every 2000 ms after.
    m_Encoders[AV_GROUP_JPEGXS]->m_Status.state = VideoEncoder::Status_t::STATE_NOT_ENCODING;
    // At 1900 ms the old status must still stand; the remaining 100 ms complete the 2000 ms
    // period.
    Advance(1900);
    EXPECT_EQ(Value("videoencodeStatus", ".1"), "1");
    Advance(100);
    EXPECT_EQ(Value("videoencodeStatus", ".1"), "2");
}

TEST_F(EncoderControllerTest, WithOnlyTheSecondFeatureOnlyInstanceTwoExists)
{
    // The instance number is tied to the group and not to a running count, so without the first
    // feature the second group keeps .2 and does not move up to .1.
    Start(UNIT_MODE_ENCODER, false, true);
    RunDue();
    ASSERT_EQ(m_Encoders.size(), 1u);
    EXPECT_TRUE(Exists(".2"));
    EXPECT_EQ(Value("videoencodeStatus", ".1"), "");
}

TEST_F(EncoderControllerTest, AnyOtherUnitModeBuildsNothing)
{
    for (const uint32_t mode : {1u, 0u, 3u})
    {
        SCOPED_TRACE(mode);
        Start(mode);
        RunDue();
        EXPECT_TRUE(m_Encoders.empty());
        EXPECT_EQ(Value("videoencodeStatus", ".1"), "");
        // Inert: a GOP restart finds nothing and the HDR10 subscriber is the controller's own.
        LogCapture log("kvz.EncoderController");
        m_Controller->RestartVcuStreamGop();
        // Functors compare equal when they bind the same object and method, which shows that the
        // controller offers its own handler.
        EXPECT_EQ(m_Controller->GetHdr10MetaSubscriber(),
                  QW::MakeFunctor(m_Controller.get(), &EncoderController::ReceiveHdr10Meta));
        EXPECT_THAT(log.Lines(), Not(Contains(HasSubstr("expect VcuEncoder"))));
        // Ends this controller before the next mode builds one, so that two never exist side by
        // side.
        m_Controller.reset();
    }
}

TEST_F(EncoderControllerTest, FollowsTheInputFormatOnEveryInstanceAndCommitsOnlyAKnownOne)
{
    Start();
    RunDue();
    m_Calls.clear();

    Set("inputselectionActiveVideoFormat", ".0", "0");
    EXPECT_EQ(Value("videoencodeInputFormat", ".1"), "0");
    EXPECT_EQ(Value("videoencodeInputFormat", ".2"), "0");
    EXPECT_TRUE(m_Calls.empty()) << "an unknown format is neither passed on nor committed";

    Set("inputselectionActiveVideoFormat", ".0", "42");
    EXPECT_EQ(Value("videoencodeInputFormat", ".1"), "42");
    EXPECT_EQ(Value("videoencodeInputFormat", ".2"), "42");
    // Both instances get the new format before either is committed.
    EXPECT_EQ(m_Calls, (CodecTest::Calls_t{Call(0, "SetInputFormat", 42), Call(1, "SetInputFormat", 42),
                                           Call(0, "CommitConfig"), Call(1, "CommitConfig")}));

    // A colorimetry is passed on without being published; 0 is ignored.
    m_Calls.clear();
    Set("hdmiinputVideoColorimetry", ".1", "3");
    Set("hdmiinputVideoColorimetry", ".1", "0");
    // The write of 0 adds neither a setter call nor a second pair of commits.
    EXPECT_EQ(m_Calls, (CodecTest::Calls_t{Call(0, "SetInputColorimetery", 3), Call(1, "SetInputColorimetery", 3),
                                           Call(0, "CommitConfig"), Call(1, "CommitConfig")}));
}

TEST_F(EncoderControllerTest, AClientsSettingsReachTheirGroupAndAreCommittedWhenTheTransactionEnds)
{
    Start();
    RunDue();
    m_Calls.clear();
    // Resolution and frame rate are two variables but one setter: 2 with rate 8 makes display type
    // 42. The resolution is stored first, so the transaction completes the pair.
    Engine().UpdateVar("videoencodeManualResolution", ".2", "2");
    ASSERT_TRUE(Transact({{"videoencodeManualFrameRate", ".2", "8"}, {"videoencodeBitrate", ".2", "40"}}).Success());
    // Two changed variables give one commit, and only for the group they belong to.
    EXPECT_EQ(m_Calls, (CodecTest::Calls_t{Call(1, "SetManualFormat", 42), Call(1, "SetBitrate", 40),
                                           Call(1, "CommitConfig")}));

    m_Calls.clear();
    Engine().UpdateVar("videoencodeManualResolution", ".1", "1");
    ASSERT_TRUE(Transact({{"videoencodeManualFrameRate", ".1", "10"}}).Success());
    // Resolution 1 with rate 10 gives display type 0. Unlike an input format of 0, this one is
    // passed on and committed.
    EXPECT_EQ(m_Calls, (CodecTest::Calls_t{Call(0, "SetManualFormat", 0), Call(0, "CommitConfig")}));

    // The declaration refuses a bitrate that is not positive; nothing reaches the service.
    m_Calls.clear();
    // The transaction itself fails, so the check on the empty list covers both the setter and the
    // commit.
    EXPECT_FALSE(Transact({{"videoencodeBitrate", ".1", "0"}}).Success());
    EXPECT_FALSE(Transact({{"videoencodeBitrate", ".1", "-5"}}).Success());
    EXPECT_TRUE(m_Calls.empty());
}

TEST_F(EncoderControllerTest, ReportsTheJpegXsOutputRateOnlyWhenItMovesByAMillion)
{
    Start();
    RunDue();
    std::vector<std::vector<std::string>> reports;
    // Kept in a variable because the same functor is needed again to unsubscribe.
    const auto record = QW::CFunctor<void(const std::string&, const std::string&, const std::string&)>::FromCallable(
        [&reports](const std::string& label, const std::string& inst, const std::string& value)
        { reports.push_back({label, inst, value}); });
    m_Controller->SubscribeUpdateVars(record);
    // Each rate is compared with the last one reported, not the last one read. 900000 is too close
    // to 0; 1500000 is reported although it is just 600000 above the previous reading; 2000000 is
    // only 500000 above that report and stays silent.
    for (const uint32_t rate : {0u, 900000u, 1500000u, 2000000u})
    {
        m_Encoders[AV_GROUP_JPEGXS]->m_Status.outputRate = rate;
        // One status period, so each rate is read once.
        Advance(2000);
    }
    EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{{"videoencodeOutBitrateStatus", ".1", "1500000"}}));
    // The H.264/HEVC rate is not followed.
    m_Encoders[AV_GROUP_AVCHEVC]->m_Status.outputRate = 9000000;
    Advance(2000);
    EXPECT_EQ(reports.size(), 1u);
    m_Controller->UnsubscribeUpdateVars(record);
    // A fall from 1500000 to 0 is large enough for a report, so silence here proves that the
    // subscription has ended.
    m_Encoders[AV_GROUP_JPEGXS]->m_Status.outputRate = 0;
    Advance(2000);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(EncoderControllerTest, TheGopRestartWantsTheVcuEncoder)
{
    // RecordingEncoder is no VcuEncoder. With the H.264/HEVC group present the restart finds the
    // wrong kind of encoder and warns once; without that group there is nothing to restart and
    // nothing to log.
    for (const bool avcHevc : {false, true})
    {
        SCOPED_TRACE(avcHevc);
        Start(UNIT_MODE_ENCODER, true, avcHevc);
        LogCapture log("kvz.EncoderController");
        m_Controller->RestartVcuStreamGop();
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(size_t(std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& line)
                                       { return line == "WARN RestartVcuStreamGop: expect VcuEncoder"; })),
                  avcHevc ? 1u : 0u);
        m_Controller.reset();
        // The pointers in the map refer to encoders of the controller that was just reset, so they
        // are dropped before the next round.
        m_Encoders.clear();
    }
}
}  // namespace
