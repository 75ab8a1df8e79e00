// DanteDep under a recording runner: which script commands run and what their statuses mean, and
// the capability file with its two settings replaced and everything else kept.

#include "DanteDep.h"

#include "../BoardFiles.h"
#include "../LogCapture.h"
#include "AudioTestSupport.h"

#include "Path.h"
#include "Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using ::testing::HasSubstr;
using Calls_t = std::vector<std::vector<std::string>>;

class DanteDepTest : public ::testing::Test
{
protected:
    static std::vector<std::string> Script(const char* command) { return {"/etc/init.d/dante", command}; }

    nlohmann::json File() const
    {
        return nlohmann::json::parse(TestSupport::ReadWhole(QW::Path::Resolve(DanteDep::CAPABILITY_FILE)), nullptr,
                                     false);
    }

    QW::Path::CScopedRoot m_Root;
    QW::Process::CRecordingRunner m_Runner;
    LogCapture m_Log{"kvz.DanteDep"};
    DanteDep m_Dep;
};

TEST_F(DanteDepTest, StopsOnlyWhatItStartedAndStartsOnce)
{
    m_Dep.Stop();
    EXPECT_TRUE(m_Runner.Calls().empty());
    EXPECT_THAT(m_Log.Lines().back(), HasSubstr("Stop:"));
    EXPECT_THAT(m_Log.Lines().back(), HasSubstr(" DEP has stoped"));

    m_Dep.Start();
    m_Dep.Start();
    EXPECT_EQ(m_Runner.Calls(), (Calls_t{Script("start")}));
    EXPECT_THAT(m_Log.Lines().back(), HasSubstr(" DEP has started"));

    m_Dep.Restart();
    EXPECT_EQ(m_Runner.Calls(), (Calls_t{Script("start"), Script("stop"), Script("start")}));
    EXPECT_TRUE(m_Dep.IsStarted());
}

// A failed start leaves the service not started, so the next start tries again; a failed stop
// keeps it started, so the next stop runs again.
TEST_F(DanteDepTest, AFailedCommandIsLoggedAndTriedAgainNextTime)
{
    m_Runner.Script({3, 0, QW::Process::kCannotStart});
    m_Dep.Start();
    EXPECT_FALSE(m_Dep.IsStarted());
    EXPECT_THAT(m_Log.Lines().back(), HasSubstr("Failed to run command:/etc/init.d/dante start"));
    m_Dep.Start();
    EXPECT_TRUE(m_Dep.IsStarted());
    m_Dep.Stop();
    EXPECT_TRUE(m_Dep.IsStarted());
    EXPECT_THAT(m_Log.Lines().back(), HasSubstr("Failed to run command:/etc/init.d/dante stop"));
    m_Dep.Stop();
    EXPECT_FALSE(m_Dep.IsStarted());
}

// Only an exit status of 1 means stopped: another status, a signal or a script that did not start
// count as running, and the check never changes what the object started.
TEST_F(DanteDepTest, OnlyCheckExitingWithOneMeansStopped)
{
    const std::pair<int, bool> cases[] = {{1, false},
                                          {0, true},
                                          {2, true},
                                          {QW::Process::kSignalBase + 9, true},
                                          {QW::Process::kCannotStart, true}};
    for (const auto& [status, running] : cases)
    {
        SCOPED_TRACE(status);
        m_Runner.Script({status});
        EXPECT_EQ(m_Dep.IsRunning(), running);
        EXPECT_EQ(m_Runner.Calls().back(), Script("check"));
    }
    EXPECT_FALSE(m_Dep.IsStarted());
}

TEST_F(DanteDepTest, TheCapabilityFileGetsTheTwoSettingsAndKeepsTheRest)
{
    ASSERT_TRUE(BoardFiles::Put(DanteDep::CAPABILITY_FILE, AudioTest::kCapability));
    nlohmann::json expected = nlohmann::json::parse(AudioTest::kCapability);
    expected["product"]["devicePrefix"] = "Studio";
    expected["network"]["interfaces"][0] = "eth2";
    EXPECT_TRUE(m_Dep.UpdateConfigFile({"Studio", "eth2"}));
    EXPECT_EQ(File(), expected);
}

// A file without the members gets neither setting; an empty list stays empty.
TEST_F(DanteDepTest, AFileWithoutTheMembersKeepsWhatItHas)
{
    const char* const files[] = {R"({"network": {"interfaces": []}, "other": [1, {"a": "b"}]})",
                                 R"({"product": {"name": "x"}, "network": {"interfaces": "eth0"}})", R"([1, 2])"};
    for (const char* text : files)
    {
        SCOPED_TRACE(text);
        ASSERT_TRUE(BoardFiles::Put(DanteDep::CAPABILITY_FILE, text));
        EXPECT_TRUE(m_Dep.UpdateConfigFile({"Studio", "eth2"}));
        EXPECT_EQ(File(), nlohmann::json::parse(text));
    }
}

TEST_F(DanteDepTest, AMissingOrBrokenFileIsLoggedAndLeftAlone)
{
    EXPECT_FALSE(m_Dep.UpdateConfigFile({"Studio", "eth2"}));
    EXPECT_FALSE(std::filesystem::exists(QW::Path::Resolve(DanteDep::CAPABILITY_FILE)));
    EXPECT_THAT(m_Log.Lines().back(),
                HasSubstr("Failed to DeserializeFile /var/config/dante_data/capability/dante.json"));

    ASSERT_TRUE(BoardFiles::Put(DanteDep::CAPABILITY_FILE, R"({"product": {"devicePrefix": )"));
    EXPECT_FALSE(m_Dep.UpdateConfigFile({"Studio", "eth2"}));
    EXPECT_EQ(TestSupport::ReadWhole(QW::Path::Resolve(DanteDep::CAPABILITY_FILE)), R"({"product": {"devicePrefix": )");
}
}  // namespace
