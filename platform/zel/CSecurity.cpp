#include "CSecurity.h"

#include <log4cpp/Category.hh>

#include "CApiToken.h"
#include "CEngineApiBackend.h"
#include "CSchema.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"

namespace ZEL
{
CSecurity::CSecurity(CServerDataEngine& engine) : m_Engine(engine)
{
    m_Engine.CreateGroup("Security", COid(".0"), this);
    // Made here, so a client can be given the token before the API opens.
    CApiToken token(CZelServer::API_TOKEN_FILE);
    m_HasToken = token.Load();
    if (!m_HasToken)
    {
        log4cpp::Category::getInstance("zel.security").error("no management API token in %s",
                                                             CZelServer::API_TOKEN_FILE);
    }
    m_Engine.UpdateVar("securityTokenFile", COid(".0"), CZelServer::API_TOKEN_FILE, false, CParam(CParam::PT_NULL),
                       true);
}

CSecurity::~CSecurity()
{
    m_Engine.UnregisterHandler(this);
}

bool CSecurity::HasRole(const std::string& requester, const std::string& role)
{
    // The API lets in only holders of the token, and each of them is the unit's administrator.
    return role == CSchema::ROLE_ADMINISTRATOR && requester == CEngineApiBackend::REQUESTER;
}
}  // namespace ZEL
