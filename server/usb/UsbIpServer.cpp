#include "UsbIpServer.h"

UsbIpServer::UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.usbipserver")),
      m_Server(server),
      m_Schedule(schedule),
      m_UsbStatus(m_Log, "UsbIpServer", "UsbStatus")
{
    StandInJournal::Built(m_Log, "UsbIpServer");
}

UsbIpServer::~UsbIpServer()
{
    m_UsbStatus.Clear();
    StandInJournal::Destroyed(m_Log, "UsbIpServer");
}

void UsbIpServer::StartServer()
{
    StandInJournal::Called(m_Log, "UsbIpServer", "StartServer");
}

void UsbIpServer::StopServer()
{
    StandInJournal::Called(m_Log, "UsbIpServer", "StopServer");
}

void UsbIpServer::SubscribeUsbStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbStatus.Subscribe(functor);
}

void UsbIpServer::UnsubscribeUsbStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbStatus.Unsubscribe(functor);
}
