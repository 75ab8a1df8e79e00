#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CServerOpts.h"

namespace TestSupport
{
// Server options parsed from a command line given as words, the program name first.
inline std::unique_ptr<ZEL::CServerOpts> MakeServerOpts(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& arg : args)
    {
        argv.push_back(arg.data());
    }
    return std::make_unique<ZEL::CServerOpts>(static_cast<int>(argv.size()), argv.data(), "", "");
}
}  // namespace TestSupport
