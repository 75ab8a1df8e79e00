#include "PtpPort.h"

#include "PtpFrame.h"

#include <algorithm>
#include <cstring>

namespace PtpStack
{
namespace
{
// 2^logInterval seconds in nanoseconds.
uint64_t LogIntervalNs(int logInterval)
{
    constexpr uint64_t second = NS_PER_S;
    return logInterval >= 0 ? second << logInterval : second >> -logInterval;
}

PtpNs_t CorrectionNs(int64_t scaled) { return static_cast<PtpNs_t>(scaled) / 65536; }
}  // namespace

PtpPort::PtpPort() : m_Random(0x1588u)
{
    m_Masters.reserve(MAX_FOREIGN_MASTERS);
    m_Identity.portNumber = PORT_NUMBER;
    SetSource(m_SourceMac, 0);
}

void PtpPort::SetSource(const uint8_t mac[6], uint32_t ip)
{
    std::memmove(m_SourceMac, mac, sizeof(m_SourceMac));
    m_SourceIp = ip;
    m_Identity.clockIdentity = ClockIdentityFromMac(m_SourceMac);
    // Each unit draws its own Delay_Req spacing, as 9.5.11.2 wants.
    m_Random.seed(static_cast<uint32_t>(ip ^ (uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 |
                                              uint32_t{mac[4]} << 8 | mac[5])) |
                  1u);
}

void PtpPort::Start(uint64_t nowNs)
{
    Stop(nullptr);
    m_State = STATE_LISTENING;
    m_HasOffset = false;
    m_Offset = 0;
    m_NextDelayReqNs = nowNs;
}

void PtpPort::Stop(Reports_t* removals)
{
    if (removals != nullptr)
    {
        while (!m_Masters.empty())
        {
            Remove(m_Masters.size() - 1, *removals);
        }
    }
    m_Masters.clear();
    m_HasParent = false;
    ForgetTiming();
    m_LogMinDelayReqInterval = DEFAULT_LOG_MIN_DELAY_REQ_INTERVAL;
    m_State = STATE_DISABLED;
}

void PtpPort::ForgetTiming()
{
    m_SyncPending = false;
    m_FollowUpPending = false;
    m_HasSync = false;
    m_DelayReqDue = false;
    m_RequestOpen = false;
    m_HasDelay = false;
    m_Delay = 0;
}

bool PtpPort::SetDomain(uint8_t domain, uint64_t nowNs, Reports_t& reports)
{
    if (domain > MAX_DOMAIN)
    {
        return false;
    }
    m_Domain = domain;
    Decide(nowNs, reports);
    return true;
}

bool PtpPort::SetLogAnnounceInterval(int8_t logInterval, uint64_t nowNs, Reports_t& reports)
{
    if (logInterval < MIN_LOG_ANNOUNCE_INTERVAL || logInterval > MAX_LOG_ANNOUNCE_INTERVAL)
    {
        return false;
    }
    m_LogAnnounceInterval = logInterval;
    Expire(nowNs, reports);
    Decide(nowNs, reports);
    return true;
}

uint64_t PtpPort::IntervalNs(const Master_t& master) const
{
    // A master that announces less often than configured is timed by its own interval, so
    // it is not dropped between two of its Announces.
    int logInterval = m_LogAnnounceInterval;
    if (master.logInterval >= MIN_LOG_INTERVAL && master.logInterval <= MAX_LOG_INTERVAL)
    {
        logInterval = std::max<int>(logInterval, master.logInterval);
    }
    return LogIntervalNs(logInterval);
}

bool PtpPort::IsQualified(const Master_t& master, uint64_t nowNs) const
{
    const uint64_t window = ANNOUNCE_RECEIPT_TIMEOUT * IntervalNs(master);
    return master.domain == m_Domain && master.count >= FOREIGN_MASTER_THRESHOLD &&
           nowNs - master.previousNs <= window && master.announce.stepsRemoved < MAX_STEPS_REMOVED;
}

MasterDataset_t PtpPort::Dataset(const Master_t& master) const
{
    MasterDataset_t dataset;
    dataset.priority1 = master.announce.grandmasterPriority1;
    dataset.quality = master.announce.grandmasterQuality;
    dataset.priority2 = master.announce.grandmasterPriority2;
    dataset.grandmaster = master.announce.grandmasterIdentity;
    dataset.stepsRemoved = master.announce.stepsRemoved;
    dataset.sender = master.source;
    dataset.receiver = m_Identity;
    return dataset;
}

ptp_foreign_master_t PtpPort::Record(const Master_t& master) const
{
    ptp_foreign_master_t record;
    record.domainNumber = master.domain;
    record.srcIpAddress = master.srcIp;
    MacFromClockIdentity(master.source.clockIdentity, record.srcMacAddress);
    std::copy(master.source.clockIdentity.begin(), master.source.clockIdentity.end(), record.sourcePortIdentity);
    record.sourcePortIdentity[8] = static_cast<uint8_t>(master.source.portNumber >> 8);
    record.sourcePortIdentity[9] = static_cast<uint8_t>(master.source.portNumber);
    record.priority1 = master.announce.grandmasterPriority1;
    record.priority2 = master.announce.grandmasterPriority2;
    std::copy(master.announce.grandmasterIdentity.begin(), master.announce.grandmasterIdentity.end(),
              record.clockIdentity);
    record.clockClass = master.announce.grandmasterQuality.clockClass;
    record.clockAccuracy = master.announce.grandmasterQuality.clockAccuracy;
    record.offsetScaledLogVariance = master.announce.grandmasterQuality.offsetScaledLogVariance;
    record.stepsRemoved = master.announce.stepsRemoved;
    record.timeSource = master.announce.timeSource;
    record.isSyncMaster = master.isSyncMaster ? 1 : 0;
    return record;
}

PtpPort::Master_t* PtpPort::Parent()
{
    if (!m_HasParent)
    {
        return nullptr;
    }
    for (Master_t& master : m_Masters)
    {
        if (master.domain == m_ParentDomain && master.source == m_Parent)
        {
            return &master;
        }
    }
    return nullptr;
}

void PtpPort::Decide(uint64_t nowNs, Reports_t& reports)
{
    const Master_t* best = nullptr;
    for (const Master_t& master : m_Masters)
    {
        if (IsQualified(master, nowNs) && (best == nullptr || CompareDatasets(Dataset(master), Dataset(*best)) < 0))
        {
            best = &master;
        }
    }
    const bool same = best != nullptr && m_HasParent && best->domain == m_ParentDomain && best->source == m_Parent;
    if (!same && (best != nullptr || m_HasParent))
    {
        // Another master (or none): measure afresh, and follow only once its first Sync is in.
        m_HasParent = best != nullptr;
        if (best != nullptr)
        {
            m_ParentDomain = best->domain;
            m_Parent = best->source;
        }
        ForgetTiming();
        m_NextDelayReqNs = nowNs;
        if (IsRunning())
        {
            m_State = STATE_LISTENING;
        }
    }
    for (Master_t& master : m_Masters)
    {
        master.isSyncMaster = &master == best;
    }
    Publish(reports);
}

void PtpPort::Publish(Reports_t& reports)
{
    for (Master_t& master : m_Masters)
    {
        const ptp_foreign_master_t record = Record(master);
        if (!master.reported || !(record == master.lastReport))
        {
            reports.push_back(Report_t{record, master.reported ? PTP_MASTER_UPDATED : PTP_MASTER_ADDED});
            master.reported = true;
            master.lastReport = record;
        }
    }
}

void PtpPort::Remove(size_t index, Reports_t& reports)
{
    Master_t& master = m_Masters[index];
    if (master.reported)
    {
        ptp_foreign_master_t record = master.lastReport;
        record.isSyncMaster = 0;
        reports.push_back(Report_t{record, PTP_MASTER_REMOVED});
    }
    m_Masters.erase(m_Masters.begin() + static_cast<std::ptrdiff_t>(index));
}

void PtpPort::Expire(uint64_t nowNs, Reports_t& reports)
{
    bool removed = false;
    for (size_t i = m_Masters.size(); i-- > 0;)
    {
        const Master_t& master = m_Masters[i];
        if (nowNs - master.lastNs >= ANNOUNCE_RECEIPT_TIMEOUT * IntervalNs(master))
        {
            Remove(i, reports);
            removed = true;
        }
    }
    if (removed)
    {
        Decide(nowNs, reports);
    }
}

uint64_t PtpPort::NextExpiryNs() const
{
    uint64_t next = UINT64_MAX;
    for (const Master_t& master : m_Masters)
    {
        next = std::min(next, master.lastNs + ANNOUNCE_RECEIPT_TIMEOUT * IntervalNs(master));
    }
    return next;
}

void PtpPort::Handle(const Message_t& message, uint32_t srcIp, int64_t localNs, uint64_t nowNs, Reports_t& reports)
{
    const Header_t& header = message.header;
    // Messages of another standards body, and this port's own (looped back), are not for it.
    if (!IsRunning() || header.transportSpecific != 0 || header.source.clockIdentity == m_Identity.clockIdentity)
    {
        return;
    }
    if (header.messageType == MSG_ANNOUNCE)
    {
        HandleAnnounce(message, srcIp, nowNs, reports);
        return;
    }
    if (!m_HasParent || header.domainNumber != m_Domain || header.source != m_Parent)
    {
        return;
    }
    switch (header.messageType)
    {
        case MSG_SYNC:
            HandleSync(message, localNs, nowNs);
            break;
        case MSG_FOLLOW_UP:
            HandleFollowUp(message, nowNs);
            break;
        case MSG_DELAY_RESP:
            HandleDelayResp(message);
            break;
        default:
            break;
    }
}

void PtpPort::HandleAnnounce(const Message_t& message, uint32_t srcIp, uint64_t nowNs, Reports_t& reports)
{
    const Header_t& header = message.header;
    auto found = std::find_if(m_Masters.begin(), m_Masters.end(), [&](const Master_t& master)
                              { return master.domain == header.domainNumber && master.source == header.source; });
    if (found == m_Masters.end())
    {
        if (m_Masters.size() >= MAX_FOREIGN_MASTERS)
        {
            return;
        }
        m_Masters.emplace_back();
        found = m_Masters.end() - 1;
        found->domain = header.domainNumber;
        found->source = header.source;
    }
    Master_t& master = *found;
    master.srcIp = srcIp;
    master.announce = message.announce;
    master.flags = header.flags;
    master.logInterval = header.logMessageInterval;
    master.previousNs = master.count > 0 ? master.lastNs : nowNs;
    master.lastNs = nowNs;
    master.count = std::min(master.count + 1, FOREIGN_MASTER_THRESHOLD);
    Decide(nowNs, reports);
}

PtpNs_t PtpPort::LocalToPtp(int64_t localNs)
{
    // The local clock keeps UTC; a master on the PTP timescale that vouches for its UTC offset
    // counts TAI, which lies that many seconds ahead.
    const Master_t* parent = Parent();
    PtpNs_t ptp = localNs;
    if (parent != nullptr && (parent->flags & FLAG_PTP_TIMESCALE) != 0 &&
        (parent->flags & FLAG_UTC_OFFSET_VALID) != 0)
    {
        ptp += static_cast<PtpNs_t>(parent->announce.currentUtcOffset) * NS_PER_S;
    }
    return ptp;
}

void PtpPort::HandleSync(const Message_t& message, int64_t localNs, uint64_t nowNs)
{
    const Header_t& header = message.header;
    const PtpNs_t t2 = LocalToPtp(localNs);
    if ((header.flags & FLAG_TWO_STEP) == 0)
    {
        SyncComplete(message.timestamp.Ns(), t2, CorrectionNs(header.correction), nowNs);
        return;
    }
    if (m_FollowUpPending && m_FollowUpSeq == header.sequenceId)
    {
        m_FollowUpPending = false;
        SyncComplete(m_FollowUpT1, t2, CorrectionNs(header.correction) + m_FollowUpCorrection, nowNs);
        return;
    }
    m_SyncPending = true;
    m_SyncSeq = header.sequenceId;
    m_SyncT2 = t2;
    m_SyncCorrection = CorrectionNs(header.correction);
}

void PtpPort::HandleFollowUp(const Message_t& message, uint64_t nowNs)
{
    const Header_t& header = message.header;
    if (m_SyncPending && m_SyncSeq == header.sequenceId)
    {
        m_SyncPending = false;
        SyncComplete(message.timestamp.Ns(), m_SyncT2, m_SyncCorrection + CorrectionNs(header.correction), nowNs);
        return;
    }
    // Event and general messages travel on different sockets, so a Follow_Up can overtake its Sync.
    m_FollowUpPending = true;
    m_FollowUpSeq = header.sequenceId;
    m_FollowUpT1 = message.timestamp.Ns();
    m_FollowUpCorrection = CorrectionNs(header.correction);
}

void PtpPort::SyncComplete(PtpNs_t t1, PtpNs_t t2, PtpNs_t correctionNs, uint64_t nowNs)
{
    m_HasSync = true;
    m_T1 = t1;
    m_T2 = t2;
    m_SyncCorrectionNs = correctionNs;
    m_State = STATE_UNCALIBRATED;
    ComputeOffset();
    if (nowNs >= m_NextDelayReqNs)
    {
        m_DelayReqDue = true;
    }
}

void PtpPort::HandleDelayResp(const Message_t& message)
{
    const Header_t& header = message.header;
    if (!m_RequestOpen || header.sequenceId != m_RequestSeq || message.requesting != m_RequestIdentity)
    {
        return;
    }
    m_RequestOpen = false;
    if (header.logMessageInterval >= MIN_LOG_INTERVAL && header.logMessageInterval <= MAX_LOG_INTERVAL)
    {
        m_LogMinDelayReqInterval = header.logMessageInterval;
    }
    if (!m_HasSync)
    {
        return;
    }
    const PtpNs_t t4 = message.timestamp.Ns();
    // 11.3.2: [(t2 - t1) + (t4 - t3) - the corrections of the Sync and of the Delay_Resp] / 2.
    m_Delay = ((m_T2 - m_T1) + (t4 - m_T3) - m_SyncCorrectionNs - CorrectionNs(header.correction)) / 2;
    m_HasDelay = true;
    ComputeOffset();
}

void PtpPort::ComputeOffset()
{
    m_Offset = m_T2 - m_T1 - m_SyncCorrectionNs - (m_HasDelay ? m_Delay : 0);
    m_HasOffset = true;
}

size_t PtpPort::TakeDelayReq(uint8_t* frame, size_t capacity, int64_t localNs, uint64_t nowNs)
{
    if (!m_DelayReqDue || capacity < FRAME_OVERHEAD + SYNC_LENGTH)
    {
        return 0;
    }
    const PtpNs_t t3 = LocalToPtp(localNs);
    uint8_t message[SYNC_LENGTH];
    WriteDelayReq(message, m_Domain, m_Identity, m_NextSeq, TimestampFromNs(t3));
    const size_t length = BuildEventFrame(frame, capacity, m_SourceMac, m_SourceIp, m_IpId++, message, sizeof(message));
    m_DelayReqDue = false;
    m_RequestOpen = true;
    m_RequestSeq = m_NextSeq++;
    m_RequestIdentity = m_Identity;
    m_T3 = t3;
    // 9.5.11.2: the next request a random time of up to twice the minimum interval later.
    const uint64_t span = 2 * LogIntervalNs(m_LogMinDelayReqInterval);
    m_NextDelayReqNs = nowNs + std::uniform_int_distribution<uint64_t>(0, span)(m_Random);
    return length;
}
}  // namespace PtpStack
