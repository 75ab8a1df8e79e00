#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "OsdController.h"

class Lt8668sxControlHal;

namespace ZEL
{
class CServerDataEngine;
}

typedef struct _TTF_Font TTF_Font;

// The unit's IP address on the on-screen display: while the display is shown, the HDMI receiver
// chip's overlay carries the address of the management interface, found in the data model and
// refreshed when a watched variable changes. The root's OSD key and the video processing's
// loss-of-signal handling switch it from their threads; changes arrive on the data engine's.
class OsdGenerator : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr const char* OSD_FONT_PATH = "/rfs/active/fonts/SourceSansPro-Regular.ttf";
    static constexpr int OSD_FONT_SIZE_SMALL = 25;

    OsdGenerator(ZEL::CServerDataEngine& engine, Lt8668sxControlHal& receiver);
    ~OsdGenerator() override;
    OsdGenerator(const OsdGenerator&) = delete;
    OsdGenerator& operator=(const OsdGenerator&) = delete;

    // Shows (true) or hides the address overlay.
    void EnableOsd(bool on);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Reads the management interface's adapter and its address afresh.
    void GetVariables();

private:
    // Off, the address, on again: the overlay is off while its text changes (the lock held).
    void ShowAddress();

    TTF_Font* m_Font = nullptr;
    OsdController m_OsdController;
    std::string m_RefInst;
    std::string m_IpAddress;
    bool m_Shown = false;
    ZEL::CServerDataEngine& m_Engine;
    log4cpp::Category& m_Log;
    // The adapter whose address is watched, as found at construction.
    std::string m_WatchedInst;
    bool m_Watching = false;
    // Guards the texts, the flag and each sequence of overlay commands.
    QW::CMutex m_Mutex{"OsdGenerator"};
};
