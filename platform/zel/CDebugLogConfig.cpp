#include "CDebugLogConfig.h"

#include <fstream>
#include <iostream>

#include <log4cpp/Category.hh>
#include <log4cpp/Configurator.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include "Path.h"

namespace ZEL
{
CDebugLogConfig::CDebugLogConfig(const std::string& path)
{
    const std::string resolved = QW::Path::Resolve(path);
    std::string reason;
    if (!std::ifstream(resolved).good())
    {
        reason = "cannot be read";
    }
    else
    {
        try
        {
            log4cpp::PropertyConfigurator::configure(resolved);
            m_Loaded = true;
        }
        catch (const std::exception& e)
        {
            reason = e.what();
        }
    }
    if (m_Loaded)
    {
        return;
    }
    // A half-applied file may have left appenders behind: start from one known console appender.
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.removeAllAppenders();
    auto* appender = new log4cpp::OstreamAppender("console", &std::cerr);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d{%Y-%m-%d %H:%M:%S.%l} %p %c: %m%n");
    appender->setLayout(layout);
    root.addAppender(appender);  // the category owns it from here
    root.setPriority(log4cpp::Priority::INFO);
    log4cpp::Category::getInstance("zel.log")
        .warn("log configuration %s not used (%s); logging to standard error from INFO up", resolved.c_str(),
              reason.c_str());
}
}  // namespace ZEL
