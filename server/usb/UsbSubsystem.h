#pragma once

#include <memory>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CDelegate.h"
#include "CFunctor.h"
#include "CSchedule.h"

class GadgetProcessor;
class UsbIpClient;
class UsbIpServer;

namespace ZEL
{
class CZelServer;
}

// The one object through which the unit brings up USB. From the unit mode, read once at
// construction, it picks the unit's role: a decoder (mode 1) offers its plugged devices to the
// network through the USB/IP exporter; any other mode (an encoder, or an invalid mode) imports the
// devices of its decoder and presents them to the attached computer through the gadget processor.
// Everything the role objects run on a schedule runs on this object's private schedule and thread,
// never on the root schedule.
class UsbSubsystem
{
public:
    // The root schedule is accepted and not used.
    UsbSubsystem(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~UsbSubsystem();
    UsbSubsystem(const UsbSubsystem&) = delete;
    UsbSubsystem& operator=(const UsbSubsystem&) = delete;

    // The functors told that the exporter's device list changed; they run on the caller's thread
    // (the exporter's notification thread) and must not block.
    void SubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor);
    void UnsubscribeUsbIpServerStatus(const QW::CFunctor<void()>& functor);
    // Calls every status subscriber once.
    void UpdateUsbIpServerStatus();

private:
    log4cpp::Category& m_Log;
    QW::CSchedule m_Schedule;
    ZEL::CDbThread m_ScheduleThread;
    std::unique_ptr<UsbIpServer> m_UsbIpServer;          // decoder only
    std::unique_ptr<UsbIpClient> m_UsbIpClient;          // encoder only
    std::unique_ptr<GadgetProcessor> m_GadgetProcessor;  // encoder only
    QW::CDelegate<void()> m_UsbIpServerStatus;
};
