#pragma once

// A started framework server on a board root of the test's, with this checkout's schema: the
// data model a component under test registers with.

#include <memory>
#include <string>

#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CZelServer.h"

namespace TestSupport
{
class CZelTestServer
{
public:
    explicit CZelTestServer(const std::string& root)
    {
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts =
            std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema", root);
        if (!m_Opts->IsValid())
        {
            m_Error = m_Opts->GetError();
            return;
        }
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
    }
    ~CZelTestServer() { Stop(); }
    CZelTestServer(const CZelTestServer&) = delete;
    CZelTestServer& operator=(const CZelTestServer&) = delete;

    // Empty when the server runs.
    const std::string& Error() const { return m_Error; }
    ZEL::CZelServer& Server() { return *m_Server; }
    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }
    void Stop()
    {
        if (m_Server)
            m_Server->Stop();
    }

private:
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::string m_Error;
};
}  // namespace TestSupport
