/*
 * Imitates the PTP stack for the engine while a test scripts its answers and reads copies of what
 * was recorded. One mutex guards the state, and one condition variable serves both a blocked
 * PtpSndPkt and the test's WaitUntil. Settings and lifecycle calls go into an ordered list of
 * strings, received packets into a list of their own, and frames to send come from a queue the
 * test fills. Answers must be scripted before the call that should see them.
 */
#pragma once

// A stack adapter that records what the engine asks of it and answers as a test scripts it.

#include "IMacnicaInterface.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class RecordingMacnica : public IMacnicaInterface
{
public:
    struct Received_t
    {
        std::vector<uint8_t> bytes;
        uint32_t port;
        uint32_t srcIp;
    };
    struct Open_t
    {
        ReadCb_t read = nullptr;
        WriteCb_t write = nullptr;
        BlockReadCb_t blockRead = nullptr;
        std::vector<uint8_t> mac1, ip1, mac2, ip2;
        // 0xFF stays until PtpOpen runs, since PtpInit fills in just the three callbacks.
        uint8_t flag = 0xFF;
    };

    void PtpInit(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint32_t ptpApiBase,
                 uint32_t macliteBase) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("PtpInit");
        m_Open.read = read;
        m_Open.write = write;
        m_Open.blockRead = blockRead;
        m_Bases = {ptpApiBase, macliteBase};
    }
    uint32_t GetPtpState() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_State;
    }
    void SetLogLevel(MacnicaLogLevel_e level) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("SetLogLevel " + std::to_string(level));
    }
    int SetGrandMasterDomain(uint8_t domain) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // std::to_string takes the uint8_t as an int, so domain 5 is recorded as the digit 5 and
        // not as a character.
        Record("SetGrandMasterDomain " + std::to_string(domain));
        return m_SettingResult;
    }
    int SetPtpLogAnnounceInterval(int8_t logInterval) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("SetPtpLogAnnounceInterval " + std::to_string(logInterval));
        return m_SettingResult;
    }
    void SetPtpIpAddress(uint8_t ip[4], uint8_t mac[6]) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("SetPtpIpAddress");
        m_SourceIp.assign(ip, ip + 4);
        m_SourceMac.assign(mac, mac + 6);
    }
    int PtpOpen(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint8_t mac1[6], uint8_t ip1[4],
                uint8_t mac2[6], uint8_t ip2[4], uint8_t flag) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("PtpOpen");
        // Replaces the whole struct, so callbacks from an earlier PtpInit do not survive; the
        // addresses are copied out of the caller's arrays.
        m_Open = Open_t{read,           write, blockRead, {mac1, mac1 + 6}, {ip1, ip1 + 4}, {mac2, mac2 + 6},
                        {ip2, ip2 + 4}, flag};
        return 0;
    }
    int PtpStart(uint32_t port) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("PtpStart " + std::to_string(port));
        return 0;
    }
    int PtpStop() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("PtpStop");
        // A count rather than an event, so a PtpSndPkt that begins after the stop still sees it.
        ++m_Stops;
        m_Changed.notify_all();
        return 0;
    }
    int PtpClose() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("PtpClose");
        // Nothing sets this back, not even PtpOpen, so PtpSndPkt fails from here on.
        m_Closed = true;
        m_Changed.notify_all();
        return 0;
    }
    int PtpRcvPkt(uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto* bytes = reinterpret_cast<const uint8_t*>(message);
        // length counts bytes although message points to 32-bit words: 44 gives 44 bytes, copied
        // so that the caller may reuse its buffer.
        m_Received.push_back({{bytes, bytes + length}, port, srcIp});
        int result = 0;
        // Scripted results are used up one per packet: with {-1, 5} the first two packets get -1
        // and 5, later ones 0.
        if (!m_RcvResults.empty())
        {
            result = m_RcvResults.front();
            m_RcvResults.pop_front();
        }
        m_Changed.notify_all();
        return result;
    }
    // As the stack: blocks until a frame is queued; a stop releases one call, a close every call.
    int PtpSndPkt(uint8_t* buffer, uint32_t* length, uint32_t*) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Counted before blocking, with the mutex held until the wait or the return. A test that
        // sees the count rise therefore knows the call is waiting or done, not still about to
        // check.
        ++m_SndCalls;
        m_Changed.notify_all();
        for (;;)
        {
            // The order of the three checks matters: a close wins over queued frames, which are
            // then not delivered, while a queued frame wins over a stop. With one frame and one
            // stop pending, the first call returns the frame and the second returns -1.
            if (m_Closed)
            {
                return -1;
            }
            if (!m_Frames.empty())
            {
                const std::vector<uint8_t> frame = m_Frames.front();
                m_Frames.pop_front();
                std::copy(frame.begin(), frame.end(), buffer);
                *length = static_cast<uint32_t>(frame.size());
                return 0;
            }
            if (m_SeenStops != m_Stops)
            {
                // Catches up with the total, so two stops made before any call release one call
                // together: m_SeenStops goes from 0 to 2 and the next call blocks.
                m_SeenStops = m_Stops;
                return -1;
            }
            // Gives up the mutex while asleep, which lets QueueFrame, PtpStop and PtpClose in. The
            // loop then tests everything again, as a wake-up may be spurious or meant for
            // WaitUntil.
            m_Changed.wait(lock);
        }
    }
    void GetPtpSampleOffset(int32_t* seconds, int32_t* nanoseconds) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Until SetOffset is called the outputs keep what the caller put there, so a test can tell
        // an untouched value from a reported zero.
        if (m_WritesOffset)
        {
            *seconds = m_OffsetS;
            *nanoseconds = m_OffsetNs;
        }
    }
    void SetMacnicaMasterCbFunc(MasterCb_t callback, void* user) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Record("SetMacnicaMasterCbFunc");
        m_Callback = callback;
        m_User = user;
    }

    // Scripting.
    void ScriptReceiveResults(std::vector<int> results)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Replaces results not yet used instead of adding to them.
        m_RcvResults.assign(results.begin(), results.end());
    }
    void QueueFrame(std::vector<uint8_t> frame)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Frames.push_back(std::move(frame));
        m_Changed.notify_all();
    }
    void SetState(uint32_t state)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State = state;
    }
    void SetSettingResult(int result)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // One result shared by SetGrandMasterDomain and SetPtpLogAnnounceInterval.
        m_SettingResult = result;
    }
    void SetOffset(int32_t s, int32_t ns)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_WritesOffset = true;
        m_OffsetS = s;
        m_OffsetNs = ns;
    }

    // Reading what happened.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<Received_t> Received() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Received;
    }
    Open_t Opened() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Open;
    }
    std::pair<uint32_t, uint32_t> Bases() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Bases;
    }
    std::vector<uint8_t> SourceIp() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SourceIp;
    }
    std::vector<uint8_t> SourceMac() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SourceMac;
    }
    uint64_t SndCalls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SndCalls;
    }
    std::pair<MasterCb_t, void*> Callback() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return {m_Callback, m_User};
    }
    // Waits (10 s at most, a guard against a broken test) until pred holds under the lock.
    template <class Pred>
    bool WaitUntil(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // pred runs with the non-recursive m_Mutex held, so it must use the Locked getters;
        // calling Received() in it would lock the mutex twice. It is tried again on a
        // notification, and SetState sends none.
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return pred(*this); });
    }
    // Lock-free views for WaitUntil predicates.
    size_t ReceivedCountLocked() const { return m_Received.size(); }
    uint64_t SndCallsLocked() const { return m_SndCalls; }
    size_t FramesLeftLocked() const { return m_Frames.size(); }

private:
    // The caller must hold m_Mutex.
    void Record(const std::string& call) { m_Calls.push_back(call); }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Calls;
    Open_t m_Open;
    std::pair<uint32_t, uint32_t> m_Bases{0, 0};
    std::vector<uint8_t> m_SourceIp, m_SourceMac;
    std::vector<Received_t> m_Received;
    std::deque<int> m_RcvResults;
    std::deque<std::vector<uint8_t>> m_Frames;
    uint32_t m_State = 0;
    int m_SettingResult = 0;
    bool m_WritesOffset = false;
    int32_t m_OffsetS = 0, m_OffsetNs = 0;
    uint64_t m_Stops = 0, m_SeenStops = 0, m_SndCalls = 0;
    bool m_Closed = false;
    MasterCb_t m_Callback = nullptr;
    void* m_User = nullptr;
};
