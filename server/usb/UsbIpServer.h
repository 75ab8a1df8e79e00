#pragma once

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "StandInJournal.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the decoder's USB/IP exporter: keeps its arguments, offers its status delegate and
// journals its life and its calls (StandInJournal); exporting comes later.
class UsbIpServer
{
public:
    UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~UsbIpServer();
    UsbIpServer(const UsbIpServer&) = delete;
    UsbIpServer& operator=(const UsbIpServer&) = delete;

    void StartServer();
    void StopServer();

    void SubscribeUsbStatus(const QW::CFunctor<void()>& functor);
    void UnsubscribeUsbStatus(const QW::CFunctor<void()>& functor);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    JournaledDelegate<void()> m_UsbStatus;
};
