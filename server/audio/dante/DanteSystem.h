#pragma once

// The clock, sleep, naming and scheduling helpers of the Dante shared-memory client. They report
// on standard error, as the rest of the client does.

#include <cstdint>
#include <string>

namespace Dante
{
// Ticks per second of getMonotonicValue.
uint64_t getMonotonicRate();
// CLOCK_MONOTONIC_RAW in nanoseconds. It is the system's clock, never a test's manual one: the
// Dante side runs in another process on real time.
uint64_t getMonotonicValue();
void sleepMs(uint32_t ms);

// The POSIX name ("/" in front) of a segment or semaphore the Dante side names `name`. Under a
// board root other than "/" a suffix derived from the root follows, so the simulated boards and
// tests of one machine each have segments of their own; on the board the name stays as it is.
std::string posixName(const std::string& name);
// The suffix posixName puts after a name under the current root ("" on the board).
std::string rootSuffix();
}  // namespace Dante

// Raises the calling thread towards real-time scheduling (needs root). `name` names the thread in
// the reports, null for "The application". Nothing changes, and nothing is written, while the
// process has real-time scheduling switched off (QW::CThread::SetRealtimeAllowed: tests and
// simulated boards, which may run as root).
void setDantePriority(const char* name);
