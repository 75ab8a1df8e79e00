#pragma once

// The housekeeping services on a private board root: the data model with this checkout's schema
// (strict, so every label they write must be declared), the FPGA window on a recording store, the
// manual clock, and a schedule that the test runs on its own thread as the root's would run.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/ScheduleRun.h"
#include "../../support/ZelTestServer.h"
#include "CDataEngine.h"
#include "COp.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "Clock.h"
#include "FpgaMemAdapter.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

namespace HousekeepingTest
{
class CHousekeepingFixture : public ::testing::Test
{
protected:
    CHousekeepingFixture()
    {
        EXPECT_EQ(m_Zel.Error(), "");
        Engine().SetStrict(true);
        // The schedule always has a timed wait ahead, as the root's has.
        m_Schedule.AddEvent(QW::CFunctor<void()>(&TestSupport::ScheduleNoop), 3600000, true);
    }
    ~CHousekeepingFixture() override
    {
        m_Attached.reset();
        m_Zel.Stop();
    }

    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }

    // Writes a board file, its folders made as needed.
    static void Put(const std::string& boardPath, const std::string& text)
    {
        const std::filesystem::path path = QW::Path::Resolve(boardPath);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // Runs what is due on the schedule now, after the change events so far are delivered.
    void RunDue() { TestSupport::RunDue(Engine(), m_Schedule); }
    // Moves the clock on in steps, running what falls due at each.
    void Advance(uint64_t ms, uint64_t stepMs = 100)
    {
        TestSupport::AdvanceInSteps(ms, stepMs, [this] { RunDue(); });
    }
    // A client transaction of (label, value) writes at ".0"; what it causes runs.
    ZEL::CRet Transact(const std::vector<std::pair<std::string, std::string>>& writes,
                       const std::string& inst = ".0")
    {
        std::vector<ZEL::COp> ops;
        for (const auto& [label, value] : writes)
            ops.emplace_back(label, ZEL::COid(inst), ZEL::CParam(value));
        const ZEL::CRet ret = Engine().Transact("test", ops);
        RunDue();
        return ret;
    }
    std::string Value(const std::string& label, const std::string& inst = ".0")
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }

    QW::Clock::CManualScope m_Clock;
    QW::Path::CScopedRoot m_Root;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Window{m_Mem};
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    std::unique_ptr<ZEL::CAttachedThread> m_Attached = std::make_unique<ZEL::CAttachedThread>(Engine());
    QW::CSchedule m_Schedule;
};
}  // namespace HousekeepingTest
