/*
 * Checks how link state and bit rates of the network ports reach the data model, and how a start
 * picks adapter aliases and the host name. A PHY driver that answers by address and a recording
 * register store stand below the code, and a server on a private board root holds the variables
 * that the tests read back. Building the status object already writes aliases and host name, so a
 * test sets files, variables and clock before Build. The link and rate columns stay at zero until
 * a poll runs.
 */
#include "NetworkConnectStatus.h"
#include "PhyAdapter.h"

#include "../LogCapture.h"
#include "RecordingMemAdapter.h"

#include "CNetworkInterface.h"
#include "CNetworkSettings.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Answers each PHY address with the link set for it (link down otherwise) and records the reads.
class RecordingPhy : public PhyControlHal
{
public:
    struct Link_t
    {
        LinkSpeed_e speed;
        LinkStatus_e status;
        Duplex_e duplex;
    };
    // The bus type is recorded but plays no part in the answer: a link set for address 5 is given
    // on either bus. Tests therefore check the bus through Reads.
    void GetLinkStatus(EthType_e type, unsigned int phyAddress, LinkSpeed_e& speed, LinkStatus_e& status,
                       Duplex_e& duplex) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Reads.emplace_back(type, phyAddress);
        const auto found = m_Links.find(phyAddress);
        const Link_t link =
            found == m_Links.end() ? Link_t{LINK_SPEED_10_HALF, LINK_STATUS_DOWN, DUPLEX_HALF} : found->second;
        speed = link.speed;
        status = link.status;
        duplex = link.duplex;
    }
    void SetLink(unsigned int address, Link_t link)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Links[address] = link;
    }
    std::vector<std::pair<EthType_e, unsigned>> Reads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Reads;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Reads.clear();
    }

private:
    std::mutex m_Mutex;
    std::map<unsigned, Link_t> m_Links;
    std::vector<std::pair<EthType_e, unsigned>> m_Reads;
};

// A poll shows this link as speed 3 and status 2, while the default answer of a 10 Mbit
// half-duplex link that is down shows as 8 and 1.
const RecordingPhy::Link_t GIGABIT_UP{LINK_SPEED_1000, LINK_STATUS_UP, DUPLEX_FULL};

// The three ports fill rows .1 to .3 in this order, so eth1 is read back from row .2 although its
// adapter index is 1.
const char* const INTERFACES = R"({"interfaces": {
  "eth0": {"address": "192.168.10.5", "mask": "255.255.255.0", "gateway": "0.0.0.0", "mac": "02:00:00:00:00:0a"},
  "eth1": {"address": "10.0.0.9", "mask": "255.0.0.0", "gateway": "0.0.0.0", "mac": "02:00:00:00:00:0b"},
  "eth2": {"address": "10.1.0.9", "mask": "255.0.0.0", "gateway": "0.0.0.0", "mac": "02:00:00:00:00:0c"}
}})";

class PhyAdapterTest : public ::testing::Test
{
protected:
    // The order of these members matters: the options take the root's folder and the argument
    // array, and the server takes the options. Destruction runs the other way, so the root goes
    // after the server that uses it.
    QW::Path::CScopedRoot m_Root;
    // The name has 15 characters, so with its terminator it fills the array exactly; a longer one
    // needs a larger array.
    char m_Program[16] = "korvalen-server";
    char* m_Argv[2] = {m_Program, nullptr};
    ZEL::CServerOpts m_Opts{1, m_Argv, std::string(KORVALEN_SOURCE_DIR) + "/schema", m_Root.Folder()};
    ZEL::CZelServer m_Server{m_Opts};
    QW::CSchedule m_Schedule;
    std::shared_ptr<RecordingPhy> m_Phy = std::make_shared<RecordingPhy>();
};

class NetworkConnectStatusTest : public PhyAdapterTest
{
protected:
    void SetUp() override
    {
        WriteBoardFile(ZEL::CNetworkInterface::INTERFACE_FILE, INTERFACES);
        m_Server.StartServer();
        Engine().CreateGroup("Unit", ".0", nullptr);
    }
    // The status object was built on the settings and both on the server, so they go in reverse
    // order before the server stops. The clock is shared by the whole process; a test that left it
    // on manual would stall the tests after it.
    void TearDown() override
    {
        m_Status.reset();
        m_Settings.reset();
        m_Server.Stop();
        QW::Clock::UseReal();
    }
    void WriteBoardFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(m_Root(path)).parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk when
        // the function returns. An existing file is overwritten.
        std::ofstream(m_Root(path)) << text;
    }
    ZEL::CServerDataEngine& Engine() { return m_Server.GetDataEngine(); }
    std::string Value(const std::string& label, const ZEL::COid& inst)
    {
        return Engine().GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
    // The settings get a schedule of their own that no test runs, which leaves the work of the
    // status object and its adapter on m_Schedule. The adapter is a local and ends here, yet later
    // polls still reach m_Phy, because the driver is held by shared pointer.
    void Build()
    {
        m_Settings = std::make_unique<ZEL::CNetworkSettings>(m_Server, m_SettingsSchedule, QW::CIpAddress("10.0.0.61"),
                                                             std::list<std::string>(), std::list<std::string>());
        PhyAdapter phy(Engine(), m_Schedule, m_Phy);
        m_Status = std::make_unique<NetworkConnectStatus>(*m_Settings, Engine(), m_Schedule, m_Fpga, phy);
    }
    // The four number columns of a row: tx, rx, speed, status.
    std::vector<std::string> Row(const char* inst)
    {
        return {Value("networkconnectTotalTxBitrate", inst), Value("networkconnectTotalRxBitrate", inst),
                Value("networkconnectLinkSpeedStatus", inst), Value("networkconnectLinkStatus", inst)};
    }
    // Figures the FPGA gives for the port selected last.
    void ScriptFigures(const std::vector<uint32_t>& rx, const std::vector<uint32_t>& tx)
    {
        // One entry answers one read, so a list of three serves one poll, in the order eth0, eth1,
        // eth2.
        m_Fpga.ScriptReads(NetworkConnectStatus::RX_FIGURE_REG, rx);
        m_Fpga.ScriptReads(NetworkConnectStatus::TX_FIGURE_REG, tx);
    }

    QW::CSchedule m_SettingsSchedule;
    RecordingMemAdapter m_Fpga;
    std::unique_ptr<ZEL::CNetworkSettings> m_Settings;
    std::unique_ptr<NetworkConnectStatus> m_Status;
};
}  // namespace

TEST_F(PhyAdapterTest, PortsAreReadAtTheirAddressesOnTheFirstBus)
{
    PhyAdapter adapter(m_Server.GetDataEngine(), m_Schedule, m_Phy);
    m_Phy->SetLink(5, GIGABIT_UP);
    for (const char* name : {"eth0", "eth1", "eth2"})
    {
        LinkSpeed_e speed{};
        LinkStatus_e status{};
        Duplex_e duplex{};
        adapter.GetLinkStatus(name, speed, status, duplex);
    }
    const std::vector<std::pair<EthType_e, unsigned>> reads = {{ETH_TYPE_ETH0, 3}, {ETH_TYPE_ETH0, 5}, {ETH_TYPE_ETH0, 1}};
    EXPECT_EQ(m_Phy->Reads(), reads);

    // As a PHY driver it forwards by place; the copy shares the driver.
    PhyAdapter copy(adapter);
    LinkSpeed_e speed{};
    LinkStatus_e status{};
    Duplex_e duplex{};
    copy.GetLinkStatus(ETH_TYPE_ETH0, 5, speed, status, duplex);
    EXPECT_EQ(speed, LINK_SPEED_1000);
    EXPECT_EQ(status, LINK_STATUS_UP);
    EXPECT_EQ(duplex, DUPLEX_FULL);
    EXPECT_EQ(copy.GetPhyType(ETH_TYPE_ETH0, 1), PhyAdapter::PHY_TYPE_YT8521S);
    // No row of the table has address 1 on the second bus, and an unknown place gives type 0.
    EXPECT_EQ(copy.GetPhyType(ETH_TYPE_ETH1, 1), 0u);
}

TEST_F(PhyAdapterTest, UnknownPortsAndKindsWithoutDriverLeaveTheOutputs)
{
    PhyAdapter adapter(m_Server.GetDataEngine(), m_Schedule, m_Phy);
    adapter.Initialize({});  // nothing changes
    ASSERT_EQ(adapter.PortTable().size(), 3u);
    // A list that is not empty replaces the whole table, so eth1 is gone afterwards. Two rows
    // share bus ETH_TYPE_ETH1 and address 7 with types 2 and 1, and the lookup by place stops at
    // the first.
    adapter.Initialize({{"eth9", ETH_TYPE_ETH1, 7, 2}, {"eth0", ETH_TYPE_ETH0, 3, 1}, {"dup", ETH_TYPE_ETH1, 7, 1}});
    ASSERT_EQ(adapter.PortTable().size(), 3u);
    EXPECT_EQ(adapter.GetPhyType(ETH_TYPE_ETH1, 7), 2u);  // the first row decides

    // The names fail for different reasons: eth9 is listed with a type that has no driver, ETH0
    // differs from eth0 in case, and eth1 and lo are not in the table.
    for (const char* name : {"eth9", "ETH0", "eth1", "lo"})
    {
        SCOPED_TRACE(name);
        // The value 42 marks an output as untouched; a default written by the adapter would
        // replace it.
        LinkSpeed_e speed = LinkSpeed_e(42);
        LinkStatus_e status = LinkStatus_e(42);
        Duplex_e duplex = Duplex_e(42);
        adapter.GetLinkStatus(name, speed, status, duplex);
        EXPECT_EQ(speed, 42u);
        EXPECT_EQ(status, 42u);
        EXPECT_EQ(duplex, 42u);
    }
    EXPECT_TRUE(m_Phy->Reads().empty());
}

TEST_F(NetworkConnectStatusTest, RowsStartAtZeroAndThePollPublishesEachPort)
{
    Build();
    EXPECT_EQ(Value("networkconnectName", ".2"), "eth1");
    EXPECT_EQ(Row(".2"), (std::vector<std::string>{"0", "0", "0", "0"}));

    // eth0 (address 3) is down; eth1 and eth2 both show the PHY at address 1.
    m_Phy->SetLink(1, GIGABIT_UP);
    // Address 5 is where the adapter looks when asked for eth1 by name. Setting it down shows that
    // the poll takes eth1 from address 1 instead, since row .2 still comes out as up.
    m_Phy->SetLink(5, {LINK_SPEED_10_HALF, LINK_STATUS_DOWN, DUPLEX_HALF});
    // Figures are bytes and rows show bits. For eth1, 2^29 - 1 times 8 is 4294967288, the last
    // product that fits 32 bits; for eth2, 2^29 times 8 is 4294967296, which would wrap to 0.
    ScriptFigures({1000, (1u << 29) - 1, 1u << 29}, {1000, 125, 0xFFFFFFFFu});
    m_Status->NetworkConnectStatusMonitor();

    const std::vector<std::pair<EthType_e, unsigned>> reads = {{ETH_TYPE_ETH0, 3}, {ETH_TYPE_ETH0, 1}, {ETH_TYPE_ETH0, 1}};
    EXPECT_EQ(m_Phy->Reads(), reads);
    // The FPGA gave 1000 for both directions of eth0, but a port whose link is down is published
    // with rates of 0.
    EXPECT_EQ(Row(".1"), (std::vector<std::string>{"0", "0", "8", "1"}));
    EXPECT_EQ(Row(".2"), (std::vector<std::string>{"1000", "4294967288", "3", "2"}));
    // 64-bit products: 2^29 and 2^32 - 1 bytes keep their true bit counts.
    EXPECT_EQ(Row(".3"), (std::vector<std::string>{"34359738360", "4294967296", "3", "2"}));

    // Each port is selected before its figure is read, whatever its link.
    const std::vector<RecordingMemAdapter::Access_t> first = {
        {true, NetworkConnectStatus::RX_SELECT_REG, 0}, {false, NetworkConnectStatus::RX_FIGURE_REG, 1000},
        {true, NetworkConnectStatus::TX_SELECT_REG, 0}, {false, NetworkConnectStatus::TX_FIGURE_REG, 1000}};
    const std::vector<RecordingMemAdapter::Access_t> accesses = m_Fpga.Accesses();
    // Three ports with four accesses each: select and read for rx, then select and read for tx.
    ASSERT_EQ(accesses.size(), 12u);
    EXPECT_EQ(std::vector<RecordingMemAdapter::Access_t>(accesses.begin(), accesses.begin() + 4), first);
    EXPECT_EQ(m_Fpga.WritesTo(NetworkConnectStatus::TX_SELECT_REG), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(NetworkConnectStatusTest, ThePollRunsEveryTwoSecondsOnTheSchedule)
{
    // The switch comes before Build so that the poll's first due time is taken from the manual
    // clock.
    QW::Clock::UseManual();
    Build();
    m_Phy->SetLink(3, GIGABIT_UP);
    QW::Clock::AdvanceMs(NetworkConnectStatus::POLL_PERIOD_MS);
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    // One read for each port from one poll; construction itself has asked the PHY nothing.
    EXPECT_EQ(m_Phy->Reads().size(), 3u);
    EXPECT_EQ(Value("networkconnectLinkStatus", ".1"), "2");
    QW::Clock::AdvanceMs(NetworkConnectStatus::POLL_PERIOD_MS);
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    EXPECT_EQ(m_Phy->Reads().size(), 6u);
}

TEST_F(NetworkConnectStatusTest, FirstStartGivesAliasesAndTheModelHostName)
{
    Engine().UpdateVar("unitModel", ".0", "TRANSCEIVER");
    LogCapture log("kvz.networkconnectStatus");
    Build();
    EXPECT_EQ(Value("networkadapterAlias", ".1"), "ETH1/POE+");
    EXPECT_EQ(Value("networkadapterAlias", ".2"), "ETH2");
    EXPECT_EQ(Value("networkadapterAlias", ".3"), "SFP");
    // The MAC of the adapter with index 0, as the data model holds it.
    ASSERT_EQ(Value("networkadapterIndex", ".1"), "0");
    const std::string mac = Value("networkadapterMacAddress", ".1");
    // An empty MAC would let the host name check below pass on the bare prefix.
    ASSERT_FALSE(mac.empty());
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "TR_" + mac);
    EXPECT_EQ(Value("networksettingsApplyNew", ".0"), "1");
    const std::vector<std::string> lines = log.Lines();
    const std::string ending = "): The /var/config/save/NetworkSettings.0 and "
                               "/var/config/protected/NetworkSettings.0 files are not exist.";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // The text between the parentheses is left open, so start and end are compared apart. The
        // length test comes first because the subtraction after it would wrap on a shorter line.
        return line.rfind("DEBUG InitNetworkName(", 0) == 0 && line.size() > ending.size() &&
               line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
    }));
}

// A host name written before the first settings file was (a start cut short) is not replaced.
TEST_F(NetworkConnectStatusTest, AStoredHostNameIsKeptWithoutSettingsFiles)
{
    Engine().UpdateVar("unitModel", ".0", "TRANSCEIVER");
    Engine().UpdateVar("networksettingsHostnameNew", ".0", "studio-1");
    Build();
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "studio-1");
    EXPECT_EQ(Value("networksettingsApplyNew", ".0"), "1");
}

TEST_F(NetworkConnectStatusTest, SavedSettingsKeepTheHostNameAndUserAliases)
{
    struct Case_t
    {
        const char* file;
        const char* alias;
        const char* aliasAfter;
        const char* applied;
    };
    // A user's alias stays; the apply follows only when an alias changed.
    const Case_t cases[] = {
        {ZEL::CNetworkSettings::FACTORY_FILE, "Uplink", "Uplink", "0"},
        {ZEL::CNetworkSettings::SAVE_FILE, "ETH1/POE+", "ETH1/POE+", "0"},
        {ZEL::CNetworkSettings::FACTORY_FILE, "eth0", "ETH1/POE+", "1"},
    };
    Engine().UpdateVar("unitModel", ".0", "ENCODER");
    // This first build gives rows .2 and .3 their aliases. In the loop just row .1 can then
    // differ, so the applied column speaks for that row alone.
    Build();
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " " + c.alias);
        // Both files go first so that a round has exactly the one it names; either of them is
        // enough to keep the host name. Removing a file that does not exist is no error.
        std::filesystem::remove(m_Root(ZEL::CNetworkSettings::SAVE_FILE));
        std::filesystem::remove(m_Root(ZEL::CNetworkSettings::FACTORY_FILE));
        WriteBoardFile(c.file, "{}");
        Engine().UpdateVar("networksettingsApplyNew", ".0", "0");
        Engine().UpdateVar("networksettingsHostnameNew", ".0", "kept");
        Engine().UpdateVar("networkadapterAlias", ".1", c.alias);
        // Assigning the new object directly would construct it while the old one still lives, with
        // both on the same schedule and engine.
        m_Status.reset();
        PhyAdapter phy(Engine(), m_Schedule, m_Phy);
        m_Status = std::make_unique<NetworkConnectStatus>(*m_Settings, Engine(), m_Schedule, m_Fpga, phy);
        EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "kept");
        EXPECT_EQ(Value("networkadapterAlias", ".1"), c.aliasAfter);
        EXPECT_EQ(Value("networksettingsApplyNew", ".0"), c.applied);
    }
}
