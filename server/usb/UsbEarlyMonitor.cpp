#include "UsbEarlyMonitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "Path.h"
#include "Time.h"

UsbEarlyMonitor::UsbEarlyMonitor()
    : m_Thread(QW::MakeFunctor(this, &UsbEarlyMonitor::ProcessUdevEvent), "KVZ-UsbEarlyMonitor",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.usbearlymonitor")),
      m_OnBoard(QW::Path::IsBoardRoot())
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &UsbEarlyMonitor::WakeThread));
    m_Subscribers.Clear();
    if (m_OnBoard)
    {
        InitUdevMonitor();
    }
}

UsbEarlyMonitor::~UsbEarlyMonitor()
{
    if (m_Thread.IsValid())
    {
        m_Thread.Cancel();
    }
    ReleaseUdevMonitor();
    m_Subscribers.Clear();
}

int UsbEarlyMonitor::InitUdevMonitor()
{
    m_Udev = udev_new();
    if (m_Udev == nullptr)
    {
        m_Log.error("could not create udev context");
        return -1;
    }
    m_Monitor = udev_monitor_new_from_netlink(m_Udev, "kernel");
    if (m_Monitor == nullptr)
    {
        m_Log.error("could not initialize udev monitor");
        ReleaseUdevMonitor();
        return -1;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(m_Monitor, "usb", "usb_device") < 0)
    {
        m_Log.error("could not initialize udev monitor filter for \"usb\" subsystem");
        ReleaseUdevMonitor();
        return -1;
    }
    if (udev_monitor_enable_receiving(m_Monitor) < 0)
    {
        m_Log.error("failed to enable the udev monitor");
        ReleaseUdevMonitor();
        return -1;
    }
    m_Fd = udev_monitor_get_fd(m_Monitor);
    // The descriptor must not leak into the programs the exporter runs.
    const int flags = ::fcntl(m_Fd, F_GETFD);
    if (flags < 0)
    {
        m_Log.error("failed to get udev monitor fd flags, err: %s(%d)", std::strerror(errno), errno);
        ReleaseUdevMonitor();
        return -1;
    }
    if ((flags & FD_CLOEXEC) == 0 && ::fcntl(m_Fd, F_SETFD, flags | FD_CLOEXEC) < 0)
    {
        m_Log.error("failed to set udev monitor fd flags, err: %s(%d)", std::strerror(errno), errno);
        ReleaseUdevMonitor();
        return -1;
    }
    return 0;
}

void UsbEarlyMonitor::ReleaseUdevMonitor()
{
    if (m_Monitor != nullptr)
    {
        udev_monitor_unref(m_Monitor);
        m_Monitor = nullptr;
    }
    m_Fd = -1;
    if (m_Udev != nullptr)
    {
        udev_unref(m_Udev);
        m_Udev = nullptr;
    }
}

void UsbEarlyMonitor::StartMonitor()
{
    m_Log.debug("start usb early monitor");
    // The wake of the previous thread's end is spent.
    m_Wake.Clear();
    m_TreeWatch.Reset();
    if (!m_OnBoard)
    {
        // The kernel announces only what comes after the start.
        m_TreeWatch.TakeBaseline();
    }
    m_Thread.Run();
}

void UsbEarlyMonitor::StopMonitor()
{
    m_Log.debug("stop usb early monitor");
    m_Thread.Cancel();
}

void UsbEarlyMonitor::SubscribeNotifyMsg(const NotifyFunctor_t& functor)
{
    m_Subscribers.Subscribe(functor);
}

void UsbEarlyMonitor::UnsubscribeNotifyMsg(const NotifyFunctor_t& functor)
{
    m_Subscribers.Unsubscribe(functor);
}

void UsbEarlyMonitor::WakeThread()
{
    m_Wake.Signal();
    m_TreeWatch.Wake();
}

bool UsbEarlyMonitor::ProcessUdevEvent()
{
    if (!m_OnBoard)
    {
        if (m_TreeWatch.WaitForScan())
        {
            ScanTree();
        }
        return true;
    }
    if (m_Fd < 0)
    {
        // The set-up failed: nothing is reported, and the thread only waits for its end.
        m_TreeWatch.WaitForScan();
        return true;
    }
    // Without a wake descriptor a cancel is seen within a second.
    pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_Wake.Fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, m_Wake.IsValid() ? -1 : int(UsbTreeWatch::SCAN_PERIOD_MS));
    if (ready < 0)
    {
        if (errno == EINTR)
        {
            m_Log.debug("temporary failure");
            return true;
        }
        m_Log.error("poll failed, err: %s(%d)", std::strerror(errno), errno);
        return false;
    }
    if ((fds[1].revents & POLLIN) != 0)
    {
        return true;
    }
    if ((fds[0].revents & POLLIN) == 0)
    {
        return true;
    }
    return ReceiveUdevEvent();
}

bool UsbEarlyMonitor::ReceiveUdevEvent()
{
    udev_device* device = udev_monitor_receive_device(m_Monitor);
    if (device == nullptr)
    {
        return true;
    }
    ProcessEvent(udev_device_get_action(device), udev_device_get_sysname(device));
    udev_device_unref(device);
    return true;
}

void UsbEarlyMonitor::ProcessEvent(const char* action, const char* sysname)
{
    if (action == nullptr)
    {
        m_Log.warn("failed to get udev action");
        return;
    }
    if (std::strncmp(action, "add", 3) != 0)
    {
        return;
    }
    UsbEarlyNotifyMsg_t msg;
    msg.busId = sysname != nullptr ? sysname : "";
    msg.arrivalTime = QW::Time::GetTicks1K();
    m_Subscribers.Recurse(msg);
}

void UsbEarlyMonitor::ScanTree()
{
    const UsbTreeWatch::Changes_t changes = m_TreeWatch.Scan();
    for (const std::string& busId : changes.departed)
    {
        ProcessEvent("remove", busId.c_str());
    }
    for (const std::string& busId : changes.arrived)
    {
        ProcessEvent("add", busId.c_str());
    }
}
