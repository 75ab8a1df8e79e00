#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Clock.h"

// The seam of both device monitors under any root but the board's: the device entries of the
// kernel's tree (UsbSysfsTree), looked at once a second on the library clock, compared with the
// previous look. The monitor's thread waits in WaitForScan; Wake ends that wait at once (the
// thread's cancel hook).
class UsbTreeWatch
{
public:
    static constexpr uint32_t SCAN_PERIOD_MS = 1000;

    struct Changes_t
    {
        std::vector<std::string> arrived;   // device entries new since the previous look
        std::vector<std::string> departed;  // entries gone since then
    };

    // Forgets every entry: the next Scan reports all present ones as arrived. Also ends a Wake, so
    // that the monitor's next thread waits again.
    void Reset();
    // Takes the entries present now as known without reporting them.
    void TakeBaseline();
    // Looks at the tree and reports what changed since the previous look.
    Changes_t Scan();

    // Waits one scan period; false when woken before it ran out.
    bool WaitForScan();
    void Wake();

private:
    std::set<std::string> m_Known;  // the monitor's thread, or its starter before the thread runs

    std::mutex m_Mutex;  // guards m_Woken
    QW::Clock::CCondition m_Wait;
    bool m_Woken = false;
};
