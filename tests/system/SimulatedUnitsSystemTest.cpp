// An encoder and a decoder server, each on a simulated board root of its own, running side by side
// and driven with korvalen-ctl as a user drives them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/CommandRun.h"
#include "../support/TempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace
{
const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";

// A port nobody listens on right now.
uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A process that runs on its own: the wait is for its start-up, which no call announces.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

// One korvalen-server on a board root, stopped with SIGTERM as a user's Ctrl-C or a service
// manager stops it.
class CUnit
{
public:
    CUnit(const fs::path& base, const std::string& mode) : m_Root(base / mode), m_Port(FreePort())
    {
        const TestSupport::CommandResult made =
            TestSupport::RunCommand({kSim, "init", "--mode", mode, m_Root.string()}, base);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        const std::string output = (base / (mode + ".out")).string();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = {
            kServer,    "--root", m_Root.string(), "--listen", "127.0.0.1:" + std::to_string(m_Port),
            "--schema", kSchema};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_Pid, kServer.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(m_Pid, 0);
        m_Up = m_Pid > 0 &&
               WaitFor([this] { return Accepts(m_Port) && fs::exists(m_Root / "var/config/zel/api-token"); },
                       std::chrono::seconds(30));
    }

    ~CUnit()
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }

    bool IsUp() const { return m_Up; }

    TestSupport::CommandResult Ctl(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {kCtl, "--root", m_Root.string(), "--url", Url()};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunCommand(argv, m_Root.parent_path());
    }

    std::string CtlLine(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {kCtl, "--root", m_Root.string(), "--url", Url()};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::CommandLine(argv);
    }

    // The exit status of an orderly stop, -1 when the server did not end by itself in time.
    int Stop()
    {
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        const bool ended =
            WaitFor([&] { return ::waitpid(m_Pid, &status, WNOHANG) == m_Pid; }, std::chrono::seconds(30));
        if (!ended)
            return -1;
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

    fs::path m_Root;
    uint16_t m_Port;
    pid_t m_Pid = -1;
    bool m_Up = false;
};

class SimulatedUnitsSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_Base.empty()); }

    TestSupport::CTempFolder m_Folder{"korvalen-system"};
    const fs::path m_Base = m_Folder.Path();
};

TEST_F(SimulatedUnitsSystemTest, EncoderAndDecoderRunSideBySide)
{
    CUnit encoder(m_Base, "encoder");
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_TRUE(decoder.IsUp());

    for (const CUnit* unit : {&encoder, &decoder})
    {
        const TestSupport::CommandResult status = unit->Ctl({"get", "unitServerStatus", ".0"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_EQ(status.out, "1\n");

        // A status variable is the server's alone: refused with the server's reason, unchanged.
        const TestSupport::CommandResult refused = unit->Ctl({"set", "unitServerStatus", ".0", "0"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("refused: operation 0 (unitServerStatus .0): "), std::string::npos)
            << refused.err;
        EXPECT_EQ(unit->Ctl({"get", "unitServerStatus", ".0"}).out, "1\n");
    }

    // A change on the encoder reaches its watcher; the decoder, a unit of its own, keeps its value.
    const std::string before = decoder.Ctl({"get", "datetimeTimeZone", ".0"}).out;
    FILE* watch =
        ::popen((encoder.CtlLine({"watch", "--count", "1", "datetimeTimeZone.0"}) + " 2>&1").c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char line[512];
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "korvalen-ctl: watching datetimeTimeZone.0\n");
    const TestSupport::CommandResult set = encoder.Ctl({"set", "datetimeTimeZone", ".0", "Europe/Berlin"});
    EXPECT_EQ(set.status, 0) << set.err;
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "datetimeTimeZone .0 Europe/Berlin\n");
    const int watchStatus = ::pclose(watch);
    EXPECT_TRUE(WIFEXITED(watchStatus) && WEXITSTATUS(watchStatus) == 0);
    EXPECT_EQ(decoder.Ctl({"get", "datetimeTimeZone", ".0"}).out, before);

    EXPECT_EQ(encoder.Stop(), 0);
    EXPECT_EQ(decoder.Stop(), 0);

    // Whatever the servers started was a stand-in of their board.
    for (const char* mode : {"encoder", "decoder"})
    {
        std::istringstream calls(TestSupport::ReadWhole(m_Base / mode / "var/log/sim-commands.log"));
        for (std::string call; std::getline(calls, call);)
        {
            const std::string program = call.substr(0, call.find(' '));
            EXPECT_TRUE(fs::is_regular_file(m_Base / mode / program.substr(1))) << mode << ": " << call;
        }
    }
}
}  // namespace
