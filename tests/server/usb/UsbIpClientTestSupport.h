#pragma once

// The encoder's importer on a test's board, with a framework server, its own schedule thread, the
// manual clock, fakes for the USB/IP library's import side, and socat playing the exporters that
// connect to its control port on loopback.

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../support/FreePort.h"
#include "UsbIpClient.h"
#include "UsbIpRigSupport.h"

namespace UsbIpClientTest
{
using UsbIpRigSupport::Eventually;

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
        backend.attachDevice =
            [this](const std::string& host, const std::string& busid, NetworkConnector_e nic)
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
        backend.getRemoteInfo =
            [this](const std::string& localBusid, std::string& host, std::string& remoteBusid, int& socket)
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

using UsbIpRigSupport::Arrival;
using UsbIpRigSupport::Departure;

// socat as an exporter: it connects from a loopback address to the importer's control port.
class Exporter : public UsbIpRigSupport::SocatPeer
{
public:
    Exporter(uint16_t port, const std::string& address)
        : SocatPeer("TCP:127.0.0.1:" + std::to_string(port) + ",bind=" + address)
    {
    }
};

// The framework, a schedule on a thread of its own, the manual clock and the importer built on
// them with the fakes (or the real library), listening on a free port; on a board root of its
// own, or on the one given.
class Rig : public UsbIpRigSupport::FrameworkRig
{
public:
    explicit Rig(const std::string& root = "")
        : FrameworkRig("kvz.usbipclient", root.empty() ? std::make_unique<QW::Path::CScopedRoot>()
                                                       : std::make_unique<QW::Path::CScopedRoot>(root))
    {
    }
    ~Rig()
    {
        StopSchedule();
        Stop();
        m_Importer.reset();
    }
    void Stop()
    {
        if (m_Importer && !m_Stopped)
            m_Importer->StopClient();
        m_Stopped = true;
    }

    void Start(const std::map<std::string, std::string>& settings = {})
    {
        Start(m_Fakes.Backend(m_Port), settings);
    }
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
    bool RowExists(const std::string& inst)
    {
        return Engine().GetVar("zel.server", "usbdeviceBusId", ZEL::COid(inst), false).Success();
    }

    Fakes m_Fakes;
    const uint16_t m_Port = TestSupport::FreePort();
    bool m_Stopped = false;
    std::unique_ptr<UsbIpClient> m_Importer;
    std::mutex m_ListsMutex;  // m_Lists
    std::vector<std::vector<UsbDeviceId_t>> m_Lists;
};
}  // namespace UsbIpClientTest
