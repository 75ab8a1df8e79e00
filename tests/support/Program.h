#pragma once

// Another program run beside a test (a real peer), ended with SIGTERM when the object goes; with
// Piped, its standard input and output are pipes of the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace TestSupport
{
// Up to count bytes from the descriptor; fewer when nothing more comes within limitMs of real time.
inline std::string ReadFor(int fd, size_t count, int limitMs)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.size() < count)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0 || !(ready.revents & POLLIN))
            break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    return got;
}

class CProgram
{
public:
    enum Stdio_e
    {
        Inherited,
        Piped,
    };

    explicit CProgram(std::vector<std::string> argv, Stdio_e stdio = Inherited)
    {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (stdio == Piped && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0))
            return;
        // The argument list is made before the fork: the child of a threaded test may only make
        // async-signal-safe calls, and an allocation there can wait forever for a lock that another
        // thread held at the fork.
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            if (stdio == Piped)
            {
                ::dup2(in[0], STDIN_FILENO);
                ::dup2(out[1], STDOUT_FILENO);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (stdio == Piped)
        {
            ::close(in[0]);
            ::close(out[1]);
            m_In = in[1];
            m_Out = out[0];
        }
    }
    ~CProgram()
    {
        if (m_In >= 0)
            ::close(m_In);
        if (m_Out >= 0)
            ::close(m_Out);
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // Piped programs only: bytes to its standard input, and what it wrote to its output.
    bool Write(const std::string& bytes)
    {
        return ::write(m_In, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    std::string Read(size_t count, int limitMs = 10000) { return ReadFor(m_Out, count, limitMs); }

private:
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
};
}  // namespace TestSupport
