#pragma once

// A kernel USB device tree under a test's board root, written as the kernel shows it, and a
// subscriber that records what a monitor delivers and on which thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../LogCapture.h"
#include "CFunctor.h"
#include "Clock.h"
#include "Path.h"
#include "UsbTreeWatch.h"

namespace UsbTest
{
struct Interface
{
    unsigned interfaceClass;
    unsigned interfaceSubClass;
    unsigned interfaceProtocol;
};

struct Device
{
    std::string busId;
    unsigned busnum = 1;
    unsigned devnum = 2;
    unsigned idVendor = 0x1209;
    unsigned idProduct = 0x0001;
    std::vector<Interface> interfaces;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    bool configured = true;  // an unconfigured device shows an empty interface count
};

inline const Device KEYBOARD{"1-1.2", 1, 3, 0x1209, 0x0001, {{3, 1, 1}}, "Korvalen Sim", "USB Keyboard"};
inline const Device HUB{"1-1", 1, 2, 0x1209, 0x0002, {{9, 0, 0}}, std::nullopt, "USB2.0 Hub"};

inline std::string Hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%0*x\n", digits, value);
    return text;
}

// Writes the files under the current board root (QW::Path).
class Tree
{
public:
    static std::filesystem::path Folder() { return QW::Path::Resolve("/sys/bus/usb/devices"); }

    static void Put(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    static void Add(const Device& device)
    {
        const std::filesystem::path folder = Folder() / device.busId;
        Put(folder / "busnum", std::to_string(device.busnum) + "\n");
        Put(folder / "devnum", std::to_string(device.devnum) + "\n");
        Put(folder / "idVendor", Hex(device.idVendor, 4));
        Put(folder / "idProduct", Hex(device.idProduct, 4));
        Put(folder / "bNumConfigurations", "1\n");
        Put(folder / "bNumInterfaces",
            device.configured ? " " + std::to_string(device.interfaces.size()) + "\n" : "\n");
        if (device.manufacturer)
            Put(folder / "manufacturer", *device.manufacturer + "\n");
        if (device.product)
            Put(folder / "product", *device.product + "\n");
        if (!device.configured)
            return;
        for (size_t i = 0; i < device.interfaces.size(); ++i)
        {
            const std::filesystem::path interface = Folder() / (device.busId + ":1." + std::to_string(i));
            Put(interface / "bInterfaceClass", Hex(device.interfaces[i].interfaceClass, 2));
            Put(interface / "bInterfaceSubClass", Hex(device.interfaces[i].interfaceSubClass, 2));
            Put(interface / "bInterfaceProtocol", Hex(device.interfaces[i].interfaceProtocol, 2));
        }
    }

    static void Remove(const std::string& busId)
    {
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        {
            const std::string name = entry.path().filename().string();
            if (name == busId || name.rfind(busId + ":", 0) == 0)
                std::filesystem::remove_all(entry.path());
        }
    }
};

// Records every message with the thread it came on; a test waits for a count of them.
template <class Msg>
class Recorder
{
public:
    void Take(const Msg& msg)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Messages.push_back(msg);
        m_Threads.push_back(std::this_thread::get_id());
        m_Changed.notify_all();
    }

    // At most 10 s of real time.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Messages.size() >= count; });
    }

    std::vector<Msg> Messages()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }

private:
    std::mutex m_Mutex;  // guards the two lists
    std::condition_variable m_Changed;
    std::vector<Msg> m_Messages;
    std::vector<std::thread::id> m_Threads;
};

// The monitor's thread is back in its wait for the next look: the look before it is done.
inline void WaitForScanDone()
{
    ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1));
}

// Lets one scan period pass once the monitor's thread waits for it.
inline void NextScan()
{
    WaitForScanDone();
    QW::Clock::AdvanceMs(UsbTreeWatch::SCAN_PERIOD_MS);
}

// A monitor on a test's root, so that it watches the root's device tree, on the manual clock, with
// a recording subscriber and its log captured.
template <class Monitor, class Msg>
class MonitorTest : public ::testing::Test
{
protected:
    explicit MonitorTest(const char* category) : m_Log(category) {}
    void SetUp() override { m_Monitor.SubscribeNotifyMsg(m_Functor); }
    void TearDown() override
    {
        m_Monitor.StopMonitor();
        m_Monitor.UnsubscribeNotifyMsg(m_Functor);
    }

    QW::Path::CScopedRoot m_Root;
    QW::Clock::CManualScope m_Clock;
    LogCapture m_Log;
    Recorder<Msg> m_Recorder;
    typename Monitor::NotifyFunctor_t m_Functor = QW::MakeFunctor(&m_Recorder, &Recorder<Msg>::Take);
    Monitor m_Monitor;
};
}  // namespace UsbTest
