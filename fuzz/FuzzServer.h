#pragma once

// The data-model server of the unit on the fuzz process's board root and the checkout's schema,
// for targets whose parsers belong to components the server builds.

#include <memory>
#include <string>
#include <vector>

#include "CServerOpts.h"
#include "CZelServer.h"
#include "FuzzSupport.h"

namespace FuzzSupport
{
class CServer
{
public:
    explicit CServer(const std::string& program)
    {
        std::vector<std::string> args = {program, "--root", Root().Folder(), "--schema",
                                         std::string(KORVALEN_SOURCE_DIR) + "/schema"};
        std::vector<char*> argv;
        for (auto& arg : args)
        {
            argv.push_back(arg.data());
        }
        m_Opts = std::make_unique<ZEL::CServerOpts>(static_cast<int>(argv.size()), argv.data(), "", "");
        FUZZ_CHECK(m_Opts->IsValid());
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        QuietLogs();  // the server configured its own logging
    }

    ZEL::CZelServer& Get() { return *m_Server; }

private:
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
};
}  // namespace FuzzSupport
