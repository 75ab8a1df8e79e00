#pragma once

// Runs a real peer program (a Debian tool such as ptp4l) for a test, optionally inside one of the
// test's network namespaces, with its output in a file; it is stopped with SIGTERM (SIGKILL if it
// lingers) when the object goes.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CommandRun.h"

namespace TestSupport
{
class CPeerProcess
{
public:
    CPeerProcess() = default;
    ~CPeerProcess() { Stop(); }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // Starts argv[0] (an absolute path) with argv, in the network namespace at nsPath when one is
    // given; stdout and stderr go to logPath. False when it could not be started.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath, const std::string& nsPath = "")
    {
        m_LogPath = logPath;
        // Made before the fork: the child of a threaded process may only make system calls.
        std::vector<char*> args;
        for (const std::string& arg : argv)
        {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            if (!nsPath.empty())
            {
                const int ns = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
                if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                {
                    ::_exit(126);
                }
            }
            const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0)
            {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return m_Pid > 0;
    }

    // True while it runs.
    bool IsRunning()
    {
        if (m_Pid <= 0)
        {
            return false;
        }
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            m_Pid = -1;
            return false;
        }
        return true;
    }

    // SIGTERM, then SIGKILL after two seconds; waits for the end.
    void Stop()
    {
        if (m_Pid <= 0)
        {
            return;
        }
        ::kill(m_Pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (IsRunning())
        {
            if (std::chrono::steady_clock::now() >= end)
            {
                ::kill(m_Pid, SIGKILL);
                ::waitpid(m_Pid, nullptr, 0);
                m_Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string Output() const { return ReadWhole(m_LogPath); }

private:
    pid_t m_Pid = -1;
    std::string m_LogPath;
};
}  // namespace TestSupport
