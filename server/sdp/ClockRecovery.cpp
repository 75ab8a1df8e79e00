/*
 * Keeps the output clock in step with the received video by driving ClockRecoveryHal, and
 * publishes statistics on it. A format, timing or seamless switching change goes through
 * CommitConfig, which programs the clock and sets m_State back to 0. Repeated AdjustClock calls
 * with an unchanged input then step ConfigClockRecovery through its states until it measures, and
 * UpdateStatus publishes the results periodically. Change events only store values, raise m_Clear
 * or post a commit; m_CommitMutex guards the handle of the pending commit.
 */
#include "ClockRecovery.h"

#include <algorithm>

#include "CZelServer.h"
#include "LogText.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid DECODER_INST(".1");

// The changes that reprogram the clock, then the settings, in the order of subscription.
const char* const UNIT_LABELS[] = {"inputselectionSeamlessSwitchingState", "outputVideoFormat",
                                   "outputVideoTimingStandard"};
// Changes of these are only stored; unlike the labels above they post no commit.
const char* const OWN_LABELS[] = {"clockrecoveryBufferStepValue", "clockrecoveryAdjustValue", "clockrecoveryMaxDiff",
                                  "clockrecoveryClearStatusApply"};
}  // namespace

ClockRecovery::ClockRecovery(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                             ClockRecoveryHal& clockRecoveryHal)
    : m_Log(log4cpp::Category::getInstance("kvz.clockrecovery")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_ClockRecoveryHal(clockRecoveryHal),
      m_Inst(inst)
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("ClockRecovery", m_Inst, this);
    for (const char* label : UNIT_LABELS)
    {
        m_Engine.Subscribe(label, this, UNIT_INST);
    }
    for (const char* label : OWN_LABELS)
    {
        m_Engine.Subscribe(label, this, m_Inst);
    }
    UpdateVars();
    // The clock is first programmed from the schedule, not from within the constructor.
    PostCommit();
}

ClockRecovery::~ClockRecovery()
{
    // The handlers are removed before the events are cancelled, since a change arriving later
    // would post a new commit.
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    for (const char* label : UNIT_LABELS)
    {
        m_Engine.Unsubscribe(label, this, UNIT_INST);
    }
    for (const char* label : OWN_LABELS)
    {
        m_Engine.Unsubscribe(label, this, m_Inst);
    }
    {
        // PostCommit assigns m_CommitEvent under this mutex, so it is cancelled under it too.
        QW::CMutex::Guard guard(m_CommitMutex);
        m_CommitEvent.Cancel();
    }
    m_StatusEvent.Cancel();
    // A commit, step or publication already running finishes before the object goes.
    m_Schedule.Flush();
    // A commit that ran meanwhile armed the publication again.
    m_StatusEvent.Cancel();
}

void ClockRecovery::UpdateVars()
{
    // The input format is read from the engine only here; afterwards AdjustClock supplies it.
    m_InputFormat = ReadNumber("videodecodeNativeFormat", DECODER_INST);
    m_OutputFormat = ReadNumber("outputVideoFormat", UNIT_INST);
    m_SeamlessState = ReadNumber("inputselectionSeamlessSwitchingState", UNIT_INST);
    m_AdjustValue = ReadNumber("clockrecoveryAdjustValue", m_Inst);
    m_BufferStepValue = ReadNumber("clockrecoveryBufferStepValue", m_Inst);
    m_MaxDiff = ReadNumber("clockrecoveryMaxDiff", m_Inst);
    m_Changed = true;
}

void ClockRecovery::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    // Tested ahead of the blank check, so a blank value also requests the clearing. The statistics
    // themselves are reset later, by the next measurement or by state 0.
    if (label == "clockrecoveryClearStatusApply")
    {
        m_Clear = true;
        return;
    }
    // A blank text leaves the value as it is.
    if (newValue.find_first_not_of(" \t\r\n") == std::string::npos)
    {
        return;
    }
    uint32_t value = 0;
    QW::Str::FromStr(newValue, value);
    if (label == "outputVideoFormat")
    {
        // An output format of 0 is ignored: the clock stays programmed for the last one.
        if (value == 0)
        {
            return;
        }
        m_OutputFormat = value;
        PostCommit();
    }
    else if (label == "outputVideoTimingStandard")
    {
        m_OutputTimingStandard = value;
        PostCommit();
    }
    else if (label == "inputselectionSeamlessSwitchingState")
    {
        m_SeamlessState = value;
        PostCommit();
    }
    else if (label == "clockrecoveryBufferStepValue")
    {
        // No commit is needed, as ConfigClockRecovery passes the three settings to the hardware
        // layer afresh with each measurement.
        m_BufferStepValue = value;
    }
    else if (label == "clockrecoveryAdjustValue")
    {
        m_AdjustValue = value;
    }
    else if (label == "clockrecoveryMaxDiff")
    {
        m_MaxDiff = value;
    }
}

// Answers reads of the three settings from the members, which hold the values in use; other labels
// get a null value.
ZEL::CParam ClockRecovery::GetVolatileVal(const std::string& label, const ZEL::COid&, ZEL::CServerDataEngine&) const
{
    if (label == "clockrecoveryAdjustValue")
    {
        return ZEL::CParam(m_AdjustValue.load());
    }
    if (label == "clockrecoveryBufferStepValue")
    {
        return ZEL::CParam(m_BufferStepValue.load());
    }
    if (label == "clockrecoveryMaxDiff")
    {
        return ZEL::CParam(m_MaxDiff.load());
    }
    return ZEL::CParam(ZEL::CParam::PT_NULL);
}

// The commit takes the changed flag, so one pending commit serves every change before it runs.
void ClockRecovery::PostCommit()
{
    // Raised before the pending check: a commit that is still waiting will then find the flag up
    // and include this change.
    m_Changed = true;
    QW::CMutex::Guard guard(m_CommitMutex);
    if (!m_CommitEvent.IsPending())
    {
        m_CommitEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &ClockRecovery::CommitConfig), 0, false);
    }
}

void ClockRecovery::CommitConfig()
{
    // AdjustClock also calls this directly, so a posted commit may find its change already
    // applied.
    if (!m_Changed.exchange(false))
    {
        return;
    }
    // The handle is overwritten below, after which the old periodic event could no longer be
    // cancelled through it.
    m_StatusEvent.Cancel();
    m_ClockRecoveryHal.ConfigClockByVideoFormat(
        0, DisplayType_e(m_InputFormat.load()), DisplayType_e(m_OutputFormat.load()),
        VideoTimingStandard_e(m_InputTimingStandard.load()), VideoTimingStandard_e(m_OutputTimingStandard.load()),
        m_RtcpClock.load(), Enable_e(m_SeamlessState.load()));
    // The new clock setup starts the sequence over, so statistics from the old one are dropped at
    // the next step.
    m_State = 0;
    m_StatusEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &ClockRecovery::UpdateStatus), STATUS_PERIOD_MS, true);
}

void ClockRecovery::AdjustClock(DisplayType_e format, VideoTimingStandard_e timingStandard, uint32_t rtcpClock)
{
    // Stored first because both paths below use it.
    m_RtcpClock = rtcpClock;
    // An unchanged input advances the recovery by one step; a changed one reprograms the clock
    // instead and takes no step in this call.
    if (format == m_InputFormat && timingStandard == m_InputTimingStandard)
    {
        ConfigClockRecovery();
        return;
    }
    m_InputFormat = format;
    m_InputTimingStandard = timingStandard;
    m_Changed = true;
    CommitConfig();
}

// Takes one step per call. After a commit the first call clears the statistics, the second looks
// for a valid input, the third only lets one call pass and the fourth measures, provided the input
// was valid at the second. Without a valid input it stays in state 1.
void ClockRecovery::ConfigClockRecovery()
{
    switch (m_State)
    {
        case 0:
            // A clear request still open is served by the reset below; left up, it would discard
            // the first measurement.
            m_Clear = false;
            ClearStatistics();
            m_State = 1;
            break;
        case 1:
            // One valid channel of the two is enough.
            if (m_ClockRecoveryHal.CheckInputValid(FIRST_VIDEO_CHANNEL) ||
                m_ClockRecoveryHal.CheckInputValid(SECOND_VIDEO_CHANNEL))
            {
                m_State = 2;
            }
            break;
        case 2:
            m_State = 3;
            break;
        default:
        {
            m_ClockRecoveryHal.UpdateFreqAdjustValue();
            const ClockRecoveryConfig_t config{m_AdjustValue.load(), m_BufferStepValue.load(), m_MaxDiff.load()};
            UpdateClockStatus(m_ClockRecoveryHal.CheckUpdateVideoInput(
                false, config, false, VideoTimingStandard_e(m_InputTimingStandard.load()),
                VideoTimingStandard_e(m_OutputTimingStandard.load()), m_RtcpClock.load(),
                Enable_e(m_SeamlessState.load())));
            break;
        }
    }
}

void ClockRecovery::ClearStatistics()
{
    m_Current = ClockRecoveryStatus_t{0, 0, 0};
    m_Max = ClockRecoveryStatus_t{0, 0, 0};
    // The minima start at the largest 32-bit value so that the first measurement replaces them: a
    // buffer level of 5 makes both minimum and maximum 5. Until then 4294967295 is published as
    // the minimum.
    m_Min = ClockRecoveryStatus_t{0xffffffff, 0xffffffff, 0xffffffff};
}

void ClockRecovery::UpdateClockStatus(const ClockRecoveryStatus_t& status)
{
    // The exchange takes the request, so it clears once. The measurement at hand is dropped with
    // the old ones, and the next begins the new statistics.
    if (m_Clear.exchange(false))
    {
        ClearStatistics();
        return;
    }
    m_Current = status;
    m_Max = {std::max(m_Max.recoveryClock, status.recoveryClock), std::max(m_Max.rtcpClock, status.rtcpClock),
             std::max(m_Max.bufferLevel, status.bufferLevel)};
    m_Min = {std::min(m_Min.recoveryClock, status.recoveryClock), std::min(m_Min.rtcpClock, status.rtcpClock),
             std::min(m_Min.bufferLevel, status.bufferLevel)};
}

// Publishes all nine values at each period, changed or not, including the starting values while
// nothing has been measured.
void ClockRecovery::UpdateStatus()
{
    const std::pair<const char*, uint32_t> values[] = {
        {"clockrecoveryCurrentRecoveryClock", m_Current.recoveryClock},
        {"clockrecoveryCurrentRtcpClock", m_Current.rtcpClock},
        {"clockrecoveryCurrentBufferLevel", m_Current.bufferLevel},
        {"clockrecoveryMaxRecoveryClock", m_Max.recoveryClock},
        {"clockrecoveryMaxRtcpClock", m_Max.rtcpClock},
        {"clockrecoveryMaxBufferLevel", m_Max.bufferLevel},
        {"clockrecoveryMinRecoveryClock", m_Min.recoveryClock},
        {"clockrecoveryMinRtcpClock", m_Min.rtcpClock},
        {"clockrecoveryMinBufferLevel", m_Min.bufferLevel},
    };
    for (const auto& [label, value] : values)
    {
        m_Engine.UpdateVar(label, m_Inst, QW::Str::ToStr(value));
    }
}

uint32_t ClockRecovery::ReadNumber(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}
