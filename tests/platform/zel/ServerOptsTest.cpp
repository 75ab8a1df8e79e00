#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CServerOpts.h"
#include "Path.h"

namespace
{
// Builds the options from a command line given as texts.
struct CCommandLine
{
    explicit CCommandLine(std::vector<std::string> args) : m_Args(std::move(args))
    {
        m_Args.insert(m_Args.begin(), "/usr/bin/korvalen-server");
        for (auto& a : m_Args)
        {
            m_Argv.push_back(a.data());
        }
        m_Argv.push_back(nullptr);
    }
    ZEL::CServerOpts Make(const std::string& schemaDefault = "", const std::string& rootDefault = "")
    {
        return ZEL::CServerOpts(static_cast<int>(m_Args.size()), m_Argv.data(), schemaDefault, rootDefault);
    }
    std::vector<std::string> m_Args;
    std::vector<char*> m_Argv;
};
}  // namespace

TEST(ServerOpts, DefaultsWithoutOptions)
{
    QW::Path::CScopedRoot scope;
    CCommandLine line({});
    const auto opts = line.Make();
    ASSERT_TRUE(opts.IsValid()) << opts.GetError();
    EXPECT_EQ(opts.GetProgram(), "korvalen-server");
    EXPECT_EQ(opts.GetRoot(), "/");
    EXPECT_EQ(QW::Path::Root(), "/");
    EXPECT_EQ(opts.GetListenAddress(), "127.0.0.1");
    EXPECT_EQ(opts.GetListenPort(), 8080);
    EXPECT_EQ(opts.GetSchemaDir(), "/usr/share/korvalen/schema");
    EXPECT_FALSE(opts.GetDaemonize());
    EXPECT_EQ(opts.GetPidFile(), "");
    EXPECT_FALSE(opts.GetSim());
    EXPECT_FALSE(opts.GetHelp());
    EXPECT_EQ(opts.GetApiConnections(), 1024u);
    EXPECT_EQ(opts.GetApiThreads(), ZEL::CServerOpts::DefaultApiThreads(true));
    EXPECT_GE(opts.GetApiThreads(), 1u);
    EXPECT_LE(opts.GetApiThreads(), 4u);
}

// The network threads follow the machine's cores; only the board's four cap them.
TEST(ServerOpts, ApiThreadsFollowTheCoresOffTheBoard)
{
    QW::Path::CScopedRoot scope;
    const std::string board = scope.Folder() + "/board";
    std::filesystem::create_directories(board);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    struct CCase
    {
        std::vector<std::string> args;
        unsigned threads;
    };
    const CCase cases[] = {
        {{}, std::min(cores, 4u)},
        {{"--sim"}, std::min(cores, ZEL::CServerOpts::MAX_API_THREADS)},
        {{"--root", board}, std::min(cores, ZEL::CServerOpts::MAX_API_THREADS)},
        {{"--root", board, "--api-threads", "3"}, 3u},
        {{"--api-threads", "9"}, 9u},
    };
    for (const auto& c : cases)
    {
        QW::Path::CScopedRoot again;
        CCommandLine line(c.args);
        const auto opts = line.Make();
        ASSERT_TRUE(opts.IsValid()) << opts.GetError();
        EXPECT_EQ(opts.GetApiThreads(), c.threads) << (c.args.empty() ? "no options" : c.args.front());
    }
}

TEST(ServerOpts, EveryOptionInBothForms)
{
    QW::Path::CScopedRoot scope;
    const std::string root = scope.Folder() + "/board";
    std::filesystem::create_directories(root);
    for (bool inlineForm : {false, true})
    {
        std::vector<std::string> args;
        auto add = [&](const std::string& name, const std::string& value) {
            if (inlineForm)
            {
                args.push_back(name + "=" + value);
            }
            else
            {
                args.push_back(name);
                args.push_back(value);
            }
        };
        add("--root", root + "/");
        add("--listen", "0.0.0.0:9000");
        add("--schema", "/src/schema");
        add("--pidfile", "/run/korvalen.pid");
        add("--api-threads", "7");
        add("--api-connections", "3000");
        args.push_back("--daemon");
        args.push_back("--sim");
        CCommandLine line(args);
        const auto opts = line.Make();
        ASSERT_TRUE(opts.IsValid()) << opts.GetError();
        EXPECT_EQ(opts.GetRoot(), root);
        EXPECT_EQ(QW::Path::Root(), root);
        EXPECT_EQ(QW::Path::Resolve("/etc/x"), root + "/etc/x");
        EXPECT_EQ(opts.GetListenAddress(), "0.0.0.0");
        EXPECT_EQ(opts.GetListenPort(), 9000);
        EXPECT_EQ(opts.GetSchemaDir(), "/src/schema");
        EXPECT_EQ(opts.GetPidFile(), "/run/korvalen.pid");
        EXPECT_TRUE(opts.GetDaemonize());
        EXPECT_TRUE(opts.GetSim());
        EXPECT_EQ(opts.GetApiThreads(), 7u);
        EXPECT_EQ(opts.GetApiConnections(), 3000u);
    }
}

TEST(ServerOpts, DefaultTextsAndIpv6)
{
    QW::Path::CScopedRoot scope;
    CCommandLine line({"--listen", "[::1]:0"});
    const auto opts = line.Make("/opt/schema", scope.Folder());
    ASSERT_TRUE(opts.IsValid()) << opts.GetError();
    EXPECT_EQ(opts.GetSchemaDir(), "/opt/schema");
    EXPECT_EQ(opts.GetRoot(), scope.Folder());
    EXPECT_EQ(opts.GetListenAddress(), "::1");
    EXPECT_EQ(opts.GetListenPort(), 0);
}

TEST(ServerOpts, BadCommandLinesAreRefusedAndChangeNothing)
{
    QW::Path::CScopedRoot scope;
    const std::string before = QW::Path::Root();
    struct Case
    {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"stray"}, "unexpected argument: stray"},
        {{"--root", scope.Folder(), "--listen"}, "option --listen needs a value"},
        {{"--root="}, "option --root needs a value"},
        {{"--daemon=yes"}, "option --daemon takes no value"},
        {{"--root", "/no/such/folder/anywhere"}, "--root: no such folder: /no/such/folder/anywhere"},
        {{"--listen", "127.0.0.1"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:70000"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:8o"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "1.2.3:80"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "localhost:80"}, "--listen: expected ADDRESS:PORT"},
        {{"--listen", "::1:80"}, "--listen: expected ADDRESS:PORT"},
        {{"--api-threads", "0"}, "--api-threads: expected a number from 1 to 64, got: 0"},
        {{"--api-threads", "65"}, "--api-threads: expected a number from 1 to 64"},
        {{"--api-threads", "-2"}, "--api-threads: expected a number"},
        {{"--api-connections", "1k"}, "--api-connections: expected a number from 1 to 65536, got: 1k"},
        {{"--api-connections", "65537"}, "--api-connections: expected a number"},
        {{"--api-connections", "99999999999"}, "--api-connections: expected a number"},
        {{"--api-connections="}, "option --api-connections needs a value"},
    };
    for (const auto& c : cases)
    {
        CCommandLine line(c.args);
        const auto opts = line.Make();
        EXPECT_FALSE(opts.IsValid()) << c.error;
        EXPECT_EQ(opts.GetError().substr(0, c.error.size()), c.error);
        EXPECT_EQ(QW::Path::Root(), before) << c.error;
    }
}

TEST(ServerOpts, Help)
{
    QW::Path::CScopedRoot scope;
    const std::string before = QW::Path::Root();
    CCommandLine line({"--help", "--root", "/no/such/folder"});
    const auto opts = line.Make();
    EXPECT_TRUE(opts.IsValid());
    EXPECT_TRUE(opts.GetHelp());
    EXPECT_EQ(QW::Path::Root(), before);
    const std::string usage = ZEL::CServerOpts::Usage(opts.GetProgram());
    EXPECT_EQ(usage.rfind("usage: korvalen-server ", 0), 0u);
    for (const char* option : {"--root", "--listen", "--schema", "--api-threads", "--api-connections", "--daemon",
                               "--pidfile", "--sim", "--help"})
    {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}
