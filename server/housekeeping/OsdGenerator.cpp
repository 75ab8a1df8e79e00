#include "OsdGenerator.h"

#include "CServerDataEngine.h"
#include "ProductConstants.h"
#include "StandInJournal.h"

namespace
{
// The interface row of the management interface.
const ZEL::COid MANAGEMENT_INTERFACE(".4.0.0.0.0");
}  // namespace

OsdGenerator::OsdGenerator(ZEL::CServerDataEngine& engine, Lt8668sxControlHal& receiver)
    : m_OsdController(receiver), m_Engine(engine), m_Log(log4cpp::Category::getInstance("osdgenerator"))
{
    StandInJournal::Built(m_Log, "OsdGenerator");
}

OsdGenerator::~OsdGenerator()
{
    StandInJournal::Destroyed(m_Log, "OsdGenerator");
}

void OsdGenerator::GetVariables()
{
    m_RefInst =
        m_Engine.GetVar(DB_AUTH_USER, "networkinterfaceRefInst", MANAGEMENT_INTERFACE).Val().ToString("");
    m_IpAddress =
        m_Engine.GetVar(DB_AUTH_USER, "networkadapterIpAddress", ZEL::COid(m_RefInst)).Val().ToString("");
}

void OsdGenerator::EnableOsd(bool on)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Shown = on;
    if (on)
    {
        GetVariables();
        m_Log.debug("Turn on OSD");
        // The overlay is off while its text changes.
        m_OsdController.EnableDisplay(false);
        m_OsdController.SetOverlayIpAddr(m_IpAddress);
        m_OsdController.EnableDisplay(true);
        return;
    }
    m_Log.debug("Turn off OSD");
    m_OsdController.EnableDisplay(false);
}
