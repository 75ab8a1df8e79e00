#pragma once

// The encoder and decoder controllers on a private board: a data model with the whole schema, the
// unit mode with its FPGA image, the feature list, the media HAL on a recording FPGA window, a
// schedule run on the manual clock, and recording services in place of the real ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../support/ServerOptions.h"
#include "../BoardFiles.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "FpgaMemAdapter.h"
#include "IpmxFpgaHal.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

namespace CodecTest
{
inline void Noop() {}

// What the recording services were told, in order, as "<group> <call> [<value>]".
using Calls_t = std::vector<std::string>;

inline std::string Call(int group, const std::string& call, uint32_t value)
{
    return std::to_string(group) + " " + call + " " + std::to_string(value);
}
inline std::string Call(int group, const std::string& call)
{
    return std::to_string(group) + " " + call;
}

class CCodecFixture : public ::testing::Test
{
protected:
    CCodecFixture() : CCodecFixture(true) {}
    // Without the manual clock for services whose own threads sleep and wait on the clock.
    explicit CCodecFixture(bool manualClock)
    {
        if (manualClock)
            m_Clock.emplace();
        for (const char* folder : {"/rfs/active/boot", "/var/config/zel"})
            std::filesystem::create_directories(QW::Path::Resolve(folder));
        m_Opts = TestSupport::MakeServerOpts({"korvalen-server", "--root", QW::Path::Root(), "--schema",
                                              std::string(KORVALEN_SOURCE_DIR) + "/schema"});
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        Engine().WhenSaved(UINT64_MAX, [](bool) {});
        for (const char* group : {"Unit", "InputSelection"})
            Engine().CreateGroup(group, ".0", nullptr);
        Engine().CreateGroup("TestModeDecode", ".1", nullptr);
        Engine().CreateGroup("HdmiInput", ".1", nullptr);
        m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 3600000, true);
    }
    ~CCodecFixture() override { m_Server.reset(); }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // The unit's mode (0 or 3 invalid), with the FPGA image of a valid one, and its features.
    void MakeUnit(uint32_t mode, bool jpegXs = true, bool avcHevc = true)
    {
        const std::string link = QW::Path::Resolve("/rfs/active/boot/system.bit");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(mode == UNIT_MODE_ENCODER ? "lite_transmit.bit" : "lite_receive.bit", link);
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
        // Every feature of the table named, so the list replaces what an earlier test left.
        std::string list;
        for (int feature = 0; feature < int(DiscoverFeatures::FEATURE_COUNT); ++feature)
        {
            const bool supported = (feature == 1 && jpegXs) || (feature == 2 && avcHevc);
            list += std::string(list.empty() ? "" : ", ") + "\"F" + std::to_string(feature) +
                    "\": {\"Feature_e\": " + std::to_string(feature) + ", \"SupportState\": \"" +
                    (supported ? "Supported" : "Unsupported") + "\"}";
        }
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, "{\"BaseFeatures\": {" + list + "}}"));
        DiscoverFeatures::Instance().Init();
    }

    // Writes a value as its owner would, and lets what it causes run.
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, inst, value);
        RunDue();
    }
    // A management client's transaction.
    ZEL::CRet Transact(const std::vector<std::vector<std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& write : writes)
            ops.emplace_back(write[0], ZEL::COid(write[1]), ZEL::CParam(write[2]));
        const ZEL::CRet ret = Engine().Transact("test", ops);
        RunDue();
        return ret;
    }
    std::string Value(const std::string& label, const std::string& inst)
    {
        return Engine().GetVar("test", label, inst).Val().ToString("");
    }
    // Runs what is due now, and what the change events it raises post, until nothing new is due.
    void RunDue()
    {
        for (int round = 0; round < 3; ++round)
        {
            Engine().WaitForEvents();
            m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
            m_Schedule.ProcessSchedule();
        }
    }
    // Moves the clock on in steps of `stepMs`, running what falls due at each.
    void Advance(uint64_t ms, uint64_t stepMs = 100)
    {
        const uint64_t end = QW::Clock::NowMs() + ms;
        while (QW::Clock::NowMs() < end)
        {
            QW::Clock::AdvanceMs(std::min<uint64_t>(stepMs, end - QW::Clock::NowMs()));
            RunDue();
        }
    }

    std::optional<QW::Clock::CManualScope> m_Clock;
    QW::Path::CScopedRoot m_Root;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Window{m_Mem};
    IpmxFpgaHal m_Hal{m_Mem};
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    QW::CSchedule m_Schedule;
    Calls_t m_Calls;
};
}  // namespace CodecTest
