// The NMOS library as the node's owner uses it: what it keeps registered, its journal, its log
// file and the reports it hands on.

#include "NmosConfigurator.h"
#include "NmosLog.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Nmos::NmosBroadcaster;
using Nmos::NmosConfigurator;
using Strings_t = std::vector<std::string>;

// A file that cannot be opened reads as empty text, so a missing log looks the same as an empty
// one to the tests.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private board root with the library's log folder.
class NmosConfiguratorTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own root. The folder
    // has to exist before the first entry is written, since the log drops entries without it.
    NmosConfiguratorTest() { std::filesystem::create_directories(m_Root("/var/log/server")); }

    std::string LogText() const { return ReadFile(m_Root(Nmos::NmosLog::LOG_FILE)); }

    QW::Path::CScopedRoot m_Root;
};

Nmos::VideoSender_t VideoSender(const std::string& id, const Nmos::Tags_t& tags = {})
{
    Nmos::VideoSender_t sender;
    sender.id = id;
    sender.tags = tags;
    return sender;
}

Nmos::Input_t Input(const std::string& id, const std::string& edid = "")
{
    Nmos::Input_t input;
    input.id = id;
    input.edidFile = edid;
    return input;
}

// The rows run in order against one configurator and build on each other, so a row cannot be moved
// or removed without adjusting those after it.
TEST_F(NmosConfiguratorTest, UpdatesAddReplaceWithdrawAndModifyOnlyWhatIsRegistered)
{
    NmosConfigurator nmos;
    struct Step_t
    {
        Nmos::Update_e update;
        const char* id;
        const char* value;
        Strings_t registered;
        const char* tagAfter;  // the tag of ".1" afterwards ("" when not registered)
    };
    const Step_t steps[] = {
        {Nmos::UPDATE_MODIFY, ".1", "a", {}, ""},  // a change never registers
        {Nmos::UPDATE_REMOVE, ".1", "a", {}, ""},  // nothing to withdraw
        {Nmos::UPDATE_ADD, ".1", "a", {".1"}, "a"},
        {Nmos::UPDATE_ADD, ".2", "b", {".1", ".2"}, "a"},
        {Nmos::UPDATE_MODIFY, ".1", "c", {".1", ".2"}, "c"},
        {Nmos::UPDATE_ADD, ".1", "d", {".1", ".2"}, "d"},  // an add of a held record replaces it
        {Nmos::Update_e(7), ".1", "e", {".1", ".2"}, "d"},  // no such kind of update
        {Nmos::UPDATE_REMOVE, ".1", "f", {".2"}, ""},
        {Nmos::UPDATE_MODIFY, ".1", "g", {".2"}, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const Step_t& step = steps[i];
        nmos.UpdateVideoSender(step.update, VideoSender(step.id, {{"tag", {step.value}}}), false, false);
        EXPECT_EQ(nmos.GetRegistered(NmosConfigurator::RESOURCE_VIDEO_SENDER), step.registered) << "step " << i;
        // Looks at ".1" even in the step that adds ".2", which shows that an update leaves other
        // records alone. A held record without the tag makes at() throw and fails the test.
        const auto held = nmos.GetStream(NmosConfigurator::RESOURCE_VIDEO_SENDER, ".1");
        EXPECT_EQ(held ? held->tags.at("tag").front() : "", step.tagAfter) << "step " << i;
    }
    // Each kind is kept apart: the same id of another kind is another resource.
    EXPECT_TRUE(nmos.GetRegistered(NmosConfigurator::RESOURCE_AUDIO_SENDER).empty());
    // ".2" is still registered as a video sender here, so finding nothing shows that the lookup
    // goes by kind as well as id.
    EXPECT_FALSE(nmos.GetStream(NmosConfigurator::RESOURCE_VIDEO_RECEIVER, ".2"));

    const std::string log = LogText();
    // The log gives the update kind as a number: 0 for add, 1 for remove, 2 for modify.
    EXPECT_NE(log.find("WARN UpdateVideoSender(2, .1, false, false) not registered, change ignored"),
              std::string::npos);
    EXPECT_NE(log.find("WARN UpdateVideoSender(1, .1, false, false) not registered, nothing withdrawn"),
              std::string::npos);
    EXPECT_NE(log.find("WARN UpdateVideoSender(7, .1, false, false) unknown update kind, ignored"),
              std::string::npos);
}

TEST_F(NmosConfiguratorTest, DeviceAndIs11PortsAreKeptLikeTheStreams)
{
    NmosConfigurator nmos;
    EXPECT_FALSE(nmos.GetDevice());
    nmos.UpdateDevice(Nmos::UPDATE_ADD, Nmos::Device_t{{{"deviceType", {"TX"}}}, "model", "device-id"}, false);
    nmos.UpdateDevice(Nmos::UPDATE_MODIFY, Nmos::Device_t{{{"deviceType", {"RX"}}}, "model", "device-id"}, true);
    ASSERT_TRUE(nmos.GetDevice());
    EXPECT_EQ(nmos.GetDevice()->tags.at("deviceType"), std::list<std::string>{"RX"});
    EXPECT_EQ(nmos.GetRegistered(NmosConfigurator::RESOURCE_DEVICE), Strings_t{NmosConfigurator::DEVICE_ID});

    // A re-registration adds the IS-11 ports again without removing them: accepted.
    nmos.UpdateIs11Input(Nmos::UPDATE_ADD, Input("in", "one.bin"));
    nmos.UpdateIs11Input(Nmos::UPDATE_ADD, Input("in", "two.bin"));
    nmos.UpdateIs11Output(Nmos::UPDATE_ADD, Nmos::Output_t{});
    EXPECT_EQ(nmos.GetRegistered(NmosConfigurator::RESOURCE_IS11_INPUT), Strings_t{"in"});
    // The file name tells the two adds apart: the list of ids looks the same whether or not the
    // second one replaced the first.
    EXPECT_EQ(nmos.GetIs11Port(NmosConfigurator::RESOURCE_IS11_INPUT, "in")->edidFile, "two.bin");
    EXPECT_EQ(nmos.GetRegistered(NmosConfigurator::RESOURCE_IS11_OUTPUT), Strings_t{""});

    nmos.UpdateDevice(Nmos::UPDATE_REMOVE, Nmos::Device_t{}, false);
    EXPECT_FALSE(nmos.GetDevice());
    EXPECT_EQ(nmos.GetRegistered(NmosConfigurator::RESOURCE_IS11_INPUT), Strings_t{"in"});
    EXPECT_NE(LogText().find("INFO UpdateIs11Input(0, in) already registered, replaced; label [] edid [two.bin]"),
              std::string::npos);
}

TEST_F(NmosConfiguratorTest, JournalNamesEveryCallWithItsArgumentsAndKeepsTheLatest)
{
    NmosConfigurator nmos;
    // Drops whatever is journalled so far, so the exact comparison below covers just the calls
    // made from here on.
    nmos.ClearJournal();
    Strings_t seen;
    auto observer = QW::CFunctor<void(const std::string&)>::FromCallable(
        [&seen](const std::string& entry) { seen.push_back(entry); });
    nmos.SubscribeCalls(observer);

    // Starting while running and stopping while stopped are calls too: the journal keeps both of
    // each pair, and the surplus one shows up in the log.
    nmos.StartNmos();
    nmos.StartNmos();
    nmos.UpdateDevice(Nmos::UPDATE_ADD, Nmos::Device_t{}, false);
    nmos.UpdateAudioSender(Nmos::UPDATE_ADD, Nmos::AudioSender_t{}, true, false);
    nmos.UpdateAncSender(Nmos::UPDATE_REMOVE, Nmos::AncSender_t{}, true);
    nmos.UpdateVideoReceiver(Nmos::UPDATE_MODIFY, Nmos::VideoReceiver_t{}, false, true);
    nmos.UpdateAudioReceiver(Nmos::UPDATE_ADD, Nmos::AudioReceiver_t{}, false, false);
    nmos.UpdateAncReceiver(Nmos::UPDATE_ADD, Nmos::AncReceiver_t{}, false);
    nmos.UpdateIs11Output(Nmos::UPDATE_ADD, Nmos::Output_t{});
    nmos.SetGeneralConfig({});
    nmos.StopNmos();
    nmos.StopNmos();
    nmos.StartNmos();
    EXPECT_TRUE(nmos.IsRunning());
    // An update's entry holds the call's name, the update kind as a number, the id and the flags.
    // Calls without effect count as well, such as the removal and the change of records that were
    // never added.
    const Strings_t expected = {
        "StartNmos()",
        "StartNmos()",
        "UpdateDevice(0, device, false)",
        "UpdateAudioSender(0, , true, false)",
        "UpdateAncSender(1, , true)",
        "UpdateVideoReceiver(2, , false, true)",
        "UpdateAudioReceiver(0, , false, false)",
        "UpdateAncReceiver(0, , false)",
        "UpdateIs11Output(0, )",
        "SetGeneralConfig()",
        "StopNmos()",
        "StopNmos()",
        "StartNmos()",
    };
    EXPECT_EQ(nmos.GetJournal(), expected);
    EXPECT_EQ(seen, expected);
    const std::string log = LogText();
    EXPECT_NE(log.find("StartNmos() already running"), std::string::npos);
    EXPECT_NE(log.find("StopNmos() not running"), std::string::npos);

    // A long-running node keeps only the latest calls.
    nmos.UnsubscribeCalls(observer);
    // With a length of L the calls are numbered 0 to L + 4. The last L of them are 5 to L + 4, so
    // the earlier calls are gone and the oldest entry left is number 5.
    for (size_t i = 0; i < NmosConfigurator::JOURNAL_LENGTH + 5; ++i)
    {
        nmos.UpdateIs11Input(Nmos::UPDATE_ADD, Input(std::to_string(i)));
    }
    const Strings_t journal = nmos.GetJournal();
    ASSERT_EQ(journal.size(), NmosConfigurator::JOURNAL_LENGTH);
    EXPECT_EQ(journal.front(), "UpdateIs11Input(0, 5)");
    EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(NmosConfiguratorTest, LogShowsRecordsWithSecretTagsHiddenAndPeerTextsTamed)
{
    NmosConfigurator nmos;
    // Names the tag to hide before any record is logged; both the sender and the peer below carry
    // it.
    nmos.SetGeneralConfig({{"videoHdcpRiv"}});
    Nmos::VideoSender_t sender = VideoSender(".1.1.1.1", {{"videoHdcpRiv", {"0011223344556677"}},
                                                          {"streamInst", {".1.1.1.1"}}});
    sender.path1.payloadType = 112;
    sender.path1.groupPort = 8000;
    sender.path1.destinationIp = QW::CIpAddress(std::string("239.1.1.1"));
    sender.path1.destinationPort = 5004;
    nmos.UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false);

    NmosBroadcaster::P2pInfoStatus_t peers;
    // The same tag sits in a stream of a peer's device here, so hiding has to reach nested tags of
    // incoming reports, not just the records passed to the update calls.
    peers.devices.push_back({"peer", {{"deviceType", {"TX"}}}, {{"s1", {{"videoHdcpRiv", {"8899aabbccddeeff"}}}}}});
    nmos.DeliverP2pInfo(peers);
    // The text before the x's is 11 characters with the line break counted as one, so a cut after
    // 256 leaves 245 x's. The break is counted before it becomes the two characters \n in the log.
    nmos.DeliverPrivateCtl({"line\nbreak " + std::string(400, 'x')});

    const std::string log = LogText();
    EXPECT_NE(log.find("SetGeneralConfig() secret tags [videoHdcpRiv]"), std::string::npos);
    // The tags come out with streamInst first although it was given second. The trailing flag is
    // the record's default of 1, as the test does not set it.
    EXPECT_NE(log.find("UpdateVideoSender(0, .1.1.1.1, false, false) tags {streamInst: [.1.1.1.1], "
                       "videoHdcpRiv: [***]} path 1 payload 112 group 8000 destination 239.1.1.1:5004 flag 1"),
              std::string::npos);
    EXPECT_NE(log.find("stream [s1] tags {videoHdcpRiv: [***]}"), std::string::npos);
    EXPECT_EQ(log.find("0011223344556677"), std::string::npos);
    EXPECT_EQ(log.find("8899aabbccddeeff"), std::string::npos);
    // A peer's message stays on one line and is cut.
    EXPECT_NE(log.find("message [line\\nbreak " + std::string(256 - 11, 'x') + "...]"), std::string::npos);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        // rfind with position 0 tests the start of the line alone. A raw line break in a logged
        // text would leave a line without a date and fail here.
        EXPECT_EQ(line.rfind("20", 0), 0u) << line;  // every line starts with its date
    }
}

TEST_F(NmosConfiguratorTest, ReportsReachTheirSubscribersUntilTheyUnsubscribe)
{
    NmosConfigurator nmos;
    // All four observers append to this one list, so the comparison checks the order of delivery
    // as well as the contents.
    Strings_t got;
    auto info = QW::CFunctor<void(const NmosBroadcaster::InfoStatus_t&)>::FromCallable(
        [&got](const NmosBroadcaster::InfoStatus_t& s) { got.push_back("info " + s.id + " " + s.sdp); });
    auto peers = QW::CFunctor<void(const NmosBroadcaster::P2pInfoStatus_t&)>::FromCallable(
        [&got](const NmosBroadcaster::P2pInfoStatus_t& s) { got.push_back("peers " + s.devices.at(0).id); });
    auto control = QW::CFunctor<void(const NmosBroadcaster::PrivateCtlStatus_t&)>::FromCallable(
        [&got](const NmosBroadcaster::PrivateCtlStatus_t& s) { got.push_back("control " + s.message); });
    auto edid = QW::CFunctor<void(const NmosBroadcaster::Is11ConstraintsStatus_t&)>::FromCallable(
        [&got](const NmosBroadcaster::Is11ConstraintsStatus_t& s) { got.push_back("edid " + s.edidFile); });
    nmos.SubscribeInfo(info);
    nmos.SubscribeP2pInfo(peers);
    nmos.SubscribePrivateCtl(control);
    nmos.SubscribeIs11Constraints(edid);

    auto deliverAll = [&nmos] {
        nmos.DeliverInfo({"rx", "v=0"});
        nmos.DeliverP2pInfo({{{"peer", {}, {}}}});
        nmos.DeliverPrivateCtl({"hello"});
        nmos.DeliverIs11Constraints({"a.bin"});
    };
    deliverAll();
    EXPECT_EQ(got, (Strings_t{"info rx v=0", "peers peer", "control hello", "edid a.bin"}));

    nmos.UnsubscribeInfo(info);
    nmos.UnsubscribeP2pInfo(peers);
    nmos.UnsubscribePrivateCtl(control);
    nmos.UnsubscribeIs11Constraints(edid);
    got.clear();
    // The same deliveries again: an observer still attached would put its entry back into the
    // cleared list.
    deliverAll();
    EXPECT_TRUE(got.empty());
}

TEST(NmosRecordsTest, ConnectionLegDefaultsAndCopiesEveryField)
{
    const Nmos::ConnectionConfig_t fresh;
    EXPECT_EQ(fresh.destinationIp.GetIp(), "0.0.0.0");
    EXPECT_EQ(fresh.flag, 1u);
    EXPECT_EQ(fresh.payloadType, 0u);
    EXPECT_EQ(fresh.groupPort, 0u);
    EXPECT_EQ(fresh.destinationPort, 0u);
    for (const std::string& text : fresh.texts)
    {
        EXPECT_EQ(text, "");
    }

    Nmos::ConnectionConfig_t source;
    // The values differ from the defaults, flag included (0 against 1), so a field left out of the
    // assignment would keep its default and differ from the source.
    source.payloadType = 97;
    source.groupPort = 8001;
    source.destinationIp = QW::CIpAddress(std::string("239.2.2.2"));
    source.destinationPort = 5006;
    source.flag = 0;
    for (size_t i = 0; i < source.texts.size(); ++i)
    {
        source.texts[i] = "t" + std::to_string(i);
    }
    Nmos::ConnectionConfig_t copy;
    // Built first and assigned afterwards, so that operator= is what runs; an initialiser would
    // use the copy constructor.
    copy = source;
    EXPECT_EQ(copy, source);
}

TEST(NmosLogTest, MovesAFullFileAsideAndStartsANewOne)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/var/log/server"));
    // Level and message take over 50 bytes an entry, so at most three fit into 200. With three a
    // file the one moved aside last holds entries 0 to 2, with two it holds 2 and 3, so entry 2 is
    // in it either way.
    Nmos::NmosLog log(Nmos::NmosLog::LOG_FILE, 200);
    for (int i = 0; i < 6; ++i)
    {
        log.Write("INFO", "entry " + std::to_string(i) + " " + std::string(40, 'x'));
    }
    const std::string current = ReadFile(root(Nmos::NmosLog::LOG_FILE));
    const std::string previous = ReadFile(root(std::string(Nmos::NmosLog::LOG_FILE) + ".1"));
    EXPECT_LE(current.size(), 200u);
    EXPECT_LE(previous.size(), 200u);
    EXPECT_NE(current.find("entry 5"), std::string::npos);
    EXPECT_NE(previous.find("entry 2"), std::string::npos);
}

TEST(NmosLogTest, AMissingFolderDropsEntriesUntilItExists)
{
    QW::Path::CScopedRoot root;
    // Made while the folder is missing and kept across both writes, so the log has to try the file
    // again at the second write rather than give up after the first failure.
    Nmos::NmosLog log;
    log.Write("INFO", "lost");
    std::filesystem::create_directories(root("/var/log/server"));
    log.Write("INFO", "kept");
    const std::string text = ReadFile(root(Nmos::NmosLog::LOG_FILE));
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("INFO kept"), std::string::npos);
}

TEST(NmosLogTest, APlantedLinkIsNotFollowed)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/var/log/server"));
    const std::string target = root("/elsewhere");
    // The temporary stream closes at the end of the statement, so the target exists as a file
    // before the link is made, and an entry written through the link would appear in it.
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, root(Nmos::NmosLog::LOG_FILE));
    Nmos::NmosLog log;
    log.Write("INFO", "entry");
    EXPECT_EQ(ReadFile(target), "");
}
}  // namespace
