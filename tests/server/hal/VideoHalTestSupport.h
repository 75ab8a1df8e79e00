#pragma once

#include "IpmxCommon.h"
#include "RecordingMemAdapter.h"

#include "Clock.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// Runs `call` on a thread under the manual clock (installed by the caller) and lets every timed
// wait it reaches pass at once by advancing the clock by `stepMs`.
template <class Call>
void RunPassingWaits(Call&& call, uint64_t stepMs = 200)
{
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            std::forward<Call>(call)();
            done = true;
        });
    while (!done)
    {
        // A wait that was woken but has not left the list yet may see one advance more: harmless,
        // the tests do not measure time.
        if (QW::Clock::TimedWaiterCount() > 0)
        {
            QW::Clock::AdvanceMs(stepMs);
        }
        std::this_thread::yield();
    }
    worker.join();
}

// A raster record whose fields all differ, and the ten register words it must give: controlWord,
// formatMode, then (high, low) halves (vTotal, vActive), (hSyncEnd, hSyncStart), (vSyncEnd,
// vSyncStart), (vSyncEndField2, vSyncStartField2), (hBlankEnd, hBlankStart), (vBlankEnd,
// vBlankStart), (vBlankEndField2, vBlankStartField1), (hTotal, hActive).
inline IpmxCommon::VideoTimingInfo_t DistinctTiming()
{
    IpmxCommon::VideoTimingInfo_t t;
    t.controlWord = 0x1000001;
    t.formatMode = 0x2000002;
    t.vTotal = 0x103;
    t.vActive = 0x104;
    t.hTotal = 0x105;
    t.hActive = 0x106;
    t.hSyncStart = 0x107;
    t.hSyncEnd = 0x108;
    t.vSyncStart = 0x109;
    t.vSyncEnd = 0x10a;
    t.vSyncStartField2 = 0x10b;
    t.vSyncEndField2 = 0x10c;
    t.hBlankStart = 0x10d;
    t.hBlankEnd = 0x10e;
    t.vBlankStart = 0x10f;
    t.vBlankEnd = 0x110;
    t.vBlankStartField1 = 0x111;
    t.vBlankEndField2 = 0x112;
    return t;
}

inline std::vector<RecordingMemAdapter::Write_t> DistinctTimingWrites(uint32_t base)
{
    const uint32_t words[10] = {0x1000001,  0x2000002,  0x01030104, 0x01080107, 0x010a0109,
                                0x010c010b, 0x010e010d, 0x0110010f, 0x01120111, 0x01050106};
    std::vector<RecordingMemAdapter::Write_t> writes;
    for (uint32_t n = 0; n < 10; ++n)
    {
        writes.push_back({base + 4 * n, words[n]});
    }
    return writes;
}
