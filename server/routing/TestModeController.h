#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSchedule.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"

class IpmxFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The unit's test-mode switch ("TestModeEncode" on an encoder, "TestModeDecode" on a decoder) and
// the format the test pattern takes: while the switch is on, every 2000 ms it publishes the HDMI
// input's format (encoder) or the video wall's output format (decoder), falling back to the codec's
// manual format. It drives no hardware: the processing path, the input selection and the output
// format act on what it publishes.
//
// Threads: operations and the end of a transaction arrive on the framework's thread, the commit
// and the status runs on the schedule's; one lock guards the state they share.
class TestModeController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;

    TestModeController(const ZEL::COid& instance, ZEL::CZelServer& server, QW::CSchedule& schedule,
                       IpmxFpgaHal& ipmxFpgaHal);
    ~TestModeController() override;
    TestModeController(const TestModeController&) = delete;
    TestModeController& operator=(const TestModeController&) = delete;

    // It watches nothing.
    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

private:
    void BuildDataGroup();
    void UpdateVars();
    // Scheduled work.
    void CommitConfig();
    void UpdateStatus();
    // Runs work on the schedule after delayMs; the handle goes into event.
    void Post(QW::CSchedule::CEvent& event, void (TestModeController::*work)(), uint32_t delayMs);
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    void Publish(const std::string& label, uint32_t value);

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    const ZEL::COid m_Inst;
    bool m_JpegXsSupported = false;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    std::mutex m_Mutex;
    uint32_t m_Enable = 0;
    bool m_Changed = false;
    QW::CSchedule::CEvent m_CommitEvent;
    QW::CSchedule::CEvent m_StatusEvent;
    ScheduledWork m_Work{m_Schedule};
};
