// The PTP service of a running encoder on a simulated board, in a network namespace of the test's
// own whose "eth0" faces ptp4l from linuxptp as grandmaster in another; and the daisy chain's
// refusal of equal ports through korvalen-ctl.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/ApiTestClient.h"
#include "../../support/CommandRun.h"
#include "../../support/NetNamespace.h"
#include "../../support/Ptp4lPeer.h"
#include "../../support/ServerProcess.h"
#include "../../support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";
// The first path is taken only if it is executable; otherwise the second is used without a check
// of its own.
const char* const kIp = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";

// Members are built in the order they are declared and destroyed in reverse. The pid must come
// before the namespace names and the folder before the paths inside it, and ptp4l and the server
// are destroyed before the folder and the namespaces they use.
class PtpNetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Namespaces that can't be made or wired skip the test, while a missing ptp4l fails it.
        std::string why = m_Namespaces.Make();
        // Make and Wire return an error text, empty on success, and each step runs only if the one
        // before it worked. Loopback is brought up by hand because Linux creates a network
        // namespace with it down.
        if (why.empty() &&
            (!m_Namespaces.Wire().empty() || !m_Namespaces.RunInUnit({"link", "set", "lo", "up"})))
            why = "could not wire the namespaces";
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::access(TestSupport::CPtp4lPeer::PTP4L, X_OK), 0)
            << "ptp4l is missing: scripts/setup installs linuxptp";
    }

    bool StartServer()
    {
        // This check is an EXPECT because ASSERT macros return void and can't be used in a
        // function that returns bool. A failed init still makes the function return false, so the
        // caller's ASSERT_TRUE stops the test.
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", "encoder", m_Root.string()}, m_Folder.Path());
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        // A child process inherits the network namespace of the thread that starts it, so the
        // entry must be held across Start, and across WaitReady too.
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        return made.status == 0 && inside.IsEntered() &&
               m_Server.Start(m_Root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady();
    }

    // korvalen-ctl in the unit's namespace.
    TestSupport::CommandResult Ctl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {kIp,  "netns",  "exec",         m_Namespaces.Unit().nameSpace,
                                         kCtl, "--root", m_Root.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunCommand(argv, m_Folder.Path());
    }

    std::string Value(const std::string& label)
    {
        // A socket belongs to the namespace it was created in, so the request is made while this
        // entry is alive. The token comes from the server, so StartServer has to come first.
        const TestSupport::CNetNamespaces::CEntry inside(m_Namespaces.UnitPath());
        return TestSupport::ApiTestClient(m_Port, m_Server.Token()).Value(label, ".1");
    }
    // The server and ptp4l are other processes: this asks again until the value comes or the
    // limit (a guard against a hang, not a measure) has passed.
    bool WaitFor(const std::function<bool()>& holds, std::chrono::seconds limit = std::chrono::seconds(10))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so it is asked at least once, and once more
        // after the last pause. A call can therefore run past the limit by a pause and the time of
        // a query.
        while (!holds())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The "PtpMaster" rows' columns: "label instance value" lines.
    std::string MasterRows() { return Ctl({"list", "ptpmaster%"}).out; }

    // The pid keeps the names of test runs going on side by side apart. With a pid of seven digits
    // "kvzq" gives 11 characters, within the 15 Linux allows for an interface name.
    const std::string m_Pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces m_Namespaces{
        {"kvz-ptpu-" + m_Pid, "eth0", "02:00:00:ce:25:01", "10.206.37.1/24"},
        {"kvz-ptpp-" + m_Pid, "kvzq" + m_Pid, "02:00:00:ce:25:02", "10.206.37.2/24"}};
    TestSupport::CTempFolder m_Folder{"korvalen-ptp"};
    const fs::path m_Root = m_Folder.Path() / "encoder";
    const uint16_t m_Port = TestSupport::ServerProcess::FreePort();
    TestSupport::ServerProcess m_Server{kServer};
    TestSupport::CPtp4lPeer m_Ptp4l{m_Folder.Path()};
};

TEST_F(PtpNetnsTest, TheServiceFollowsPtp4lListsItAndLosesItWhenItStops)
{
    ASSERT_TRUE(m_Ptp4l.Start(m_Namespaces.Peer().nic, m_Namespaces.PeerPath()));
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(WaitFor([&] { return Value("ptpState") == "1"; })) << m_Ptp4l.Output();

    // The identity as "XX-XX-XX-XX-XX-XX-XX-XX", first octet first, and as a decimal number.
    const uint64_t number = m_Ptp4l.ClockIdentity();
    ASSERT_NE(number, 0U);
    const std::string decimal = std::to_string(number);
    std::string identity;
    // For 0x020000FFFECE2502, shift 56 yields "02", shift 48 "-00", and so on to
    // "02-00-00-FF-FE-CE-25-02". The mask keeps each piece to two digits, which fit the buffer
    // with their terminator.
    for (int shift = 56; shift >= 0; shift -= 8)
    {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", unsigned(number >> shift & 0xff));
        identity += (shift == 56 ? "" : "-") + std::string(pair);
    }
    EXPECT_TRUE(WaitFor([&] { return Value("ptpCurrentClockIdentity") == identity; }))
        << Value("ptpCurrentClockIdentity");

    std::string rows = MasterRows();
    std::smatch row;
    // The match points into the rows string, so that must stay unchanged until the instance is
    // copied out. A line "ptpmasterClockIdentity .1.2 " plus the number gives ".1.2", which ties
    // the next checks to the same row.
    ASSERT_TRUE(std::regex_search(rows, row, std::regex("ptpmasterClockIdentity (\\.[0-9.]+) " + decimal)))
        << rows;
    const std::string instance = row[1].str();
    EXPECT_NE(rows.find("ptpmasterDomainNumber " + instance + " 127"), std::string::npos) << rows;
    EXPECT_NE(rows.find("ptpmasterSrcIpAddress " + instance + " 10.206.37.2"), std::string::npos) << rows;
    EXPECT_EQ(Value("ptpRefClock"), "ptp=IEEE1588-2008:" + identity + ":127");

    m_Ptp4l.Stop();
    EXPECT_TRUE(WaitFor([&] { return Value("ptpState") == "2"; }));
    // The state and the row are waited for separately, so neither has to change at the same moment
    // as the other.
    EXPECT_TRUE(WaitFor([&] { return MasterRows().find(instance) == std::string::npos; })) << MasterRows();
    EXPECT_EQ(Value("ptpRefClock"), "");
}

TEST_F(PtpNetnsTest, EqualDaisyChainPortsAreRefusedThroughTheClient)
{
    ASSERT_TRUE(StartServer());
    // The refusal below depends on this starting value: base set to 2 would equal bridged.
    EXPECT_EQ(Ctl({"get", "networkdaisychainSetBridgedConnector", ".1"}).out, "2\n");
    const TestSupport::CommandResult refused = Ctl({"set", "networkdaisychainSetBaseConnector", ".1", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Base and bridged connectors cannot be the same"), std::string::npos)
        << refused.err;
    // The refused set must leave the old value in place. Setting 3 then succeeds, which shows that
    // the equality was refused and not every change.
    EXPECT_EQ(Ctl({"get", "networkdaisychainSetBaseConnector", ".1"}).out, "1\n");
    EXPECT_EQ(Ctl({"set", "networkdaisychainSetBaseConnector", ".1", "3"}).status, 0);
}
}  // namespace
