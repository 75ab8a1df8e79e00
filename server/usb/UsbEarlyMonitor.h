#pragma once

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CThread.h"
#include "CWakeEvent.h"
#include "UsbEarlyNotifyMsg_t.h"
#include "UsbTreeWatch.h"

struct udev;
struct udev_monitor;

// Tells its subscribers of every new USB device the kernel announces, before any udev rule ran:
// each "add" of a whole device, with its bus id and the millisecond tick when it was read. The
// exporter uses it to notice a device that the kernel saw and libusb never reported.
//
// On the board it reads the kernel's own uevents through a udev monitor (netlink source "kernel",
// subsystem "usb", device type "usb_device"). Under any other root the kernel's device tree of that
// root stands in (UsbTreeWatch): once a second a new device entry is an "add", a vanished one a
// "remove". Subscribers run on "KVZ-UsbEarlyMonitor" and must not block.
class UsbEarlyMonitor
{
public:
    using NotifyFunctor_t = QW::CFunctor<void(const UsbEarlyNotifyMsg_t&)>;

    UsbEarlyMonitor();
    ~UsbEarlyMonitor();
    UsbEarlyMonitor(const UsbEarlyMonitor&) = delete;
    UsbEarlyMonitor& operator=(const UsbEarlyMonitor&) = delete;

    void StartMonitor();
    void StopMonitor();

    void SubscribeNotifyMsg(const NotifyFunctor_t& functor);
    void UnsubscribeNotifyMsg(const NotifyFunctor_t& functor);

    // One announcement as the thread reads it (action and system name, either may be missing): an
    // action that begins with "add" reaches the subscribers, any other is ignored, a missing one is
    // logged.
    void ProcessEvent(const char* action, const char* sysname);

private:
    int InitUdevMonitor();
    void ReleaseUdevMonitor();
    bool ProcessUdevEvent();
    bool ReceiveUdevEvent();
    void ScanTree();
    void WakeThread();

    QW::CThread m_Thread;
    log4cpp::Category& m_Log;
    const bool m_OnBoard;
    udev* m_Udev = nullptr;
    udev_monitor* m_Monitor = nullptr;
    int m_Fd = -1;
    QW::CWakeEvent m_Wake;  // polled beside the monitor, so a cancel ends the wait at once
    UsbTreeWatch m_TreeWatch;
    QW::CDelegate<void(const UsbEarlyNotifyMsg_t&)> m_Subscribers;
};
