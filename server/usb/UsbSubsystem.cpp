#include "UsbSubsystem.h"

#include "CThread.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "GadgetProcessor.h"
#include "ProductConstants.h"
#include "UsbIpClient.h"
#include "UsbIpServer.h"

UsbSubsystem::UsbSubsystem(ZEL::CZelServer& server, QW::CSchedule&)
    : m_Log(log4cpp::Category::getInstance("kvz.usbsubsystem")),
      m_Schedule(),
      m_ScheduleThread(server.GetDataEngine(), QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                       QW::CThread::GetPriority())
{
    // Cancel wakes the thread from its wait for the next event.
    m_ScheduleThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    m_ScheduleThread.Run();

    // Read once: a later change of the mode takes effect at the next start.
    if (CommonInterface::GetUnitMode(server.GetDataEngine(), m_Log) == UNIT_MODE_DECODER)
    {
        m_UsbIpServer = std::make_unique<UsbIpServer>(server, m_Schedule);
        m_UsbIpServer->SubscribeUsbStatus(QW::MakeFunctor(this, &UsbSubsystem::UpdateUsbIpServerStatus));
        m_UsbIpServer->StartServer();
        return;
    }
    m_UsbIpClient = std::make_unique<UsbIpClient>(server, m_Schedule);
    m_GadgetProcessor = std::make_unique<GadgetProcessor>(m_Schedule);
    m_GadgetProcessor->SetUnitModel(
        server.GetDataEngine().GetVar(DB_AUTH_USER, "unitModel", ZEL::COid(".0")).Val().ToString(""));
    m_UsbIpClient->SubscribeDeviceList(
        QW::MakeFunctor(m_GadgetProcessor.get(), &GadgetProcessor::GetUsbDeviceList));
    m_UsbIpClient->StartClient();
}

UsbSubsystem::~UsbSubsystem()
{
    m_ScheduleThread.Cancel();
    if (m_UsbIpServer)
    {
        m_UsbIpServer->StopServer();
        m_UsbIpServer->UnsubscribeUsbStatus(QW::MakeFunctor(this, &UsbSubsystem::UpdateUsbIpServerStatus));
    }
    if (m_UsbIpClient)
    {
        m_UsbIpClient->StopClient();
        m_UsbIpClient->UnsubscribeDeviceList(
            QW::MakeFunctor(m_GadgetProcessor.get(), &GadgetProcessor::GetUsbDeviceList));
    }
    m_UsbIpServerStatus.Clear();
    m_GadgetProcessor.reset();
    m_UsbIpClient.reset();
    m_UsbIpServer.reset();
    // The thread, then the schedule, go as members.
}

void UsbSubsystem::SubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbIpServerStatus.Subscribe(functor);
}

void UsbSubsystem::UnsubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbIpServerStatus.Unsubscribe(functor);
}

void UsbSubsystem::UpdateUsbIpServerStatus()
{
    m_UsbIpServerStatus.Recurse();
}
