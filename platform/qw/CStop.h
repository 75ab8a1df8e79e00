#pragma once

#include <cstdint>

namespace QW
{
// The process's request to stop (SIGTERM or SIGINT, as CDaemon receives them). The start's long
// pauses wait on it rather than sleep, so that a stop is never held up by them.
class CStop
{
public:
    // A stop is asked for by signal (any number above 0); the first one counts.
    static void Request(int signal);
    static bool IsRequested();

    // Waits up to ms on the library clock; true when a stop is asked for (at once when it already is).
    static bool WaitMs(uint64_t ms);
    // Waits until a stop is asked for; its signal.
    static int Wait();

    // Forgets the request (tests).
    static void Reset();
};
}  // namespace QW
