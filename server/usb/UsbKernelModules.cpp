#include "UsbKernelModules.h"

#include <log4cpp/Category.hh>

#include "Process.h"

void RunModuleCommands(log4cpp::Category& log, std::initializer_list<ModuleCommand_t> commands)
{
    for (const ModuleCommand_t& command : commands)
        if (QW::Process::RunShellLine(command.line) != 0)
            log.error("%s", command.failure);
}
