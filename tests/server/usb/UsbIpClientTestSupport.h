#pragma once

// The encoder's importer on a test's board, with a framework server, its own schedule thread, the
// manual clock, fakes for the USB/IP library's import side, and socat playing the exporters that
// connect to its control port on loopback.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/FreePort.h"
#include "../../support/Program.h"
#include "../LogCapture.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"
#include "Process.h"
#include "UsbIpClient.h"

namespace UsbIpClientTest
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

// The import side of the library: attaches hand out real descriptors (of /dev/null) and the vhci
// port records are what the test says.
class Fakes
{
public:
    struct Record_t
    {
        std::string host;
        std::string remoteBusid;
        int socket = -1;
    };

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<std::string> Attaches()
    {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.rfind("attach ", 0) == 0)
                found.push_back(call);
        return found;
    }
    // The socket of the latest attach of a bus id, -1 if none.
    int Socket(const std::string& busid)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Sockets.find(busid);
        return found == m_Sockets.end() ? -1 : found->second;
    }
    // The vhci bus shows the device imported last for remoteBusid at localBusid.
    void Enumerated(const std::string& localBusid, const std::string& host, const std::string& remoteBusid)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Records[localBusid] = {host, remoteBusid, m_Sockets[remoteBusid]};
    }

    UsbIpClient::Backend_t Backend(uint16_t port)
    {
        UsbIpClient::Backend_t backend;
        backend.controlPort = port;
        backend.clientInit = [this] { Record("init"); };
        backend.clientUninit = [this] { Record("uninit"); };
        backend.attachDevice = [this](const std::string& host, const std::string& busid, NetworkConnector_e nic)
        {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back("attach " + host + "/" + busid + " nic " + std::to_string(int(nic)));
            m_Sockets[busid] = fd;
            return fd;
        };
        backend.detachDevice = [this](const std::string& localBusid)
        {
            Record("detach " + localBusid);
            return true;
        };
        backend.getRemoteInfo = [this](const std::string& localBusid, std::string& host, std::string& remoteBusid,
                                       int& socket)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            const auto found = m_Records.find(localBusid);
            if (found == m_Records.end())
                return false;
            host = found->second.host;
            remoteBusid = found->second.remoteBusid;
            socket = found->second.socket;
            return true;
        };
        backend.stringDescriptors = [](const UsbDeviceId_t&, std::string& manufacturer, std::string& product)
        {
            manufacturer = "Korvalen Test";
            product = "Keyboard";
            return 0;
        };
        return backend;
    }

private:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
    }

    std::mutex m_Mutex;  // everything below
    std::vector<std::string> m_Calls;
    std::map<std::string, int> m_Sockets;
    std::map<std::string, Record_t> m_Records;
};

inline UsbDeviceNotifyMsg_t Arrival(const std::string& busId, uint16_t vendor, uint16_t product)
{
    UsbDeviceNotifyMsg_t msg;
    msg.attach = true;
    msg.busId = busId;
    msg.id = UsbDeviceId_t{vendor, product};
    msg.type = USB_DEVICE_TYPE_KEYBOARD;
    return msg;
}

inline UsbDeviceNotifyMsg_t Departure(const std::string& busId)
{
    UsbDeviceNotifyMsg_t msg;
    msg.busId = busId;
    return msg;
}

// socat as an exporter: it connects from a loopback address to the importer's control port; what
// it receives comes out of its standard output and what the test writes goes to the importer.
class Exporter
{
public:
    Exporter(uint16_t port, const std::string& address)
        : m_Socat({"/usr/bin/socat", "-", "TCP:127.0.0.1:" + std::to_string(port) + ",bind=" + address},
                  TestSupport::CProgram::Piped)
    {
    }
    std::string Received(size_t count, int limitMs = 10000) { return m_Socat.Read(count, limitMs); }
    bool Send(const std::string& bytes) { return m_Socat.Write(bytes); }

private:
    TestSupport::CProgram m_Socat;
};

// The framework, a schedule on a thread of its own, the manual clock and the importer built on
// them with the fakes (or the real library), listening on a free port; on a board root of its
// own, or on the one given.
class Rig
{
public:
    explicit Rig(const std::string& root = "")
        : m_Root(root.empty() ? std::make_unique<QW::Path::CScopedRoot>()
                              : std::make_unique<QW::Path::CScopedRoot>(root))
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
    ~Rig()
    {
        m_ScheduleThread.Cancel();
        Stop();
        m_Importer.reset();
        m_Server->Stop();
    }
    void Stop()
    {
        if (m_Importer && !m_Stopped)
            m_Importer->StopClient();
        m_Stopped = true;
    }

    void Start(const std::map<std::string, std::string>& settings = {}) { Start(m_Fakes.Backend(m_Port), settings); }
    void Start(UsbIpClient::Backend_t backend, const std::map<std::string, std::string>& settings = {})
    {
        m_Importer = std::make_unique<UsbIpClient>(*m_Server, m_Schedule, std::move(backend));
        for (const auto& [label, value] : settings)
            Engine().UpdateVar(label, ZEL::COid(".1"), value);
        Engine().WaitForEvents();
        m_Importer->SubscribeDeviceList(UsbIpClient::DeviceListFunctor_t::FromCallable(
            [this](const std::vector<UsbDeviceId_t>& list)
            {
                std::lock_guard<std::mutex> lock(m_ListsMutex);
                m_Lists.push_back(list);
            }));
        m_Importer->StartClient();
    }
    UsbIpClient& Importer() { return *m_Importer; }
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

    // An exporter from the address, once the importer has recorded it.
    std::unique_ptr<Exporter> Connect(const std::string& address)
    {
        const size_t before = Count("add client " + address + ":");
        auto exporter = std::make_unique<Exporter>(m_Port, address);
        EXPECT_TRUE(m_Log.WaitForLine("add client " + address + ":", before + 1)) << Lines();
        return exporter;
    }
    // One heartbeat tick, then a text that the importer has read once the exporter's heartbeat
    // count is back at 0.
    void TickAndSay(Exporter& exporter, const std::string& address, const std::string& text)
    {
        Advance(UsbIpClient::HEARTBEAT_MS);
        ASSERT_TRUE(exporter.Send(text));
        ASSERT_TRUE(Eventually(
            [&]
            {
                const auto clients = m_Importer->Clients();
                const auto found = clients.find(address);
                return found != clients.end() && found->second.hbeatCount == 0;
            }));
        Drain();
    }
    // A device notification, handled to its end on the notification thread, where it logged the
    // line.
    void Notify(const UsbDeviceNotifyMsg_t& msg, const std::string& handledLine)
    {
        const size_t before = m_Importer->NotificationsHandled();
        m_Importer->GetDeviceNotifyMsg(msg);
        ASSERT_TRUE(Eventually([&] { return m_Importer->NotificationsHandled() > before; }));
        ASSERT_TRUE(m_Log.WaitForLine(handledLine)) << Lines();
        Drain();
    }

    std::vector<std::vector<UsbDeviceId_t>> Lists()
    {
        std::lock_guard<std::mutex> lock(m_ListsMutex);
        return m_Lists;
    }
    std::string Get(const std::string& label, const std::string& inst)
    {
        return Engine().GetVar("zel.server", label, ZEL::COid(inst), false).Val().ToString("");
    }
    bool RowExists(const std::string& inst)
    {
        return Engine().GetVar("zel.server", "usbdeviceBusId", ZEL::COid(inst), false).Success();
    }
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
    LogCapture m_Log{"kvz.usbipclient"};
    QW::Process::CRecordingRunner m_Runner;
    Fakes m_Fakes;
    const uint16_t m_Port = TestSupport::FreePort();
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    QW::CSchedule m_Schedule;
    QW::CThread m_ScheduleThread{QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                                 "test-schedule", 0, 0};
    bool m_Stopped = false;
    std::unique_ptr<UsbIpClient> m_Importer;
    std::mutex m_ListsMutex;  // m_Lists
    std::vector<std::vector<UsbDeviceId_t>> m_Lists;
};
}  // namespace UsbIpClientTest
