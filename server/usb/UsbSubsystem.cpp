#include "UsbSubsystem.h"

UsbSubsystem::UsbSubsystem(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.usbsubsystem")),
      m_Server(server),
      m_Schedule(schedule),
      m_UsbIpServerStatus(m_Log, "UsbSubsystem", "UsbIpServerStatus")
{
    StandInJournal::Built(m_Log, "UsbSubsystem");
}

UsbSubsystem::~UsbSubsystem()
{
    StandInJournal::Destroyed(m_Log, "UsbSubsystem");
}

void UsbSubsystem::SubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbIpServerStatus.Subscribe(functor);
}

void UsbSubsystem::UnsubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbIpServerStatus.Unsubscribe(functor);
}
