#pragma once

#include "PtpMasterRecord.h"
#include "PtpPort.h"

#include "CThread.h"
#include "Clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace PtpStack
{
// The running stack behind the exported functions: the port's state under one lock, the thread
// that reports masters and times their expiry, and the hand-over of frames to the sender.
//
// Messages are handled on the caller's thread as they are handed in (so the port's state and a
// due Delay_Req are there when the call returns); master reports queue up for the stack's thread,
// which calls the master callback with no lock held.
class PtpTask
{
public:
    // Master reports waiting for the thread; past this many (a callback that hangs) new ones are
    // dropped with an error line.
    static constexpr size_t MAX_QUEUED_REPORTS = 1024;
    static constexpr uint32_t MAX_FRAME_LENGTH = 500;

    static PtpTask& Instance();

    int Open(const uint8_t mac1[6], const uint8_t mac2[6], const uint8_t ip1[4], const uint8_t ip2[4]);
    int Start();
    int Stop();
    int Close();
    bool IsOpen() const;

    int SetSourceIp(const uint8_t ip[4]);
    int SetSourceMac(const uint8_t mac[6]);
    int SetDomain(uint8_t domain);
    int SetLogAnnounceInterval(int8_t logInterval);
    int SetMasterCallback(ptp_master_callback_fn callback, void* context);

    int Receive(const uint8_t* message, uint32_t length, uint32_t port, uint32_t srcIp);
    // Blocks until a frame is due (1, copied) or a stop or close wakes it (0); see the exported
    // ptp_net_vipa_get_snd_ptp_pkt.
    int TakeFrame(uint8_t* buffer, uint32_t* length);

    int GetState(int* state);
    int GetSampleOffset(int32_t* seconds, int32_t* nanoseconds);

private:
    PtpTask();

    bool Pass();
    // Ends the protocol; removals are reported when asked for. Lock held.
    void EndLocked(std::unique_lock<std::mutex>& lock, bool reportRemovals);
    void Queue(PtpPort::Reports_t& reports);  // lock held
    void WakeThread();                        // lock held
    bool OnTaskThread() const;

    std::thread::id m_TaskThreadId;  // set by the thread itself, read under the lock
    mutable std::mutex m_Mutex;      // guards everything below
    QW::Clock::CCondition m_TaskWake;  // reports queued, an earlier expiry, stop or close
    std::condition_variable m_SendWake;  // a frame due, a stop, a close
    std::condition_variable m_Idle;      // the thread delivered everything and parked
    bool m_Open = false;
    bool m_Running = false;
    bool m_ThreadParked = true;
    bool m_Delivering = false;
    uint64_t m_StopCount = 0;      // stops and closes so far
    uint64_t m_SenderStops = 0;    // the ones a sender has already returned for
    uint64_t m_WakeAtNs = UINT64_MAX;
    uint8_t m_Port2Mac[6] = {};
    uint8_t m_Port2Ip[4] = {};
    PtpPort m_Port;
    PtpPort::Reports_t m_NewReports;  // reused for every message
    std::deque<PtpPort::Report_t> m_Reports;
    bool m_OverflowLogged = false;
    ptp_master_callback_fn m_Callback = nullptr;
    void* m_CallbackContext = nullptr;

    QW::CThread m_Thread;  // last: it runs on everything above
};
}  // namespace PtpStack
