/*
 * Polls the active input and the FPGA's error counters on a schedule of its own and logs what
 * moved. An operation on the state variable only stores the value and raises m_Dirty; the end of
 * the transaction then posts CommitConfig, which starts or stops the repeating UpdateStatus. The
 * two atomics are the hand-over between the framework's thread and the schedule's. The last values
 * seen survive a stop, so after a restart the first poll reports what changed in between.
 */
#include "StatusMonitor.h"

#include "CServerDataEngine.h"
#include "CThread.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "FpgaMemAdapter.h"
#include "LogText.h"
#include "ProductConstants.h"

namespace
{
const char* const STATE = "statusmonitorState";

// One error counter: where it is, the bits that count, and the line its change is logged with.
// A counter marked sameRead takes its bits from the word read for the one before it.
struct Counter_t
{
    uint32_t offset;
    uint32_t mask;
    const char* message;
    bool sameRead;
};

// Rows are matched by position with the array of last values, so the order here is also the order
// of m_EncoderCounters.
constexpr Counter_t ENCODER_TABLE[StatusMonitor::ENCODER_COUNTERS] = {
    {0x91014, 0xffffffff, "JPEG XS rtp mux error from 0x%x to 0x%x", false},
    {0x91020, 0xffffffff, "VCU rtp mux error from 0x%x to 0x%x", false},
    {0x9021c, 0xff, "RTP output copy overflow error from 0x%x to 0x%x", false},
};

// A sameRead row has to stand directly behind the row that reads its register. For 0x91eb4 one
// word of 0x203 gives 0x200 to the sequence row and 0x3 to the overflow row.
constexpr Counter_t DECODER_TABLE[StatusMonitor::DECODER_COUNTERS] = {
    {0x91a20, 0xffffffff, "JPEG XS rtp input have sequence error from 0x%x to 0x%x", false},
    {0x91a28, 0xff00, "JPEG XS rtp input buffer have overflow error from 0x%x to 0x%x", false},
    {0x91a18, 0xffffffff, "JPEG XS codestream have error from 0x%x to 0x%x", false},
    {0x91894, 0xffffffff, "JPEG XS decoder output have error from 0x%x to 0x%x", false},
    {0x91eb4, 0xf00, "VCU rtp input have sequence error from 0x%x to 0x%x", false},
    {0x91eb4, 0xf, "VCU rtp input have RTP overflow error from 0x%x to 0x%x", true},
    {0x99224, 0xffffffff, "VCU rtp input have Ring buffer overflow error from 0x%x to 0x%x", false},
    {0x99228, 0xffffffff, "VCU rtp input have Ring buffer underflow error from 0x%x to 0x%x", false},
    {0x9915c, 0xf00, "VCU rtp input have Ring buffer sequence error from 0x%x to 0x%x", false},
};

// Reads each counter in order and logs those that moved since the last values, which it updates.
template <size_t N>
void CheckCounters(IMemAdapter& fpga, log4cpp::Category& log, const Counter_t (&counters)[N],
                   std::array<uint32_t, N>& last)
{
    // Outlives each turn of the loop so that a sameRead row can reuse it. The first row must do a
    // read of its own, or it would see this 0.
    uint32_t word = 0;
    for (size_t i = 0; i < N; ++i)
    {
        if (!counters[i].sameRead)
        {
            word = fpga.Read(counters[i].offset);
        }
        // Masked but not shifted, so a count in bits 8 to 11 is stored and logged as 0x200 rather
        // than 2.
        const uint32_t value = word & counters[i].mask;
        // The last values begin at 0, so a counter that already stands above 0 is logged by the
        // first poll.
        if (value != last[i])
        {
            log.error(counters[i].message, last[i], value);
            last[i] = value;
        }
    }
}

const char* LockText(uint32_t status)
{
    // Only 1 counts as locked. A change between two other values is still logged, with the same
    // word on both sides.
    return status == 1 ? "Lock" : "Unlock";
}
}  // namespace

StatusMonitor::StatusMonitor(ZEL::CZelServer& server, QW::CSchedule&)
    : m_Engine(server.GetDataEngine()),
      m_Schedule(),
      m_DbThread(m_Engine, QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
                 QW::CThread::GetPriority()),
      m_Fpga(*FpgaMemAdapter::Instance()),
      m_Oid(0),
      m_Log(log4cpp::Category::getInstance("statusMonitor"))
{
    // Set before the thread runs: a cancel has to wake the schedule, or the thread could stay
    // asleep in ProcessSchedule and not notice it.
    m_DbThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    server.RegZelEventHandler(this);
    m_Engine.CreateGroup("StatusMonitor", m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    // A log configuration that gives the monitor appenders of its own keeps its lines out of the
    // shared log; without them its lines go where every other component's go.
    if (!m_Log.getAllAppenders().empty())
    {
        m_Log.setAdditivity(false);
    }
    m_DbThread.Run();
    // Read once, here; UpdateStatus picks its counter table by this value from then on.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    UpdateVars();
    // The first commit goes through the schedule as well, so that m_PollEvent is set up on the
    // same thread as in later commits.
    m_Schedule.AddEvent(QW::MakeFunctor(this, &StatusMonitor::CommitConfig), 0, false);
}

StatusMonitor::~StatusMonitor()
{
    // The thread goes first, so that no commit can start a new poll after the cancel below.
    m_DbThread.Cancel();
    m_PollEvent.Cancel();
    m_Engine.UnregisterHandler(this);
}

void StatusMonitor::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
}

void StatusMonitor::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    if (ops.Label() != STATE)
    {
        return;
    }
    const uint32_t state = ops.Value().ToUInt32(0);
    // The state is stored before m_Dirty is raised, so a commit that finds the flag set also finds
    // the new state. Writing the value already held raises nothing.
    if (m_State.exchange(state) != state)
    {
        m_Dirty = true;
    }
}

void StatusMonitor::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    // Waiting for the end of the transaction lets several operations in it lead to one commit with
    // the last state.
    if (event == ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN && m_Dirty)
    {
        m_Schedule.AddEvent(QW::MakeFunctor(this, &StatusMonitor::CommitConfig), 0, false);
    }
}

void StatusMonitor::UpdateVars()
{
    m_State = ReadNumber(STATE);
    // Raised without a comparison, because the first commit must act on whatever state was found.
    m_Dirty = true;
}

void StatusMonitor::CommitConfig()
{
    // Cleared before the state is read: a change that comes in during the commit raises it again
    // and is picked up by the next one.
    if (!m_Dirty.exchange(false))
    {
        return;
    }
    // Cancelled even when the state is on, otherwise a second repeating poll would run beside the
    // first.
    m_PollEvent.Cancel();
    if (m_State == STATE_ON)
    {
        m_PollEvent =
            m_Schedule.AddEvent(QW::MakeFunctor(this, &StatusMonitor::UpdateStatus), POLL_PERIOD_MS, true);
    }
}

void StatusMonitor::UpdateStatus()
{
    InputStatusMonitor();
    // Each mode other than the encoder's, UNIT_MODE_NONE included, is polled with the decoder
    // counters.
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        EncoderStatusMonitor();
    }
    else
    {
        DecoderStatusMonitor();
    }
}

uint32_t StatusMonitor::ReadNumber(const char* label)
{
    return m_Engine.GetVar(DB_AUTH_USER, label, m_Oid).Val().ToUInt32(0);
}

void StatusMonitor::InputStatusMonitor()
{
    const uint32_t lock = ReadNumber("inputselectionActiveInputStatus");
    const uint32_t format = ReadNumber("inputselectionActiveVideoFormat");
    if (lock != m_InputLock)
    {
        // The source is read at the moment of logging, so after a switch of inputs the line names
        // the new source for both the old and the new status.
        m_Log.debug("%s input lock status is from %s to %s", GetInputSourceString().c_str(),
                    LockText(m_InputLock), LockText(lock));
        m_InputLock = lock;
    }
    if (format != m_InputFormat)
    {
        m_Log.debug("%s input video format is from %s to %s", GetInputSourceString().c_str(),
                    CommonInterface::GetDisplayTypeString(DisplayType_e(m_InputFormat)).c_str(),
                    CommonInterface::GetDisplayTypeString(DisplayType_e(format)).c_str());
        m_InputFormat = format;
    }
}

void StatusMonitor::EncoderStatusMonitor()
{
    CheckCounters(m_Fpga, m_Log, ENCODER_TABLE, m_EncoderCounters);
}

void StatusMonitor::DecoderStatusMonitor()
{
    CheckCounters(m_Fpga, m_Log, DECODER_TABLE, m_DecoderCounters);
}

std::string StatusMonitor::GetInputSourceString()
{
    switch (ReadNumber("inputselectionActiveSrc"))
    {
        case 0:
        case 4:
        case 255:
        case 256:
            return "UNKNOWN";
        case 1:
            return "HDMI";
        case 2:
            return "USB-C";
        case 3:
            // The group is only consulted for source 3; a group other than 1 is reported as VCU.
            return ReadNumber("inputselectionIpGroup") == 1 ? "JPEG-XS" : "VCU";
        default:
            return "";
    }
}
