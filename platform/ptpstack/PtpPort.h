#pragma once

#include "PtpBestMaster.h"
#include "PtpClock.h"
#include "PtpMasterRecord.h"
#include "PtpMessage.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace PtpStack
{
// The one port of an ordinary clock that only follows (slave-only, IEEE 1588-2008 with the
// SMPTE ST 2059-2 profile's defaults), as plain state: the caller hands in parsed messages with
// their local receive time and the monotonic time, and takes out master reports and the
// Delay_Req frames it owes. Not thread safe: the stack's task guards it.
//
// Announces of every domain fill the foreign-master table; the best master of the configured
// domain is chosen by the comparison of 9.3.4 among those qualified as 9.3.2.5 asks (two
// Announces within four announce intervals). A master is forgotten four announce intervals after
// its last Announce. Sync (one- or two-step, with Follow_Up) and Delay_Resp of the chosen master
// give the end-to-end offset and mean path delay of 11.3.
class PtpPort
{
public:
    // The numbers of IEEE 1588-2008's portState. The port never claims SLAVE: it disciplines no
    // clock, so while it follows a master it stays UNCALIBRATED, the state the system reads as
    // "locked to a master".
    enum State_e : int
    {
        STATE_DISABLED = 3,
        STATE_LISTENING = 4,
        STATE_UNCALIBRATED = 8,
    };

    static constexpr size_t MAX_FOREIGN_MASTERS = 32;
    static constexpr uint32_t ANNOUNCE_RECEIPT_TIMEOUT = 4;
    static constexpr uint32_t FOREIGN_MASTER_THRESHOLD = 2;
    static constexpr uint16_t MAX_STEPS_REMOVED = 255;
    static constexpr uint8_t DEFAULT_DOMAIN = 127;
    static constexpr uint8_t MAX_DOMAIN = 127;
    static constexpr int8_t DEFAULT_LOG_ANNOUNCE_INTERVAL = -2;
    // The announce intervals of ST 2059-2 (-3 to 1) and of the default profile (0 to 4).
    static constexpr int8_t MIN_LOG_ANNOUNCE_INTERVAL = -3;
    static constexpr int8_t MAX_LOG_ANNOUNCE_INTERVAL = 4;
    static constexpr int8_t DEFAULT_LOG_MIN_DELAY_REQ_INTERVAL = -3;
    // Delay_Resp may name another request interval; values beyond these are not taken.
    static constexpr int8_t MIN_LOG_INTERVAL = -7;
    static constexpr int8_t MAX_LOG_INTERVAL = 7;
    static constexpr uint16_t PORT_NUMBER = 1;

    struct Report_t
    {
        ptp_foreign_master_t master;
        ptp_master_event_e kind;
    };
    using Reports_t = std::vector<Report_t>;

    PtpPort();

    // The source addresses of the frames built; the MAC also makes the clock identity.
    void SetSource(const uint8_t mac[6], uint32_t ip);
    uint32_t SourceIp() const { return m_SourceIp; }
    const uint8_t* SourceMac() const { return m_SourceMac; }
    const PortIdentity_t& Identity() const { return m_Identity; }

    // Listening with empty tables.
    void Start(uint64_t nowNs);
    // Disabled. Every master known is reported removed into removals when it is given.
    void Stop(Reports_t* removals);
    bool IsRunning() const { return m_State != STATE_DISABLED; }
    State_e State() const { return m_State; }

    // False, nothing changed, for a domain above 127.
    bool SetDomain(uint8_t domain, uint64_t nowNs, Reports_t& reports);
    // False, nothing changed, outside MIN_LOG_ANNOUNCE_INTERVAL..MAX_LOG_ANNOUNCE_INTERVAL.
    bool SetLogAnnounceInterval(int8_t logInterval, uint64_t nowNs, Reports_t& reports);
    uint8_t Domain() const { return m_Domain; }
    int8_t LogAnnounceInterval() const { return m_LogAnnounceInterval; }

    // One message from srcIp, handed in when the local clock read localNs; nowNs is the
    // monotonic clock that times announce intervals.
    void Handle(const Message_t& message, uint32_t srcIp, int64_t localNs, uint64_t nowNs, Reports_t& reports);
    // Forgets the masters whose Announces stopped.
    void Expire(uint64_t nowNs, Reports_t& reports);
    // When the next master expires (monotonic), UINT64_MAX with none.
    uint64_t NextExpiryNs() const;

    bool DelayReqDue() const { return m_DelayReqDue; }
    // Builds the Delay_Req that is due as a whole frame leaving now (local clock localNs, which
    // becomes its t3): the frame's length, or 0 when none is due or it does not fit.
    size_t TakeDelayReq(uint8_t* frame, size_t capacity, int64_t localNs, uint64_t nowNs);

    // The last offset from the master (local minus master) and the mean path delay.
    bool HasOffset() const { return m_HasOffset; }
    PtpNs_t Offset() const { return m_Offset; }
    bool HasDelay() const { return m_HasDelay; }
    PtpNs_t MeanPathDelay() const { return m_Delay; }
    size_t MasterCount() const { return m_Masters.size(); }

private:
    struct Master_t
    {
        uint8_t domain = 0;
        PortIdentity_t source;
        uint32_t srcIp = 0;
        Announce_t announce;
        uint16_t flags = 0;
        int8_t logInterval = 0;  // as announced
        uint64_t lastNs = 0;     // newest Announce (monotonic)
        uint64_t previousNs = 0; // the one before it
        uint32_t count = 0;      // Announces seen, up to FOREIGN_MASTER_THRESHOLD
        bool isSyncMaster = false;
        bool reported = false;
        ptp_foreign_master_t lastReport;
    };

    uint64_t IntervalNs(const Master_t& master) const;
    bool IsQualified(const Master_t& master, uint64_t nowNs) const;
    MasterDataset_t Dataset(const Master_t& master) const;
    ptp_foreign_master_t Record(const Master_t& master) const;
    Master_t* Parent();
    // Chooses the master to follow and reports every master whose record changed.
    void Decide(uint64_t nowNs, Reports_t& reports);
    void Publish(Reports_t& reports);
    void Remove(size_t index, Reports_t& reports);
    void ForgetTiming();

    void HandleAnnounce(const Message_t& message, uint32_t srcIp, uint64_t nowNs, Reports_t& reports);
    void HandleSync(const Message_t& message, int64_t localNs, uint64_t nowNs);
    void HandleFollowUp(const Message_t& message, uint64_t nowNs);
    void HandleDelayResp(const Message_t& message);
    void SyncComplete(PtpNs_t t1, PtpNs_t t2, PtpNs_t correctionNs, uint64_t nowNs);
    PtpNs_t LocalToPtp(int64_t localNs);
    void ComputeOffset();

    State_e m_State = STATE_DISABLED;
    uint8_t m_Domain = DEFAULT_DOMAIN;
    int8_t m_LogAnnounceInterval = DEFAULT_LOG_ANNOUNCE_INTERVAL;
    int8_t m_LogMinDelayReqInterval = DEFAULT_LOG_MIN_DELAY_REQ_INTERVAL;
    uint8_t m_SourceMac[6] = {};
    uint32_t m_SourceIp = 0;
    PortIdentity_t m_Identity;

    std::vector<Master_t> m_Masters;  // capacity MAX_FOREIGN_MASTERS, reserved once
    bool m_HasParent = false;
    uint8_t m_ParentDomain = 0;
    PortIdentity_t m_Parent;

    // The newest Sync of the parent, waiting for its Follow_Up, and a Follow_Up that came first.
    bool m_SyncPending = false;
    uint16_t m_SyncSeq = 0;
    PtpNs_t m_SyncT2 = 0;
    PtpNs_t m_SyncCorrection = 0;
    bool m_FollowUpPending = false;
    uint16_t m_FollowUpSeq = 0;
    PtpNs_t m_FollowUpT1 = 0;
    PtpNs_t m_FollowUpCorrection = 0;

    // The last complete Sync.
    bool m_HasSync = false;
    PtpNs_t m_T1 = 0;
    PtpNs_t m_T2 = 0;
    PtpNs_t m_SyncCorrectionNs = 0;

    // The Delay_Req in flight.
    bool m_DelayReqDue = false;
    uint64_t m_NextDelayReqNs = 0;
    bool m_RequestOpen = false;
    uint16_t m_RequestSeq = 0;
    PortIdentity_t m_RequestIdentity;
    PtpNs_t m_T3 = 0;
    uint16_t m_NextSeq = 0;
    uint16_t m_IpId = 0;
    std::minstd_rand m_Random;

    bool m_HasDelay = false;
    PtpNs_t m_Delay = 0;
    bool m_HasOffset = false;
    PtpNs_t m_Offset = 0;
};
}  // namespace PtpStack
