#pragma once

// Runs korvalen-server as a process on a board root of a test's own, as a user would start it.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ApiTestClient.h"
#include "CommandRun.h"
#include "FreePort.h"

namespace TestSupport
{
class ServerProcess
{
public:
    explicit ServerProcess(std::string program) : m_Program(std::move(program)) {}
    ~ServerProcess()
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A port nobody listens on now.
    static uint16_t FreePort() { return TestSupport::FreePort(); }

    // What the server needs of a board root: its log configuration (everything to
    // var/log/server/server.log) and a shell for the programs it runs.
    static void PrepareRoot(const std::filesystem::path& root)
    {
        std::filesystem::create_directories(root / "etc/log4cpp");
        std::filesystem::create_directories(root / "var/log/server");
        std::filesystem::create_directories(root / "bin");
        std::error_code ec;
        std::filesystem::create_symlink("/bin/sh", root / "bin/sh", ec);
        std::ofstream(root / "etc/log4cpp/server-log4cpp.init")
            << "log4cpp.rootCategory=DEBUG, file\n"
               "log4cpp.appender.file=FileAppender\n"
               "log4cpp.appender.file.fileName="
            << (root / "var/log/server/server.log").string()
            << "\n"
               "log4cpp.appender.file.layout=PatternLayout\n"
               "log4cpp.appender.file.layout.ConversionPattern=%d [%t] %p %c: %m%n\n";
    }

    // fileLimit, when above 0, is the server's own limit of open file descriptors (RLIMIT_NOFILE).
    bool Start(const std::filesystem::path& root, uint16_t port, const std::vector<std::string>& extra = {},
               rlim_t fileLimit = 0)
    {
        m_Root = root;
        m_Port = port;
        std::vector<std::string> args{m_Program, "--root", root.string(), "--listen",
                                      "127.0.0.1:" + std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string console = (root / "var/log/server/console.log").string();
        // Made before the fork: the child of a threaded test may only make system calls.
        std::vector<char*> argv;
        for (auto& arg : args)
        {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            if (out >= 0)
            {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            const rlimit limit{fileLimit, fileLimit};
            if (fileLimit > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (out >= 0)
        {
            ::close(out);
        }
        return m_Pid > 0;
    }

    std::string Token() const { return TokenOf(m_Root); }

    // The API token the server on the root wrote, "" before it has.
    static std::string TokenOf(const std::filesystem::path& root)
    {
        std::ifstream in(root / "var/config/zel/api-token");
        std::string token;
        std::getline(in, token);
        return token;
    }

    // One look: true when the server on the root reports unitServerStatus.0 = "1" on the port.
    static bool ReportsReady(const std::filesystem::path& root, uint16_t port)
    {
        const std::string token = TokenOf(root);
        if (token.empty())
        {
            return false;
        }
        ApiTestClient client(port, token);
        return client.IsConnected() && client.Value("unitServerStatus", ".0") == "1";
    }

    // Waits until the server reports unitServerStatus.0 = "1" over the API. The server is another
    // process, so this polls; false once it has ended or the time is up.
    bool WaitReady(std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            if (HasEnded())
            {
                return false;
            }
            if (ReportsReady(m_Root, m_Port))
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    bool Signal(int sig) const { return m_Pid > 0 && ::kill(m_Pid, sig) == 0; }
    // How many descriptors the running process holds open.
    size_t OpenDescriptors() const
    {
        std::error_code ec;
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(m_Pid) + "/fd", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++count;
        return count;
    }

    // Waits up to limit for the process to end: true with its exit code (-1 when a signal
    // ended it), false when it is still running.
    bool WaitExit(std::chrono::milliseconds limit, int& code)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            int status = 0;
            const pid_t got = ::waitpid(m_Pid, &status, WNOHANG);
            if (got == m_Pid)
            {
                m_Pid = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string Log() const { return ReadWhole(m_Root / "var/log/server/server.log"); }
    // What the server wrote to its standard output and error so far.
    std::string Console() const { return ReadWhole(m_Root / "var/log/server/console.log"); }

    // The processor time the server has used so far (user and system), in seconds.
    double CpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(m_Pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the program's name
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
        {
            if (i == 14)
            {
                user = std::stoull(field);
            }
            else if (i == 15)
            {
                system = std::stoull(field);
            }
        }
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    pid_t Pid() const { return m_Pid; }

    // The process's resident memory in KiB, from its status file; 0 when it cannot be read.
    double ResidentKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_Pid) + "/status");
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6));
        }
        return 0;
    }
    uint16_t Port() const { return m_Port; }

private:
    bool HasEnded()
    {
        int code = 0;
        return m_Pid <= 0 || WaitExit(std::chrono::milliseconds(0), code);
    }

    std::string m_Program;
    std::filesystem::path m_Root;
    uint16_t m_Port = 0;
    pid_t m_Pid = -1;
};
}  // namespace TestSupport
