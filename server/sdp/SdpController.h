#pragma once

#include <log4cpp/Category.hh>

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the SDP file generator: keeps its arguments and journals its life
// (StandInJournal); the SDP files come later.
class SdpController
{
public:
    SdpController(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~SdpController();
    SdpController(const SdpController&) = delete;
    SdpController& operator=(const SdpController&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
};
