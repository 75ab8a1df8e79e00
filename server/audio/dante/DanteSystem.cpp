/*
 * Supplies the monotonic clock, the sleep, the names of shared objects and the raising of thread
 * priority. Segments and semaphores both get their names from posixName, so the two always carry
 * the same suffix under one root.
 */
#include "DanteSystem.h"

#include "CThread.h"
#include "Path.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace Dante
{
uint64_t getMonotonicRate()
{
    return 1000000000ULL;
}

uint64_t getMonotonicValue()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return uint64_t(now.tv_sec) * 1000000000ULL + uint64_t(now.tv_nsec);
}

void sleepMs(uint32_t ms)
{
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec rest{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into rest, so a signal does not
    // shorten the sleep.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR)
    {
    }
}

std::string rootSuffix()
{
    if (QW::Path::IsBoardRoot())
        return "";
    // FNV-1a of the root's text: 9 characters, so a 31-character name plus "Tx" stays well
    // inside the system's name limit.
    uint32_t hash = 2166136261U;
    for (const unsigned char c : QW::Path::Root())
    {
        hash ^= c;
        hash *= 16777619U;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), ".%08x", hash);
    return suffix;
}

std::string posixName(const std::string& name)
{
    return "/" + name + rootSuffix();
}
}  // namespace Dante

void setDantePriority(const char* name)
{
    if (!QW::CThread::IsRealtimeAllowed())
        return;
    if (geteuid() != 0)
    {
        std::cerr << "WARNING: " << (name != nullptr ? name : "The application")
                  << " has not been run as root so thread priority will not be changed to realtime."
                  << std::endl;
        return;
    }
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return;
    if (policy == SCHED_FIFO || policy == SCHED_RR)
    {
        // Already at the top of the policy's range, where one step more would be refused.
        if (param.sched_priority >= sched_get_priority_max(policy))
            return;
        // A thread that is already real-time keeps its policy and rises by one step per call, so
        // repeated calls add up.
        ++param.sched_priority;
        const int rc = pthread_setschedparam(pthread_self(), policy, &param);
        if (rc != 0)
            std::cerr << "ERROR: increasing Dante thread priority failed.  Error number: " << rc << std::endl;
        return;
    }
    // A thread under another policy enters SCHED_FIFO at the lowest real-time priority.
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc != 0)
        std::cerr << "ERROR: setting Dante thread scheduling policy failed.  Error number: " << rc
                  << std::endl;
}
