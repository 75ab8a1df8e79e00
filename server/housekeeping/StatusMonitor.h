#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

class IMemAdapter;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// A diagnostic logger: while "statusmonitorState" is 1 it looks every 3 s at the active input
// (lock and format) and at the error counters of the FPGA's media paths (an encoder's transmit
// counters, a decoder's receive counters) and logs every value that changed since the last look.
// It publishes and changes nothing. Operations arrive on the framework's thread; the polls run on
// its own schedule.
class StatusMonitor : public ZEL::IManagedEventSink, public ZEL::IZelHandler, public QW::CUncopyable
{
public:
    static constexpr uint32_t POLL_PERIOD_MS = 3000;
    static constexpr uint32_t STATE_ON = 1;
    // The counters of each unit mode, in their tables' order.
    static constexpr size_t ENCODER_COUNTERS = 3;
    static constexpr size_t DECODER_COUNTERS = 9;

    // The schedule handed in is not used: the monitor runs on its own.
    StatusMonitor(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~StatusMonitor() override;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;

    QW::CSchedule& Schedule() { return m_Schedule; }

private:
    void UpdateVars();
    void CommitConfig();
    void UpdateStatus();
    void InputStatusMonitor();
    void EncoderStatusMonitor();
    void DecoderStatusMonitor();
    std::string GetInputSourceString();
    uint32_t ReadNumber(const char* label);

    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule m_Schedule;
    ZEL::CDbThread m_DbThread;
    QW::CSchedule::CEvent m_PollEvent;
    IMemAdapter& m_Fpga;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    ZEL::COid m_Oid;
    // Written by operations on the framework's thread, read by the commit on the schedule's.
    std::atomic<uint32_t> m_State{0};
    std::atomic<bool> m_Dirty{false};
    // The last values seen, on the schedule's thread only.
    uint32_t m_InputLock = 0;
    uint32_t m_InputFormat = 0;
    std::array<uint32_t, ENCODER_COUNTERS> m_EncoderCounters{};
    std::array<uint32_t, DECODER_COUNTERS> m_DecoderCounters{};
    log4cpp::Category& m_Log;
};
