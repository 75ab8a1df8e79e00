#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <log4cpp/Category.hh>

#include "CDebugLogConfig.h"
#include "Path.h"

namespace
{
// Every test leaves the root category as it found it.
class LogConfig : public testing::Test
{
protected:
    void SetUp() override { m_Priority = log4cpp::Category::getRoot().getPriority(); }
    void TearDown() override
    {
        log4cpp::Category::getRoot().removeAllAppenders();
        log4cpp::Category::getRoot().setPriority(m_Priority);
    }

    static std::string Count(const std::string& text, const std::string& what, size_t& n)
    {
        n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        {
            ++n;
        }
        return text;
    }

    QW::Path::CScopedRoot m_Root;
    log4cpp::Priority::Value m_Priority = log4cpp::Priority::INFO;
};
}  // namespace

TEST_F(LogConfig, PropertyFileUnderTheRoot)
{
    const std::string logFile = m_Root("/var/log/server.log");
    std::filesystem::create_directories(m_Root("/etc/log4cpp"));
    std::filesystem::create_directories(m_Root("/var/log"));
    std::ofstream(m_Root("/etc/log4cpp/server-log4cpp.init"))
        << "log4cpp.rootCategory=DEBUG, file\n"
        << "log4cpp.appender.file=FileAppender\n"
        << "log4cpp.appender.file.fileName=" << logFile << "\n"
        << "log4cpp.appender.file.layout=PatternLayout\n"
        << "log4cpp.appender.file.layout.ConversionPattern=%p %c %m%n\n";
    ZEL::CDebugLogConfig config;
    EXPECT_TRUE(config.IsLoaded());
    log4cpp::Category::getInstance("kvz.server.main").debug("Starting server.");
    std::stringstream text;
    text << std::ifstream(logFile).rdbuf();
    EXPECT_NE(text.str().find("DEBUG kvz.server.main Starting server."), std::string::npos) << text.str();
}

TEST_F(LogConfig, MissingOrBrokenFileFallsBackToStandardErrorAtInfo)
{
    for (bool present : {false, true})
    {
        if (present)
        {
            std::filesystem::create_directories(m_Root("/etc/log4cpp"));
            std::ofstream(m_Root("/etc/log4cpp/server-log4cpp.init"))
                << "log4cpp.rootCategory=DEBUG, x\nlog4cpp.appender.x=NoSuchAppender\n";
        }
        testing::internal::CaptureStderr();
        {
            ZEL::CDebugLogConfig config;
            EXPECT_FALSE(config.IsLoaded());
            log4cpp::Category::getInstance("kvz.server.main").info("shown");
            log4cpp::Category::getInstance("kvz.server.main").debug("hidden");
        }
        size_t warnings = 0;
        const std::string text = Count(testing::internal::GetCapturedStderr(), "not used", warnings);
        EXPECT_EQ(warnings, 1u) << text;
        EXPECT_NE(text.find(m_Root("/etc/log4cpp/server-log4cpp.init")), std::string::npos) << text;
        EXPECT_NE(text.find("INFO kvz.server.main: shown"), std::string::npos) << text;
        EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    }
}
