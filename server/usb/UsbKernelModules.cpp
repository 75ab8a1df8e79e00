#include "UsbKernelModules.h"

#include <log4cpp/Category.hh>

#include "Process.h"

void RunModuleLine(const std::string& line, log4cpp::Category& log)
{
    if (QW::Process::RunShellLine(line) != 0)
        log.error("%s failed", line.c_str());
}
