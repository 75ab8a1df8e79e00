#include "ReceiverMonitor.h"

#include "ArpMacAddress.h"

#include <log4cpp/Category.hh>

#include <mutex>

namespace
{
std::mutex& LookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

ReceiverMonitor::ArpLookup_t& LookupSlot()
{
    static ReceiverMonitor::ArpLookup_t lookup;
    return lookup;
}
}  // namespace

ReceiverMonitor::ReceiverMonitor()
    : m_LastMac("000000000000"),
      m_Thread(QW::CFunctor<bool()>(this, &ReceiverMonitor::RunSchedule), "MoniterScheduler",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.receivermonitor"))
{
    // The thread starts only once the schedule it runs exists.
    m_Thread.SetCancelHook(QW::CFunctor<void()>::FromCallable([this] { m_Schedule.Shutdown(); }));
    m_Thread.Run();
}

ReceiverMonitor::~ReceiverMonitor()
{
    {
        QW::CMutex::Guard guard(m_Mutex);
        m_Running = false;
        m_DiscoveryEvent.Cancel();
    }
    m_Thread.Cancel();
}

bool ReceiverMonitor::RunSchedule()
{
    return m_Schedule.ProcessSchedule();
}

void ReceiverMonitor::Subscribe(const Callback_t& callback, unsigned channelId)
{
    m_Subscribers.Subscribe(callback);
    QW::CMutex::Guard guard(m_Mutex);
    m_ChannelId = channelId;
}

void ReceiverMonitor::Unsubscribe(const Callback_t& callback, unsigned channelId)
{
    m_Subscribers.Unsubscribe(callback);
    QW::CMutex::Guard guard(m_Mutex);
    m_ChannelId = channelId;
}

void ReceiverMonitor::Configure(const ReceiverMonitorConfig_t& config)
{
    QW::CMutex::Guard guard(m_Mutex);
    const bool wasRunning = m_Running;
    if (wasRunning)
    {
        m_DiscoveryEvent.Cancel();
        m_Running = false;
    }
    m_Address = config.address;
    m_NicName = config.nicName;
    m_FoundPeriodMs = config.foundPeriodMs;
    m_SearchPeriodMs = config.searchPeriodMs;
    m_LastMac = QW::CMacAddress("000000000000");
    if (wasRunning)
    {
        Start();
    }
}

void ReceiverMonitor::Start()
{
    QW::CMutex::Guard guard(m_Mutex);
    // Without a search period (never configured) the discovery would repeat without pause.
    if (m_Running || m_SearchPeriodMs == 0)
    {
        return;
    }
    m_Running = true;
    ArmLocked(m_SearchPeriodMs);
}

void ReceiverMonitor::Stop()
{
    QW::CMutex::Guard guard(m_Mutex);
    if (!m_Running)
    {
        return;
    }
    m_DiscoveryEvent.Cancel();
    m_Running = false;
}

bool ReceiverMonitor::IsRunning() const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_Running;
}

bool ReceiverMonitor::IsReportFor(const QW::CIpAddress& address, const std::string& nicName) const
{
    QW::CMutex::Guard guard(m_Mutex);
    return m_Reporting && m_ReportAddress == address && m_ReportNicName == nicName;
}

void ReceiverMonitor::ArmLocked(uint64_t periodMs)
{
    m_DiscoveryEvent.Cancel();
    m_DiscoveryEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &ReceiverMonitor::SendReceiverDiscovery),
                                           uint32_t(periodMs), true);
}

bool ReceiverMonitor::SameReceiverLocked(const QW::CIpAddress& address, const std::string& nicName) const
{
    return m_Running && m_Address == address && m_NicName == nicName;
}

void ReceiverMonitor::SendReceiverDiscovery()
{
    QW::CIpAddress address;
    std::string nicName;
    {
        QW::CMutex::Guard guard(m_Mutex);
        if (!m_Running)
        {
            return;
        }
        address = m_Address;
        nicName = m_NicName;
    }

    // The look-up may block; it runs without the mutex so Stop and Configure never wait for it.
    const QW::CMacAddress mac = CurrentLookup()(address, nicName);

    bool changed = false;
    unsigned channelId = 0;
    uint64_t rearmMs = 0;
    {
        QW::CMutex::Guard guard(m_Mutex);
        // Stopped, or reconfigured for another receiver, while the look-up ran: the answer is stale.
        if (!SameReceiverLocked(address, nicName))
        {
            return;
        }
        changed = mac != m_LastMac;
        channelId = m_ChannelId;
        if (m_Found && !mac.IsValid())
        {
            m_Found = false;
            rearmMs = m_SearchPeriodMs;
        }
        else if (!m_Found && mac.IsValid())
        {
            m_Found = true;
            rearmMs = m_FoundPeriodMs;
        }
        m_Reporting = changed;
        m_ReportAddress = address;
        m_ReportNicName = nicName;
    }

    if (changed)
    {
        m_Subscribers(mac, channelId);
    }

    // A subscriber may have restarted this monitor for the same receiver (its owner reprograms
    // the channel); one that was moved to another receiver keeps the arming its Configure made.
    QW::CMutex::Guard guard(m_Mutex);
    m_Reporting = false;
    if (!SameReceiverLocked(address, nicName))
    {
        return;
    }
    if (changed)
    {
        m_LastMac = mac;
    }
    if (rearmMs != 0)
    {
        ArmLocked(rearmMs);
    }
}

void ReceiverMonitor::SetArpLookup(const ArpLookup_t& lookup)
{
    std::lock_guard<std::mutex> lock(LookupMutex());
    LookupSlot() = lookup;
}

ReceiverMonitor::ArpLookup_t ReceiverMonitor::CurrentLookup()
{
    std::lock_guard<std::mutex> lock(LookupMutex());
    if (LookupSlot().IsEmpty())
    {
        return ArpLookup_t(&Vzm::ArpMacAddressFromIpAddress);
    }
    return LookupSlot();
}
