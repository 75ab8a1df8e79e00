#pragma once

// The decoder's exporter on a test's board, with a framework server, its own schedule thread, the
// manual clock, a connection tick that the test releases pass by pass, and fakes for what the
// exporter finds out about devices, binds and mixes.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/CommandRun.h"
#include "UsbIpRigSupport.h"
#include "UsbIpServer.h"

namespace UsbIpServerTest
{
// The connection tick waits here between its passes until the test lets one more pass run.
class TickGate
{
public:
    void Pause(uint32_t)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Waiting;
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_Open || m_Released > 0; });
        if (m_Released > 0)
            --m_Released;
        --m_Waiting;
        ++m_Passed;
        m_Changed.notify_all();
    }
    // Lets one pass run and waits until it is back at the gate; at most 10 s of real time.
    bool Step()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Waiting == 1; }))
            return false;
        const int passed = m_Passed;
        ++m_Released;
        m_Changed.notify_all();
        return m_Changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_Passed > passed && m_Waiting == 1; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;  // the counts and the open flag
    std::condition_variable m_Changed;
    int m_Waiting = 0;
    int m_Released = 0;
    int m_Passed = 0;
    bool m_Open = false;
};

// What the fakes know of a device, by product id.
struct Kind_t
{
    int hidEntries = 0;
    bool uvc = false;
    bool uac = false;
};

// The devices' identities, the binds and unbinds asked for and the mixer settings made.
class Fakes
{
public:
    std::map<uint16_t, Kind_t> kinds;
    bool bindSucceeds = true;
    bool unbindSucceeds = true;
    bool stringsReadable = true;

    // A mixer card: its control names (nullptr for a control without one).
    std::vector<std::vector<const char*>> cards;

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
    }

    UsbIpServer::Backend_t Backend()
    {
        UsbIpServer::Backend_t backend;
        backend.daemonInit = [] { return true; };
        backend.daemonUninit = [] {};
        backend.daemonListen = [] { return -1; };
        backend.bindDevice = [this](const std::string& busId)
        {
            Record("bind " + busId);
            return bindSucceeds;
        };
        backend.unbindDevice = [this](const std::string& busId)
        {
            Record("unbind " + busId);
            return unbindSucceeds;
        };
        backend.hidEntries = [this](const UsbDeviceId_t& id) { return kinds[id.productId].hidEntries; };
        backend.hasHid = [this](const UsbDeviceId_t& id) { return kinds[id.productId].hidEntries > 0; };
        backend.hasUvc = [this](const UsbDeviceId_t& id) { return kinds[id.productId].uvc; };
        backend.hasUac = [this](const UsbDeviceId_t& id) { return kinds[id.productId].uac; };
        backend.stringDescriptors =
            [this](const UsbDeviceId_t&, std::string& manufacturer, std::string& product)
        {
            manufacturer = "Korvalen Test";
            product = "Device";
            return stringsReadable ? 0 : -1;
        };
        // A mixer is its card number + 1, a control its card and index packed together.
        backend.mixer.open = [this](unsigned int card) -> mixer*
        {
            Record("mixer open " + std::to_string(card));
            return card < cards.size() ? reinterpret_cast<mixer*>(uintptr_t(card + 1)) : nullptr;
        };
        backend.mixer.close = [this](mixer* opened)
        { Record("mixer close " + std::to_string(Card(opened))); };
        backend.mixer.numCtls = [this](const mixer* opened) { return unsigned(cards[Card(opened)].size()); };
        backend.mixer.getCtl = [](mixer* opened, unsigned int index)
        { return reinterpret_cast<mixer_ctl*>(uintptr_t(Card(opened) * 100 + index + 1)); };
        backend.mixer.name = [this](const mixer_ctl* control) { return Control(control); };
        backend.mixer.setPercent = [this](mixer_ctl* control, unsigned int id, int percent)
        {
            Record(std::string("percent ") + Control(control) + " " + std::to_string(id) + " " +
                   std::to_string(percent));
            return 0;
        };
        backend.mixer.setValue = [this](mixer_ctl* control, unsigned int id, int value)
        {
            Record(std::string("value ") + Control(control) + " " + std::to_string(id) + " " +
                   std::to_string(value));
            return 0;
        };
        return backend;
    }

private:
    static size_t Card(const mixer* opened) { return size_t(reinterpret_cast<uintptr_t>(opened)) - 1; }
    const char* Control(const mixer_ctl* control)
    {
        const size_t packed = size_t(reinterpret_cast<uintptr_t>(control)) - 1;
        return cards[packed / 100][packed % 100];
    }

    std::mutex m_Mutex;  // m_Calls
    std::vector<std::string> m_Calls;
};

// An arrival of a device of a kind (product id) at a bus id.
inline UsbDeviceNotifyMsg_t Arrival(const std::string& busId, uint16_t product,
                                    UsbDeviceType_e type = USB_DEVICE_TYPE_KEYBOARD)
{
    return UsbIpRigSupport::Arrival(busId, 0x1209, product, type);
}

using UsbIpRigSupport::Departure;

// The framework, a schedule on a thread of its own, the manual clock and the exporter built on
// them with the fakes the test set up (Build).
class Rig : public UsbIpRigSupport::FrameworkRig
{
public:
    Rig() : FrameworkRig("kvz.usbipserver")
    {
        // The VBUS pin, exported as on the board.
        const std::filesystem::path gpio = QW::Path::Resolve("/sys/class/gpio/gpio343");
        std::filesystem::create_directories(gpio);
        std::ofstream(gpio / "direction") << "out";
        std::ofstream(gpio / "value") << "1";
    }
    ~Rig()
    {
        StopSchedule();
        Stop();
        m_Exporter.reset();
    }
    // Stops the exporter as its owner does before it goes.
    void Stop()
    {
        m_Gate.Open();
        if (m_Exporter && !m_Stopped)
            m_Exporter->StopServer();
        m_Stopped = true;
    }

    void Build(UsbIpServer::Backend_t backend)
    {
        backend.tickPause = [this](uint32_t ms) { m_Gate.Pause(ms); };
        m_Exporter = std::make_unique<UsbIpServer>(*m_Server, m_Schedule, std::move(backend));
        m_Exporter->SubscribeUsbStatus(QW::CFunctor<void()>::FromCallable([this] { ++m_StatusCalls; }));
    }
    UsbIpServer& Exporter() { return *m_Exporter; }

    // One pass of the connection tick, and what it posted.
    void Tick()
    {
        ASSERT_TRUE(m_Gate.Step());
        Drain();
    }
    // A device notification, handled to its end: each one ends in one of these lines.
    void Notify(const UsbDeviceNotifyMsg_t& msg)
    {
        const size_t before = Handled();
        m_Exporter->GetDeviceNotifyMsg(msg);
        UsbIpRigSupport::Eventually([&] { return Handled() != before; });
        ASSERT_EQ(Handled(), before + 1);
    }
    size_t Handled() const
    {
        return Count("Usbip resource score :[") + Count("Usbip Maximum score reached") +
               Count("ignore unknown dev");
    }
    // The control connection to the encoder at the address is up (at once, or after a tick's
    // attempt).
    void Connected(const std::string& address)
    {
        for (int tick = 0; tick < 3 && Count("connect to " + address + " success") == 0; ++tick)
            Tick();
        ASSERT_EQ(Count("connect to " + address + " success"), 1u) << Lines();
    }
    // Sets a variable as a management client would and lets the exporter's handling run.
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        Engine().WaitForEvents();
    }
    std::string VbusLevel() const
    {
        return TestSupport::ReadWhole(QW::Path::Resolve("/sys/class/gpio/gpio343/value"));
    }

    // Enables the connection to a listener on 127.0.0.1 and lets the settings apply.
    void Enable(const std::string& address = "127.0.0.1")
    {
        // (The encoder, socat, listens by now: see Encoder::Listening.)
        Set("usbipserverServerIpAddress", ".1", address);
        Set("usbipserverEnable", ".1", "1");
        Advance(UsbIpServer::OPEN_DELAY_MS);
    }

    TickGate m_Gate;
    std::atomic<int> m_StatusCalls{0};
    bool m_Stopped = false;
    std::unique_ptr<UsbIpServer> m_Exporter;
};

// socat as the encoder: it listens on a port of loopback.
class Encoder : public UsbIpRigSupport::SocatPeer
{
public:
    explicit Encoder(uint16_t port, const std::string& address = "127.0.0.1")
        : SocatPeer("TCP-LISTEN:" + std::to_string(port) + ",bind=" + address + ",reuseaddr"), m_Port(port)
    {
    }
    // True once socat listens (the kernel's socket table shows it), at most 10 s of real time.
    bool Listening() const
    {
        char local[32];
        std::snprintf(local, sizeof local, ":%04X 00000000:0000 0A", unsigned(m_Port));
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            std::ifstream table("/proc/net/tcp");
            for (std::string line; std::getline(table, line);)
                if (line.find(local) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    uint16_t m_Port;
};
}  // namespace UsbIpServerTest
