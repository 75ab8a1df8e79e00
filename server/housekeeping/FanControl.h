#pragma once

#include <atomic>
#include <cstdint>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "FanControlHal.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"

class Temperature;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The fan follows the die temperature: each reading picks one of five levels, with dead bands
// between them so that the fan does not hunt; through the group "FanSpeed" a client switches to
// a manual percentage (mode 2), and every 2 s the speed the fan actually runs at is published.
// Readings, commits and the status poll run on the schedule handed in; operations arrive on the
// framework's thread.
class FanControl : public ZEL::IZelHandler, public QW::CUncopyable
{
public:
    static constexpr uint32_t CONTROL_MODE_MANUAL = 2;
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;

    FanControl(ZEL::CZelServer& server, QW::CSchedule& schedule, FanControlHal& hal,
               Temperature& temperature);
    ~FanControl() override;

    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    ZEL::CParam GetVolatileVal(const std::string& label, const ZEL::COid& inst,
                               ZEL::CServerDataEngine& engine) const override;

    // The subscriber of the readings (hundredths of a degree Celsius).
    void GetFanSpeed(short reading);
    void CommitConfig();
    // Renews the subscription to the readings: dropped, and taken again unless in manual mode.
    void ReSubscribe();
    void UpdateFanSpeed();

private:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    ZEL::COid m_Oid;
    FanControlHal& m_FanControlHal;
    Temperature& m_Temperature;
    // Written by operations on the framework's thread, read by the commit on the schedule's.
    std::atomic<uint32_t> m_ControlMode{1};
    // The schedule's thread only.
    FanControlHal::FanWorkMode_e m_Level = FanControlHal::FAN_WORK_MODE_40;
    std::atomic<uint32_t> m_Percentage{20};
    // Set by an operation that changed something, taken by the commit: a change recorded while a
    // commit runs leaves it set for the next one.
    std::atomic<bool> m_Pending{false};
    ScheduledWork m_Work{m_Schedule};
    QW::CSchedule::CEvent m_StatusEvent;
};
