#include "PtpController.h"

#include "CommonInterface.h"
#include "FpgaMemAdapter.h"
#include "IpmxNetworkAdapter.h"
#include "MacnicaInterface.h"
#include "ProductConstants.h"

#include "CRet.h"
#include "CServerDataEngine.h"
#include "CThread.h"
#include "CZelServer.h"
#include "Str.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace
{
const char* const COLUMNS[] = {"ptpmasterDomainNumber", "ptpmasterSrcIpAddress",  "ptpmasterSrcMacAddress",
                               "ptpmasterPriority1",    "ptpmasterPriority2",     "ptpmasterClockIdentity",
                               "ptpmasterClockClass",   "ptpmasterClockAccuracy", "ptpmasterTimeSource",
                               "ptpmasterIsSyncMaster"};

bool RunsPtp(uint32_t syncMode)
{
    return syncMode == 1 || syncMode == 2;
}

// The interface name and FPGA port of a connector; false for a connector outside 1 to 3.
bool PortOf(uint32_t connector, std::string& name, uint32_t& port)
{
    if (connector < NETWORK_CONNECTOR_ETH0 || connector > NETWORK_CONNECTOR_ETH2)
    {
        return false;
    }
    port = connector - 1;
    name = "eth" + std::to_string(port);
    return true;
}

// The row's texts in column order.
ZEL::CParam MasterRow(const IMacnicaInterface::MacnicPtpMasterInfo_t& info)
{
    const std::string values[] = {QW::Str::ToStr<unsigned char>(info.domainNumber),
                                  QW::CIpAddress(info.srcIpAddress).GetIp(false),
                                  QW::CMacAddress(info.srcMacAddress).ToString(true),
                                  QW::Str::ToStr<unsigned char>(info.priority1),
                                  QW::Str::ToStr<unsigned char>(info.priority2),
                                  std::to_string(info.clockIdentity),
                                  std::to_string(info.clockClass),
                                  QW::Str::ToStr<unsigned char>(info.clockAccuracy),
                                  std::to_string(info.timeSource),
                                  info.isSyncMaster != 0 ? "1" : "0"};
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    for (size_t i = 0; i < std::size(COLUMNS); ++i)
    {
        row[COLUMNS[i]] = ZEL::CParam(values[i]);
    }
    return row;
}
}  // namespace

const PtpController::Watched_t PtpController::WATCHED[7] = {{"networkadapterIpAddress", ".%"},
                                                            {"networkadapterMacAddress", ".%"},
                                                            {"ptpPortConnector", ".1"},
                                                            {"ptpDomain", ".1"},
                                                            {"ptpLogAnnounceInterval", ".1"},
                                                            {"ptpSyncMode", ".1"},
                                                            {"ptpLogLevel", ".1"}};

PtpController::PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : PtpController(server, schedule, [] { return std::make_shared<MacnicaInterface>(); })
{
}

PtpController::PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule,
                             const StackFactory_t& makeStack)
    : m_Log(log4cpp::Category::getInstance("kvz.ptpController")),
      m_Engine(server.GetDataEngine()),
      m_RootSchedule(schedule),
      m_ScheduleThread(m_Engine, QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                       QW::CThread::GetPriority()),
      m_Inst(".1"),
      m_PtpControl(*FpgaMemAdapter::Instance(), makeStack())
{
    m_ScheduleThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    m_Engine.CreateGroup(GROUP_NAME, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList(MASTER_LIST_NAME, m_Inst, this, nullptr, ZEL::CParam(), ZEL::CParam());
    // The first pass restarts the engine: it is queued before any change can queue a pass of its
    // own, and runs once the thread starts, after the settings are read.
    m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([this] { UpdatePtp(true); }), 0, false);
    for (const Watched_t& watched : WATCHED)
    {
        m_Engine.Subscribe(watched.label, this, watched.instPattern);
    }
    m_PtpControl.SubscribeMasterCbFunc(&PtpController::MacnicaMasterCb, this);
    UpdateVars();
    m_ScheduleThread.Run();
    m_StatusEvent =
        m_Schedule.AddEvent(QW::MakeFunctor(this, &PtpController::UpdateStatus), STATUS_PERIOD_MS, true);
}

PtpController::~PtpController()
{
    // The stack must not report a master into an object that is going.
    m_PtpControl.SubscribeMasterCbFunc(nullptr, nullptr);
    m_ScheduleThread.Cancel();
    m_StatusEvent.Cancel();
    for (const Watched_t& watched : WATCHED)
    {
        m_Engine.Unsubscribe(watched.label, this, watched.instPattern);
    }
    m_Engine.UnregisterHandler(this);
    std::lock_guard<std::mutex> lock(m_MasterMutex);
    m_Masters.clear();
}

void PtpController::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

uint32_t PtpController::ReadUInt(const std::string& label) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, m_Inst, true).Val().ToUInt32(0);
}

int32_t PtpController::ReadInt(const std::string& label) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, m_Inst, true).Val().ToInt32(0);
}

std::string PtpController::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst, true).Val().ToString("");
}

void PtpController::UpdateVars()
{
    m_Log.debug("%s", "UpdateVars");
    m_Connector = ReadUInt("ptpPortConnector");
    m_Domain = static_cast<uint8_t>(ReadUInt("ptpDomain"));
    m_LogAnnounceInterval = static_cast<int8_t>(ReadInt("ptpLogAnnounceInterval"));
    m_SyncMode = ReadUInt("ptpSyncMode");
    m_PtpControl.SetMacnicaLogLevel(ReadUInt("ptpLogLevel"));
    ReadAdapterAddresses();
}

void PtpController::ReadAdapterAddresses()
{
    const ZEL::COid row = GetNetworkConnectNicOid(NetworkConnector_e(m_Connector.load()));
    const QW::CIpAddress ip(ReadText("networkadapterIpAddress", row));
    const QW::CMacAddress mac(ReadText("networkadapterMacAddress", row));
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_IpAddress = ip;
    m_MacAddress = mac;
}

ZEL::COid PtpController::GetNetworkConnectNicOid(NetworkConnector_e connector) const
{
    return IpmxNetworkAdapter::GetNicOid(m_Engine, connector);
}

void PtpController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    bool reset = false;
    if (label == "networkadapterIpAddress" || label == "networkadapterMacAddress")
    {
        if (inst != GetNetworkConnectNicOid(NetworkConnector_e(m_Connector.load())))
        {
            return;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        bool differs;
        if (label == "networkadapterIpAddress")
        {
            const QW::CIpAddress ip(newValue);
            differs = ip != m_IpAddress;
            m_IpAddress = ip;
        }
        else
        {
            const QW::CMacAddress mac(newValue);
            differs = mac != m_MacAddress;
            m_MacAddress = mac;
        }
        if (differs)
        {
            m_Pending = true;
        }
    }
    else if (label == "ptpPortConnector" || label == "ptpSyncMode")
    {
        if (!Record(label == "ptpPortConnector" ? m_Connector : m_SyncMode, newValue, false))
        {
            return;
        }
        if (label == "ptpPortConnector")
        {
            ReadAdapterAddresses();
        }
        reset = true;
    }
    else if (label == "ptpDomain")
    {
        reset = Record(m_Domain, newValue, true);
    }
    else if (label == "ptpLogAnnounceInterval")
    {
        reset = Record(m_LogAnnounceInterval, newValue, true);
    }
    else if (label == "ptpLogLevel")
    {
        uint32_t level = 0;
        QW::Str::FromStr(newValue, level);
        // The engine is driven from the service's schedule only.
        m_Schedule.AddEvent(
            QW::CFunctor<void()>::FromCallable([this, level] { m_PtpControl.SetMacnicaLogLevel(level); }), 0,
            false);
        return;
    }
    else
    {
        return;
    }
    if (m_Pending)
    {
        m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([this, reset] { UpdatePtp(reset); }), 0,
                            false);
    }
}

template <class T>
bool PtpController::Record(std::atomic<T>& member, const std::string& text, bool takeZero)
{
    T value = 0;
    QW::Str::FromStr(text, value);
    if (value == 0 && !takeZero)
    {
        return false;
    }
    if (member.exchange(value) != value)
    {
        m_Pending = true;
    }
    return true;
}

void PtpController::UpdatePtp(bool reset)
{
    m_Log.debug("%s reset=%d", "UpdatePtp", reset ? 1 : 0);
    if (reset)
    {
        m_PtpControl.StopSynchronization();
        m_PreciseLock = false;
        m_PreciseLockCount = 0;
        ApplyVideoSync(false);
        // The transmit path must not stay "locked" across a restart either.
        if (m_UnitMode == UNIT_MODE_ENCODER)
        {
            ApplyPtpLocked(false);
        }
        if (!RunsPtp(m_SyncMode))
        {
            m_Pending = false;
            return;
        }
        std::string name;
        uint32_t port = 0;
        if (PortOf(m_Connector, name, port))
        {
            m_PtpControl.StartSynchronization(name, port);
        }
        m_Pending = false;
    }
    else if (!RunsPtp(m_SyncMode) || !m_Pending.exchange(false))
    {
        m_Pending = false;
        return;
    }
    // Read after the flag is cleared: a change from now on posts another pass.
    m_PtpControl.SetGrandMasterDomain(m_Domain);
    m_PtpControl.SetPtpLogAnnounceInterval(m_LogAnnounceInterval);
    QW::CIpAddress ip;
    QW::CMacAddress mac;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ip = m_IpAddress;
        mac = m_MacAddress;
    }
    m_PtpControl.SetIpAddress(ip, mac);
}

void PtpController::UpdateStatus()
{
    const bool present = m_PtpControl.GetPtpPresence();
    const Lock_e state = present ? LOCK_LOCKED : LOCK_UNLOCKED;
    Publish("ptpState", m_Inst, QW::Str::ToStr(state));
    int32_t seconds = 0;
    int32_t nanoseconds = 0;
    if (present)
    {
        m_PtpControl.GetSampleOffset(&seconds, &nanoseconds);
        std::string refClock;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            refClock = m_RefClock;
        }
        Publish("ptpRefClock", m_Inst, refClock);
    }
    else
    {
        Publish("ptpRefClock", m_Inst, "");
    }
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        SetVideoSyncToPtp(state, seconds, nanoseconds);
    }
    else if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        SetPtpLockedStatus(state, seconds, nanoseconds);
    }
    Publish("ptpSampleOffsetS", m_Inst, std::to_string(seconds));
    Publish("ptpSampleOffsetNS", m_Inst, std::to_string(nanoseconds));
}

void PtpController::SetVideoSyncToPtp(Lock_e state, int32_t seconds, int32_t nanoseconds)
{
    PreciseLockStep(state, seconds, nanoseconds, DECODER_WINDOW_NS, "SetVideoSyncToPtp",
                    &PtpController::ApplyVideoSync);
}

void PtpController::SetPtpLockedStatus(Lock_e state, int32_t seconds, int32_t nanoseconds)
{
    PreciseLockStep(state, seconds, nanoseconds, ENCODER_WINDOW_NS, "SetPtpLockedStatus",
                    &PtpController::ApplyPtpLocked);
}

void PtpController::SetVideoOutputSyncToPtp(bool on)
{
    m_PreciseLock = on;
    ApplyVideoSync(on);
}

void PtpController::ApplyVideoSync(bool on)
{
    FpgaMemAdapter::Instance()->WriteBitField(VIDEO_SYNC_REG, VIDEO_SYNC_BIT, on);
}

void PtpController::ApplyPtpLocked(bool on)
{
    FpgaMemAdapter::Instance()->Write(PTP_LOCKED_REG, on ? 1 : 0);
}

void PtpController::PreciseLockOff(const char* name, void (PtpController::*apply)(bool))
{
    m_PreciseLockCount = 0;
    if (m_PreciseLock)
    {
        m_Log.debug("%s PtpPreciseLock = false", name);
        m_PreciseLock = false;
        (this->*apply)(false);
    }
}

void PtpController::PreciseLockStep(Lock_e state, int32_t seconds, int32_t nanoseconds, int32_t windowNs,
                                    const char* name, void (PtpController::*apply)(bool))
{
    if (state != LOCK_LOCKED || seconds != 0 || nanoseconds < -LOCK_LIMIT_NS || nanoseconds > LOCK_LIMIT_NS)
    {
        PreciseLockOff(name, apply);
        return;
    }
    if (nanoseconds >= -windowNs && nanoseconds <= windowNs)
    {
        if (m_PreciseLockCount < MAX_LOCK_COUNT)
        {
            ++m_PreciseLockCount;
        }
    }
    else if (m_PreciseLockCount == 0)
    {
        PreciseLockOff(name, apply);
        return;
    }
    if (m_PreciseLockCount >= LOCK_SAMPLES && !m_PreciseLock)
    {
        m_Log.debug("%s PtpPreciseLock = true", name);
        m_PreciseLock = true;
        (this->*apply)(true);
    }
}

std::string PtpController::GetTranslateClockIdentity(uint64_t identity)
{
    std::string text;
    for (int shift = 56; shift >= 0; shift -= 8)
    {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02X", static_cast<unsigned>(identity >> shift & 0xff));
        if (!text.empty())
        {
            text += "-";
        }
        text += pair;
    }
    return text;
}

std::string PtpController::GetRefClock(uint8_t domain, uint64_t identity)
{
    return "ptp=IEEE1588-2008:" + GetTranslateClockIdentity(identity) + ":" + std::to_string(domain);
}

void PtpController::MacnicaMasterCb(void* user, IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                                    IMacnicaInterface::MacnicaPtpMasterEventType_e kind)
{
    if (user != nullptr)
    {
        static_cast<PtpController*>(user)->OnMaster(info, kind);
    }
}

void PtpController::OnMaster(IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                             IMacnicaInterface::MacnicaPtpMasterEventType_e kind)
{
    const ZEL::COid row(static_cast<uint32_t>(info.clockIdentity),
                        static_cast<uint32_t>(info.clockIdentity >> 32));
    const ZEL::CParam values = MasterRow(info);
    const ZEL::CAttachedThread attached(m_Engine);
    const uint8_t domain = m_Domain;
    if (info.domainNumber == domain)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_RefClock = GetRefClock(domain, info.clockIdentity);
        }
        Publish("ptpCurrentClockIdentity", m_Inst, GetTranslateClockIdentity(info.clockIdentity));
    }
    std::lock_guard<std::mutex> lock(m_MasterMutex);
    switch (kind)
    {
        case IMacnicaInterface::MACNICA_PTP_MASTER_REMOVED:
            m_Engine.RemoveRow(MASTER_LIST_NAME, m_Inst, row, false);
            m_Masters.erase(row.OidStr());
            break;
        case IMacnicaInterface::MACNICA_PTP_MASTER_UPDATED:
        {
            const ZEL::CParam& held = m_Masters[row.OidStr()];
            for (const char* column : COLUMNS)
            {
                const std::string text = values[column].ToString();
                if (held[column].ToString("") != text)
                {
                    Publish(column, row, text);
                }
            }
            m_Masters[row.OidStr()] = values;
            break;
        }
        case IMacnicaInterface::MACNICA_PTP_MASTER_ADDED:
            m_Engine.InsertRow(MASTER_LIST_NAME, m_Inst, row, values, ZEL::CParam(), ZEL::CParam());
            m_Masters[row.OidStr()] = values;
            break;
        default:
            break;
    }
}
