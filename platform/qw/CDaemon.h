#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace QW
{
// The process's life as a service. Construct it in main before any thread starts: it blocks
// SIGTERM and SIGINT in the calling thread, so every thread created afterwards has them blocked
// and only Block() receives them (with sigwait), and it ignores SIGPIPE process-wide (a send to a
// closed socket then fails instead of ending the process). A thread of its own takes the stop
// signals as they come and tells CStop, so that a stop asked for while the server still starts
// ends the pauses that wait on CStop at once. With daemonize it detaches from the terminal and
// writes the pid file, which the destructor removes.
class CDaemon
{
public:
    CDaemon(bool daemonize, const std::string& pidFile);
    ~CDaemon();
    CDaemon(const CDaemon&) = delete;
    CDaemon& operator=(const CDaemon&) = delete;

    // Returns when the process is told to stop (SIGTERM or SIGINT), at once when it already was;
    // the signal number.
    int Block();

private:
    bool Detach();
    void TakeSignals();

    std::string m_PidFile;  // board path; empty when no pid file was written
    std::atomic<bool> m_Ending{false};
    std::thread m_Signals;
};
}  // namespace QW
