/*
 * Keeps the unit's management address on the receiver chip's overlay for as long as the display is
 * switched on. The constructor looks the address up in the engine and subscribes to it and to the
 * trigger labels; EnableOsd and HandleEvent then both show it through ShowAddress, which writes
 * the overlay from the cached text. One mutex covers that text, the shown flag and the overlay
 * commands. Nested calls take it again on the same thread, so it has to be recursive.
 */
#include "OsdGenerator.h"

#include <SDL_thread.h>
#include <SDL_ttf.h>

#include "CServerDataEngine.h"
#include "LogText.h"
#include "Path.h"
#include "ProductConstants.h"

namespace
{
// The interface row of the management interface.
const ZEL::COid MANAGEMENT_INTERFACE(".4.0.0.0.0");
const char* const ADDRESS = "networkadapterIpAddress";
// Changes that refresh a shown overlay.
constexpr const char* TRIGGERS[] = {"unitModel", "nmosName", "nmosLastConnectId", "outputVideoFormat"};
const char* const TRIGGER_INST = ".0";
}  // namespace

OsdGenerator::OsdGenerator(ZEL::CServerDataEngine& engine, Lt8668sxControlHal& receiver)
    : m_OsdController(receiver), m_Engine(engine), m_Log(log4cpp::Category::getInstance("osdgenerator"))
{
    if (TTF_Init() != 0)
    {
        m_Log.error("%s(): %s", "OsdGenerator", TTF_GetError());
    }
    m_Font = TTF_OpenFont(QW::Path::Resolve(OSD_FONT_PATH).c_str(), OSD_FONT_SIZE_SMALL);
    if (m_Font == nullptr)
    {
        // The address is still shown on request; it just is not followed.
        m_Log.error("Open font %s failed", OSD_FONT_PATH);
        SDL_TLSCleanup();  // the library keeps its error text in this thread's storage until told
        return;
    }
    // Held until the subscriptions are in place, so an early HandleEvent on another thread waits
    // for the finished state.
    QW::CMutex::Guard guard(m_Mutex);
    GetVariables();
    // A later GetVariables may change m_RefInst, so the subscribed instance is kept apart for the
    // destructor to cancel exactly that one.
    m_WatchedInst = m_RefInst;
    m_Engine.Subscribe(ADDRESS, this, ZEL::COid(m_WatchedInst));
    for (const char* label : TRIGGERS)
    {
        m_Engine.Subscribe(label, this, TRIGGER_INST);
    }
    m_Watching = true;
}

OsdGenerator::~OsdGenerator()
{
    if (m_Font != nullptr)
    {
        TTF_CloseFont(m_Font);
        m_Font = nullptr;
    }
    TTF_Quit();
    SDL_TLSCleanup();
    // False when the font did not open, because the constructor then returned before it
    // subscribed.
    if (m_Watching)
    {
        m_Engine.Unsubscribe(ADDRESS, this, ZEL::COid(m_WatchedInst));
        for (const char* label : TRIGGERS)
        {
            m_Engine.Unsubscribe(label, this, TRIGGER_INST);
        }
    }
}

void OsdGenerator::GetVariables()
{
    QW::CMutex::Guard guard(m_Mutex);
    m_RefInst =
        m_Engine.GetVar(DB_AUTH_USER, "networkinterfaceRefInst", MANAGEMENT_INTERFACE).Val().ToString("");
    // Needs m_RefInst from the read above, which is the instance the address is looked up under.
    m_IpAddress = m_Engine.GetVar(DB_AUTH_USER, ADDRESS, ZEL::COid(m_RefInst)).Val().ToString("");
}

void OsdGenerator::EnableOsd(bool on)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Shown = on;
    if (on)
    {
        GetVariables();
        ShowAddress();
        return;
    }
    m_Log.debug("Turn off OSD");
    m_OsdController.EnableDisplay(false);
}

void OsdGenerator::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                               const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    QW::CMutex::Guard guard(m_Mutex);
    if (label == ADDRESS)
    {
        // The trigger labels leave the cached address as it is and only cause a redraw.
        m_IpAddress = newValue;
    }
    if (m_Shown)
    {
        ShowAddress();
    }
}

void OsdGenerator::ShowAddress()
{
    m_Log.debug("Turn on OSD");
    m_OsdController.EnableDisplay(false);
    m_OsdController.SetOverlayIpAddr(m_IpAddress);
    m_OsdController.EnableDisplay(true);
}
