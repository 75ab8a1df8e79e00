#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <log4cpp/Category.hh>

#include "CSchedule.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"

class IMemAdapter;
class Nca9555ControlHal;

namespace ZEL
{
class CServerDataEngine;
}

// The HDBaseT link of boards that carry an HDBaseT chip behind the two I/O expanders: receive mode
// on an encoder, transmit mode on a decoder, the link power (PSE) and its mode as clients set them
// in "Hdbt" ".0", and the link state with a link-speed figure published there every 1000 ms. The
// figure is what the active video needs: bits per component x the FPGA's counter x 24, scaled by
// the chroma format. Operations take effect at once. No unit builds it.
class HdbtController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    static constexpr uint32_t INIT_REG = 0x900A0;
    static constexpr uint32_t CONTROL_REG = 0x900A4;
    static constexpr uint32_t STATUS_REG = 0x900A8;
    static constexpr uint32_t COUNTER_REG = 0x900AC;
    static constexpr uint32_t RESET_REG = 0x90044;
    static constexpr uint32_t CONTROL_IDLE = 0xC80;
    static constexpr uint32_t CONTROL_LINK = 0xC81;
    static constexpr uint32_t CONTROL_LINK_HDCP = 0xC82;
    static constexpr uint32_t START_DELAY_MS = 800;
    static constexpr uint32_t POLL_PERIOD_MS = 1000;

    enum LinkStatus_e : uint32_t
    {
        LINK_NONE = 1,
        LINK_UP = 2,
        LINK_UP_HDCP = 3,
    };

    // Blocks its caller for 800 ms after the expanders are set up.
    HdbtController(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, IMemAdapter& mem,
                   Nca9555ControlHal& expanders);
    ~HdbtController() override;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // The link power and its mode as the data model holds them, into the expanders.
    void UpdateVars();
    // One status poll.
    void UpdateStatus();
    void SetHdbtRxMode();
    void SetHdbtTxMode();

    // The link-speed figure of a poll; false when the format has no figure.
    static bool LinkSpeed(uint32_t chroma, uint32_t depth, uint32_t counter, uint32_t& speed);

private:
    void ArmPoll();
    void PseSwitch(int32_t value);
    void PseModeSelect(int32_t value);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IMemAdapter& m_Mem;
    Nca9555ControlHal& m_Expanders;
    QW::CSchedule::CEvent m_PollEvent;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    const char* m_ConnectionLabel = nullptr;
    const char* m_HdcpLabel = nullptr;
    // Written by change events, read by the poll.
    std::atomic<uint32_t> m_HdmiVideoHdcp{1};
    // Closed first on destruction: no poll reaches a controller that is gone.
    ScheduledWork m_Work{m_Schedule};
};
