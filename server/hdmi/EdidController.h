#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"

class Lt8668sxControlHal;
class Lt9611uxcControlHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the EDID controller: keeps its arguments and journals its life and the EDIDs it is
// asked to apply (StandInJournal); the EDID stores come later.
class EdidController
{
public:
    EdidController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                   Lt8668sxControlHal& lt8668sxControlHal, Lt9611uxcControlHal& lt9611uxcControlHal);
    ~EdidController();
    EdidController(const EdidController&) = delete;
    EdidController& operator=(const EdidController&) = delete;

    // The EDID file named (a reference text) for the HDMI receiver. No result.
    void ApplyEdid(const std::string& edid);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] Lt8668sxControlHal& m_Lt8668sxControlHal;
    [[maybe_unused]] Lt9611uxcControlHal& m_Lt9611uxcControlHal;
};
