#pragma once

// An AudioController on a private board root: the data model with this checkout's schema, the
// real audio HALs over a recording register window, the analog port's GPIO lines as a sysfs tree
// of plain files, the Dante init script answered by a scripted runner, and the manual clock. The
// root schedule is run by the test's own thread.

#include "AudioController.h"

#include "../../support/ManualClockRun.h"
#include "ModelCalls.h"
#include "../BoardFiles.h"
#include "../LogCapture.h"
#include "../hal/GpioTestSupport.h"
#include "AnalogAudioHal.h"
#include "DanteAudioHal.h"
#include "DigitalAudioHal.h"
#include "DiscoverFeatures.h"
#include "I2cCommunicator.h"
#include "IpmxFpgaHal.h"
#include "Lt86121exControlHal.h"
#include "RecordingMemAdapter.h"

#include "CFunctor.h"
#include "COp.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"
#include "Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace AudioTest
{
// Answers the programs the code starts with a status per last argument ("start", "stop",
// "check"; 0 unless set) and records them, with a way to wait for the calls another thread makes.
class CScriptRunner
{
public:
    CScriptRunner()
    {
        QW::Process::SetRunner([this](const std::vector<std::string>& argv, const QW::Process::Options&)
                               { return Answer(argv); });
    }
    ~CScriptRunner() { QW::Process::SetRunner({}); }
    CScriptRunner(const CScriptRunner&) = delete;
    CScriptRunner& operator=(const CScriptRunner&) = delete;

    void SetStatus(const std::string& command, int status)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Statuses[command] = status;
    }
    // The commands seen, oldest first ("start", ...); every program was the Dante script.
    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Commands;
    }
    std::vector<std::vector<std::string>> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // True once count calls have been made; false after 10 s of real time (a guard against a
    // hang only).
    bool WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Called.wait_for(lock, std::chrono::seconds(10), [&] { return m_Calls.size() >= count; });
    }

private:
    int Answer(const std::vector<std::string>& argv)
    {
        int status = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back(argv);
            const std::string command = argv.size() > 1 ? argv.back() : "";
            m_Commands.push_back(command);
            const auto found = m_Statuses.find(command);
            status = found == m_Statuses.end() ? 0 : found->second;
        }
        m_Called.notify_all();
        return status;
    }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Called;
    std::map<std::string, int> m_Statuses;
    std::vector<std::string> m_Commands;
    std::vector<std::vector<std::string>> m_Calls;
};

inline std::string FeatureList(bool dante)
{
    return std::string(R"({"BaseFeatures": {"DanteAudio": {"Feature_e": 3, "SupportState": ")") +
           (dante ? "Supported" : "Unsupported") + R"("}}})";
}

// The process's feature table with or without Dante for one test, without it afterwards.
class CFeatureScope
{
public:
    explicit CFeatureScope(bool dante) { Set(dante); }
    ~CFeatureScope() { Set(false); }
    CFeatureScope(const CFeatureScope&) = delete;
    CFeatureScope& operator=(const CFeatureScope&) = delete;

private:
    static void Set(bool dante)
    {
        BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, FeatureList(dante));
        DiscoverFeatures::Instance().Init();
    }
};

// The capability file of the simulated board's Dante module.
constexpr const char* kCapability = R"({
  "product": {"manufacturer": "Maker", "devicePrefix": "OLD", "version": [1, 2, 3]},
  "network": {"interfaces": ["eth1", "eth2"], "mtu": 1500, "dhcp": true},
  "audio": {"channels": {"tx": 2, "rx": 2}, "rates": [44100, 48000], "latency": 1.5, "name": null}
})";

class AudioFixture : public ::testing::Test, protected CModelCalls<AudioFixture>
{
    friend class CModelCalls<AudioFixture>;

protected:
    // MIO 10 and 25 and EMIO 5 as sysfs numbers: the analog port's direction, codec reset and mute.
    static constexpr unsigned kGpios[] = {344, 359, 417};

    AudioFixture()
    {
        for (unsigned gpio : kGpios)
            m_Gpios.Export(gpio, "out\n", "0\n");
        BoardFiles::Put(DanteDep::CAPABILITY_FILE, kCapability);
        TestSupport::RunOnManualClock([this] { m_OutputStage = std::make_unique<Lt86121exControlHal>(m_I2c, m_Gpio); });
        m_Digital = std::make_unique<DigitalAudioHal>(m_Mem, *m_OutputStage);
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    QW::Path::Root());
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        // Every declaration file loads: a variable declared twice would leave a whole file out.
        EXPECT_EQ(Engine().GetSchema().Errors(), std::vector<std::string>{});
        m_Server->StartServer();
    }
    ~AudioFixture() override
    {
        m_Controller.reset();
        m_Server->Stop();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // Builds the controller of a decoder (1) or an encoder (2) and lets its start-up run.
    void Build(uint32_t mode, bool dante = false)
    {
        m_Features = std::make_unique<CFeatureScope>(dante);
        std::filesystem::create_directories(QW::Path::Resolve("/rfs/active/boot"));
        const std::string link = QW::Path::Resolve("/rfs/active/boot/system.bit");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(mode == 1 ? "lite_receive.bit" : "lite_transmit.bit", link.c_str()), 0);
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
        // The neighbours' groups, so that their variables read their defaults.
        for (const auto& [group, inst] : std::vector<std::pair<const char*, const char*>>{
                 {"InputSelection", ".0"}, {"Output", ".0"}, {"HdmiInput", ".1"}, {"HdmiOutput", ".1"},
                 {"AudioEncode", ".1"}, {"AudioDecode", ".1"}, {"DanteAudioInput", ".1"}, {"DanteAudioOutput", ".1"}})
            Engine().CreateGroup(group, ZEL::COid(inst), nullptr);
        // The encoder service's codec: PCM.
        Engine().UpdateVar("audioencodeOutputCodecType", ZEL::COid(".1"), "1");
        m_Controller = std::make_unique<AudioController>(ZEL::COid(".1"), *m_Server, m_Schedule, m_Ipmx, *m_Digital,
                                                         m_Analog, m_Dante);
        Settle();
    }

    // Delivers what is queued and runs the root schedule until it has nothing due: a change's
    // commit is posted by the change's event, and the analog port's switch waits on the clock.
    void Settle()
    {
        for (int round = 0; round < 3; ++round)
        {
            Engine().WaitForEvents();
            m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([] {}), 0, false);
            if (m_PassWaits)
                TestSupport::RunOnManualClock([this] { m_Schedule.ProcessSchedule(); });
            else
                m_Schedule.ProcessSchedule();
        }
        Engine().WaitForEvents();
    }

    uint32_t Last(uint32_t offset) const
    {
        const std::vector<uint32_t> writes = m_Mem.WritesTo(offset);
        return writes.empty() ? 0xdeadbeef : writes.back();
    }

    QW::Clock::CManualScope m_Clock;
    GpioTest::CGpioRoot m_Gpios;
    CScriptRunner m_Runner;
    std::unique_ptr<CFeatureScope> m_Features;
    RecordingMemAdapter m_Mem;
    GpioController m_Gpio;
    I2cCommunicator m_I2c{"/dev/i2c-0"};
    std::unique_ptr<Lt86121exControlHal> m_OutputStage;
    std::unique_ptr<DigitalAudioHal> m_Digital;
    IpmxFpgaHal m_Ipmx{m_Mem};
    AnalogAudioHal m_Analog{m_Mem, m_Gpio};
    DanteAudioHal m_Dante{m_Mem};
    QW::CSchedule m_Schedule;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<AudioController> m_Controller;
    // Settle moves the clock through the waits of a commit (the analog port's switch).
    bool m_PassWaits = true;
};
}  // namespace AudioTest
