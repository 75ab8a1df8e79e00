#pragma once

// The HDMI input and output on a private board: the three bridge chips on their models (the
// receiver on a simulated bus 1, the transmitter and the output stage on bus 0, every register
// access traced), their reset lines in a sysfs GPIO tree, the FPGA window as a recording store
// (also the process-wide window), a data model with the whole schema, and a schedule that the
// test runs on the manual clock. The waits the HALs make inside scheduled work (reset pulses,
// read-outs) are passed as they come, so the clock shows the time they add up to.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../support/ManualClockRun.h"
#include "../../support/ServerOptions.h"
#include "../hal/BridgeChipTestSupport.h"
#include "../hal/GpioTestSupport.h"
#include "CParam.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "DigitalAudioHal.h"
#include "FpgaMemAdapter.h"
#include "GpioController.h"
#include "I2cCommunicator.h"
#include "Lt86121exChip.h"
#include "Lt86121exControlHal.h"
#include "Lt8668sxChip.h"
#include "Lt8668sxControlHal.h"
#include "Lt9611uxcChip.h"
#include "Lt9611uxcControlHal.h"
#include "MipiControlHal.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

namespace HdmiTest
{
constexpr unsigned kReceiverResetGpio = 429;     // EMIO 17
constexpr unsigned kMipiResetGpio = 334;         // MIO 0
constexpr unsigned kTransmitterResetGpio = 424;  // EMIO 12
constexpr unsigned kStageResetGpio = 420;        // EMIO 8
constexpr unsigned kSupplyGpio = 341;            // MIO 7

inline void Noop() {}

class CHdmiFixture : public ::testing::Test
{
protected:
    // `selectionGroups`: the groups of the input selection and test mode are made here, as their
    // owners would, unless the test builds those owners itself.
    explicit CHdmiFixture(bool selectionGroups = true)
    {
        for (unsigned pin :
             {kReceiverResetGpio, kMipiResetGpio, kTransmitterResetGpio, kStageResetGpio, kSupplyGpio})
            m_Root.Export(pin, "out", "1");
        for (const char* folder : {"/rfs/active/boot", "/var/config/zel"})
            std::filesystem::create_directories(QW::Path::Resolve(folder));
        TestSupport::RunOnManualClock(
            [this]
            {
                m_Receiver = std::make_unique<Lt8668sxControlHal>(m_I2c1, m_Gpio);
                m_Transmitter = std::make_unique<Lt9611uxcControlHal>(m_I2c0, m_Gpio);
                m_Stage = std::make_unique<Lt86121exControlHal>(m_I2c0, m_Gpio);
            });
        m_Mipi = std::make_unique<MipiControlHal>(m_Mem, m_Gpio, *m_Receiver);
        m_Audio = std::make_unique<DigitalAudioHal>(m_Mem, *m_Stage);
        m_Opts = TestSupport::MakeServerOpts({"korvalen-server", "--root", QW::Path::Root(), "--schema",
                                              std::string(KORVALEN_SOURCE_DIR) + "/schema"});
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        // Saved values are written at once (a waiter for every generation), so the saver never
        // sits in a timed wait that the clock runs below would take for the schedule's.
        Engine().WhenSaved(UINT64_MAX, [](bool) {});
        m_Attached = std::make_unique<ZEL::CAttachedThread>(Engine());
        Engine().CreateGroup("Unit", ".0", nullptr);
        if (selectionGroups)
        {
            Engine().CreateGroup("InputSelection", ".0", nullptr);
            Engine().CreateGroup("TestModeDecode", ".1", nullptr);
        }
        Engine().CreateGroup("Output", ".0", nullptr);
        Engine().CreateGroup("VideoDecode", ".1", nullptr);
        // The schedule always has a timed wait ahead, so a run never blocks for good.
        m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 3600000, true);
        m_Bus0.Clear();
        m_Bus1.Clear();
        m_Mem.ClearRecord();
    }
    ~CHdmiFixture() override
    {
        m_Attached.reset();
        m_Server.reset();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // The unit's mode, with the FPGA image that matches it.
    void MakeUnit(bool encoder)
    {
        const std::string link = QW::Path::Resolve("/rfs/active/boot/system.bit");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(encoder ? "lite_transmit.bit" : "lite_receive.bit", link);
        Engine().UpdateVar("unitMode", ".0", encoder ? "2" : "1");
    }

    // Writes a value as its owner would, and lets what it causes run.
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, inst, value);
        RunDue();
    }
    std::string Value(const std::string& label, const std::string& inst = ".1")
    {
        return Engine().GetVar("test", label, inst).Val().ToString("");
    }

    // Runs what is due now on the schedule, and what the change events it raises post, until
    // nothing new is due.
    void RunDue()
    {
        for (int round = 0; round < 3; ++round)
        {
            Engine().WaitForEvents();
            TestSupport::RunOnManualClock(
                [this]
                {
                    ZEL::CAttachedThread attached(Engine());
                    m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
                    m_Schedule.ProcessSchedule();
                });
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
    // The FPGA window's writes to one register, forgetting nothing.
    std::vector<uint32_t> WritesTo(uint32_t offset) const { return m_Mem.WritesTo(offset); }
    size_t ReadsOf(uint32_t offset) const
    {
        size_t reads = 0;
        for (const RecordingMemAdapter::Access_t& access : m_Mem.Accesses())
            reads += !access.write && access.offset == offset ? 1 : 0;
        return reads;
    }
    std::string Pin(unsigned number) const
    {
        std::string level = m_Root.File(number, "value");
        while (!level.empty() && (level.back() == '\n' || level.back() == ' '))
            level.pop_back();
        return level;
    }

    QW::Clock::CManualScope m_Clock;
    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus1{1};
    ChipTest::CTracedBus m_Bus0{0};
    CLt8668sxChip& m_ReceiverChip =
        m_Bus1.Attach(Lt8668sxControlHal::LT8668SX_I2C_ADDR, std::make_unique<CLt8668sxChip>("", 1, 0, 1, 0));
    CLt9611uxcChip& m_TransmitterChip =
        m_Bus0.Attach(Lt9611uxcControlHal::LT9611UXC_I2C_ADDR, std::make_unique<CLt9611uxcChip>(""));
    CLt86121exChip& m_StageChip =
        m_Bus0.Attach(Lt86121exControlHal::LT86121EX_I2C_ADDR, std::make_unique<CLt86121exChip>("", 1, 0));
    I2cCommunicator m_I2c1{"/dev/i2c-1"};
    I2cCommunicator m_I2c0{"/dev/i2c-0"};
    GpioController m_Gpio;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Window{m_Mem};
    std::unique_ptr<Lt8668sxControlHal> m_Receiver;
    std::unique_ptr<Lt9611uxcControlHal> m_Transmitter;
    std::unique_ptr<Lt86121exControlHal> m_Stage;
    std::unique_ptr<MipiControlHal> m_Mipi;
    std::unique_ptr<DigitalAudioHal> m_Audio;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<ZEL::CAttachedThread> m_Attached;
    QW::CSchedule m_Schedule;
};
}  // namespace HdmiTest
