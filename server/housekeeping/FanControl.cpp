#include "FanControl.h"

#include <climits>
#include <string>

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "Temperature.h"

namespace
{
const char* const CONTROL_MODE = "fanspeedControlMode";
const char* const PERCENTAGE = "fanspeedPercentage";

// The level a reading calls for: a reading in a dead band between two levels (and a reading of
// 0 or below, which no working sensor gives) keeps the current one.
FanControlHal::FanWorkMode_e LevelFor(short reading, FanControlHal::FanWorkMode_e current)
{
    struct Band_t
    {
        short low;
        short high;
        FanControlHal::FanWorkMode_e level;
    };
    static constexpr Band_t bands[] = {
        {1, 3500, FanControlHal::FAN_WORK_MODE_25},          {3700, 4800, FanControlHal::FAN_WORK_MODE_40},
        {5000, 5800, FanControlHal::FAN_WORK_MODE_50},       {6000, 6700, FanControlHal::FAN_WORK_MODE_75},
        {6800, SHRT_MAX, FanControlHal::FAN_WORK_MODE_FULL},
    };
    for (const Band_t& band : bands)
    {
        if (reading >= band.low && reading <= band.high)
        {
            return band.level;
        }
    }
    return current;
}
}  // namespace

FanControl::FanControl(ZEL::CZelServer& server, QW::CSchedule& schedule, FanControlHal& hal,
                       Temperature& temperature)
    : m_Log(log4cpp::Category::getInstance("kvz.FanControl")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Oid(0),
      m_FanControlHal(hal),
      m_Temperature(temperature)
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("FanSpeed", m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_FanControlHal.SetFanSpeed(m_Level);
    m_Temperature.Subscribe(QW::MakeFunctor(this, &FanControl::GetFanSpeed));
    m_StatusEvent = m_Work.Post([this] { UpdateFanSpeed(); }, STATUS_PERIOD_MS, true);
}

FanControl::~FanControl()
{
    m_Temperature.Unsubscribe(QW::MakeFunctor(this, &FanControl::GetFanSpeed));
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    m_StatusEvent.Cancel();
    // A commit or poll of this object that runs now ends before its members go.
    m_Schedule.Flush();
}

void FanControl::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    m_Log.debug("%s(%u) %s", "ExecuteOp", __LINE__, ops.Label().c_str());
    if (ops.Label() == CONTROL_MODE)
    {
        const uint32_t mode = ops.Value().ToUInt32(0);
        if (m_ControlMode.exchange(mode) != mode)
        {
            m_Pending = true;
        }
        ReSubscribe();
    }
    else if (ops.Label() == PERCENTAGE)
    {
        const uint32_t percentage = ops.Value().ToUInt32(0);
        if (m_Percentage.exchange(percentage) != percentage)
        {
            m_Pending = true;
        }
    }
}

void FanControl::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (event == ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN && m_Pending)
    {
        m_Work.Post([this] { CommitConfig(); });
    }
}

ZEL::CParam FanControl::GetVolatileVal(const std::string& label, const ZEL::COid&,
                                       ZEL::CServerDataEngine&) const
{
    if (label == CONTROL_MODE)
    {
        return ZEL::CParam(static_cast<int32_t>(m_ControlMode.load()));
    }
    if (label == PERCENTAGE)
    {
        return ZEL::CParam(m_Percentage.load());
    }
    return ZEL::CParam(ZEL::CParam::PT_NULL);
}

void FanControl::GetFanSpeed(short reading)
{
    const FanControlHal::FanWorkMode_e level = LevelFor(reading, m_Level);
    if (level != m_Level)
    {
        m_Level = level;
        m_FanControlHal.SetFanSpeed(m_Level);
    }
}

void FanControl::CommitConfig()
{
    if (!m_Pending.exchange(false))
    {
        return;
    }
    if (m_ControlMode == CONTROL_MODE_MANUAL)
    {
        m_FanControlHal.SetFanSpeedManual(m_Percentage);
    }
    else
    {
        m_FanControlHal.SetFanSpeed(m_Level);
    }
}

void FanControl::ReSubscribe()
{
    const Temperature::Subscriber_t subscriber = QW::MakeFunctor(this, &FanControl::GetFanSpeed);
    m_Temperature.Unsubscribe(subscriber);
    if (m_ControlMode != CONTROL_MODE_MANUAL)
    {
        m_Temperature.Subscribe(subscriber);
    }
}

void FanControl::UpdateFanSpeed()
{
    m_Engine.UpdateVar("fanspeedStatus", m_Oid, std::to_string(m_FanControlHal.GetFanSpeedPercentage()),
                       false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}
