#include "UsbIpClient.h"

UsbIpClient::UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.usbipclient")),
      m_Server(server),
      m_Schedule(schedule),
      m_DeviceList(m_Log, "UsbIpClient", "DeviceList")
{
    StandInJournal::Built(m_Log, "UsbIpClient");
}

UsbIpClient::~UsbIpClient()
{
    m_DeviceList.Clear();
    StandInJournal::Destroyed(m_Log, "UsbIpClient");
}

void UsbIpClient::StartClient()
{
    StandInJournal::Called(m_Log, "UsbIpClient", "StartClient");
}

void UsbIpClient::StopClient()
{
    StandInJournal::Called(m_Log, "UsbIpClient", "StopClient");
}

size_t UsbIpClient::SubscribeDeviceList(const DeviceListFunctor_t& functor)
{
    return m_DeviceList.Subscribe(functor);
}

void UsbIpClient::UnsubscribeDeviceList(const DeviceListFunctor_t& functor)
{
    m_DeviceList.Unsubscribe(functor);
}
