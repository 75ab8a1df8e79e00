#pragma once

// Runs "korvalen-sim devices ROOT" beside a server, as run-sim does, and reads the lines it reports.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace TestSupport
{
class SimDevicesProcess
{
public:
    explicit SimDevicesProcess(std::string program) : m_Program(std::move(program)) {}
    ~SimDevicesProcess()
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        if (m_Out >= 0)
            ::close(m_Out);
    }
    SimDevicesProcess(const SimDevicesProcess&) = delete;
    SimDevicesProcess& operator=(const SimDevicesProcess&) = delete;

    // Starts it on the root; true once it reported its devices ready.
    bool Start(const std::filesystem::path& root)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // Made before the fork: the child of a threaded test may only make system calls.
        const std::string folder = root.string();
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::execl(m_Program.c_str(), m_Program.c_str(), "devices", folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        m_Out = ends[0];
        m_Ready = NextLine();
        return m_Pid > 0 && m_Ready.find(" ready: ") != std::string::npos;
    }

    // The next line it reported, without its line end; "" when none came within the time or it ended.
    std::string NextLine(int timeoutMs = 10000)
    {
        for (;;)
        {
            const size_t end = m_Buffer.find('\n');
            if (end != std::string::npos)
            {
                std::string line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 1);
                return line;
            }
            pollfd entry{m_Out, POLLIN, 0};
            char bytes[512];
            if (m_Out < 0 || ::poll(&entry, 1, timeoutMs) != 1)
                return "";
            const ssize_t got = ::read(m_Out, bytes, sizeof bytes);
            if (got <= 0)
                return "";
            m_Buffer.append(bytes, static_cast<size_t>(got));
        }
    }

    // Stops it as a user's Ctrl-C or run-sim does: its exit status, -1 when it did not exit normally.
    int Stop(int signal = SIGTERM)
    {
        if (m_Pid <= 0)
            return -1;
        ::kill(m_Pid, signal);
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& ReadyLine() const { return m_Ready; }

private:
    std::string m_Program;
    pid_t m_Pid = -1;
    int m_Out = -1;
    std::string m_Buffer;
    std::string m_Ready;
};
}  // namespace TestSupport
