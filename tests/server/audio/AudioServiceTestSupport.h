#pragma once

// A compressed-audio service (encoder or decoder) on a private board in a test: the data model
// with this checkout's schema, "/dev/mem" holding the PCM area and the compressed-audio ring, the
// FPGA window as a recording store whose receive ring's read strobe moves the read index on, and
// the manual clock under the schedule the test runs itself.

#include "../../support/ReceiveRingRegisters.h"
#include "../LogCapture.h"
#include "AudioEncodeTestSupport.h"
#include "ModelCalls.h"

#include "COp.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AudioServiceTest
{
template <class Service>
class CServiceFixture : public ::testing::Test, protected AudioTest::CModelCalls<CServiceFixture<Service>>
{
    friend class AudioTest::CModelCalls<CServiceFixture<Service>>;
    using Calls = AudioTest::CModelCalls<CServiceFixture<Service>>;

protected:
    using Calls::Publish;
    using Calls::Set;
    using Calls::Var;

    CServiceFixture()
    {
        EXPECT_TRUE(m_Memory.IsReady());
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    QW::Path::Root());
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        Engine().CreateGroup("InputSelection", ZEL::COid(".0"), nullptr);
    }
    ~CServiceFixture() override
    {
        m_Service.reset();
        m_Server->Stop();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    void Build()
    {
        m_Service = std::make_unique<Service>(*m_Server, m_Schedule, ZEL::COid(".1"));
        Settle();
    }
    // Delivers the queued events and runs the schedule's due work.
    void Settle()
    {
        for (int round = 0; round < 3; ++round)
        {
            Engine().WaitForEvents();
            m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([] {}), 0, false);
            m_Schedule.ProcessSchedule();
        }
        Engine().WaitForEvents();
    }
    void Advance(uint64_t ms)
    {
        QW::Clock::AdvanceMs(ms);
        Settle();
    }
    void Select(const std::string& label, const std::string& value) { this->Publish(label, ".0", value); }
    static size_t Lines(const LogCapture& log, const std::string& part)
    {
        size_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }
    size_t Reads(uint32_t offset) const
    {
        size_t reads = 0;
        for (const auto& access : m_Store.Accesses())
            reads += !access.write && access.offset == offset;
        return reads;
    }

    QW::Clock::CManualScope m_Clock;
    QW::Path::CScopedRoot m_Root;
    AudioEncodeTest::CBoardMemory m_Memory;
    ReceiveRingRegisters m_Store;
    FpgaMemAdapter::CScopedStore m_Route{m_Store};
    QW::CSchedule m_Schedule;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<Service> m_Service;
};
}  // namespace AudioServiceTest
