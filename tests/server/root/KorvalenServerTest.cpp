// The unit-wide variables of the root, answered on a running root over a private board.

#include "RootTestSupport.h"

#include "../LogCapture.h"

#include "CStop.h"
#include "ProductConstants.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace
{
using RootTest::FeatureList;
using RootTest::RootFixture;

constexpr const char* ROOT_LOG = "kvz.KorvalenServer";

bool Logged(const LogCapture& log, const std::string& part)
{
    const std::vector<std::string> lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

TEST_F(RootFixture, StartsWithItsVariablesAndTheHardwareOnTheProcessWindow)
{
    Build();
    EXPECT_EQ(Value("unitServerStatus"), "1");
    EXPECT_EQ(Value("unitStatus"), "1");
    EXPECT_EQ(Value("unitMode"), "2");
    EXPECT_EQ(Value("unitModel"), MODEL_KTRV4);
    EXPECT_EQ(Value("unitSerialNumber"), "KSIM-E-000001");
    EXPECT_EQ(Value("hdmioutputEnable", ".1"), "1");
    EXPECT_EQ(Value("hdmioutputHdcpType", ".1"), "9");
    // The FPGA block objects reached the process-wide window (here the recording store).
    EXPECT_FALSE(m_Store.Accesses().empty());
}

TEST_F(RootFixture, BuildsTheSerialTunnelOnTheBoardUart)
{
    LogCapture uart("korvalen.rs232Hal");
    Build();
    // The group exists with its declared values, whether or not port 65129 was free here.
    EXPECT_EQ(Value("serialSpeed", ".1"), "8");
    EXPECT_EQ(Value("serialConnectServerStatus", ".1"), "2");
    EXPECT_TRUE(Logged(uart, "Connecting to device: /dev/ttyUL2"));
}

TEST_F(RootFixture, UnitStatusFollowsTheRaisedAlarms)
{
    Build();
    struct Step_t
    {
        const char* inst;
        const char* state;
        const char* unitStatus;
    };
    const Step_t steps[] = {
        {".1", "3", "2"},      // an alarm is raised
        {".2", "3", "2"},      // a second one while the first holds
        {".1", "1", "2"},      // the first clears; the second still holds 3
        {".2", "2", "2"},      // 3 left for another state: nothing until an alarm next clears
        {".3", "false", "2"},  // a state that is no alarm transition
        {".3", "1", "1"},      // an alarm clears and none holds 3 any more
        {".1", "3", "2"},
        {".1", "1", "1"},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        Write("alarmState", steps[i].inst, steps[i].state);
        EXPECT_EQ(Value("unitStatus"), steps[i].unitStatus) << "step " << i;
        EXPECT_EQ(std::to_string(m_Server->GetUnitStatus()), steps[i].unitStatus) << "step " << i;
    }
}

TEST_F(RootFixture, UnitModeChangedByAClientIsAnsweredWithEncoderOnce)
{
    Build();
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> changes;
    const uint64_t id = Engine().SubscribeClientChanges(
        [&](const std::string& label, const ZEL::COid&, const std::string& oldValue, const std::string& newValue) {
            std::lock_guard<std::mutex> lock(mutex);
            if (label == "unitMode")
                changes.emplace_back(oldValue, newValue);
        });
    LogCapture log(ROOT_LOG);

    EXPECT_TRUE(ClientWrite("unitMode", ".0", "1").Success());
    EXPECT_EQ(Value("unitMode"), "2");
    EXPECT_TRUE(Logged(log, "ProcessUnitMode oldVal = 2 newVal = 1"));
    // The answer is not answered again: one change to 1 and one back.
    Engine().UnsubscribeClientChanges(id);
    const std::vector<std::pair<std::string, std::string>> expected = {{"2", "1"}, {"1", "2"}};
    EXPECT_EQ(changes, expected);

    // A mode outside the declaration is refused and changes nothing.
    EXPECT_FALSE(ClientWrite("unitMode", ".0", "3").Success());
    EXPECT_EQ(Value("unitMode"), "2");
}

// The start-up correction, on a root built anew for each case.
TEST_F(RootFixture, StartUpCorrectionFollowsFeaturesAndTheEncoderImage)
{
    using Values_t = std::map<std::string, std::map<std::string, std::string>>;
    struct Case_t
    {
        const char* what;
        bool jpegXs;
        bool avcHevc;
        const char* image;
        Values_t saved;
        Values_t expected;
    };
    const Case_t cases[] = {
        {"no JPEG XS: the IP groups are the codec's", false, true, "lite_transmit.bit",
         {{"unitMode", {{".0", "2"}}}, {"inputselectionIpGroup", {{".0", "1"}}}, {"inputselectionAudioIpGroup", {{".0", "3"}}}},
         {{"inputselectionIpGroup", {{".0", "2"}}}, {"inputselectionAudioIpGroup", {{".0", "2"}}}}},
        {"no codec: the IP groups are JPEG XS's", true, false, "lite_transmit.bit",
         {{"unitMode", {{".0", "2"}}}, {"inputselectionIpGroup", {{".0", "2"}}}, {"inputselectionAudioIpGroup", {{".0", "2"}}}},
         {{"inputselectionIpGroup", {{".0", "1"}}}, {"inputselectionAudioIpGroup", {{".0", "1"}}}}},
        {"both features: the IP groups stay", true, true, "lite_transmit.bit",
         {{"unitMode", {{".0", "2"}}}, {"inputselectionIpGroup", {{".0", "2"}}}, {"inputselectionAudioIpGroup", {{".0", "3"}}}},
         {{"inputselectionIpGroup", {{".0", "2"}}}, {"inputselectionAudioIpGroup", {{".0", "3"}}}}},
        {"encoder: selections it cannot make go back to 1", true, true, "lite_transmit.bit",
         {{"unitMode", {{".0", "2"}}},
          {"inputselectionPrimary", {{".0", "3"}}},
          {"inputselectionAudioSource", {{".0", "4"}}},
          {"analogaudioInputAudioSource", {{".1", "4"}}},
          {"danteaudiooutputAudioSource", {{".1", "4"}}},
          {"outputVideoMode", {{".0", "2"}}}},
         {{"inputselectionPrimary", {{".0", "1"}}},
          {"inputselectionAudioSource", {{".0", "1"}}},
          {"analogaudioInputAudioSource", {{".1", "1"}}},
          {"danteaudiooutputAudioSource", {{".1", "1"}}},
          {"outputVideoMode", {{".0", "1"}}}}},
        // The analog port is an input, so the audio controller leaves an analog source alone.
        {"encoder: selections it can make stay", true, true, "lite_transmit.bit",
         {{"unitMode", {{".0", "2"}}},
          {"analogaudioDirection", {{".1", "1"}}},
          {"inputselectionPrimary", {{".0", "2"}}},
          {"inputselectionAudioSource", {{".0", "3"}}},
          {"analogaudioInputAudioSource", {{".1", "2"}}},
          {"danteaudiooutputAudioSource", {{".1", "3"}}},
          {"outputVideoMode", {{".0", "4"}}}},
         {{"inputselectionPrimary", {{".0", "2"}}},
          {"inputselectionAudioSource", {{".0", "3"}}},
          {"analogaudioInputAudioSource", {{".1", "2"}}},
          {"danteaudiooutputAudioSource", {{".1", "3"}}},
          {"outputVideoMode", {{".0", "4"}}}}},
        {"encoder: no output mode stored becomes 1", true, true, "lite_transmit.bit", {{"unitMode", {{".0", "2"}}}},
         {{"outputVideoMode", {{".0", "1"}}}}},
        {"decoder booted as one: mode 2 is written, its selections stay", true, true, "lite_receive.bit",
         {{"unitMode", {{".0", "1"}}}, {"inputselectionPrimary", {{".0", "3"}}}, {"outputVideoMode", {{".0", "2"}}}},
         {{"unitMode", {{".0", "2"}}}, {"inputselectionPrimary", {{".0", "3"}}}, {"outputVideoMode", {{".0", "2"}}}}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Server.reset();
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, FeatureList(c.jpegXs, c.avcHevc)));
        LinkImage(c.image);
        Saved(c.saved);
        Build();
        EXPECT_EQ(Value("unitMode"), "2");
        for (const auto& [label, insts] : c.expected)
        {
            for (const auto& [inst, value] : insts)
                EXPECT_EQ(Value(label, inst), value) << label << inst;
        }
    }
}

TEST_F(RootFixture, FactoryResetRunsTheResetProgramAndLinksTheEncoderImage)
{
    struct Case_t
    {
        const char* value;
        int programStatus;
        bool reset;
        bool failureLogged;
    };
    const Case_t cases[] = {
        {"1", 0, true, false},
        {"1", 5, true, false},                           // the program's own status is not looked at
        {"1", QW::Process::kCannotStart, true, true},    // the image is linked all the same
        {"0", 0, false, false},                          // the command is 1
        // Other texts of the number 1 ask for all of the reset, as the utility service reads them.
        {"true", 0, true, false},
        {"TRUE", 0, true, false},
        {"01", 0, true, false},
        {"+1", 0, true, false},
        {"false", 0, false, false},
    };
    Build();
    // Relinking the image gives the card half a second.
    QW::Clock::CManualScope clock;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.programStatus));
        LinkImage("lite_receive.bit");
        Write("datetimeTimeZone", ".0", "Asia/Tokyo");  // a stored setting, back to "UTC" by a reset
        m_Runner.SetStatus("/usr/sbin/default", c.programStatus);
        m_Runner.Clear();
        LogCapture log(ROOT_LOG);
        EXPECT_TRUE(OnManualClock([&] { return ClientWrite("utilityResetSettings", ".0", c.value); }).Success());
        const std::vector<std::string> ran = m_Runner.Programs();
        EXPECT_EQ(std::count(ran.begin(), ran.end(), "/usr/sbin/default"), c.reset ? 1 : 0);
        EXPECT_EQ(LinkedImage(), c.reset ? "lite_transmit.bit" : "lite_receive.bit");
        EXPECT_EQ(Value("datetimeTimeZone"), c.reset ? "UTC" : "Asia/Tokyo");
        EXPECT_EQ(Logged(log, "ProcessFactoryReset(): system() call /usr/sbin/default failed."), c.failureLogged);
        // The variable holds the mode the data model had; the reset links only the image.
        EXPECT_EQ(Value("unitMode"), "2");
    }
}

TEST_F(RootFixture, TimeZoneFileNamesOnlyAZoneFileUnderTheZoneFolder)
{
    struct Case_t
    {
        const char* zone;
        const char* timezoneFile;  // what /etc/timezone holds afterwards
    };
    const char* const kept = "/etc/zoneinfo/UTC\n";
    const Case_t cases[] = {
        {"Europe/Berlin", "/etc/zoneinfo/Europe/Berlin\n"},
        {"Mars/Olympus", kept},       // no such zone file
        {"Asia/Tokyo", "/etc/zoneinfo/Asia/Tokyo\n"},
        {"../../etc/passwd", kept},   // out of the zone folder
        {"Europe//Berlin", kept},
        {"/etc/zoneinfo/UTC", kept},  // a path, not a name
        {"Europe", kept},             // a folder, not a zone
        {"", kept},
    };
    Build();
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(BoardFiles::Put("/etc/timezone", kept));
        LogCapture log(ROOT_LOG);
        Write("datetimeTimeZone", ".0", c.zone);
        EXPECT_EQ(ReadBoardFile("/etc/timezone"), c.timezoneFile);
        const bool refused = std::string(c.timezoneFile) == kept;
        EXPECT_EQ(Logged(log, "The /etc/zoneinfo/" + std::string(c.zone) + " file is not exist."), refused);
    }
}

TEST_F(RootFixture, StoredTimeZoneAndHttpSwitchAreAppliedAtStart)
{
    Saved({{"datetimeTimeZone", {{".0", "Asia/Tokyo"}}}, {"unitHttpEnable", {{".0", "1"}}}});
    Build();
    EXPECT_EQ(ReadBoardFile("/etc/timezone"), "/etc/zoneinfo/Asia/Tokyo\n");
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "1");

    // Without a stored switch the file says off.
    m_Server.reset();
    Saved({});
    Build();
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "0");
}

TEST_F(RootFixture, HttpSwitchFileHoldsExactlyOneDigit)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TRUE", "1"}, {"2", "0"}, {"1", "1"}, {"0", "0"}, {"true", "1"}, {"false", "0"}, {"yes", "0"}, {"01", "1"},
    };
    Build();
    for (const auto& [value, file] : cases)
    {
        Write("unitHttpEnable", ".0", value);
        EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), file) << value;
    }
    // A client's write of 2, the value written for "disabled", turns the switch off.
    EXPECT_TRUE(ClientWrite("unitHttpEnable", ".0", "TRUE").Success());
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "1");
    EXPECT_TRUE(ClientWrite("unitHttpEnable", ".0", "2").Success());
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "0");
    EXPECT_TRUE(ClientWrite("unitHttpEnable", ".0", "1").Success());
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "1");
    EXPECT_FALSE(ClientWrite("unitHttpEnable", ".0", "3").Success());
    EXPECT_EQ(ReadBoardFile(KorvalenServer::HTTP_SWITCH_FILE), "1");

    // A file that cannot be opened is logged.
    std::filesystem::remove_all(QW::Path::Resolve("/rfs/active/var"));
    LogCapture log(ROOT_LOG);
    Write("unitHttpEnable", ".0", "0");
    EXPECT_TRUE(Logged(log, "ProcessUnitHttpEnable: failed to open /rfs/active/var/config/container_shared_msg for write"));
}

TEST_F(RootFixture, ProfileApplicationIsTakenAndWaitsForAUnitModeChange)
{
    Build();
    LogCapture log(ROOT_LOG);
    EXPECT_TRUE(ClientWrite("profileApplyProfile", ".0", "1").Success());
    EXPECT_TRUE(Logged(log, "m_ApplyProfile = 1 m_UnitModeChanged = 0"));
    // No operation sets the unit-mode flag, so no reboot is asked for.
    EXPECT_EQ(Value("profileApplyProfileReboot"), "0");
    EXPECT_FALSE(ClientWrite("profileApplyProfileReboot", ".0", "1").Success());
}

TEST_F(RootFixture, CheckConfigSetsTheSelectionsOfTheModeAndForgetsTheLastConnections)
{
    struct Case_t
    {
        const char* mode;
        std::vector<std::string> values;  // direction, analog source, primary, audio source, Dante
    };
    const Case_t cases[] = {
        {"2", {"1", "1", "1", "1", "1"}},
        {"1", {"2", "4", "3", "4", "4"}},
        {"0", {"2", "4", "3", "4", "4"}},
        {"", {"2", "4", "3", "4", "4"}},
        {"02", {"1", "1", "1", "1", "1"}},
    };
    const std::pair<const char*, const char*> selections[] = {
        {"analogaudioDirection", ".1"},      {"analogaudioInputAudioSource", ".1"},
        {"inputselectionPrimary", ".0"},     {"inputselectionAudioSource", ".0"},
        {"danteaudiooutputAudioSource", ".1"},
    };
    const char* const connections[] = {"nmosLastConnectId", "nmosLastConnectAudioId", "nmosLastConnectAncId"};
    Build();
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
        for (const char* label : connections)
            Write(label, ".0", "urn:x-nmos:last");
        m_Server->CheckConfig(c.mode);
        Engine().WaitForEvents();
        for (size_t i = 0; i < std::size(selections); ++i)
            EXPECT_EQ(Value(selections[i].first, selections[i].second), c.values[i]) << selections[i].first;
        for (const char* label : connections)
            EXPECT_EQ(Value(label), "") << label;
    }
}

TEST_F(RootFixture, BootFailureCountReturnsToZeroAtEveryStart)
{
    QW::Clock::CManualScope clock;
    OnManualClock([this] { Build(true); });
    // The boot configuration's programs; the USB/IP importer's module loads run beside them.
    std::vector<RootTest::CProgramRunner::Call_t> calls;
    for (const RootTest::CProgramRunner::Call_t& call : m_Runner.Calls())
        if (call.argv.empty() || call.argv.back().rfind("modprobe ", 0) != 0)
            calls.push_back(call);
    ASSERT_EQ(calls.size(), 3u);
    const std::vector<std::string> mount = {"/bin/mount", QW::Path::Resolve("/dev/mmcblk0p2"),
                                            QW::Path::Resolve("/media/bootconf/")};
    EXPECT_EQ(calls[0].argv, mount);
    EXPECT_EQ(calls[1].argv, std::vector<std::string>{"/bin/sync"});
    EXPECT_EQ(calls[2].argv, (std::vector<std::string>{"/bin/umount", QW::Path::Resolve("/media/bootconf/")}));
    // The card settles a second between the sync and the unmount.
    EXPECT_GE(calls[2].atMs - calls[1].atMs, 1000u);
    EXPECT_EQ(ReadBoardFile("/media/bootconf/boot_failure_cnt"), "boot_failure_cnt=0\n\n");
}

TEST_F(RootFixture, AStopDuringTheStartCutsTheCardsSettleShortAndStillUnmounts)
{
    QW::Clock::CManualScope clock;
    OnManualClock([this] { Build(true); });
    m_Runner.Clear();
    struct CStopAsked
    {
        CStopAsked() { QW::CStop::Request(SIGTERM); }
        ~CStopAsked() { QW::CStop::Reset(); }
    } stop;
    // The clock stands still: the write returns only because the settle does not wait.
    EXPECT_TRUE(m_Server->BootconfSignature("boot_caused_by_reset", "1"));
    EXPECT_EQ(m_Runner.Programs(), (std::vector<std::string>{"/bin/mount", "/bin/sync", "/bin/umount"}));
    EXPECT_EQ(ReadBoardFile("/media/bootconf/boot_caused_by_reset"), "boot_caused_by_reset=1\n\n");
}

TEST_F(RootFixture, BootConfigurationFlagReportsEveryFailedStep)
{
    enum Break_e
    {
        NOTHING,
        MOUNT_POINT_MISSING,  // made anew
        MOUNT_POINT_BLOCKED,  // a file where its parent folder should be
        MOUNT,
        FLAG_FILE,            // a folder where the flag file goes
        UMOUNT,
    };
    struct Case_t
    {
        Break_e broken;
        bool result;
        std::vector<std::string> programs;
        const char* flagFile;
        const char* logged;
    };
    const std::vector<std::string> all = {"/bin/mount", "/bin/sync", "/bin/umount"};
    const char* const written = "boot_caused_by_reset=1\n\n";
    const Case_t cases[] = {
        {NOTHING, true, all, written, nullptr},
        {MOUNT_POINT_MISSING, true, all, written, nullptr},
        {MOUNT_POINT_BLOCKED, false, {}, "<missing>", "Prepare mount point /media/bootconf/ failed!"},
        {MOUNT, false, {"/bin/mount"}, "<missing>", "Mount /dev/mmcblk0p2 to /media/bootconf/ failed(32)!"},
        {FLAG_FILE, false, all, "<missing>", "write /media/bootconf/boot_caused_by_reset failed"},
        {UMOUNT, false, all, written, "Umount /media/bootconf/ failed(1)!"},
    };
    Build();
    QW::Clock::CManualScope clock;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(int(c.broken));
        std::filesystem::remove_all(QW::Path::Resolve("/media"));
        if (c.broken == MOUNT_POINT_BLOCKED)
            ASSERT_TRUE(BoardFiles::Put("/media", "not a folder"));
        else if (c.broken != MOUNT_POINT_MISSING)
            std::filesystem::create_directories(QW::Path::Resolve("/media/bootconf"));
        if (c.broken == FLAG_FILE)
            std::filesystem::create_directories(QW::Path::Resolve("/media/bootconf/boot_caused_by_reset"));
        m_Runner.SetStatus("/bin/mount", c.broken == MOUNT ? 32 : 0);
        m_Runner.SetStatus("/bin/umount", c.broken == UMOUNT ? 1 : 0);
        m_Runner.Clear();
        LogCapture log(ROOT_LOG);

        EXPECT_EQ(OnManualClock([this] { return m_Server->BootconfSignature("boot_caused_by_reset", "1"); }),
                  c.result);
        if (c.broken == MOUNT_POINT_MISSING)
        {
            // Made for the partition's flags: writable by its owner only.
            struct stat st{};
            ASSERT_EQ(::stat(QW::Path::Resolve("/media/bootconf").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
        EXPECT_EQ(m_Runner.Programs(), c.programs);
        if (c.broken != FLAG_FILE)
        {
            EXPECT_EQ(ReadBoardFile("/media/bootconf/boot_caused_by_reset"), c.flagFile);
        }
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(Logged(log, c.logged)) << c.logged;
        }
        else
        {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

TEST_F(RootFixture, UnitModelTakesTheAliasOfTheFeatureItHas)
{
    struct Case_t
    {
        const char* productId;
        bool aliasFirst;
        bool aliasSecond;
        const char* model;
    };
    const Case_t cases[] = {
        {"KORVALEN-LITE", false, false, MODEL_KTRV4},
        {"KORVALEN-LITE", true, false, MODEL_KMQ4K},
        {"KORVALEN-LITE", false, true, MODEL_ZRX640N},
        {"KORVALEN-LITE", true, true, MODEL_KMQ4K},  // the first map wins
        {"K-OTHER", true, true, "K-OTHER"},          // a model without aliases stays
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.model);
        m_Server.reset();
        ASSERT_TRUE(BoardFiles::Put(DiscoverHardware::VERSION_FILE,
                                    std::string("version=1.0.0\nproductId=") + c.productId + "\n"));
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE,
                                    FeatureList(true, true, c.aliasFirst, c.aliasSecond)));
        Build();
        EXPECT_EQ(Value("unitModel"), c.model);
    }
}
}  // namespace
