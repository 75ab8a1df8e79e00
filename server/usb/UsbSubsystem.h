#pragma once

#include <log4cpp/Category.hh>

#include "StandInJournal.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the USB subsystem: keeps its arguments, offers the delegate of the USB/IP server's
// device status and journals its life (StandInJournal); USB over IP comes later.
class UsbSubsystem
{
public:
    UsbSubsystem(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~UsbSubsystem();
    UsbSubsystem(const UsbSubsystem&) = delete;
    UsbSubsystem& operator=(const UsbSubsystem&) = delete;

    void SubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor);
    void UnsubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    JournaledDelegate<void()> m_UsbIpServerStatus;
};
