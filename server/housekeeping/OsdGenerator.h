#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "OsdController.h"

class Lt8668sxControlHal;

namespace ZEL
{
class CServerDataEngine;
}

// Stand-in of the on-screen display of the unit's address: shows and hides the address overlay of
// the HDMI receiver chip through its OsdController, looking the address up at each show; the font
// and the following of changes come later.
class OsdGenerator
{
public:
    OsdGenerator(ZEL::CServerDataEngine& engine, Lt8668sxControlHal& receiver);
    ~OsdGenerator();
    OsdGenerator(const OsdGenerator&) = delete;
    OsdGenerator& operator=(const OsdGenerator&) = delete;

    // Shows (true) or hides the address overlay; the root's key and the video processing call it
    // from their threads.
    void EnableOsd(bool on);

private:
    // Reads the management interface's adapter and its address afresh (the lock held).
    void GetVariables();

    OsdController m_OsdController;
    std::string m_RefInst;
    std::string m_IpAddress;
    bool m_Shown = false;
    ZEL::CServerDataEngine& m_Engine;
    log4cpp::Category& m_Log;
    QW::CMutex m_Mutex;  // guards the texts, the flag and each sequence of overlay commands
};
