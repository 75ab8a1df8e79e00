#pragma once

#include "CDelegate.h"
#include "CFunctor.h"
#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CMutex.h"
#include "CSchedule.h"
#include "CThread.h"

#include <cstdint>
#include <string>

namespace log4cpp
{
class Category;
}

// Watches one unicast receiver of an IP output: from a thread of its own it asks ARP, on a named
// interface, for the MAC behind one address, every search period while none is known and every
// found-state period once one is, and tells its subscribers whenever the MAC changes (an invalid
// MAC when the receiver stops answering).
//
// Locking: the monitor's mutex guards its state and is never held while the look-up runs or while
// subscribers are called, so a subscriber may hold its own lock and call Stop, Configure or Start
// (owner lock, then monitor mutex). Stop and Configure cancel the discovery without waiting for a
// discovery in progress; an answer that arrives after a Stop, or after a Configure for another
// receiver, is dropped. One that is already being reported when the owner moves on is the owner's
// to drop: it asks IsReportFor under its own lock.
class ReceiverMonitor
{
public:
    struct ReceiverMonitorConfig_t
    {
        QW::CIpAddress address;  // to resolve
        std::string nicName;     // the interface the look-up uses
        uint64_t foundPeriodMs = 0;
        uint64_t searchPeriodMs = 0;
    };
    using Callback_t = QW::CFunctor<void(const QW::CMacAddress&, unsigned)>;
    using ArpLookup_t = QW::CFunctor<QW::CMacAddress(const QW::CIpAddress&, const std::string&)>;

    // Runs the thread at once; it waits on the empty schedule until Start.
    ReceiverMonitor();
    ~ReceiverMonitor();
    ReceiverMonitor(const ReceiverMonitor&) = delete;
    ReceiverMonitor& operator=(const ReceiverMonitor&) = delete;

    // One channel id per monitor: every callback gets the id given last here.
    void Subscribe(const Callback_t& callback, unsigned channelId);
    void Unsubscribe(const Callback_t& callback, unsigned channelId);

    // Must run before Start. On a running monitor it restarts it with the new receiver (search
    // period); the last MAC becomes all zero, so the next MAC found is always reported.
    void Configure(const ReceiverMonitorConfig_t& config);
    // The first look-up runs one search period later. Nothing when already running, or before a
    // configuration with a search period.
    void Start();
    void Stop();
    bool IsRunning() const;
    // Inside a subscriber's call: whether the MAC being reported was resolved for this receiver
    // (address and interface). The owner may have moved its channel to another receiver after the
    // look-up, so it asks under the lock it changes destinations under. False outside a report.
    bool IsReportFor(const QW::CIpAddress& address, const std::string& nicName) const;

    // The scheduled discovery step; runs on the monitor's thread only.
    void SendReceiverDiscovery();

    // The look-up every monitor uses: Vzm::ArpMacAddressFromIpAddress unless a test put a
    // scripted one in place; an empty functor puts the real one back.
    static void SetArpLookup(const ArpLookup_t& lookup);

private:
    static ArpLookup_t CurrentLookup();
    bool RunSchedule();
    void ArmLocked(uint64_t periodMs);  // m_Mutex held
    bool SameReceiverLocked(const QW::CIpAddress& address, const std::string& nicName) const;

    QW::CDelegate<void(const QW::CMacAddress&, unsigned)> m_Subscribers;
    QW::CIpAddress m_Address;
    std::string m_NicName;
    uint64_t m_FoundPeriodMs = 0;
    uint64_t m_SearchPeriodMs = 0;
    bool m_Running = false;
    QW::CSchedule::CEvent m_DiscoveryEvent;
    QW::CMacAddress m_LastMac;
    mutable QW::CMutex m_Mutex{"MonitorScheduler"};  // guards every member above but the subscribers, and the report
    bool m_Found = false;
    unsigned m_ChannelId = 0;
    // While subscribers are told of a MAC: the receiver it was resolved for.
    bool m_Reporting = false;
    QW::CIpAddress m_ReportAddress;
    std::string m_ReportNicName;
    QW::CThread m_Thread;
    QW::CSchedule m_Schedule;
    log4cpp::Category& m_Log;
};
