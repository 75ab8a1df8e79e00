#pragma once

#include "FpgaMemAdapter.h"
#include "IpmxFpgaHal.h"
#include "RecordingMemAdapter.h"
#include "Ticoxs.h"

#include "../hal/VideoHalTestSupport.h"

#include "Clock.h"

#include <cstdint>
#include <vector>

// The JPEG XS services on their neighbours: the manual clock, the process-wide FPGA window routed
// to a recording store, the media HAL on that window, and a codec library with no record yet.
class JpegXsBench
{
public:
    using Write_t = RecordingMemAdapter::Write_t;

    JpegXsBench() { Ticoxs::ClearCoreRecords(); }

    // Lets the core resets' waits pass.
    template <class Service>
    static void Commit(Service& service)
    {
        RunPassingWaits([&] { service.CommitConfig(); });
    }

    // Forgets what the window and the library have recorded so far.
    void ClearRecords()
    {
        m_Mem.ClearRecord();
        Ticoxs::ClearCoreRecords();
    }

    // The writes one HAL call makes, made on a window of its own.
    template <class Call>
    static std::vector<Write_t> WritesOf(Call&& call)
    {
        RecordingMemAdapter mem;
        IpmxFpgaHal hal(mem);
        call(hal);
        return mem.Writes();
    }

    static std::vector<Write_t> Concat(std::initializer_list<std::vector<Write_t>> parts)
    {
        std::vector<Write_t> all;
        for (const auto& part : parts)
        {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    QW::Clock::CManualScope m_Clock;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
    IpmxFpgaHal m_Hal{*FpgaMemAdapter::Instance()};
};
