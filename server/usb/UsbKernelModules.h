#pragma once

#include <initializer_list>

namespace log4cpp
{
class Category;
}

// A kernel module command of subsystems 13 and 14: a fixed text run through the shell, and the text
// its failure logs.
struct ModuleCommand_t
{
    const char* line;
    const char* failure;
};

// Runs the commands in order. One has failed when the shell cannot run it, when it exits with a
// nonzero status or when a signal ends it; each failure is logged at error level and the next
// command still runs.
void RunModuleCommands(log4cpp::Category& log, std::initializer_list<ModuleCommand_t> commands);
