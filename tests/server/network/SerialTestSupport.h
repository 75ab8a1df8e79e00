#pragma once

// A SerialController on a private board root: the data model with this checkout's schema, the FPGA
// window on a recording store, a pseudo-terminal as the UART, outside programs answered by a
// recording stand-in, and the tunnel on a free port.

#include "SerialController.h"

#include "../../support/FreePort.h"
#include "../../support/Pty.h"
#include "../LogCapture.h"
#include "RecordingMemAdapter.h"
#include "tcp/TcpTestSupport.h"

#include "CParam.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "IManagedEventSink.h"
#include "Path.h"
#include "Process.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SerialTest
{
// Every change of the labels it watches, in order, with a way to wait for one.
class CWatch : public ZEL::IManagedEventSink
{
public:
    CWatch(ZEL::CServerDataEngine& engine, std::vector<std::string> labels)
        : m_Engine(engine), m_Labels(std::move(labels))
    {
        for (const std::string& label : m_Labels)
            m_Engine.Subscribe(label, this, ".%");
    }
    ~CWatch() override
    {
        for (const std::string& label : m_Labels)
            m_Engine.Unsubscribe(label, this, ".%");
    }

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string&,
                     const std::string& newValue, const ZEL::CParam&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Changes[label].push_back(newValue);
            m_Insts[label].push_back(inst.OidStr());
        }
        m_Changed.notify_all();
    }

    std::vector<std::string> Changes(const std::string& label)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Changes[label];
    }
    // True once the label has changed count times; false after limitMs of real time.
    bool WaitForCount(const std::string& label, size_t count, int limitMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                                  [&] { return m_Changes[label].size() >= count; });
    }
    // True once the label's last change gave value.
    bool WaitForValue(const std::string& label, const std::string& value, int limitMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(limitMs),
                                  [&]
                                  { return !m_Changes[label].empty() && m_Changes[label].back() == value; });
    }

private:
    ZEL::CServerDataEngine& m_Engine;
    const std::vector<std::string> m_Labels;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::map<std::string, std::vector<std::string>> m_Changes;
    std::map<std::string, std::vector<std::string>> m_Insts;
};

// The messages one log category writes, with a way to wait for one: the controller logs each
// accepted peer once the tunnel server lists and counts it.
class CLogWait : public log4cpp::AppenderSkeleton
{
public:
    explicit CLogWait(const std::string& category)
        : log4cpp::AppenderSkeleton("wait"), m_Category(log4cpp::Category::getInstance(category))
    {
        m_Previous = m_Category.getPriority();
        m_Category.setPriority(log4cpp::Priority::DEBUG);
        m_Category.addAppender(*this);  // by reference: not owned by the category
    }
    ~CLogWait() override
    {
        m_Category.removeAppender(this);
        m_Category.setPriority(m_Previous);
    }
    // True once a message that ends with the text was logged; false after limitMs of real time.
    bool WaitForEnding(const std::string& text, int limitMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Logged.wait_for(lock, std::chrono::milliseconds(limitMs),
                                 [&]
                                 {
                                     return std::any_of(m_Messages.begin(), m_Messages.end(),
                                                        [&](const std::string& message)
                                                        {
                                                            return message.size() >= text.size() &&
                                                                   message.compare(
                                                                       message.size() - text.size(),
                                                                       text.size(), text) == 0;
                                                        });
                                 });
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Messages.push_back(event.message);
        }
        m_Logged.notify_all();
    }

private:
    log4cpp::Category& m_Category;
    log4cpp::Priority::Value m_Previous;
    std::mutex m_Mutex;
    std::condition_variable m_Logged;
    std::vector<std::string> m_Messages;
};

class SerialFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Pty.IsOpen());
        ASSERT_TRUE(m_Pty.LinkAt(m_Root("/dev/ttyUL2")));
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    m_Root.Folder());
        ASSERT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        Engine().CreateGroup("Unit", ".0", nullptr);
        m_Watch = std::make_unique<CWatch>(
            Engine(), std::vector<std::string>{"serialConnectClientStatus", "serialConnectServerStatus",
                                               "serialdataMessage"});
    }

    void TearDown() override
    {
        m_Controller.reset();
        m_Watch.reset();
        if (m_Server)
            m_Server->Stop();
    }

    // 1 decoder, 2 encoder: the data model's mode and the FPGA image it needs.
    void SetUnitMode(uint32_t mode)
    {
        std::filesystem::create_directories(m_Root("/rfs/active/boot"));
        const std::string link = m_Root("/rfs/active/boot/system.bit");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(mode == 1 ? "lite_receive.bit" : "lite_transmit.bit", link.c_str()), 0);
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
    }

    // Builds the controller on a free port (another program may take one first: try again).
    void Build(uint32_t mode = 2)
    {
        SetUnitMode(mode);
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            m_Port = TestSupport::FreePort();
            LogCapture log("korvalen.serialContoller");
            Construct(m_Port);
            Engine().WaitForEvents();
            const std::vector<std::string> lines = log.Lines();
            if (std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line)
                             { return line.find("start tcp server failed") != std::string::npos; }))
                return;
            m_Controller.reset();
        }
        FAIL() << "no port for the tunnel";
    }

    // Under the manual clock the construction's sleeps (the UART's apply strobe) pass at once.
    void Construct(uint16_t port)
    {
        if (!QW::Clock::IsManual())
        {
            m_Controller = std::make_unique<SerialController>(*m_Server, m_Store, port);
            return;
        }
        auto built = std::async(std::launch::async,
                                [&] { return std::make_unique<SerialController>(*m_Server, m_Store, port); });
        while (built.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QW::Clock::AdvanceMs(1);
        m_Controller = built.get();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    std::string Value(const std::string& label, const std::string& inst = ".1")
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }
    // A management client's transaction, delivered before it returns.
    ZEL::CRet Set(const std::vector<std::vector<std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& write : writes)
            ops.emplace_back(write[0], ZEL::COid(write.size() > 2 ? write[1] : ".1"),
                             ZEL::CParam(write.back()));
        const ZEL::CRet ret = Engine().Transact("test", ops);
        Engine().WaitForEvents();
        return ret;
    }
    ZEL::CRet Set(const std::string& label, const std::string& value) { return Set({{label, value}}); }

    // A peer of the tunnel server, connected once the server lists and counts it.
    std::unique_ptr<TcpTest::CPeer> Peer()
    {
        auto peer = std::make_unique<TcpTest::CPeer>();
        EXPECT_TRUE(peer->Connect(m_Port));
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(peer->Fd(), reinterpret_cast<sockaddr*>(&local), &length);
        EXPECT_TRUE(m_Log.WaitForEnding(" Accepting new client with IP: [127.0.0.1]:[" +
                                        std::to_string(ntohs(local.sin_port)) + "]"));
        Engine().WaitForEvents();
        return peer;
    }

    // The "SerialData" rows: instance -> message.
    std::map<std::string, std::string> DataRows()
    {
        std::map<std::string, std::string> rows;
        const ZEL::CRet ret = Engine().ReadTables("test", ZEL::CParam("SerialData"), ZEL::COid(".0"));
        const ZEL::CParam& table = ret.Val()["SerialData"];
        for (size_t i = 0; i < table.Length(); ++i)
            rows[table.GetKey(i)] = table[table.GetKey(i)]["serialdataMessage"].ToString();
        return rows;
    }

    QW::Path::CScopedRoot m_Root;
    CLogWait m_Log{"korvalen.serialContoller"};
    TestSupport::CPty m_Pty;
    RecordingMemAdapter m_Store;
    // Outside programs are recorded, not run (a test that runs real ones resets it).
    std::unique_ptr<QW::Process::CRecordingRunner> m_Runner =
        std::make_unique<QW::Process::CRecordingRunner>();
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<CWatch> m_Watch;
    std::unique_ptr<SerialController> m_Controller;
    uint16_t m_Port = 0;
};
}  // namespace SerialTest
