#pragma once

// A Dot1xSupplicant on a private board root: the data model with this checkout's schema, two
// network adapters, outside programs answered by a recording runner one can wait on, and the
// manual clock driving the root schedule from the test thread.

#include "Dot1xSupplicant.h"

#include "../../support/CommandRun.h"
#include "../LogCapture.h"

#include "CParam.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Dot1xTest
{
// Records every program the component runs and answers with a status; a test waits for calls.
class CWaitingRunner
{
public:
    CWaitingRunner()
    {
        QW::Process::SetRunner([this](const std::vector<std::string>& argv, const QW::Process::Options&)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back(argv);
            m_Changed.notify_all();
            return m_Status;
        });
    }
    ~CWaitingRunner() { QW::Process::SetRunner(nullptr); }
    bool WaitForCalls(size_t count, int limitMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_Calls.size() >= count; });
    }
    std::vector<std::vector<std::string>> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    void SetStatus(int status)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Status = status;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::vector<std::string>> m_Calls;
    int m_Status = 0;
};

class Dot1xFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QW::Clock::UseManual();
        ASSERT_TRUE(m_Opts.IsValid()) << m_Opts.GetError();
        m_Server.StartServer();
        Engine().CreateList("NetworkAdapter", ".0", nullptr);
        AddAdapter(".1", "eth0");
        AddAdapter(".2", "eth1");
        std::filesystem::create_directories(m_Root("/tmp"));
        std::filesystem::create_directories(m_Root("/run"));
        std::filesystem::create_directories(m_Root("/mnt/upload"));
    }
    void TearDown() override
    {
        m_Supplicant.reset();
        m_Server.Stop();
        QW::Clock::UseReal();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server.GetDataEngine(); }
    void AddAdapter(const char* inst, const std::string& name) { Engine().UpdateVar("networkadapterName", inst, name); }
    std::string Value(const std::string& label, const ZEL::COid& inst = ".1")
    {
        return Engine().GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
    void Build() { m_Supplicant = std::make_unique<Dot1xSupplicant>(m_Server, m_Schedule); }

    // One client transaction on the group.
    void Set(std::vector<std::pair<std::string, std::string>> values)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& [label, value] : values)
            ops.emplace_back(label, ZEL::COid(".1"), ZEL::CParam(value));
        ASSERT_TRUE(Engine().Transact("zel.api", ops).Success());
        Engine().WaitForEvents();
    }
    // Moves the manual clock on and runs every schedule event due by then on this thread.
    void RunFor(uint32_t ms)
    {
        m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([] {}), ms, false);
        QW::Clock::AdvanceMs(ms);
        ASSERT_TRUE(m_Schedule.ProcessSchedule());
    }
    size_t Count(const std::string& line) const
    {
        const std::vector<std::string> lines = m_Log.Lines();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    std::string Board(const std::string& path) { return m_Root(path); }
    std::string Read(const std::string& path) { return TestSupport::ReadWhole(m_Root(path)); }

    // An upload as the upload service leaves it: the file under /mnt/upload/, then name, path, "1".
    void Upload(const char* row, const std::string& name, const std::string& path)
    {
        const ZEL::COid inst = ZEL::COid::Str2Oid(row, false);
        Engine().UpdateVar("uploadFileName", inst, name);
        Engine().UpdateVar("uploadFilePath", inst, path);
        Engine().UpdateVar("uploadProcessFile", inst, "0", false, ZEL::CParam(ZEL::CParam::PT_NULL), false);
        Engine().UpdateVar("uploadProcessFile", inst, "1");
        Engine().WaitForEvents();
    }
    std::string Status(const char* row) { return Value("uploadFileStatus", ZEL::COid::Str2Oid(row, false)); }

    QW::Path::CScopedRoot m_Root;
    char m_Program[16] = "korvalen-server";
    char* m_Argv[2] = {m_Program, nullptr};
    ZEL::CServerOpts m_Opts{1, m_Argv, std::string(KORVALEN_SOURCE_DIR) + "/schema", m_Root.Folder()};
    ZEL::CZelServer m_Server{m_Opts};
    QW::CSchedule m_Schedule;
    CWaitingRunner m_Runner;
    LogCapture m_Log{"Dot1xSupplicant"};
    std::unique_ptr<Dot1xSupplicant> m_Supplicant;
};
}  // namespace Dot1xTest
