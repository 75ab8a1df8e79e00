// The controller's registration steps, the mDNS filter and the delegates, read from the library's
// journal, its log and the register store.

#include "NmosTestSupport.h"

#include "../../support/CommandRun.h"
#include "../LogCapture.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <vector>

namespace
{
using NmosTest::ControllerFixture;
using Strings_t = std::vector<std::string>;
using Nmos::NmosConfigurator;
using Write_t = RecordingMemAdapter::Write_t;

// Sets just the id and the tags, so a test that passes no tags gets a record whose other fields
// keep what their own type gives them. Record_t needs an id and a tags member.
template <class Record_t>
Record_t Stream(const std::string& id, const Nmos::Tags_t& tags = {})
{
    Record_t record;
    record.id = id;
    record.tags = tags;
    return record;
}

// Separate from Stream because it touches the id alone, so it asks for no tags member in the
// record type.
template <class Record_t>
Record_t Port(const std::string& id)
{
    Record_t record;
    record.id = id;
    return record;
}

// The controller and the library exist before a test body runs, so the journal already holds the
// calls made during construction. A test that wants just its own calls takes the journal once
// first and throws the result away.
class NmosRegistrationTest : public ControllerFixture
{
protected:
    // One record of each kind, the video senders given out of key order.
    void FillRecords()
    {
        auto& c = *m_Controller;
        // The second key goes in before the first, so a journal that lists vs1 ahead of vs2 shows
        // that the controller walks this container by key and not by time of insertion.
        c.m_VideoSenders[".2.1.1.1"] = Stream<Nmos::VideoSender_t>("vs2");
        c.m_VideoSenders[".1.1.1.1"] = Stream<Nmos::VideoSender_t>("vs1");
        c.m_AudioSenders[".1.1.2.1"] = Stream<Nmos::AudioSender_t>("as");
        c.m_AncSenders[".1.1.3.1"] = Stream<Nmos::AncSender_t>("ds");
        c.m_VideoReceivers[".1.1.1.1"] = Stream<Nmos::VideoReceiver_t>("vr");
        c.m_AudioReceivers[".1.1.2.1"] = Stream<Nmos::AudioReceiver_t>("ar");
        c.m_AncReceivers[".1.1.3.1"] = Stream<Nmos::AncReceiver_t>("dr");
        c.m_Is11Inputs["hdmi"] = Port<Nmos::Input_t>("in");
        c.m_Is11Outputs["hdmi"] = Port<Nmos::Output_t>("out");
    }

    // Reads and empties in one step, so each result covers the calls since the previous take. The
    // journal is held in a local value before the clear; otherwise there would be nothing left to
    // return.
    Strings_t TakeJournal()
    {
        Strings_t journal = Library().GetJournal();
        Library().ClearJournal();
        return journal;
    }
};

TEST_F(NmosRegistrationTest, ConstructionNamesTheSecretTagsAndSubscribesTheLibraryCallbacks)
{
    EXPECT_EQ(TakeJournal(), (Strings_t{"SubscribePrivateCtl()", "SubscribeIs11Constraints()", "SetGeneralConfig()",
                                        "SubscribeP2pInfo()"}));
    // Compared as a set, so the order in which the names were gathered does not matter, but an
    // extra or a lost name fails the test.
    const std::set<std::string> expected = {"audioHdcpPrivateKey", "audioHdcpRiv", "videoHdcpPrivateKey",
                                            "videoHdcpRiv"};
    EXPECT_EQ(Library().GetGeneralConfig().secretTags, expected);
    EXPECT_FALSE(Library().IsRunning());
}

TEST_F(NmosRegistrationTest, AddDeviceAloneIsOneCall)
{
    TakeJournal();
    m_Controller->AddDevice();
    // The first argument in a journal entry is the kind of update: 0 for adding, 1 for removing,
    // and 2 for UPDATE_MODIFY, as the tests below show. The id follows.
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(0, device, false)"});
}

TEST_F(NmosRegistrationTest, DeviceComesFirstAndGoesLastWhileIs11PortsStay)
{
    FillRecords();
    TakeJournal();
    m_Controller->AddDevice();
    EXPECT_EQ(TakeJournal(), (Strings_t{
                                 "UpdateDevice(0, device, false)",
                                 "UpdateVideoSender(0, vs1, false, false)",
                                 "UpdateVideoSender(0, vs2, false, false)",
                                 "UpdateAudioSender(0, as, false, false)",
                                 "UpdateAncSender(0, ds, false)",
                                 "UpdateVideoReceiver(0, vr, false, false)",
                                 "UpdateAudioReceiver(0, ar, false, false)",
                                 "UpdateAncReceiver(0, dr, false)",
                                 "UpdateIs11Input(0, in)",
                                 "UpdateIs11Output(0, out)",
                             }));

    // Eight entries against ten on adding: the streams go in the same order as they came, the
    // device moves from first to last, and the two IS-11 ports get no call.
    m_Controller->RemoveDevice();
    EXPECT_EQ(TakeJournal(), (Strings_t{
                                 "UpdateVideoSender(1, vs1, false, false)",
                                 "UpdateVideoSender(1, vs2, false, false)",
                                 "UpdateAudioSender(1, as, false, false)",
                                 "UpdateAncSender(1, ds, false)",
                                 "UpdateVideoReceiver(1, vr, false, false)",
                                 "UpdateAudioReceiver(1, ar, false, false)",
                                 "UpdateAncReceiver(1, dr, false)",
                                 "UpdateDevice(1, device, false)",
                             }));
    EXPECT_FALSE(Library().GetDevice());
    EXPECT_TRUE(Library().GetRegistered(NmosConfigurator::RESOURCE_VIDEO_SENDER).empty());
    EXPECT_TRUE(Library().GetRegistered(NmosConfigurator::RESOURCE_ANC_RECEIVER).empty());
    EXPECT_EQ(Library().GetRegistered(NmosConfigurator::RESOURCE_IS11_INPUT), Strings_t{"in"});
    EXPECT_EQ(Library().GetRegistered(NmosConfigurator::RESOURCE_IS11_OUTPUT), Strings_t{"out"});

    // Registering again adds the IS-11 ports once more, and the library takes it.
    m_Controller->AddDevice();
    // One device, two video senders, one audio and one ANC sender, three receivers and two IS-11
    // ports make ten.
    EXPECT_EQ(TakeJournal().size(), 10u);
    EXPECT_TRUE(Library().GetDevice());
    EXPECT_EQ(Library().GetRegistered(NmosConfigurator::RESOURCE_VIDEO_SENDER), (Strings_t{"vs1", "vs2"}));
    // The port was still registered when it was added again, so one "in" here means that the
    // second add replaced the entry instead of doubling it.
    EXPECT_EQ(Library().GetRegistered(NmosConfigurator::RESOURCE_IS11_INPUT), Strings_t{"in"});
    EXPECT_EQ(LogText().find("WARN"), std::string::npos);
}

TEST_F(NmosRegistrationTest, UpdateResourceHandsTheDeviceOverUnderTheResourceLock)
{
    m_Controller->AddDevice();
    TakeJournal();
    // Another thread, looking while the library takes the call, finds the lock held.
    std::vector<bool> heldElsewhere;
    auto observer = QW::CFunctor<void(const std::string&)>::FromCallable([this, &heldElsewhere](const std::string&) {
        // The attempt has to come from a thread other than the one inside the library call,
        // because that one may hold the lock itself and its own attempt would tell nothing about
        // others.
        auto tryLock = std::async(std::launch::async, [this] {
            const bool taken = m_Controller->m_ResourceMutex.TryLock();
            // A lock taken by the probe is given back on the thread that took it, so a failing
            // test does not go on to block the controller.
            if (taken)
                m_Controller->m_ResourceMutex.Unlock();
            return taken;
        });
        // get() waits for the probe, so the vector is written on the observer's own thread and
        // needs no lock. The result is negated: a failed TryLock is recorded as true, meaning
        // held.
        heldElsewhere.push_back(!tryLock.get());
    });
    Library().SubscribeCalls(observer);

    m_Controller->m_Device.tags["rs232CustomerCmdCount"] = {"1"};
    m_Controller->UpdateResource(Nmos::UPDATE_MODIFY, NmosSubsystemController::NMOS_RESOURCE_TYPE_DEVICE, true);
    // This resource type leads to no library call. The journal and the observer's list are both
    // expected to hold exactly one entry, the one from the device update above.
    m_Controller->UpdateResource(Nmos::UPDATE_MODIFY, NmosSubsystemController::NmosResourceType_e(1), true);
    // The observer refers to a local vector, so it has to be taken off before that vector goes out
    // of scope.
    Library().UnsubscribeCalls(observer);

    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
    EXPECT_EQ(heldElsewhere, std::vector<bool>{true});
    EXPECT_EQ(Library().GetDevice()->tags.at("rs232CustomerCmdCount"), std::list<std::string>{"1"});
    // Free again once it returned.
    EXPECT_TRUE(m_Controller->m_ResourceMutex.TryLock());
    m_Controller->m_ResourceMutex.Unlock();
}

TEST_F(NmosRegistrationTest, HdcpSecretsOfTheSendersNeverReachTheLibraryLog)
{
    m_Controller->m_VideoSenders[".1.1.1.1"] = Stream<Nmos::VideoSender_t>(
        "vs", {{"videoHdcpRiv", {"a148faa8d76b100a"}}, {"videoHdcpPrivateKey", {"00ff00ff00ff00ff"}}});
    m_Controller->m_AudioSenders[".1.1.2.1"] = Stream<Nmos::AudioSender_t>(
        "as", {{"audioHdcpRiv", {"1122334455667788"}}, {"audioStreamMute", {"2"}}});
    m_Controller->AddDevice();
    const std::string log = LogText();
    // The Riv tag was given first, yet the key is listed first, since the log prints tags in name
    // order. The mute tag below is not among the secret names and keeps its value.
    EXPECT_NE(log.find("videoHdcpPrivateKey: [***], videoHdcpRiv: [***]"), std::string::npos);
    EXPECT_NE(log.find("audioHdcpRiv: [***], audioStreamMute: [2]"), std::string::npos);
    // Searches the whole log for the raw values, so a leak in some other line would also fail,
    // even with the masked lines present.
    for (const char* secret : {"a148faa8d76b100a", "00ff00ff00ff00ff", "1122334455667788"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A variable the data model declares secret keeps its tag's value out of the log too.
class NmosDeclaredSecretTest : public NmosRegistrationTest
{
protected:
    // The audio declarations with the Dante device prefix made secret.
    void EditSchema(const std::string& dir) const override
    {
        const std::string path = dir + "/audio.json";
        std::string text = TestSupport::ReadWhole(path);
        const std::string declaration = "\"dantedevicePrefix\": { ";
        const size_t at = text.find(declaration);
        // Ends the function when the declaration is not found. Going on would add to npos and
        // insert at a meaningless position, and the file would be rewritten.
        ASSERT_NE(at, std::string::npos);
        // The new property goes right behind the opening brace, and its trailing comma joins it to
        // the properties already there.
        text.insert(at + declaration.size(), "\"secret\": true, ");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the edited text is complete on disk when the function returns.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(NmosDeclaredSecretTest, TagsOfSecretVariablesAreNamedSecret)
{
    // The variable and its tag have different names: marking dantedevicePrefix secret puts
    // deviceDanteName in the list. The neighbouring deviceDanteNic stays out, so the mark works
    // per variable.
    EXPECT_EQ(Library().GetGeneralConfig().secretTags.count("deviceDanteName"), 1u);
    EXPECT_EQ(Library().GetGeneralConfig().secretTags.count("deviceDanteNic"), 0u);
    m_Controller->m_Device.tags["deviceDanteName"] = {"studio-7"};
    m_Controller->AddDevice();
    EXPECT_NE(LogText().find("deviceDanteName: [***]"), std::string::npos);
    EXPECT_EQ(LogText().find("studio-7"), std::string::npos);
}

TEST_F(NmosRegistrationTest, MdnsFilterOpensEntrySixOnEachConnector)
{
    // Eight writes per connector, of which just the first value changes. Register 0x90340 is set
    // to 1 and back to 0 after the others are filled. The vectors are compared element by element,
    // so the order counts as much as the values, 24 writes in all.
    auto entry = [](uint32_t port) {
        return std::vector<Write_t>{{0x90310, port},     {0x90344, 6},          {0x90348, 0x80006101},
                                    {0x9034c, 0},        {0x90350, 0x0000e000}, {0x90354, 0x00fb14e9},
                                    {0x90340, 1},        {0x90340, 0}};
    };
    std::vector<Write_t> expected;
    for (uint32_t port : {0u, 1u, 2u})
    {
        const std::vector<Write_t> one = entry(port);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    // Once while the controller was built, and again when asked.
    EXPECT_EQ(m_Store.Writes(), expected);
    // Without this the record would hold both rounds, 48 writes, and the comparison would fail.
    m_Store.ClearRecord();
    m_Controller->EnableMdnsNetworkFilter();
    EXPECT_EQ(m_Store.Writes(), expected);
    EXPECT_EQ(Library().GetJournal().size(), 4u);  // no library call
}

TEST_F(NmosRegistrationTest, OnlyTheExactRestartWordRestartsTheGopForEachSubscription)
{
    Strings_t calls;
    struct Subscriber_t
    {
        std::string name;
        Strings_t* calls;
        void Restart() { calls->push_back(name); }
    };
    Subscriber_t first{"first", &calls};
    Subscriber_t second{"second", &calls};
    m_Controller->SubscribeRestartEncoderStreamGop(QW::MakeFunctor(&first, &Subscriber_t::Restart));
    m_Controller->SubscribeRestartEncoderStreamGop(QW::MakeFunctor(&second, &Subscriber_t::Restart));
    // The first subscriber is added a second time on purpose: duplicates are kept, and a delivery
    // calls it twice, in order of subscription.
    m_Controller->SubscribeRestartEncoderStreamGop(QW::MakeFunctor(&first, &Subscriber_t::Restart));
    LogCapture log("kvz.nmos.controller");

    struct Case_t
    {
        std::string message;
        Strings_t calls;
    };
    // The match is on the full string, including case, blanks and length. The last case has 13
    // letters plus a zero byte, given with its length of 14 so that the byte survives; a
    // comparison that stopped at the zero would wrongly accept it.
    const Case_t cases[] = {
        {"ReStartVcuGop", {"first", "second", "first"}},
        {"ReStartVcuGop ", {}},
        {"restartvcugop", {}},
        {" ReStartVcuGop", {}},
        {"ReStartVcuGo", {}},
        {"", {}},
        {std::string("ReStartVcuGop\0", 14), {}},
    };
    for (const Case_t& c : cases)
    {
        calls.clear();
        Library().DeliverPrivateCtl({c.message});
        EXPECT_EQ(calls, c.calls) << "[" << c.message << "]";
    }
    EXPECT_EQ(log.Lines().front(), "INFO HandlePrivateCtl message = ReStartVcuGop");

    // One unsubscribe takes one copy; one never subscribed takes none.
    Subscriber_t stranger{"stranger", &calls};
    m_Controller->UnsubscribeRestartEncoderStreamGop(QW::MakeFunctor(&stranger, &Subscriber_t::Restart));
    // A newly made functor for the same object and method counts as equal to the subscribed one.
    // From first, second, first the later copy goes, which leaves first, second.
    m_Controller->UnsubscribeRestartEncoderStreamGop(QW::MakeFunctor(&first, &Subscriber_t::Restart));
    calls.clear();
    Library().DeliverPrivateCtl({"ReStartVcuGop"});
    EXPECT_EQ(calls, (Strings_t{"first", "second"}));
}

TEST_F(NmosRegistrationTest, Is11EdidReachesApplyEdidOnlyAsABareFileName)
{
    Strings_t applied;
    auto apply = QW::CFunctor<void(const std::string&)>::FromCallable(
        [&applied](const std::string& name) { applied.push_back(name); });
    m_Controller->SubscribeApplyEdid(apply);
    LogCapture log("kvz.nmos.controller");

    struct Case_t
    {
        std::string name;
        bool passes;
    };
    // Blanks and a leading dot are accepted. Refused are an empty name, a slash anywhere, two dots
    // in a row even inside a name, and the newline and zero byte shown here.
    const Case_t cases[] = {
        {"edid-4k.bin", true},      {"Default EDID", true},   {".hidden", true},
        {"", false},                {".", false},             {"..", false},
        {"../etc/passwd", false},   {"/srv/edid/a.bin", false}, {"sub/a.bin", false},
        {"a..bin", false},          {"a\nb.bin", false},      {std::string("a\0b", 3), false},
    };
    for (const Case_t& c : cases)
    {
        applied.clear();
        Library().DeliverIs11Constraints({c.name});
        EXPECT_EQ(applied, c.passes ? Strings_t{c.name} : Strings_t{}) << "[" << c.name << "]";
        EXPECT_EQ(NmosSubsystemController::IsBareFileName(c.name), c.passes) << "[" << c.name << "]";
    }
    const Strings_t lines = log.Lines();
    // Nine of the twelve names are refused, with one warning each. The direct IsBareFileName calls
    // in the loop add no line of their own, or the count would be higher.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("is not a bare file name") != std::string::npos; }),
              9);
    // The newline in the name is logged as a backslash and an n, so the name cannot break the
    // entry into two lines.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "WARN HandleIs11ConstraintsUpdate: EDID name \"a\\nb.bin\" is not a bare file name; ignored"),
              lines.end());

    m_Controller->UnsubscribeApplyEdid(apply);
    applied.clear();
    Library().DeliverIs11Constraints({"edid.bin"});
    EXPECT_TRUE(applied.empty());
}

TEST(NmosTextToValueTest, ReadsNumbersAndWordsAndKeepsTheValueForNoText)
{
    struct Case_t
    {
        const char* text;
        uint32_t before;
        uint32_t after;
    };
    // Leading blanks are skipped and digits are read up to the first other character, so "12abc"
    // gives 12. "true" in any of these spellings gives 1 and other words give 0. A number past 32
    // bits stops at the maximum: 4294967296 becomes 4294967295. The earlier value 3 differs from 0
    // and 1, so a kept value is easy to tell from a parsed word.
    const Case_t cases[] = {
        {"7", 3, 7},      {" 7", 3, 7},   {"12abc", 3, 12}, {"True", 3, 1},  {"FALSE", 3, 0},
        {"yes", 3, 0},    {"abc", 3, 0},  {"", 3, 3},       {"   ", 3, 3},   {"4294967296", 3, 4294967295u},
    };
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(NmosSubsystemController::FromText(c.text, c.before), c.after) << "[" << c.text << "]";
    }
    // With an enable value as the second argument the result is of that type too, and "2" reads as
    // off although it is not zero. Empty text again returns the value passed in.
    EXPECT_EQ(NmosSubsystemController::FromText("2", ENABLE_ON), ENABLE_OFF);
    EXPECT_EQ(NmosSubsystemController::FromText("", ENABLE_OFF), ENABLE_OFF);
    EXPECT_EQ(NmosSubsystemController::FromText("true", ENABLE_OFF), ENABLE_ON);
}
}  // namespace
