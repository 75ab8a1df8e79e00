#pragma once

// What the tests of the exporter and of the importer share: a framework server with a schedule on
// a thread of its own, the manual clock, the side's log and recorded commands, and socat playing
// the other end of the control channel on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../support/Program.h"
#include "../LogCapture.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CThread.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"
#include "Process.h"
#include "UsbDeviceInfo_t.h"

namespace UsbIpRigSupport
{
// Waits for a condition that other threads bring about, at most 10 s of real time.
inline bool Eventually(const std::function<bool()>& condition)
{
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// What the device monitor says of a device that arrived, and of one that left.
inline UsbDeviceNotifyMsg_t Arrival(const std::string& busId, uint16_t vendor, uint16_t product,
                                    UsbDeviceType_e type = USB_DEVICE_TYPE_KEYBOARD)
{
    UsbDeviceNotifyMsg_t msg;
    msg.attach = true;
    msg.busId = busId;
    msg.id = UsbDeviceId_t{vendor, product};
    msg.type = type;
    return msg;
}

inline UsbDeviceNotifyMsg_t Departure(const std::string& busId)
{
    UsbDeviceNotifyMsg_t msg;
    msg.busId = busId;
    return msg;
}

// The framework server and the schedule a side is built on. The side's own rig stops the schedule
// thread (StopSchedule) and its component before this goes.
class FrameworkRig
{
public:
    // logCategory is the side's log, captured from here on; root, when given, is the board root
    // set while the rig lives.
    explicit FrameworkRig(const std::string& logCategory,
                          std::unique_ptr<QW::Path::CScopedRoot> root = nullptr)
        : m_Root(std::move(root)), m_Log(logCategory)
    {
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    QW::Path::Root());
        EXPECT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        m_ScheduleThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
        m_ScheduleThread.Run();
    }
    ~FrameworkRig() { m_Server->Stop(); }
    FrameworkRig(const FrameworkRig&) = delete;
    FrameworkRig& operator=(const FrameworkRig&) = delete;

    void StopSchedule() { m_ScheduleThread.Cancel(); }
    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // Every event due on the schedule now has run.
    void Drain()
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([done] { done->set_value(); }), 0, false);
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    void Advance(uint64_t ms)
    {
        QW::Clock::AdvanceMs(ms);
        Drain();
    }

    std::string Get(const std::string& label, const std::string& inst)
    {
        return Engine().GetVar("zel.server", label, ZEL::COid(inst), false).Val().ToString("");
    }
    // The side's log lines that hold the text.
    size_t Count(const std::string& part) const
    {
        size_t found = 0;
        for (const std::string& line : m_Log.Lines())
            found += line.find(part) != std::string::npos ? 1 : 0;
        return found;
    }
    std::string Lines() const
    {
        std::string lines;
        for (const std::string& line : m_Log.Lines())
            lines += line + "\n";
        return lines;
    }

    std::unique_ptr<QW::Path::CScopedRoot> m_Root;
    QW::Clock::CManualScope m_Clock;
    LogCapture m_Log;
    QW::Process::CRecordingRunner m_Runner;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    QW::CSchedule m_Schedule;
    QW::CThread m_ScheduleThread{QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                                 "test-schedule", 0, 0};
};

// socat as the other end of the control channel, at a socat address ("TCP:...", "TCP-LISTEN:...");
// what it receives comes out of its standard output and what the test writes goes to the unit.
class SocatPeer
{
public:
    explicit SocatPeer(const std::string& address)
        : m_Socat({"/usr/bin/socat", "-", address}, TestSupport::CProgram::Piped)
    {
    }
    // The next bytes it received, waiting at most limitMs for them.
    std::string Received(size_t count, int limitMs = 10000) { return m_Socat.Read(count, limitMs); }
    bool Send(const std::string& bytes) { return m_Socat.Write(bytes); }

private:
    TestSupport::CProgram m_Socat;
};
}  // namespace UsbIpRigSupport
