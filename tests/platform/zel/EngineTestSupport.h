#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "COid.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "IManagedEventSink.h"
#include "Path.h"

namespace ZelTest
{
inline std::string FixtureSchema()
{
    return std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/zel/engine.json";
}

inline ZEL::CEngineConfig Config(const std::string& savedPath)
{
    ZEL::CEngineConfig config;
    // The framework's own declarations and the test's.
    config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/schema/zel.json", FixtureSchema()};
    config.savedPath = savedPath;
    config.strict = true;
    return config;
}

// Everything delivered, in order, as "label inst old>new" texts; shared by sinks and handlers of a
// test so the order between change events and event 7 shows.
class CJournal
{
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back(entry);
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Entries;
};

class CRecordingSink : public ZEL::IManagedEventSink
{
public:
    explicit CRecordingSink(CJournal& journal) : m_Journal(journal) {}
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override
    {
        m_Journal.Add(label + inst.OidStr() + " " + oldValue + ">" + newValue +
                      (value.ToString() == newValue ? "" : " (value differs)"));
    }

private:
    CJournal& m_Journal;
};
// A started engine on a private root, with a sink that writes into the journal.
class CEngineFixture : public ::testing::Test
{
protected:
    QW::Path::CScopedRoot m_Root;
    ZEL::CServerDataEngine m_Engine{Config("/saved.json")};
    CJournal m_Journal;
    CRecordingSink m_Sink{m_Journal};

    void SetUp() override { ASSERT_TRUE(m_Engine.Start()); }
    void TearDown() override
    {
        m_Engine.UnsubscribeAll(&m_Sink);
        m_Engine.Stop();
    }
    // What was delivered once every queued event is.
    std::vector<std::string> Delivered()
    {
        m_Engine.WaitForEvents();
        return m_Journal.Entries();
    }
    std::string Value(const std::string& label, const char* inst)
    {
        return m_Engine.GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
};
}  // namespace ZelTest
