// scripts/run-sim as a user runs it, started again and again on one decoder board and stopped with
// Ctrl-C: the first start runs a decoder, the next one says the board will not run as a decoder
// again, and --fresh makes a board that does.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/CommandRun.h"
#include "../support/FreePort.h"
#include "../support/NetNamespace.h"
#include "../support/ServerProcess.h"
#include "../support/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string kRunSim = std::string(KORVALEN_SOURCE_DIR) + "/scripts/run-sim";
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";

// One run of scripts/run-sim as a terminal's foreground job: a process group of its own, its
// output in a file, stopped by SIGINT to the whole group as Ctrl-C stops it.
class CRunSim
{
public:
    // `environment` holds further NAME=VALUE entries for its environment.
    CRunSim(const std::vector<std::string>& args, const fs::path& output, uint16_t port,
            const std::vector<std::string>& environment = {})
        : m_Output(output)
    {
        // Made before the fork: the child of a threaded test may only make system calls.
        std::vector<std::string> words = {kRunSim};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries = environment;
        entries.push_back("KORVALEN_LISTEN=127.0.0.1:" + std::to_string(port));
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "KORVALEN_LISTEN=", 16) != 0)
                entries.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::setpgid(0, 0);
            if (out < 0)
                ::_exit(126);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (out >= 0)
            ::close(out);
        ::setpgid(m_Pid, m_Pid);
        m_PidFd = m_Pid > 0 ? int(::syscall(SYS_pidfd_open, m_Pid, 0)) : -1;
    }

    ~CRunSim()
    {
        // A run left running is stopped as Ctrl-C stops it, so its UART relay goes with it.
        if (m_Pid > 0 && Interrupt() == kStillRunning)
        {
            ::kill(-m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        if (m_PidFd >= 0)
            ::close(m_PidFd);
    }
    CRunSim(const CRunSim&) = delete;
    CRunSim& operator=(const CRunSim&) = delete;

    // Waits until the server it started on the root answers as ready; false once run-sim has
    // ended or the limit, which only keeps a hung start from holding the test up, is reached.
    bool WaitReady(const fs::path& root, uint16_t port)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_PidFd >= 0 && std::chrono::steady_clock::now() < end)
        {
            if (TestSupport::ServerProcess::ReportsReady(root, port))
                return true;
            // Between two looks the wait ends at once when run-sim ends.
            pollfd ended{m_PidFd, POLLIN, 0};
            if (::poll(&ended, 1, 5) != 0)
                return false;
        }
        return false;
    }

    static constexpr int kStillRunning = -2;

    // Ctrl-C: run-sim's exit status as Wait gives it.
    int Interrupt()
    {
        if (m_Pid > 0)
            ::kill(-m_Pid, SIGINT);
        return Wait();
    }

    // run-sim's exit status once it has ended, -1 when a signal ended it, kStillRunning when it
    // has not ended within the limit (which only keeps a hung run from holding the test up).
    int Wait(int limitMs = 60000)
    {
        if (m_Pid <= 0)
            return -1;
        pollfd ended{m_PidFd, POLLIN, 0};
        if (m_PidFd < 0 || ::poll(&ended, 1, limitMs) != 1)
            return kStillRunning;
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return TestSupport::ReadWhole(m_Output); }

private:
    fs::path m_Output;
    pid_t m_Pid = -1;
    int m_PidFd = -1;
};

// The lines of text that hold part.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

class RunSimSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Base.empty());
        // run-sim builds and runs the default build of its checkout, which must be this one.
        if (fs::weakly_canonical(KORVALEN_BINARY_DIR) !=
            fs::weakly_canonical(fs::path(KORVALEN_SOURCE_DIR) / "build/default"))
            GTEST_SKIP() << "scripts/run-sim runs build/default, and these tests run from "
                         << KORVALEN_BINARY_DIR;
    }

    TestSupport::CTempFolder m_Folder{"korvalen-run-sim"};
    const fs::path m_Base = m_Folder.Path();
};

// Every start of a decoder board saves unit mode 2, so only the first one (and the first one after
// --fresh) finds the mode that matches the board's receiver image: its controllers read mode 1.
// The others are told apart by the controllers' complaint that the mode does not match the image
// (the start-up correction's own check, a second later, complains on every start).
TEST_F(RunSimSystemTest, ADecoderBoardThatHasStartedSaysSoAndFreshMakesItADecoderAgain)
{
    const fs::path root = m_Base / "decoder";
    const std::string line =
        "run-sim: this board has started before and its unit holds mode 2 since its first start, so it will "
        "not run as a decoder again; scripts/run-sim decoder --fresh " +
        root.string() + " makes a new decoder board in its place";
    struct Run_t
    {
        const char* what;
        std::vector<std::string> args;
        bool decoder;
    };
    const Run_t runs[] = {
        {"first start", {"decoder", root.string()}, true},
        {"second start", {"decoder", root.string()}, false},
        {"start with --fresh", {"decoder", "--fresh", root.string()}, true},
    };
    for (const Run_t& run : runs)
    {
        SCOPED_TRACE(run.what);
        const uint16_t port = TestSupport::FreePort();
        CRunSim runSim(run.args, m_Base / "run-sim.out", port);
        ASSERT_TRUE(runSim.WaitReady(root, port)) << runSim.Output();
        const TestSupport::CommandResult inputs =
            TestSupport::RunCommand({kCtl, "--root", root.string(), "list", "ipmxinputLabel"}, m_Base);
        EXPECT_EQ(inputs.status, 0) << inputs.err;
        EXPECT_EQ(runSim.Interrupt(), 0);

        const std::string output = runSim.Output();
        EXPECT_EQ(LinesWith(output, line).size(), run.decoder ? 0u : 1u) << output;
        std::vector<std::string> mismatches = LinesWith(output, "The unitMode is not match with system.bit");
        mismatches.erase(std::remove_if(mismatches.begin(), mismatches.end(),
                                        [](const std::string& l)
                                        { return l.find("kvz.KorvalenServer:") != std::string::npos; }),
                         mismatches.end());
        if (run.decoder)
        {
            EXPECT_EQ(mismatches, std::vector<std::string>()) << output;
            // Each IP group's receive rows.
            std::map<std::string, size_t> groups;
            for (const std::string& row : LinesWith(inputs.out, "ipmxinputLabel ."))
                ++groups[row.substr(row.find(' ') + 1, 2)];
            EXPECT_EQ(groups.size(), 2u) << inputs.out;
            EXPECT_GT(groups[".1"], 0u) << inputs.out;
            EXPECT_GT(groups[".2"], 0u) << inputs.out;
        }
        else
        {
            EXPECT_FALSE(LinesWith(output, "kvz.SoftwareController: GetUnitMode").empty()) << output;
        }
        EXPECT_EQ(LinesWith(TestSupport::ReadWhole(root / ".korvalen-sim"), "started=yes").size(), 1u);
    }

    // --fresh replaces only a board that korvalen-sim made.
    const fs::path own = m_Base / "own";
    fs::create_directories(own);
    std::ofstream(own / "notes.txt") << "mine\n";
    CRunSim refused({"decoder", "--fresh", own.string()}, m_Base / "refused.out", TestSupport::FreePort());
    EXPECT_EQ(refused.Wait(), 1) << refused.Output();
    EXPECT_NE(refused.Output().find("was not made by korvalen-sim"), std::string::npos) << refused.Output();
    EXPECT_EQ(TestSupport::ReadWhole(own / "notes.txt"), "mine\n");
}

// The README's two units with --netns, each in a namespace of its own on one link: the decoder's
// server and the encoder's see their own eth0, and after the README's two lines the encoder sends
// to the group that the decoder has joined on its eth0.
TEST_F(RunSimSystemTest, WithNetnsTwoUnitsRunInNamespacesOnOneLink)
{
    const char* const ip = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    if (::geteuid() != 0 || ::access(ip, X_OK) != 0)
        GTEST_SKIP() << "--netns needs root and `ip`";
    const std::string prefix = "kvz-runsim-" + std::to_string(::getpid());
    struct Cleanup_t
    {
        std::string ip, prefix;
        fs::path scratch;
        ~Cleanup_t()
        {
            for (const char* side : {"-encoder", "-decoder"})
                TestSupport::RunCommand({ip, "netns", "delete", prefix + side}, scratch);
            std::error_code ec;
            fs::remove("/run/lock/" + prefix + "-netns.lock", ec);
        }
    } cleanup{ip, prefix, m_Base};
    struct Unit_t
    {
        const char* mode;
        const char* address;
        fs::path root;
        uint16_t port;
        std::string nameSpace;
    };
    Unit_t units[] = {
        {"encoder", "10.0.0.61", m_Base / "encoder", TestSupport::FreePort(), prefix + "-encoder"},
        {"decoder", "10.0.0.62", m_Base / "decoder", TestSupport::FreePort(), prefix + "-decoder"}};
    const auto ctl = [&](const Unit_t& unit, std::vector<std::string> args)
    {
        args.insert(args.begin(), {ip, "netns", "exec", unit.nameSpace, kCtl, "--root", unit.root.string()});
        return TestSupport::RunCommand(args, m_Base);
    };
    std::vector<std::unique_ptr<CRunSim>> runs;
    for (const Unit_t& unit : units)
    {
        SCOPED_TRACE(unit.mode);
        runs.push_back(
            std::make_unique<CRunSim>(std::vector<std::string>{unit.mode, "--netns", unit.root.string()},
                                      m_Base / (std::string(unit.mode) + ".out"), unit.port,
                                      std::vector<std::string>{"KORVALEN_NETNS=" + prefix}));
        // The namespace is there once the root is (made after it), or run-sim has ended.
        while (!fs::exists(unit.root / "var/log/sim-devices.log") &&
               runs.back()->Wait(0) == CRunSim::kStillRunning)
            ::usleep(10000);
        const TestSupport::CNetNamespaces::CEntry inside("/run/netns/" + unit.nameSpace);
        ASSERT_TRUE(inside.IsEntered()) << runs.back()->Output();
        ASSERT_TRUE(runs.back()->WaitReady(unit.root, unit.port)) << runs.back()->Output();
        EXPECT_EQ(ctl(unit, {"get", "networkadapterIpAddress", ".1"}).out, std::string(unit.address) + "\n");
    }

    const std::string group = ctl(units[1], {"get", "ipmxinputIpAddress", ".2.1.1.1"}).out;
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(ctl(units[0],
                  {"set", "ipmxoutputDestinationIpAddress", ".2.1.1.1", group.substr(0, group.size() - 1)})
                  .status,
              0);
    for (const auto& [label, value] : {std::pair<const char*, const char*>{"inputselectionPrimary", "3"},
                                       {"inputselectionIpGroup", "2"},
                                       {"outputState", "2"},
                                       {"outputState", "1"}})
        EXPECT_EQ(ctl(units[1], {"set", label, ".0", value}).status, 0) << label;
    EXPECT_EQ(ctl(units[0], {"get", "ipmxoutputDestinationIpAddress", ".2.1.1.1"}).out, group);
    // /proc/net/igmp names each group by its bytes in memory order.
    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, group.substr(0, group.size() - 1).c_str(), &address), 1);
    char word[9];
    std::snprintf(word, sizeof word, "%08X", address.s_addr);
    std::string igmp;
    for (int look = 0; look < 1500 && igmp.find(word) == std::string::npos; ++look, ::usleep(20000))
        igmp = TestSupport::RunCommand({ip, "netns", "exec", units[1].nameSpace, "cat", "/proc/net/igmp"},
                                       m_Base)
                   .out;
    EXPECT_NE(igmp.find(word), std::string::npos) << igmp;
    for (auto& run : runs)
        EXPECT_EQ(run->Interrupt(), 0) << run->Output();
}
}  // namespace
