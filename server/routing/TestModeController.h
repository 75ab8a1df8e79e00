#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"

class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the test-mode controller: keeps its arguments and journals its life
// (StandInJournal); the controller itself comes later.
class TestModeController
{
public:
    TestModeController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                       IpmxFpgaHal& ipmxFpgaHal);
    ~TestModeController();
    TestModeController(const TestModeController&) = delete;
    TestModeController& operator=(const TestModeController&) = delete;

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
};
