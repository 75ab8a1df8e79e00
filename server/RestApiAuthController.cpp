/*
 * Creates the data-engine group of the REST authentication switches and logs the operations that
 * arrive for them, without acting on the values. The destructor takes back what the constructor
 * registered.
 */
#include "RestApiAuthController.h"

#include "COpS.h"
#include "CZelServer.h"
#include "LogText.h"

RestApiAuthController::RestApiAuthController(ZEL::CZelServer& server)
    : m_Log(log4cpp::Category::getInstance("kvz.RestApiAuthController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Inst(".0")
{
    m_Server.RegZelEventHandler(this);
    // The controller handles the group, so the operations on its switches reach ExecuteOp.
    m_Engine.CreateGroup("RestApiAuth", m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Log.debug("%s: RestApiAuthController initialized", "RestApiAuthController");
}

RestApiAuthController::~RestApiAuthController()
{
    // The server and the engine were both given a raw pointer to this object, so both must drop it
    // before the object goes.
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
}

void RestApiAuthController::HandleZelEvent(ZelEvent_e) {}

void RestApiAuthController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    // Operations with any other label are passed over silently.
    const std::string& label = ops.Label();
    if (label == "restapiauthIgnoreSid" || label == "restapiauthDisableAuthentication")
    {
        m_Log.debug("%s: RestApiAuth setting updated: %s = %s", "ExecuteOp", label.c_str(),
                    ZEL::LogText(ops.Value().ToString("")).c_str());
    }
}
