// The whole root in process on a board root that korvalen-sim made, as encoder and as decoder:
// the chips answer from the board's models, and the order of building, wiring and destruction is
// followed through the log and the journal the stand-ins keep.

#include "RootTestSupport.h"

#include "../../support/CommandRun.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "SimI2cDev.h"
#include "StandInJournal.h"

#include <algorithm>
#include <future>
#include <optional>

namespace
{
namespace fs = std::filesystem;

const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";

class RootSimUnitTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_Server.reset();
        SimI2cDev::Route(0, nullptr);
        SimI2cDev::Route(1, nullptr);
    }

    // Makes a board of the mode and routes its buses to the board's chip models.
    void MakeBoard(const std::string& mode)
    {
        m_Server.reset();
        m_Scope.reset();
        const fs::path root = m_Folder.Path() / mode;
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, root.string()}, m_Folder.Path());
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        m_Scope.emplace(root.string());
        ASSERT_EQ(SimI2cDev::InstallBoardBuses(), 2);
    }

    // Builds the root and returns the journal of the build and, once the root is gone, of its
    // destruction.
    void BuildAndDestroy(std::vector<std::string>& built, std::vector<std::string>& destroyed)
    {
        StandInJournal::Clear();
        Build();
        built = StandInJournal::Entries();
        const ZEL::CServerDataEngine& engine = m_Server->GetServer().GetDataEngine();
        m_HadSdpOutput = !engine.GetVar("test", "sdpoutputSdpGenerateStatus", ZEL::COid(".0")).Val().IsNull();
        m_HadSdpUploads =
            !engine.GetVar("test", "uploadFileStatus", ZEL::COid::Str2Oid("AudioSdp.ch2")).Val().IsNull();
        m_Server.reset();
        const std::vector<std::string> all = StandInJournal::Entries();
        destroyed.assign(all.begin() + long(built.size()), all.end());
    }

    void Build()
    {
        // The boot-configuration partition does not mount, so the start takes no second of settling.
        m_Runner.SetStatus("/bin/mount", 32);
        m_Opts = TestSupport::MakeServerOpts({"korvalen-server", "--root", m_Scope->Folder(), "--schema",
                                              std::string(KORVALEN_SOURCE_DIR) + "/schema", "--listen",
                                              "127.0.0.1:0"});
        m_Server = std::make_unique<KorvalenServer>(*m_Opts);
        m_Server->GetServer().GetDataEngine().WaitForEvents();
        // What the construction queued on the root schedule runs too (the HDMI output's first
        // commit, which switches its chips on), before the journal is taken.
        std::promise<void> ran;
        m_Server->GetSchedule().AddEvent(QW::CFunctor<void()>::FromCallable([&ran] { ran.set_value(); }), 0,
                                         false);
        ran.get_future().wait();
        m_Server->GetServer().GetDataEngine().WaitForEvents();
    }

    static size_t Find(const std::vector<std::string>& lines, const std::string& part)
    {
        const auto line =
            std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
        return line == lines.end() ? std::string::npos : size_t(line - lines.begin());
    }

    TestSupport::CTempFolder m_Folder{"korvalen-root"};
    std::optional<QW::Path::CScopedRoot> m_Scope;
    RecordingMemAdapter m_Store;
    FpgaMemAdapter::CScopedStore m_Window{m_Store};
    RootTest::CProgramRunner m_Runner;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<KorvalenServer> m_Server;
    // What the last BuildAndDestroy found while the root stood.
    bool m_HadSdpOutput = false;
    bool m_HadSdpUploads = false;
};

using Entries_t = std::vector<std::string>;

void Append(Entries_t& entries, const Entries_t& more)
{
    entries.insert(entries.end(), more.begin(), more.end());
}

// SoftwareController's controllers in the order it builds them, of which the video processing path
// journals its side of HDCP over IP.
Entries_t MediaPlaneBuilt(bool decoder)
{
    return {decoder ? "built HdcpIpReceiver" : "built HdcpIpSender"};
}

// Its destruction: the wiring undone, then the members in reverse order of declaration.
Entries_t MediaPlaneDestroyed(bool decoder)
{
    return {decoder ? "destroyed HdcpIpReceiver" : "destroyed HdcpIpSender"};
}

// The root's journaled wirings in their order (the USB/IP status goes into the USB subsystem's own
// delegate, the encoder controller's changed variables and the on-screen display switch into
// theirs, which keep no journal, as the decoder's private control into the H.264/HEVC service's).
Entries_t RootWirings(const std::string& verb)
{
    return {verb + " NmosSubsystemController::RestartEncoderStreamGop", verb + " NmosSubsystemController::ApplyEdid"};
}

Entries_t Built(bool decoder)
{
    Entries_t entries = MediaPlaneBuilt(decoder);
    Append(entries, RootWirings("subscribed"));
    entries.push_back("called NmosSubsystemController::Start");
    return entries;
}

Entries_t Destroyed(bool decoder)
{
    // Every wiring of the root is undone before the first member goes.
    Entries_t entries = RootWirings("unsubscribed");
    Append(entries, MediaPlaneDestroyed(decoder));
    return entries;
}

// Unit mode 1 (the decoder's board) builds clock recovery and the decoder's wiring, unit mode 2
// the encoder's and no clock recovery.
TEST_F(RootSimUnitTest, BuildsWiresAndStopsEncoderAndDecoderInOrder)
{
    for (const bool decoder : {false, true})
    {
        SCOPED_TRACE(decoder ? "decoder" : "encoder");
        MakeBoard(decoder ? "decoder" : "encoder");
        LogCapture log("");
        Entries_t built;
        Entries_t destroyed;
        BuildAndDestroy(built, destroyed);

        const Entries_t lines = log.Lines();
        const size_t bus0 = Find(lines, "i2c_open_bus i2c-0 open successfully");
        const size_t bus1 = Find(lines, "i2c_open_bus i2c-1 open successfully");
        ASSERT_NE(bus0, std::string::npos);
        ASSERT_NE(bus1, std::string::npos);
        EXPECT_LT(bus0, bus1);
        const size_t chipId = Find(lines, "LT8668SX chip ID = 0x1901 is correct");
        const size_t hdmi5v = Find(lines, "Set HDMI 5V type:1, num:7, enabled");
        ASSERT_NE(chipId, std::string::npos);
        ASSERT_NE(hdmi5v, std::string::npos);
        EXPECT_LT(chipId, hdmi5v);

        EXPECT_EQ(built, Built(decoder));
        EXPECT_EQ(destroyed, Destroyed(decoder));
        // The SDP generator and the SDP intake have their group and rows in both modes.
        EXPECT_TRUE(m_HadSdpOutput);
        EXPECT_TRUE(m_HadSdpUploads);
        // The encoder's HDMI output switches its chips on at its start, which resets the digital
        // audio; a decoder's audio controller is not wired to it.
        EXPECT_EQ(Find(lines, "DEBUG ResetConfig(") != std::string::npos, !decoder);
    }
}

TEST_F(RootSimUnitTest, WithoutJpegXsThereIsNoSdpGenerator)
{
    MakeBoard("decoder");
    ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, RootTest::FeatureList(false, true)));
    Entries_t built;
    Entries_t destroyed;
    LogCapture decoderLog("kvz.vcuAvcHevcDecoder");
    BuildAndDestroy(built, destroyed);
    // The start-up correction selects the H.264/HEVC group, whose video channel is then programmed:
    // the stream change reaches the decoder through the wiring.
    EXPECT_EQ(built, Built(true));
    const Entries_t lines = decoderLog.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG receive stream changed"), 1);
    EXPECT_EQ(destroyed, Destroyed(true));
    EXPECT_FALSE(m_HadSdpOutput);
    EXPECT_TRUE(m_HadSdpUploads);
}
// The PTP service and the daisy chain are the real ones: the group "Ptp" is there with its
// defaults, and the forward-control register holds the default pair, eth0 bridged to eth1.
TEST_F(RootSimUnitTest, ThePtpServiceHasItsGroupAndTheDaisyChainProgramsItsPorts)
{
    MakeBoard("encoder");
    Build();
    const ZEL::CServerDataEngine& engine = m_Server->GetServer().GetDataEngine();
    EXPECT_EQ(engine.GetVar("test", "ptpDomain", ZEL::COid(".1")).Val().ToString(""), "127");
    EXPECT_EQ(m_Store.Word(0x9020c) & 0xff, 0x10U);
}

// The EDID controller is the real one: the board's default EDID is what the receiver takes at a
// first start, and every stored EDID is listed.
TEST_F(RootSimUnitTest, TheEdidControllerRestoresTheBoardsDefaultEdid)
{
    MakeBoard("encoder");
    Build();
    const ZEL::CServerDataEngine& engine = m_Server->GetServer().GetDataEngine();
    const ZEL::COid defaultRow = ZEL::COid(".1.0") + ZEL::COid::Str2Oid("default", false);
    EXPECT_EQ(engine.GetVar("test", "edidLastAppliedEdid", ZEL::COid(".1")).Val().ToString(""), defaultRow.OidStr());
    EXPECT_EQ(engine.GetVar("test", "edidinfolistFileName", defaultRow).Val().ToString(""), "default");
    const ZEL::COid hdrRow = ZEL::COid(".1.1") + ZEL::COid::Str2Oid("2160p60-HDR", false);
    EXPECT_EQ(engine.GetVar("test", "edidinfolistHdrSupport", hdrRow).Val().ToString(""), "HDR");
}
}  // namespace
