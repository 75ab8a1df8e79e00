#pragma once

#include "FpgaMemAdapter.h"
#include "IMemAdapter.h"
#include "IpFpgaHal.h"
#include "RecordingMemAdapter.h"
#include "ReceiverMonitor.h"

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The engine of the output's tests: its schema and the neighbouring tables it reads.
inline ZEL::CEngineConfig OutputEngineConfig(const std::string& savedPath)
{
    ZEL::CEngineConfig config;
    config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/schema/ipmx-output.json",
                          std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/ipmx/output-neighbours.json"};
    config.savedPath = savedPath;
    config.strict = true;
    return config;
}

// The FPGA image link (under the test's root) and the unit mode that make the unit an encoder or a
// decoder.
inline void MakeUnit(ZEL::CServerDataEngine& engine, bool encoder)
{
    for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
    {
        ::mkdir(QW::Path::Resolve(folder).c_str(), 0755);
    }
    ASSERT_EQ(::symlink(encoder ? "lite_transmit.bit" : "lite_receive.bit",
                        QW::Path::Resolve("/rfs/active/boot/system.bit").c_str()),
              0);
    engine.CreateGroup("Unit", ".0", nullptr);
    engine.UpdateVar("unitMode", ".0", encoder ? "2" : "1");
}

// One row of the adapter list as the network-settings service keeps it.
inline void AddAdapterRow(ZEL::CServerDataEngine& engine, const std::string& row, const std::string& index,
                          const std::string& name, const std::string& address, const std::string& gateway,
                          const std::string& mac)
{
    engine.InsertRow("NetworkAdapter", ".0", row, ZEL::CParam(ZEL::CParam::PT_OBJECT));
    engine.UpdateVar("networkadapterIndex", row, index);
    engine.UpdateVar("networkadapterName", row, name);
    engine.UpdateVar("networkadapterIpAddress", row, address);
    engine.UpdateVar("networkadapterSubnetMask", row, "255.255.255.0");
    engine.UpdateVar("networkadapterGateway", row, gateway);
    engine.UpdateVar("networkadapterMacAddress", row, mac);
}

// Wakes a test that waits for something another thread does (a register write, a look-up).
class TestSignal
{
public:
    void Notify()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Count;
        }
        m_Changed.notify_all();
    }
    // True once pred holds; false when it still does not after the real-time guard (which only
    // keeps a broken test from hanging; it measures nothing).
    bool WaitFor(const std::function<bool()>& pred, uint32_t guardMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            const uint64_t seen = m_Count;
            lock.unlock();
            if (pred())
            {
                return true;
            }
            lock.lock();
            // Something happened while pred ran: look again before waiting.
            if (m_Count != seen)
            {
                continue;
            }
            if (m_Changed.wait_until(lock, deadline) == std::cv_status::timeout && m_Count == seen)
            {
                lock.unlock();
                return pred();
            }
        }
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint64_t m_Count = 0;
};

// A recording register store that signals every write.
class SignallingStore : public IMemAdapter
{
public:
    explicit SignallingStore(TestSignal& signal) : m_Signal(signal) {}
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override { return m_Record.Read(offset); }
    void Write(uint32_t offset, uint32_t value) override
    {
        m_Record.Write(offset, value);
        m_Signal.Notify();
    }
    bool IsValid() const override { return true; }
    RecordingMemAdapter& Record() { return m_Record; }

private:
    TestSignal& m_Signal;
    RecordingMemAdapter m_Record;
};

// The transmit table as the strobed mailbox writes left it: one entry per FPGA port, entry kind and
// channel.
class TxTable
{
public:
    struct Entry_t
    {
        uint32_t w1 = 0;
        uint32_t w2 = 0;
        bool written = false;
    };

    explicit TxTable(const std::vector<RecordingMemAdapter::Write_t>& writes)
    {
        uint32_t address = 0;
        uint32_t w1 = 0;
        uint32_t w2 = 0;
        for (const auto& write : writes)
        {
            if (write.offset == IpFpgaHal::TX_TABLE_ADDRESS)
            {
                address = write.value;
            }
            else if (write.offset == IpFpgaHal::TX_TABLE_DATA1)
            {
                w1 = write.value;
            }
            else if (write.offset == IpFpgaHal::TX_TABLE_DATA2)
            {
                w2 = write.value;
            }
            else if (write.offset == IpFpgaHal::TX_TABLE_STROBE && write.value == 1)
            {
                m_Entries[address] = Entry_t{w1, w2, true};
            }
        }
    }

    Entry_t Get(uint32_t port, uint32_t kind, uint32_t channel) const
    {
        auto found = m_Entries.find(port << 5 | kind << 3 | channel);
        return found == m_Entries.end() ? Entry_t() : found->second;
    }
    bool Written(uint32_t port, uint32_t channel) const
    {
        for (uint32_t kind = 0; kind < 4; ++kind)
        {
            if (Get(port, kind, channel).written)
            {
                return true;
            }
        }
        return false;
    }
    QW::CIpAddress DstIp(uint32_t port, uint32_t channel) const
    {
        return QW::CIpAddress(Get(port, IpFpgaHal::TX_KIND_DESTINATION_IP, channel).w2);
    }
    uint32_t Vlan(uint32_t port, uint32_t channel) const
    {
        return Get(port, IpFpgaHal::TX_KIND_DESTINATION_IP, channel).w1;
    }
    QW::CMacAddress DstMac(uint32_t port, uint32_t channel) const
    {
        return Mac(Get(port, IpFpgaHal::TX_KIND_DESTINATION_PORT_MAC, channel));
    }
    uint32_t DstPort(uint32_t port, uint32_t channel) const
    {
        return Get(port, IpFpgaHal::TX_KIND_DESTINATION_PORT_MAC, channel).w2 & 0xffff;
    }
    QW::CIpAddress SrcIp(uint32_t port, uint32_t channel) const
    {
        return QW::CIpAddress(Get(port, IpFpgaHal::TX_KIND_SOURCE_IP, channel).w2);
    }
    uint32_t SrcVersionAndTos(uint32_t port, uint32_t channel) const
    {
        return Get(port, IpFpgaHal::TX_KIND_SOURCE_IP, channel).w1;
    }
    QW::CMacAddress SrcMac(uint32_t port, uint32_t channel) const
    {
        return Mac(Get(port, IpFpgaHal::TX_KIND_SOURCE_PORT_MAC, channel));
    }
    uint32_t SrcPort(uint32_t port, uint32_t channel) const
    {
        return Get(port, IpFpgaHal::TX_KIND_SOURCE_PORT_MAC, channel).w2 & 0xffff;
    }

private:
    static QW::CMacAddress Mac(const Entry_t& entry)
    {
        return QW::CMacAddress(uint64_t(entry.w1) << 16 | entry.w2 >> 16);
    }
    std::map<uint32_t, Entry_t> m_Entries;
};

// What an output's tests build it on: the manual clock, a private board root, the recording
// register store behind the register window, the HAL on it and the schedule of the status poll.
struct OutputBench
{
    TxTable Table() { return TxTable(m_Store.Record().Writes()); }

    QW::Clock::CManualScope m_Clock;
    QW::Path::CScopedRoot m_Root;
    TestSignal m_Signal;
    SignallingStore m_Store{m_Signal};
    FpgaMemAdapter m_Window{m_Store};
    IpFpgaHal m_Hal{m_Window};
    QW::CSchedule m_Schedule;
};

// The ARP look-up every receiver monitor uses while it lives: answers from a table (an invalid MAC
// for an address not in it), records every call with the clock's time and signals it.
class ScriptedArp
{
public:
    struct Call_t
    {
        QW::CIpAddress address;
        std::string nicName;
        uint64_t atMs;
    };

    explicit ScriptedArp(TestSignal& signal) : m_Signal(signal)
    {
        ReceiverMonitor::SetArpLookup(ReceiverMonitor::ArpLookup_t::FromCallable(
            [this](const QW::CIpAddress& address, const std::string& nicName) { return Lookup(address, nicName); }));
    }
    ~ScriptedArp() { ReceiverMonitor::SetArpLookup(ReceiverMonitor::ArpLookup_t()); }
    ScriptedArp(const ScriptedArp&) = delete;
    ScriptedArp& operator=(const ScriptedArp&) = delete;

    void Answer(const std::string& address, const std::string& mac)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answers[QW::CIpAddress(address)] = QW::CMacAddress(mac);
    }
    void Silence(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answers.erase(QW::CIpAddress(address));
    }
    // While held, look-ups block until Release (a look-up that takes long).
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held = false;
        }
        m_Released.notify_all();
    }
    std::vector<Call_t> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    size_t CallsFor(const std::string& address) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t count = 0;
        for (const auto& call : m_Calls)
        {
            count += call.address == QW::CIpAddress(address) ? 1 : 0;
        }
        return count;
    }
    size_t Returned() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Returned;
    }

private:
    QW::CMacAddress Lookup(const QW::CIpAddress& address, const std::string& nicName)
    {
        QW::CMacAddress mac;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Calls.push_back(Call_t{address, nicName, QW::Clock::NowMs()});
            m_Signal.Notify();
            m_Released.wait(lock, [this] { return !m_Held; });
            auto found = m_Answers.find(address);
            mac = found == m_Answers.end() ? QW::CMacAddress() : found->second;
            ++m_Returned;
        }
        m_Signal.Notify();
        return mac;
    }

    TestSignal& m_Signal;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Released;
    std::map<QW::CIpAddress, QW::CMacAddress> m_Answers;
    std::vector<Call_t> m_Calls;
    size_t m_Returned = 0;
    bool m_Held = false;
};
