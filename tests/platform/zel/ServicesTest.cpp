#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "CDateTime.h"
#include "CFs.h"
#include "CNetworkInterface.h"
#include "CNetworkSettings.h"
#include "COpS.h"
#include "CSchedule.h"
#include "CSecurity.h"
#include "CTxnS.h"
#include "CUtility.h"
#include "CVersions.h"
#include "EngineTestSupport.h"
#include "ZelServerTestSupport.h"

namespace
{
using ZEL::CNetworkInterface;
using ZEL::COid;
using ZEL::COp;
using ZEL::CParam;

// Interfaces no machine has, so only the board's interface file describes them.
const char* const kInterfaces = R"({"interfaces": {
  "kvtest0": {"address": "192.168.10.5", "mask": "255.255.255.0", "gateway": "0.0.0.0", "mac": "02:00:00:00:00:0A"},
  "kvtest1": {"address": "10.0.0.9", "mask": "255.0.0.0", "gateway": "10.0.0.1", "mac": "02:00:00:00:00:0b", "link": "down"},
  "kvtest0.100": {"address": "172.16.0.2", "mask": "255.255.0.0", "gateway": "172.16.0.1"}
}})";

TEST(NetworkInterface, DefaultGatewayOfAnInterfaceFromTheRouteTable)
{
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0202A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth2\t00000000\t0100000A\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    struct
    {
        const char* name;
        const char* gateway;
    } cases[] = {
        {"eth0", "192.168.2.2"},  // the lowest metric wins
        {"eth1", "10.0.0.1"},
        {"eth2", "0.0.0.0"},  // no gateway flag
        {"eth3", "0.0.0.0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CNetworkInterface::GatewayFromRouteTable(table, c.name).GetIp(), c.gateway) << c.name;
    }
}

class Services : public ZelTest::CServerFixture
{
protected:
    QW::CSchedule m_Schedule;
    ZelTest::CJournal m_Journal;
    ZelTest::CRecordingSink m_Sink{m_Journal};

    void SetUp() override
    {
        WriteBoardFile(CNetworkInterface::INTERFACE_FILE, kInterfaces);
        Build();
        m_Server->StartServer();
    }
    void TearDown() override
    {
        Engine().UnsubscribeAll(&m_Sink);
        ZelTest::CServerFixture::TearDown();
    }
    std::unique_ptr<ZEL::CNetworkSettings> MakeNetworkSettings()
    {
        return std::make_unique<ZEL::CNetworkSettings>(*m_Server, m_Schedule, QW::CIpAddress("10.0.0.61"),
                                                       std::list<std::string>{"kvtest0", "kvtest1", "kvtest2"},
                                                       std::list<std::string>());
    }
    ZEL::CRet Write(const std::vector<COp>& ops) { return Engine().Transact("zel.api", ops); }
};

TEST_F(Services, InterfaceFileDescribesInterfacesTheMachineLacks)
{
    CNetworkInterface::CInfo info;
    ASSERT_TRUE(CNetworkInterface::GetInterfaceInfo("kvtest1", info));
    EXPECT_TRUE(info.fromFile);
    EXPECT_EQ(info.address.GetIp(), "10.0.0.9");
    EXPECT_EQ(info.gateway.GetIp(), "10.0.0.1");
    EXPECT_EQ(info.mac.ToString(false), "02:00:00:00:00:0b");
    EXPECT_EQ(CNetworkInterface::GetInterfaceLinkStatus("kvtest1"), CNetworkInterface::LINK_STATUS_DOWN);
    EXPECT_EQ(CNetworkInterface::GetInterfaceLinkStatus("kvtest0"), CNetworkInterface::LINK_STATUS_UP);
    EXPECT_EQ(CNetworkInterface::GetInterfaceMacAddress("kvtest0").ToString(false), "02:00:00:00:00:0a");

    // The board's sysfs wins where it exists.
    WriteBoardFile("/sys/class/net/kvtest0/operstate", "down\n");
    WriteBoardFile("/sys/class/net/kvtest0/address", "02:00:00:00:00:99\n");
    EXPECT_EQ(CNetworkInterface::GetInterfaceLinkStatus("kvtest0"), CNetworkInterface::LINK_STATUS_DOWN);
    EXPECT_EQ(CNetworkInterface::GetInterfaceMacAddress("kvtest0").ToString(false), "02:00:00:00:00:99");

    for (const char* name : {"kvtest9", "../kvtest0", "", "kvtest0/x"})
    {
        EXPECT_FALSE(CNetworkInterface::GetInterfaceInfo(name, info)) << name;
        EXPECT_EQ(CNetworkInterface::GetInterfaceLinkStatus(name), CNetworkInterface::LINK_STATUS_DOWN) << name;
        EXPECT_FALSE(CNetworkInterface::GetInterfaceMacAddress(name).IsValid()) << name;
    }
}

TEST_F(Services, NetworkSettingsPublishAdapterVlanAndInterfaceRows)
{
    // Never applied yet: the factory copy gives the modes in use.
    WriteBoardFile(ZEL::CNetworkSettings::FACTORY_FILE, R"({"adapters": {"kvtest1": {"mode": 2}}})");
    auto settings = MakeNetworkSettings();
    struct
    {
        const char* label;
        const char* inst;
        const char* value;
    } expected[] = {
        {"networkadapterIndex", ".1", "0"},
        {"networkadapterIndex", ".3", "2"},
        {"networkadapterName", ".2", "kvtest1"},
        {"networkadapterAlias", ".2", "kvtest1"},
        {"networkadapterIpAddress", ".1", "192.168.10.5"},
        {"networkadapterSubnetMask", ".2", "255.0.0.0"},
        {"networkadapterGateway", ".2", "10.0.0.1"},
        {"networkadapterMacAddress", ".1", "02:00:00:00:00:0a"},
        {"networkadapterMode", ".1", "1"},
        {"networkadapterMode", ".2", "2"},
        {"networkadapterIpAddress", ".3", "0.0.0.0"},  // described nowhere
        {"networkadapterMacAddress", ".3", ""},
        {"networkadaptervlanName", ".1.100", "kvtest0.100"},
        {"networkadaptervlanIpAddress", ".1.100", "172.16.0.2"},
        {"networkinterfaceType", ".1.1", "1"},
        {"networkinterfaceRefInst", ".1.3", ".3"},
        {"networkinterfaceLinkStatus", ".1.2", "1"},
        {"networkinterfaceType", ".2.1.100", "2"},
        {"networkinterfaceRefInst", ".2.1.100", ".1.100"},
        {"networkinterfaceChangeIndicator", ".1.1", "0"},
        // The management interface is the one with the default route.
        {"networkinterfaceRefInst", ".4.0.0.0.0", ".2"},
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ(Value(e.label, e.inst), e.value) << e.label << e.inst;
    }
    // Rows come in engine order, eth0's first.
    ZEL::CRet rows = Engine().ReadColumns("zel.server", CParam("networkadapterIndex%"));
    EXPECT_EQ(rows.Val()["networkadapterIndex"].Serialize(), R"({".1":"0",".2":"1",".3":"2"})");
}

TEST_F(Services, InterfaceChangesMoveTheirIndicatorAndVanishedVlansGo)
{
    auto settings = MakeNetworkSettings();
    Engine().WaitForEvents();  // the rows' first values
    Engine().Subscribe("networkinterfaceChangeIndicator", &m_Sink, ".%");
    WriteBoardFile(CNetworkInterface::INTERFACE_FILE, R"({"interfaces": {
      "kvtest0": {"address": "192.168.10.6", "mask": "255.255.255.0", "gateway": "0.0.0.0", "mac": "02:00:00:00:00:0A"},
      "kvtest1": {"address": "10.0.0.9", "mask": "255.0.0.0", "gateway": "10.0.0.1", "mac": "02:00:00:00:00:0b", "link": "down"}
    }})");
    settings->Refresh();
    settings->Refresh();  // nothing new: no further change
    Engine().WaitForEvents();
    EXPECT_EQ(m_Journal.Entries(), std::vector<std::string>{"networkinterfaceChangeIndicator.1.1 0>1"});
    EXPECT_EQ(Value("networkadapterIpAddress", ".1"), "192.168.10.6");
    EXPECT_FALSE(Engine().GetVar("zel.server", "networkadaptervlanName", COid(".1.100")).Success());
    EXPECT_FALSE(Engine().GetVar("zel.server", "networkinterfaceType", COid(".2.1.100")).Success());
}

TEST_F(Services, ApplyTakesThePendingSettingsAndEndsWithZero)
{
    auto settings = MakeNetworkSettings();
    Engine().WaitForEvents();
    Engine().Subscribe("networksettingsApplyNew", &m_Sink, ".0");
    ASSERT_TRUE(Write({COp("networkadapterModeNew", ".1", "2"), COp("networkadapterIpAddressNew", ".1", "10.1.2.3"),
                       COp("networkadapterSubnetMaskNew", ".1", "255.255.0.0"),
                       COp("networkadapterGatewayNew", ".1", "10.1.0.1"),
                       COp("networksettingsHostnameNew", ".0", "unit:7")})
                    .Success());
    ASSERT_TRUE(Write({COp("networksettingsApplyNew", ".0", "1")}).Success());
    Engine().WaitForEvents();
    ASSERT_TRUE(m_Schedule.ProcessSchedule());  // the apply posted by the change
    Engine().WaitForEvents();

    EXPECT_EQ(m_Journal.Entries(),
              (std::vector<std::string>{"networksettingsApplyNew.0 0>1", "networksettingsApplyNew.0 1>0"}));
    EXPECT_EQ(Value("networkadapterIpAddress", ".1"), "10.1.2.3");
    EXPECT_EQ(Value("networkadapterGateway", ".1"), "10.1.0.1");
    EXPECT_EQ(Value("networkadapterMode", ".1"), "2");
    EXPECT_EQ(Value("networkadapterMode", ".2"), "1");
    EXPECT_EQ(Value("networkinterfaceChangeIndicator", ".1.1"), "1");
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "unit:7") << "the variable keeps its text";
    CParam saved;
    ASSERT_TRUE(saved.DeserializeFile(ZEL::CNetworkSettings::SAVE_FILE));
    EXPECT_EQ(saved["hostname"].ToString(), "unit:7");
    EXPECT_EQ(saved["adapters"]["kvtest0"]["address"].ToString(), "10.1.2.3");
    EXPECT_EQ(saved["adapters"]["kvtest1"]["mode"].ToUInt32(), 1u);

    // A direct call, as the network status watcher makes it, applies too and ends with "0".
    m_Journal.Clear();
    ZEL::COpS ops(COp("networksettingsApplyNew", ".0", "1"));
    ZEL::CTxnS txn;
    settings->ExecuteOp(ops, txn, Engine());
    Engine().WaitForEvents();
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    Engine().WaitForEvents();
    EXPECT_EQ(m_Journal.Entries(),
              (std::vector<std::string>{"networksettingsApplyNew.0 0>1", "networksettingsApplyNew.0 1>0"}));
}

TEST_F(Services, ASubnetMaskWithGapsIsRefused)
{
    auto settings = MakeNetworkSettings();
    for (const char* mask : {"255.0.255.0", "0.255.255.255", "255.255.255.1"})
    {
        ZEL::CRet ret = Write({COp("networkadapterSubnetMaskNew", ".1", mask)});
        EXPECT_FALSE(ret.Success()) << mask;
        EXPECT_NE(ret.Message().find("subnet mask"), std::string::npos) << ret.Message();
    }
    for (const char* mask : {"255.255.0.0", "255.255.255.255", "128.0.0.0", "0.0.0.0"})
    {
        EXPECT_TRUE(Write({COp("networkadapterSubnetMaskNew", ".1", mask)}).Success()) << mask;
        EXPECT_EQ(Value("networkadapterSubnetMaskNew", ".1"), mask);
    }
}

TEST_F(Services, APendingApplyGoesWithTheService)
{
    auto settings = MakeNetworkSettings();
    ASSERT_TRUE(Write({COp("networksettingsApplyNew", ".0", "1")}).Success());
    Engine().WaitForEvents();  // the apply is posted now
    settings.reset();  // a run of the apply after this would be a use after free

    struct CMark
    {
        bool ran = false;
        void Run() { ran = true; }
    } mark;
    m_Schedule.AddEvent(QW::MakeFunctor(&mark, &CMark::Run), 0, false);
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    EXPECT_TRUE(mark.ran);
    EXPECT_EQ(Value("networksettingsApplyNew", ".0"), "1") << "the apply did not run";
    EXPECT_FALSE(QW::CFs::FsNodeExists(ZEL::CNetworkSettings::SAVE_FILE));
}

TEST(NetworkSettingsHostname, CharactersHostNamesCannotHoldBecomeDashes)
{
    EXPECT_EQ(ZEL::CNetworkSettings::HostnameForSystem("unit:7"), "unit-7");
    EXPECT_EQ(ZEL::CNetworkSettings::HostnameForSystem("a b_c.d-e"), "a-b-c.d-e");
    EXPECT_EQ(ZEL::CNetworkSettings::HostnameForSystem(""), "");
}

TEST_F(Services, TimeZoneMustNameAZoneFile)
{
    WriteBoardFile("/etc/zoneinfo/Europe/London", "zone");
    WriteBoardFile("/etc/passwd", "root");
    ZEL::CDateTime dateTime(Engine(), ~0u);
    EXPECT_EQ(Value("datetimeTimeZone", ".0"), "UTC");

    EXPECT_TRUE(Write({COp("datetimeTimeZone", ".0", "Europe/London")}).Success());
    for (const char* zone : {"../passwd", "Europe/../../passwd", "/etc/passwd", "Asia/Nowhere", "Europe", "Europe/"})
    {
        ZEL::CRet ret = Write({COp("datetimeTimeZone", ".0", zone)});
        EXPECT_FALSE(ret.Success()) << zone;
        EXPECT_NE(ret.Message().find("time zone"), std::string::npos) << ret.Message();
    }
    EXPECT_EQ(Value("datetimeTimeZone", ".0"), "Europe/London");
}

TEST_F(Services, ResetReturnsSavedSettingsToTheirDefaults)
{
    auto settings = MakeNetworkSettings();
    ZEL::CUtility utility(Engine());
    ASSERT_TRUE(Write({COp("networksettingsHostnameNew", ".0", "unit-7"), COp("networkadapterAlias", ".1", "ETH1")}).Success());
    // Those changes are delivered before the sink subscribes, so it hears the reset alone.
    Engine().WaitForEvents();
    WriteBoardFile(ZEL::CNetworkSettings::SAVE_FILE, "{}");
    Engine().Subscribe("networksettingsHostnameNew", &m_Sink, ".0");

    ASSERT_TRUE(Write({COp("utilityResetSettings", ".0", "1")}).Success());
    Engine().WaitForEvents();
    EXPECT_EQ(m_Journal.Entries(), std::vector<std::string>{"networksettingsHostnameNew.0 unit-7>"});
    EXPECT_EQ(Value("networkadapterAlias", ".1"), "");
    EXPECT_EQ(Value("utilityResetSettings", ".0"), "0");
    EXPECT_FALSE(QW::CFs::FsNodeExists(ZEL::CNetworkSettings::SAVE_FILE));
    settings->Refresh();
    EXPECT_EQ(Value("networkadapterAlias", ".1"), "kvtest0") << "the alias starts again as the name";

    // Any other value does nothing.
    ASSERT_TRUE(Write({COp("networksettingsHostnameNew", ".0", "unit-8")}).Success());
    ASSERT_TRUE(Write({COp("utilityResetSettings", ".0", "0")}).Success());
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "unit-8");
}

TEST_F(Services, SecurityMakesTheTokenOwnerOnlyAndPublishesItsPlace)
{
    ZEL::CSecurity security(Engine());
    EXPECT_TRUE(security.HasToken());
    struct stat info{};
    ASSERT_EQ(::stat(QW::Path::Resolve(ZEL::CZelServer::API_TOKEN_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Value("securityTokenFile", ".0"), "/var/config/zel/api-token");
    EXPECT_FALSE(Write({COp("securityTokenFile", ".0", "/tmp/x")}).Success());
}

TEST_F(Services, VersionsArePublishedAndReplacedByKey)
{
    ZEL::CVersions::Clear();
    m_Server->AddVersion("ZEL", "ZEL", "korvalen.r1", "");
    m_Server->AddVersion("ZEL", "ZEL", "korvalen.r8984", "");
    m_Server->AddVersion("ZELSVN", "ZEL SVN#", "b'8984'", "");
    EXPECT_FALSE(m_Server->AddVersion("", "x", "1", "").Success());
    auto versions = ZEL::CVersions::GetVersions();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].version, "korvalen.r8984");
    EXPECT_EQ(versions[1].label, "ZEL SVN#");
    EXPECT_EQ(Engine().GetVar("zel.server", "versionVersion", COid::Str2Oid("ZELSVN")).Val().ToString(), "b'8984'");
    ZEL::CVersions::Clear();
}
}  // namespace
