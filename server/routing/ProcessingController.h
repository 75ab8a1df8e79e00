#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "COid.h"
#include "StandInJournal.h"
#include "VpssController.h"

class MipiControlHal;
class IpmxFpgaHal;
class Lt86121exControlHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the video processing controller: keeps its arguments and the output configuration
// it is told, holds the scaler's controller, offers its on-screen-display delegate and journals its
// life (StandInJournal); the video path itself comes later.
class ProcessingController
{
public:
    ProcessingController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                         MipiControlHal& mipiControlHal, IpmxFpgaHal& ipmxFpgaHal,
                         Lt86121exControlHal& lt86121exControlHal);
    ~ProcessingController();
    ProcessingController(const ProcessingController&) = delete;
    ProcessingController& operator=(const ProcessingController&) = delete;

    void SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);
    void UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);

    // The output configuration ("outputVideoMode", "outputVideoModeConfigTimeout",
    // "hdmi5vCloseTimeout"); kept.
    void UpdateConfigVars(std::map<std::string, uint32_t> vars);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] MipiControlHal& m_MipiControlHal;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    [[maybe_unused]] Lt86121exControlHal& m_Lt86121exControlHal;
    VpssController m_VpssController;
    JournaledDelegate<void(bool)> m_OsdControl;
    QW::CMutex m_ConfigMutex;  // guards m_ConfigVars
    std::map<std::string, uint32_t> m_ConfigVars;
};
