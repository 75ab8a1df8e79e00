#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"
#include "IZelHandler.h"

namespace ZEL
{
class CZelServer;
}

// The group "RestApiAuth" (".0") with the authentication switches of the unit's REST interface,
// restapiauthIgnoreSid and restapiauthDisableAuthentication. Only the administrator may write
// them (the schema says so, the framework refuses everyone else); this server logs their changes
// and keeps its own authentication whatever they say.
class RestApiAuthController : public ZEL::IZelHandler
{
public:
    explicit RestApiAuthController(ZEL::CZelServer& server);
    ~RestApiAuthController() override;
    RestApiAuthController(const RestApiAuthController&) = delete;
    RestApiAuthController& operator=(const RestApiAuthController&) = delete;

    void HandleZelEvent(ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

private:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    ZEL::COid m_Inst;
};
