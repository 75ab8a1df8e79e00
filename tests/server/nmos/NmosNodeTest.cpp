// The node on a small board: its start, the records it registers, the tags that follow the data
// model, the start-up switch, re-registration and the peers' rows, read from the library's journal.

#include "NmosTestSupport.h"

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "Clock.h"
#include "ProductConstants.h"

#include "../BoardFiles.h"
#include "../LogCapture.h"

#include <regex>
#include <vector>

namespace
{
using Strings_t = std::vector<std::string>;
using Nmos::NmosConfigurator;

const char* const ADAPTER_IPS[] = {"192.168.10.20", "10.0.1.20", "172.16.5.20"};
const char* const ADAPTER_MACS[] = {"00:1a:2b:3c:4d:01", "00:1a:2b:3c:4d:02", "00:1a:2b:3c:4d:03"};

class NmosNodeTest : public NmosTest::ControllerFixture
{
protected:
    // What the owners of these variables will declare; until then the test does.
    std::string ExtraSchema() const override
    {
        return R"({"version": "1", "tables": {
          "HdcpIpSender": {"kind": "group", "variables": {
            "hdcpipsenderHdcp": {"type": "integer"}}},
          "UsbDevice": {"kind": "list", "variables": {"usbdeviceProduct": {"type": "text"}}}}})";
    }

    void SetUp() override
    {
        ControllerFixture::SetUp();
        m_Controller.reset();
        // Changes reach the node through the engine's event thread.
        Engine().Start();
        Board(UNIT_MODE_ENCODER);
        Rebuild();
        // The board's own changes are behind us before a test starts the node.
        Engine().WaitForEvents();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    void Rebuild()
    {
        m_Controller.reset();
        m_Store.ClearRecord();
        m_Controller = std::make_unique<NmosTest::ControllerProbe>(*m_Server, m_Schedule, m_Hal);
        Library().ClearJournal();
    }

    // The unit, its three adapters with carrier on eth0, and the IP streams of both AV groups.
    void Board(UnitMode_e mode)
    {
        ZEL::CServerDataEngine& engine = Engine();
        engine.CreateGroup("Unit", ZEL::COid(".0"), nullptr);
        engine.CreateGroup("Output", ZEL::COid(".0"), nullptr);
        engine.UpdateVar("unitMode", ZEL::COid(".0"), std::to_string(mode));
        engine.UpdateVar("unitModel", ZEL::COid(".0"), "K-TRV-4");
        engine.CreateList("NetworkAdapter", ZEL::COid(".0"), nullptr);
        engine.CreateList("NetworkConnectStatus", ZEL::COid(".0"), nullptr);
        // Rows given out of index order: the tags list them by index.
        for (uint32_t index : {2u, 0u, 1u})
        {
            ZEL::CParam row(ZEL::CParam::PT_OBJECT);
            row["networkadapterIndex"] = std::to_string(index);
            row["networkadapterName"] = "eth" + std::to_string(index);
            row["networkadapterAlias"] = "port" + std::to_string(index + 1);
            row["networkadapterIpAddress"] = ADAPTER_IPS[index];
            row["networkadapterMacAddress"] = ADAPTER_MACS[index];
            const ZEL::COid inst("." + std::to_string(index + 1));
            engine.InsertRow("NetworkAdapter", ZEL::COid(".0"), inst, row);
            engine.InsertRow("NetworkConnectStatus", ZEL::COid(".0"), inst,
                             ZEL::CParam(ZEL::CParam::PT_OBJECT));
        }
        engine.CreateGroup("HdcpIpSender", ZEL::COid(".1"), nullptr);
        engine.UpdateVar("hdcpipsenderVideoRiv", ZEL::COid(".1"), "a1b2c3d4e5f60718");
        const char* list = mode == UNIT_MODE_ENCODER ? "IpmxOutput" : "IpmxInput";
        engine.CreateList(list, ZEL::COid(".0"), nullptr);
        for (int group : {1, 2})
        {
            for (int path : {1, 2})
            {
                for (int type : {1, 2, 3})
                {
                    const std::string inst = "." + std::to_string(group) + "." + std::to_string(path) + "." +
                                             std::to_string(type) + ".1";
                    const std::string address =
                        "239.1." + std::to_string(group * 10 + path) + "." + std::to_string(type);
                    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
                    if (mode == UNIT_MODE_ENCODER)
                    {
                        row["ipmxoutputDestinationIpAddress"] = address;
                        row["ipmxoutputDestinationPort"] = std::to_string(5000 + type * 2 + path * 100);
                    }
                    else
                    {
                        row["ipmxinputIpAddress"] = address;
                        row["ipmxinputPort"] = std::to_string(5000 + type * 2 + path * 100);
                    }
                    engine.InsertRow(list, ZEL::COid(".0"), ZEL::COid(inst), row);
                }
            }
        }
        ASSERT_TRUE(BoardFiles::Put("/sys/class/net/eth0/carrier", "1\n"));
    }

    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        Settle();
    }

    // Every change delivered and every event the node queued handled.
    void Settle()
    {
        Engine().WaitForEvents();
        m_Controller->WaitForEvents();
    }

    void StartNode()
    {
        m_Controller->Start();
        Settle();
    }

    Strings_t TakeJournal()
    {
        Strings_t journal = Library().GetJournal();
        Library().ClearJournal();
        return journal;
    }

    template <class Record_t>
    std::string IdOf(const std::map<std::string, Record_t>& records, const std::string& inst)
    {
        return records.at(inst).id;
    }

    Nmos::Device_t Device() { return Library().GetDevice().value_or(Nmos::Device_t{}); }
};

bool IsUuid(const std::string& text)
{
    return std::regex_match(
        text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

TEST_F(NmosNodeTest, AnEncoderRegistersItsDeviceThenItsSendersThenStartsTheNode)
{
    StartNode();
    auto& c = *m_Controller;
    const Strings_t expected = {
        "UpdateDevice(0, device, false)",
        "UpdateVideoSender(0, " + IdOf(c.m_VideoSenders, ".1.1.1.1") + ", false, false)",
        "UpdateVideoSender(0, " + IdOf(c.m_VideoSenders, ".2.1.1.1") + ", false, false)",
        "UpdateAudioSender(0, " + IdOf(c.m_AudioSenders, ".1.1.2.1") + ", false, false)",
        "UpdateAudioSender(0, " + IdOf(c.m_AudioSenders, ".2.1.2.1") + ", false, false)",
        "UpdateAncSender(0, " + IdOf(c.m_AncSenders, ".1.1.3.1") + ", false)",
        "UpdateAncSender(0, " + IdOf(c.m_AncSenders, ".2.1.3.1") + ", false)",
        "StartNmos()",
    };
    EXPECT_EQ(TakeJournal(), expected);
    EXPECT_TRUE(Library().IsRunning());

    const Nmos::Device_t device = Device();
    const Nmos::Tags_t& tags = device.tags;
    EXPECT_EQ(tags.at("deviceType"), std::list<std::string>{"TX"});
    EXPECT_EQ(tags.at("deviceSupportKvm"), std::list<std::string>{"1"});
    EXPECT_EQ(tags.at("deviceNetworkCount"), std::list<std::string>{"3"});
    EXPECT_EQ(tags.at("deviceUnitModel"), std::list<std::string>{"K-TRV-4"});
    EXPECT_EQ(device.model, "K-TRV-4");
    EXPECT_EQ(tags.at("networkInterfaceIpAddress"),
              (std::list<std::string>{ADAPTER_IPS[0], ADAPTER_IPS[1], ADAPTER_IPS[2]}));
    EXPECT_EQ(tags.at("networkInterfaceName"), (std::list<std::string>{"port1", "port2", "port3"}));
    EXPECT_EQ(tags.at("networkInterfaceInst"), (std::list<std::string>{".1", ".2", ".3"}));
    EXPECT_EQ(tags.at("deviceNmosIpAddress"), std::list<std::string>{ADAPTER_IPS[0]});
    EXPECT_EQ(tags.at("deviceOutputCtl"), std::list<std::string>{"1"});  // outputState's default
    EXPECT_EQ(tags.at("deviceUsbdeviceProduct"), std::list<std::string>{""});
    EXPECT_EQ(tags.count("deviceSerialNic"), 0u);
    EXPECT_EQ(tags.count("hdmiHdrPassThrough"), 0u);
    // Decoder-only tags have no variable on an encoder.
    EXPECT_EQ(tags.count("deviceUsbSubscriptionId"), 0u);
    EXPECT_EQ(tags.count("videoWallMatrixSize"), 0u);

    // Ids are UUIDs, one per resource, the same on every start of the unit.
    std::set<std::string> ids = {device.id};
    for (const auto& [inst, sender] : c.m_VideoSenders)
        ids.insert(sender.id);
    for (const auto& [inst, sender] : c.m_AudioSenders)
        ids.insert(sender.id);
    for (const auto& [inst, sender] : c.m_AncSenders)
        ids.insert(sender.id);
    EXPECT_EQ(ids.size(), 7u);
    for (const std::string& id : ids)
        EXPECT_TRUE(IsUuid(id)) << id;
    const std::string videoId = IdOf(c.m_VideoSenders, ".1.1.1.1");
    Rebuild();
    StartNode();
    EXPECT_EQ(Device().id, device.id);
    EXPECT_EQ(IdOf(m_Controller->m_VideoSenders, ".1.1.1.1"), videoId);
}

TEST_F(NmosNodeTest, SendersCarryTheirLegsAndStreamTags)
{
    StartNode();
    struct Case_t
    {
        NmosConfigurator::ResourceKind_e kind;
        std::string inst;
        uint8_t payload;
        uint16_t group;
        const char* type;
    };
    auto& c = *m_Controller;
    const Case_t cases[] = {
        {NmosConfigurator::RESOURCE_VIDEO_SENDER, ".1.1.1.1", 112, 8000, "video"},
        {NmosConfigurator::RESOURCE_VIDEO_SENDER, ".2.1.1.1", 112, 8001, "video"},
        {NmosConfigurator::RESOURCE_AUDIO_SENDER, ".1.1.2.1", 97, 8000, "audio"},
        {NmosConfigurator::RESOURCE_ANC_SENDER, ".2.1.3.1", 98, 8001, "anc"},
    };
    for (const Case_t& k : cases)
    {
        SCOPED_TRACE(k.inst);
        std::string id;
        if (k.kind == NmosConfigurator::RESOURCE_VIDEO_SENDER)
            id = IdOf(c.m_VideoSenders, k.inst);
        else if (k.kind == NmosConfigurator::RESOURCE_AUDIO_SENDER)
            id = IdOf(c.m_AudioSenders, k.inst);
        else
            id = IdOf(c.m_AncSenders, k.inst);
        const auto sender = Library().GetStream(k.kind, id);
        ASSERT_TRUE(sender.has_value());
        const int group = k.inst[1] - '0';
        const int type = k.inst[5] - '0';
        for (int path : {1, 2})
        {
            const Nmos::ConnectionConfig_t& leg = path == 1 ? sender->path1 : sender->path2;
            EXPECT_EQ(leg.payloadType, k.payload);
            EXPECT_EQ(leg.groupPort, k.group);
            EXPECT_EQ(leg.destinationIp.GetIp(),
                      "239.1." + std::to_string(group * 10 + path) + "." + std::to_string(type));
            EXPECT_EQ(leg.destinationPort, 5000 + type * 2 + path * 100);
            EXPECT_EQ(leg.flag, 1);
        }
        EXPECT_EQ(sender->tags.at("streamType"), std::list<std::string>{k.type});
        EXPECT_EQ(sender->tags.at("streamInst"), std::list<std::string>{k.inst});
        EXPECT_EQ(sender->tags.at("streamState"), std::list<std::string>{"1"});
        EXPECT_EQ(sender->tags.count("videoStreamOutputState"), k.payload == 112 ? 1u : 0u);
    }
    const Nmos::Tags_t& video = c.m_VideoSenders.at(".1.1.1.1").tags;
    EXPECT_EQ(video.at("videoStreamOutputState"), std::list<std::string>{"1"});
    // Both groups' senders carry the sender's HDCP values, read at ".1".
    EXPECT_EQ(video.at("videoHdcpRiv"), std::list<std::string>{"a1b2c3d4e5f60718"});
    EXPECT_EQ(c.m_VideoSenders.at(".2.1.1.1").tags.at("videoHdcpRiv"),
              std::list<std::string>{"a1b2c3d4e5f60718"});
    EXPECT_EQ(video.at(NmosSubsystemController::NMOS_GROUP_HINT_TAG), std::list<std::string>{"AV 1:video 1"});
}

TEST_F(NmosNodeTest, ChangesOfWatchedVariablesReRegisterTheRecordsTheyFeed)
{
    StartNode();
    TakeJournal();
    auto& c = *m_Controller;
    const std::string audio1 = IdOf(c.m_AudioSenders, ".1.1.2.1");
    const std::string video1 = IdOf(c.m_VideoSenders, ".1.1.1.1");
    const std::string video2 = IdOf(c.m_VideoSenders, ".2.1.1.1");

    Set("ipmxoutputState", ".1.1.2.1", "2");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateAudioSender(2, " + audio1 + ", true, false)"});
    EXPECT_EQ(Library().GetStream(NmosConfigurator::RESOURCE_AUDIO_SENDER, audio1)->tags.at("streamState"),
              std::list<std::string>{"2"});

    Set("hdcpipsenderVideoRiv", ".1", "0011223344556677");
    const Strings_t rivCalls = {"UpdateVideoSender(2, " + video1 + ", true, false)",
                                "UpdateVideoSender(2, " + video1 + ", false, true)",
                                "UpdateVideoSender(2, " + video2 + ", true, false)",
                                "UpdateVideoSender(2, " + video2 + ", false, true)"};
    EXPECT_EQ(TakeJournal(), rivCalls);

    Set("outputState", ".0", "2");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
    EXPECT_EQ(Device().tags.at("deviceOutputCtl"), std::list<std::string>{"2"});

    // One variable, two tags.
    Set("nmosNic", ".0", "2");
    EXPECT_EQ(TakeJournal(), Strings_t(2, "UpdateDevice(2, device, true)"));
    EXPECT_EQ(Device().tags.at("deviceNmosInterface"), std::list<std::string>{"2"});
    EXPECT_EQ(Device().tags.at("deviceControlNic"), std::list<std::string>{"2"});

    // A stream variable at an instance other than the six stream instances feeds nothing, and a
    // variable of the decoder's vocabulary is not watched.
    Set("ipmxoutputState", ".1.2.2.1", "2");
    Set("videowallMatrix", ".1", "4");
    EXPECT_EQ(TakeJournal(), Strings_t{});

    Set("nmosTagUpdateEnable", ".0", "2");
    Set("outputState", ".0", "1");
    Set("ipmxoutputState", ".1.1.2.1", "1");
    EXPECT_EQ(TakeJournal(), Strings_t{});
    EXPECT_EQ(Device().tags.at("deviceOutputCtl"), std::list<std::string>{"2"});
    Set("nmosTagUpdateEnable", ".0", "1");
    Set("outputState", ".0", "1");  // equal value: no change, no call
    Set("outputState", ".0", "2");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
}

TEST_F(NmosNodeTest, AdapterTagsChangeAtTheAdaptersPositionAndBitRatesOnlyEveryFifthTime)
{
    StartNode();
    TakeJournal();
    Set("networkadapterIpAddress", ".2", "10.0.1.99");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
    EXPECT_EQ(Device().tags.at("networkInterfaceIpAddress"),
              (std::list<std::string>{ADAPTER_IPS[0], "10.0.1.99", ADAPTER_IPS[2]}));

    for (int change = 1; change <= 10; ++change)
    {
        Set("networkconnectTotalRxBitrate", ".3", std::to_string(change * 1000));
        const Strings_t journal = TakeJournal();
        EXPECT_EQ(journal.size(), change % 5 == 0 ? 1u : 0u) << "change " << change;
    }
    EXPECT_EQ(Device().tags.at("networkInterfaceRxBitrate"), (std::list<std::string>{"0", "0", "10000"}));
    // Each adapter counts its own changes.
    for (int change = 1; change <= 4; ++change)
        Set("networkconnectTotalRxBitrate", ".1", std::to_string(change));
    EXPECT_EQ(TakeJournal(), Strings_t{});
}

TEST_F(NmosNodeTest, TheStartUpSwitchWithdrawsAndRegistersTheNode)
{
    StartNode();
    Library().DeliverP2pInfo(
        {{{"peer-1", {{"deviceType", {"RX"}}}, {{"s-1", {{"streamType", {"video"}}}}}}}});
    Settle();
    ASSERT_EQ(Engine()
                  .ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDevice"), ZEL::COid(".0"))
                  .Val()["NmosDevice"]
                  .Length(),
              1u);
    TakeJournal();
    auto& c = *m_Controller;
    Set("nmosStartup", ".0", "2");
    const Strings_t off = TakeJournal();
    ASSERT_EQ(off.size(), 8u);
    EXPECT_EQ(off.front(), "StopNmos()");
    EXPECT_EQ(off[1], "UpdateVideoSender(1, " + IdOf(c.m_VideoSenders, ".1.1.1.1") + ", false, false)");
    EXPECT_EQ(off.back(), "UpdateDevice(1, device, false)");
    EXPECT_FALSE(Library().IsRunning());
    EXPECT_FALSE(Library().GetDevice().has_value());
    for (const char* list : {"NmosDevice", "NmosDeviceStream"})
        EXPECT_EQ(Engine().ReadTables(DB_AUTH_USER, ZEL::CParam(list), ZEL::COid(".0")).Val()[list].Length(),
                  0u)
            << list;

    // Switched off, the tags stand still.
    Set("outputState", ".0", "2");
    EXPECT_EQ(TakeJournal(), Strings_t{});

    Set("nmosStartup", ".0", "1");
    const Strings_t on = TakeJournal();
    ASSERT_EQ(on.size(), 8u);
    EXPECT_EQ(on.front(), "UpdateDevice(0, device, false)");
    EXPECT_EQ(on.back(), "StartNmos()");
    EXPECT_TRUE(Library().IsRunning());
}

TEST_F(NmosNodeTest, AUnitSwitchedOffAtStartRegistersNothingUntilSwitchedOn)
{
    Engine().UpdateVar("nmosStartup", ZEL::COid(".0"), "2");
    Engine().WaitForEvents();
    StartNode();
    EXPECT_EQ(TakeJournal(), Strings_t{});
    Set("outputState", ".0", "2");
    EXPECT_EQ(TakeJournal(), Strings_t{});
    Set("nmosStartup", ".0", "1");
    EXPECT_EQ(TakeJournal().back(), "StartNmos()");
    // Now started, the tags follow.
    Set("outputState", ".0", "1");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
}

TEST_F(NmosNodeTest, TheNodeWaitsForCarrierOnItsInterface)
{
    QW::Clock::CManualScope clock;
    std::filesystem::remove(m_Root("/sys/class/net/eth0/carrier"));
    ASSERT_TRUE(BoardFiles::Put("/sys/class/net/eth1/carrier", "1\n"));
    m_Controller->Start();
    EXPECT_EQ(TakeJournal(), Strings_t{});
    ASSERT_TRUE(BoardFiles::Put("/sys/class/net/eth0/carrier", "0\n"));
    QW::Clock::AdvanceMs(NmosSubsystemController::START_RETRY_MS);
    m_Schedule.ProcessSchedule();  // the retry: still no carrier
    EXPECT_EQ(TakeJournal(), Strings_t{});
    ASSERT_TRUE(BoardFiles::Put("/sys/class/net/eth0/carrier", "1\n"));
    QW::Clock::AdvanceMs(1000);
    m_Schedule.ProcessSchedule();
    Settle();
    const Strings_t journal = TakeJournal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "UpdateDevice(0, device, false)");
    EXPECT_EQ(journal.back(), "StartNmos()");
}

TEST_F(NmosNodeTest, ReRegistrationRebuildsTheRecordsAndStartsTheNodeAgain)
{
    StartNode();
    // Read when the records are built, and watched by no tag.
    Set("updateCurrentVersion", ".0", "1.2.0");
    TakeJournal();
    m_Controller->InsertReRegisterEvent();
    Settle();
    const Strings_t journal = TakeJournal();
    ASSERT_EQ(journal.size(), 19u) << testing::PrintToString(journal);
    EXPECT_EQ(journal[0], "UnsubscribeP2pInfo()");
    EXPECT_EQ(journal[1], "StopNmos()");
    EXPECT_EQ(journal[8], "UpdateDevice(1, device, false)");
    EXPECT_EQ(journal[9], "SetGeneralConfig()");
    EXPECT_EQ(journal[10], "UpdateDevice(0, device, false)");
    EXPECT_EQ(journal[17], "StartNmos()");
    EXPECT_EQ(journal[18], "SubscribeP2pInfo()");
    EXPECT_TRUE(Library().IsRunning());
    EXPECT_EQ(Device().tags.at("deviceVersion"), std::list<std::string>{"1.2.0"});
}

TEST_F(NmosNodeTest, APeerReportFillsOneRowPerDeviceAndStream)
{
    StartNode();
    Nmos::NmosBroadcaster::P2pInfoStatus_t peers;
    peers.devices.push_back({"5f0e-peer",
                             {{"deviceType", {"TX"}},
                              {"deviceNmosName", {"studio-enc"}},
                              {"deviceUnitModel", {"K-TRV-4"}},
                              {"deviceNmosIpAddress", {"192.168.10.30"}}},
                             {{"5f0e-video",
                               {{"streamType", {"video"}},
                                {"streamInst", {".1.1.1.1"}},
                                {"streamDstIpAddress", {"239.1.11.1"}},
                                {"streamDstPort", {"5102"}},
                                {"videoHdcpRiv", {"0102030405060708"}},
                                {"videoHdcpPrivateKey", {"f00d"}}}}}});
    Library().DeliverP2pInfo(peers);
    Settle();
    const ZEL::CParam devices =
        Engine().ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDevice"), ZEL::COid(".0")).Val()["NmosDevice"];
    ASSERT_EQ(devices.Length(), 1u);
    EXPECT_EQ(devices.GetKey(0), ".1");
    EXPECT_EQ(devices[".1"]["nmosdeviceId"].ToString(), "5f0e-peer");
    EXPECT_EQ(devices[".1"]["nmosdeviceName"].ToString(), "studio-enc");
    EXPECT_EQ(devices[".1"]["nmosdeviceIpAddress"].ToString(), "192.168.10.30");
    const ZEL::CParam streams =
        Engine()
            .ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDeviceStream"), ZEL::COid(".0"))
            .Val()["NmosDeviceStream"];
    ASSERT_EQ(streams.Length(), 1u);
    EXPECT_EQ(streams.GetKey(0), ".1.1");
    EXPECT_EQ(streams[".1.1"]["nmosdevicestreamType"].ToString(), "video");
    EXPECT_EQ(streams[".1.1"]["nmosdevicestreamDstPort"].ToString(), "5102");
    // The HDCP values are kept for the HDCP receiver, and secret.
    EXPECT_EQ(Engine().GetVar(DB_AUTH_USER, "nmosdevicestreamHdcpRiv", ZEL::COid(".1.1")).Val().ToString(),
              "0102030405060708");
    EXPECT_TRUE(Engine().IsSecret("nmosdevicestreamHdcpRiv"));
    EXPECT_TRUE(Engine().IsSecret("nmosdevicestreamHdcpPrivateKey"));

    // A new report replaces the rows; one with no peers empties them.
    Library().DeliverP2pInfo({});
    Settle();
    EXPECT_EQ(Engine()
                  .ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDeviceStream"), ZEL::COid(".0"))
                  .Val()["NmosDeviceStream"]
                  .Length(),
              0u);
}

TEST_F(NmosNodeTest, AFloodOfPeersIsCutToWhatTheRowsKeep)
{
    StartNode();
    Nmos::NmosBroadcaster::P2pInfoStatus_t peers;
    for (size_t d = 0; d < NmosSubsystemController::MAX_PEER_DEVICES + 10; ++d)
    {
        Nmos::NmosBroadcaster::PeerDevice_t device{
            "peer-" + std::to_string(d), {{"deviceNmosName", {std::string(5000, 'n')}}}, {}};
        for (size_t s = 0; s < NmosSubsystemController::MAX_PEER_STREAMS + 3; ++s)
            device.streams.push_back({"s" + std::to_string(s), {}});
        peers.devices.push_back(device);
    }
    Library().DeliverP2pInfo(peers);
    Settle();
    const ZEL::CParam devices =
        Engine().ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDevice"), ZEL::COid(".0")).Val()["NmosDevice"];
    EXPECT_EQ(devices.Length(), NmosSubsystemController::MAX_PEER_DEVICES);
    EXPECT_EQ(devices[".1"]["nmosdeviceName"].ToString().size(), NmosSubsystemController::PEER_TEXT_MAX);
    EXPECT_EQ(Engine()
                  .ReadTables(DB_AUTH_USER, ZEL::CParam("NmosDeviceStream"), ZEL::COid(".0"))
                  .Val()["NmosDeviceStream"]
                  .Length(),
              NmosSubsystemController::MAX_PEER_DEVICES * NmosSubsystemController::MAX_PEER_STREAMS);
}

TEST_F(NmosNodeTest, TheUsbDeviceListReachesTheDeviceTagsThroughEventSeven)
{
    StartNode();
    TakeJournal();
    Engine().CreateList("UsbDevice", ZEL::COid(".1"), nullptr);
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    row["usbdeviceProduct"] = "USB Camera";
    Engine().InsertRow("UsbDevice", ZEL::COid(".1"), ZEL::COid(".1.1"), row);
    row["usbdeviceProduct"] = "Keyboard";
    Engine().InsertRow("UsbDevice", ZEL::COid(".1"), ZEL::COid(".1.2"), row);
    LogCapture log("kvz.nmos.controller");
    m_Controller->UpdateUsbIpServerStatus();
    Settle();
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
    EXPECT_EQ(Device().tags.at("deviceUsbdeviceProduct"), (std::list<std::string>{"USB Camera", "Keyboard"}));
    EXPECT_EQ(Device().tags.at("deviceUsbdeviceProductCount"), std::list<std::string>{"2"});
    const Strings_t lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO HandleNmosEvent(): Update Resource"), lines.end());
}

TEST_F(NmosNodeTest, ConstructionLoadsEveryAdaptersAddressIntoTheMdnsResponder)
{
    // Rebuilt in SetUp with the adapters in place.
    const std::vector<RecordingMemAdapter::Write_t> writes = m_Store.Writes();
    for (uint32_t index = 0; index < 3; ++index)
    {
        SCOPED_TRACE(index);
        const uint32_t ip = QW::CIpAddress(std::string(ADAPTER_IPS[index])).GetValue();
        const uint64_t mac = QW::CMacAddress(std::string(ADAPTER_MACS[index])).GetValue();
        auto has = [&writes](uint32_t value) {
            return std::any_of(writes.begin(), writes.end(),
                               [value](const auto& w) { return w.value == value; });
        };
        EXPECT_TRUE(has(ip));
        EXPECT_TRUE(has(uint32_t(mac >> 24) & 0xffffff));
        EXPECT_TRUE(has(uint32_t(mac) & 0xffffff));
    }
    // The filter comes last: its three entries end the writes.
    ASSERT_GE(writes.size(), 24u);
    EXPECT_EQ(writes[writes.size() - 24], (RecordingMemAdapter::Write_t{0x90310, 0}));
}

TEST_F(NmosNodeTest, ADecoderRegistersReceiversFromItsIpInputs)
{
    m_Controller.reset();
    Engine().RemoveAllRows("IpmxOutput", ZEL::COid(".0"));
    Board(UNIT_MODE_DECODER);
    Rebuild();
    Engine().WaitForEvents();
    StartNode();
    auto& c = *m_Controller;
    EXPECT_TRUE(c.m_VideoSenders.empty());
    ASSERT_EQ(c.m_VideoReceivers.size(), 2u);
    ASSERT_EQ(c.m_AudioReceivers.size(), 2u);
    const Strings_t journal = TakeJournal();
    EXPECT_EQ(journal.front(), "UpdateDevice(0, device, false)");
    EXPECT_EQ(journal[1],
              "UpdateVideoReceiver(0, " + IdOf(c.m_VideoReceivers, ".1.1.1.1") + ", false, false)");
    EXPECT_EQ(Device().tags.at("deviceType"), std::list<std::string>{"RX"});
    const Nmos::VideoReceiver_t& receiver = c.m_VideoReceivers.at(".2.1.1.1");
    EXPECT_EQ(receiver.path1.destinationIp.GetIp(), "239.1.21.1");
    EXPECT_EQ(receiver.path2.destinationPort, 5202);
    EXPECT_EQ(receiver.path1.groupPort, 8001);
    EXPECT_EQ(receiver.tags.count("videoHdcpRiv"), 0u);
    EXPECT_EQ(receiver.tags.count("videoStreamOutputState"), 0u);

    Set("ipmxinputIpAddress", ".2.1.1.1", "239.9.9.9");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateVideoReceiver(2, " + receiver.id + ", true, false)"});
}

TEST_F(NmosNodeTest, StoppingEndsTheNodeAndItsWatches)
{
    StartNode();
    TakeJournal();
    m_Controller->StopNmos();
    EXPECT_EQ(TakeJournal(), Strings_t{"StopNmos()"});
    Set("outputState", ".0", "2");
    m_Controller->ProcessVarsEvent("outputState", ".0", "1");
    m_Controller->WaitForEvents();
    EXPECT_EQ(TakeJournal(), Strings_t{});
    m_Controller->StopNmos();  // again: nothing
    m_Controller->Start();     // after a stop: nothing
    EXPECT_EQ(TakeJournal(), Strings_t{});
}
}  // namespace

namespace
{
TEST_F(NmosNodeTest, SerialCommandRowsMadeAndRemovedByAClientReachTheDeviceTags)
{
    Engine().CreateList("SerialCustomerCmd", ZEL::COid(".1"), nullptr);
    StartNode();
    TakeJournal();
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    row["serialcustomercmdName"] = "power on";
    row["serialcustomercmdRawCmd"] = "PWR ON\r";
    ASSERT_TRUE(Engine().CreateRow("test", "SerialCustomerCmd", ZEL::COid(".1.1"), row).Success());
    row["serialcustomercmdName"] = "power off";
    ASSERT_TRUE(Engine().CreateRow("test", "SerialCustomerCmd", ZEL::COid(".1.2"), row).Success());
    Settle();
    const Strings_t made = TakeJournal();
    ASSERT_FALSE(made.empty());
    for (const std::string& call : made)
        EXPECT_EQ(call, "UpdateDevice(2, device, true)");
    EXPECT_EQ(Device().tags.at("rs232CustomerCmdName"), (std::list<std::string>{"power on", "power off"}));
    EXPECT_EQ(Device().tags.at("rs232CustomerInst"), (std::list<std::string>{".1.1", ".1.2"}));
    EXPECT_EQ(Device().tags.at("rs232CustomerCmdCount"), std::list<std::string>{"2"});

    ASSERT_TRUE(Engine().DestroyRow("test", "SerialCustomerCmd", ZEL::COid(".1.1")).Success());
    Settle();
    EXPECT_FALSE(TakeJournal().empty());
    EXPECT_EQ(Device().tags.at("rs232CustomerCmdName"), std::list<std::string>{"power off"});
    EXPECT_EQ(Device().tags.at("rs232CustomerHexMode"), std::list<std::string>{"2"});
    EXPECT_EQ(Device().tags.at("rs232CustomerCmdCount"), std::list<std::string>{"1"});

    // A change of one row's command replaces the text at that row's place.
    Set("serialcustomercmdName", ".1.2", "standby");
    EXPECT_EQ(TakeJournal(), Strings_t{"UpdateDevice(2, device, true)"});
    EXPECT_EQ(Device().tags.at("rs232CustomerCmdName"), std::list<std::string>{"standby"});
}
}  // namespace
