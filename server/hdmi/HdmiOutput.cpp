/*
 * Runs the HDMI output: it programs the MIPI transmit path, switches the two output chips,
 * forwards CEC commands and builds the colour signalling. Setting changes are posted to the
 * schedule, where ApplyChange stores them and RequestCommit posts CommitConfig if something is
 * dirty; the commit programs the path and rearms the status poll. After a decoder has programmed
 * the transmitter, MonitorProcess watches it and resets it when it does not become ready. CEC
 * commands bypass the commit and go out from the framework's callback, so their map has its own
 * mutex, while the settings rely on the single schedule.
 */
#include "HdmiOutput.h"

#include <log4cpp/Category.hh>

#include <cstdio>
#include <iterator>

#include "CFunctor.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "FpgaMemAdapter.h"
#include "HdmiEconomyMode.h"
#include "HdmiValueText.h"
#include "IpmxCommon.h"
#include "Lt86121exControlHal.h"
#include "Lt9611uxcControlHal.h"
#include "MipiControlHal.h"
#include "ProductConstants.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid GROUP_INST(".1");
const char* const ALL = ".%";
const char* const RAW_CMD = "hdmiceccustomercmdRawCmd";

struct Watched_t
{
    const char* label;
    const ZEL::COid* inst;  // null: every instance
};
// Watched on every unit, in the order subscribed.
const Watched_t kWatched[] = {
    {"hdmioutputEnable", &GROUP_INST},
    {"hdmioutputCecStandardCommand", &GROUP_INST},
    {"hdmioutputCecStandardCommandApply", &GROUP_INST},
    {"hdmioutputCecCustomCommand", &GROUP_INST},
    {"hdmioutputCecCustomCommandApply", &GROUP_INST},
    {"hdmioutputGetMipiCrcFifoStatusApply", &GROUP_INST},
    {"hdmioutputClearMipiCrcFifoStatusApply", &GROUP_INST},
    {"hdmioutputVideoFormat", &GROUP_INST},
    {"hdmioutputDownstreamHdcpType", &GROUP_INST},
    {"outputVideoChromaFormat", &UNIT_INST},
    {"outputVideoColorDepth", &UNIT_INST},
    {"outputVideoTimingStandard", &UNIT_INST},
    {"testmodedecodeEnable", &GROUP_INST},
    {"inputselectionPrimary", &UNIT_INST},
    {"inputselectionSecondary", &UNIT_INST},
    {"inputSelectionActive", &UNIT_INST},
    {"inputselectionHdcpRxCapability", &UNIT_INST},
    {"hdmiinputVideoHdcp", &GROUP_INST},
    {"hdmiinputVideoColorimetry", &GROUP_INST},
    {"unitEconomyMode", nullptr},
};
const Watched_t kWatchedEncoder[] = {
    {"outputState", &UNIT_INST},
};
const Watched_t kWatchedDecoder[] = {
    {"videodecodeNativeColorimetry", &GROUP_INST},
    {"videodecodeFormatMode", &GROUP_INST},
    {"outputVideoProcessChromaFormat", &UNIT_INST},
    {"outputVideoProcessColorDepth", &UNIT_INST},
};

// One function serves both directions, so a table is unsubscribed with exactly the patterns it was
// subscribed with. A null instance turns into the pattern for every instance.
template <size_t N>
void SubscribeAll(ZEL::CServerDataEngine& engine, ZEL::IManagedEventSink* sink, const Watched_t (&list)[N],
                  bool subscribe)
{
    for (const Watched_t& watched : list)
    {
        const std::string pattern = watched.inst == nullptr ? ALL : watched.inst->OidStr();
        if (subscribe)
            engine.Subscribe(watched.label, sink, pattern);
        else
            engine.Unsubscribe(watched.label, sink, pattern);
    }
}

bool IsLocalInput(InputType_e type)
{
    return type == INPUT_TYPE_HDMI || type == INPUT_TYPE_USBC;
}

// The output HDCP policy: for each input capability, display HDCP and source encryption, the
// output HDCP and blanking ("out/black") for the transmit types 3, 9, 10 and 11.
constexpr uint32_t kRxCaps[] = {4, 1};
// The positions in this and the neighbouring key arrays are the indexes into kPolicy, so their
// order and the order of the table have to change together.
constexpr uint32_t kDsTypes[] = {0, 1, 2};
constexpr uint32_t kSrcTypes[] = {1, 2, 5, 6};
constexpr uint32_t kTxTypes[] = {3, 9, 10, 11};
struct Cell_t
{
    uint8_t out;
    bool black;
};
// The indexes are input capability, display HDCP, source encryption and transmit type. For
// example, kPolicy[0][0][1][2] is {1, 0}: capability 4, display 0, source 2 and transmit type 10
// give output HDCP 1 without blanking.
constexpr Cell_t kPolicy[2][3][4][4] = {
    {
        {{{3, 0}, {3, 0}, {3, 0}, {3, 0}},
         {{3, 1}, {3, 1}, {1, 0}, {3, 1}},
         {{3, 1}, {3, 1}, {2, 0}, {3, 1}},
         {{3, 1}, {3, 1}, {2, 0}, {3, 1}}},
        {{{3, 0}, {3, 0}, {1, 0}, {3, 0}},
         {{1, 1}, {1, 1}, {1, 1}, {3, 1}},
         {{1, 1}, {1, 1}, {1, 1}, {3, 1}},
         {{1, 1}, {1, 1}, {1, 1}, {3, 1}}},
        {{{3, 0}, {3, 0}, {2, 0}, {3, 0}},
         {{2, 1}, {2, 1}, {2, 1}, {3, 1}},
         {{2, 1}, {2, 1}, {2, 1}, {3, 1}},
         {{2, 1}, {2, 1}, {2, 1}, {3, 1}}},
    },
    {
        {{{3, 0}, {3, 0}, {3, 0}, {3, 0}},
         {{3, 1}, {3, 1}, {1, 0}, {3, 1}},
         {{3, 1}, {3, 1}, {2, 0}, {3, 1}},
         {{3, 1}, {3, 1}, {2, 0}, {3, 1}}},
        {{{3, 0}, {3, 0}, {1, 0}, {3, 0}},
         {{1, 0}, {1, 0}, {1, 0}, {3, 1}},
         {{1, 0}, {1, 0}, {1, 0}, {3, 1}},
         {{1, 1}, {1, 1}, {1, 1}, {3, 1}}},
        {{{3, 0}, {3, 0}, {2, 0}, {3, 0}},
         {{2, 0}, {2, 0}, {2, 0}, {3, 1}},
         {{2, 0}, {2, 0}, {2, 0}, {3, 1}},
         {{2, 0}, {2, 0}, {2, 0}, {3, 1}}},
    },
};

// Colour-space class by chroma format (0 unknown, RGB, 4:2:0, 4:2:2, 4:4:4) and depth (0 to 3).
constexpr HdmiOutput::ColorSpace_e kColorSpaces[5][4] = {
    {HdmiOutput::ColorSpace_e(0), HdmiOutput::ColorSpace_e(0), HdmiOutput::ColorSpace_e(0),
     HdmiOutput::ColorSpace_e(0)},
    {HdmiOutput::COLOR_SPACE_RGB, HdmiOutput::COLOR_SPACE_RGB, HdmiOutput::COLOR_SPACE_RGB,
     HdmiOutput::COLOR_SPACE_RGB},
    {HdmiOutput::COLOR_SPACE_YCBCR420_8BIT, HdmiOutput::COLOR_SPACE_YCBCR420_8BIT,
     HdmiOutput::COLOR_SPACE_YCBCR420_10BIT, HdmiOutput::COLOR_SPACE_YCBCR420_10BIT},
    {HdmiOutput::COLOR_SPACE_YCBCR422, HdmiOutput::COLOR_SPACE_YCBCR422, HdmiOutput::COLOR_SPACE_YCBCR422,
     HdmiOutput::COLOR_SPACE_YCBCR422},
    {HdmiOutput::COLOR_SPACE_YCBCR444, HdmiOutput::COLOR_SPACE_YCBCR444, HdmiOutput::COLOR_SPACE_YCBCR444,
     HdmiOutput::COLOR_SPACE_YCBCR444},
};

// The AVI colorimetry C, extended colorimetry EC and additional extension ACE of Colorimetry_e 0
// to 14.
constexpr uint8_t kAviC[15] = {2, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};
constexpr uint8_t kAviEc[15] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 0};
constexpr uint8_t kAviAce[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0};
}  // namespace

HdmiOutput::HdmiOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                       MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                       Lt86121exControlHal& lt86121exControlHal)
    : m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_MipiControlHal(mipiControlHal),
      m_Lt9611uxcControlHal(lt9611uxcControlHal),
      m_Lt86121exControlHal(lt86121exControlHal),
      m_Inst(instance),
      m_Log(log4cpp::Category::getInstance("kvz.HdmiOutput" + instance.OidStr()))
{
    // Flattens the table into 2 x 3 x 4 x 4 = 96 rows that carry their own keys, so m_HdcpPolicy
    // needs room for 96. The cell at indexes 0, 0, 1, 2 lands in row 1 * 4 + 2 = 6.
    size_t row = 0;
    for (size_t rx = 0; rx < 2; ++rx)
        for (size_t ds = 0; ds < 3; ++ds)
            for (size_t src = 0; src < 4; ++src)
                for (size_t tx = 0; tx < 4; ++tx)
                {
                    const Cell_t& cell = kPolicy[rx][ds][src][tx];
                    m_HdcpPolicy[row++] = {kSrcTypes[src], kRxCaps[rx], kTxTypes[tx],
                                           kDsTypes[ds],   cell.out,    cell.black};
                }

    server.RegZelEventHandler(this);
    m_Engine.CreateGroup("HdmiOutput", m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList(CEC_LIST, m_Inst, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.RegRecordRowHandler(CEC_LIST, m_Inst, this);
    m_Engine.UpdateVar("hdmioutputHotPlugStatus", m_Inst, "0");
    SubscribeAll(m_Engine, this, kWatched, true);
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    // Every mode other than encoder takes the decoder list. The destructor repeats this test, so
    // m_UnitMode must not change in between. UpdateVars below depends on it too.
    if (m_UnitMode == UNIT_MODE_ENCODER)
        SubscribeAll(m_Engine, this, kWatchedEncoder, true);
    else
        SubscribeAll(m_Engine, this, kWatchedDecoder, true);

    // The transmitter starts closed. A commit opens it once the formats are known or, on an
    // encoder, once the output is enabled.
    m_MipiControlHal.CloseMipiTx();
    UpdateVars();
    Post(&HdmiOutput::CommitConfig);
    ArmHotPlug();
}

HdmiOutput::~HdmiOutput()
{
    // Closing m_Work first keeps posted work from running on an object that is being taken apart.
    // The subscriptions and polls that could bring more work go next, and only then does the flush
    // make sense.
    m_Work.Close();
    m_Engine.UnregZelEventHandler(this);
    m_Engine.UnregRecordRowHandler(CEC_LIST, m_Inst, this);
    SubscribeAll(m_Engine, this, kWatched, false);
    if (m_UnitMode == UNIT_MODE_ENCODER)
        SubscribeAll(m_Engine, this, kWatchedEncoder, false);
    else
        SubscribeAll(m_Engine, this, kWatchedDecoder, false);
    m_StatusEvent.Cancel();
    m_MonitorEvent.Cancel();
    m_HotPlugEvent.Cancel();
    m_Engine.UnregisterHandler(this);
    m_Schedule.Flush();
    // Cleared after the flush, because a commit still in progress before it can fire this signal
    // through SetOutputSwitch.
    m_ResetChip.Clear();
}

void HdmiOutput::SubscribeResetChip(const QW::CFunctor<void()>& functor)
{
    // The functor is called from SetOutputSwitch, after both output chips have been enabled.
    m_ResetChip.Subscribe(functor);
}

void HdmiOutput::UnsubscribeResetChip(const QW::CFunctor<void()>& functor)
{
    m_ResetChip.Unsubscribe(functor);
}

void HdmiOutput::Post(void (HdmiOutput::*work)())
{
    m_Work.Post([this, work] { (this->*work)(); });
}

uint32_t HdmiOutput::ReadUnsigned(const std::string& label, const ZEL::COid& inst) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, inst);
}

void HdmiOutput::Publish(const char* label, uint32_t value)
{
    HdmiValueText::Publish(m_Engine, label, m_Inst, value);
}

// ---- Framework callbacks ------------------------------------------------------------------------

void HdmiOutput::HandleEvent(const std::string& label, const ZEL::COid&, const std::string&,
                             const std::string& newValue, const ZEL::CParam&)
{
    // CEC commands go out at once, from this callback; they never touch the configuration.
    if (label == "hdmioutputCecStandardCommand")
    {
        // The named variable is needed because CecStandardCommandProcess takes its argument by
        // non-const reference.
        Cec_e command = Cec_e(HdmiValueText::Parse(newValue));
        CecStandardCommandProcess(command);
        return;
    }
    if (label == "hdmioutputCecStandardCommandApply")
    {
        // The apply event sends the stored command again and ignores its own value, so a command
        // can be repeated without changing its variable.
        Cec_e command = Cec_e(ReadUnsigned("hdmioutputCecStandardCommand", GROUP_INST));
        CecStandardCommandProcess(command);
        return;
    }
    if (label == "hdmioutputCecCustomCommand")
    {
        m_Log.debug("[%s:%d]: hdmioutputCecCustomCommand=%s", "HandleEvent", 187, newValue.c_str());
        CecCustomCommandProcess(newValue);
        return;
    }
    if (label == "hdmioutputCecCustomCommandApply")
    {
        CecCustomCommandProcess(
            m_Engine.GetVar(DB_AUTH_USER, "hdmioutputCecCustomCommand", GROUP_INST).Val().ToString(""));
        return;
    }
    if (label == "hdmioutputGetMipiCrcFifoStatusApply")
    {
        char text[8];
        // The status is cut to one byte and printed as two upper-case hex digits, so 0x5 becomes
        // "05".
        std::snprintf(text, sizeof text, "%02X",
                      unsigned(m_Lt9611uxcControlHal.GetMipiRxCrcFifoStatus() & 0xFF));
        m_Engine.UpdateVar("hdmioutputMipiCrcFifoStatus", m_Inst, text);
        return;
    }
    if (label == "hdmioutputClearMipiCrcFifoStatusApply")
    {
        m_Lt9611uxcControlHal.ClearMipiRxCrcFifoStatus();
        return;
    }
    // The settings belong to the schedule's thread: the change is applied there, in the order the
    // events came.
    m_Work.Post([this, label, newValue] { ApplyChange(label, newValue); });
}

void HdmiOutput::ApplyChange(const std::string& label, const std::string& newValue)
{
    const uint32_t value = HdmiValueText::Parse(newValue);
    // Stored settings of which a 0 is no value: nothing changes and nothing is committed.
    const auto storeNonZero = [this, value](auto& setting)
    {
        if (value != 0)
        {
            // The store has to come first, since RequestCommit returns at once while nothing is
            // dirty.
            Store(setting, value);
            RequestCommit();
        }
    };
    if (label == "hdmioutputEnable")
        storeNonZero(m_OutputEnable);
    else if (label == "hdmioutputVideoFormat")
        storeNonZero(m_VideoFormat);
    else if (label == "outputVideoChromaFormat")
        storeNonZero(m_ChromaFormat);
    else if (label == "outputVideoColorDepth")
        storeNonZero(m_ColorDepth);
    else if (label == "outputVideoTimingStandard")
        storeNonZero(m_TimingStandard);
    else if (label == "testmodedecodeEnable")
        storeNonZero(m_DecodeTestModeEnable);
    else if (label == "unitEconomyMode")
        storeNonZero(m_EconomyModeEnable);
    else if (label == "videodecodeFormatMode")
        storeNonZero(m_FormatMode);
    else if (label == "outputVideoProcessChromaFormat")
        storeNonZero(m_ProcessChromaFormat);
    else if (label == "outputVideoProcessColorDepth")
        storeNonZero(m_ProcessColorDepth);
    else if (label == "inputselectionPrimary" || label == "inputselectionSecondary" ||
             label == "inputSelectionActive")
    {
        // Three labels lead here, so the active type is asked of the engine instead of being taken
        // from the event. It is stored first because UpdateColorimetryFromActiveSource chooses the
        // variable it reads by m_InputType.
        Store(m_InputType, CommonInterface::GetActiveInputType(m_Engine));
        UpdateColorimetryFromActiveSource();
        RequestCommit();
    }
    else if (label == "outputState")
    {
        m_OutputStateValue = Enable_e(value);
        // Both flags are set even if the value repeats. m_Dirty gets the commit past its check,
        // and m_OutputStateChanged makes an encoder switch the chips again although the output
        // enable equals the one last applied.
        m_Dirty = true;
        m_OutputStateChanged = true;
        RequestCommit();
    }
    else if (label == "hdmiinputVideoColorimetry")
    {
        // This variable counts only for a source other than IP, and videodecodeNativeColorimetry
        // only for IP. An event dropped here is not lost for good: a source switch reads the
        // matching variable afresh.
        if (m_InputType != INPUT_TYPE_IP)
            storeNonZero(m_SourceColorimetry);
    }
    else if (label == "videodecodeNativeColorimetry")
    {
        if (m_InputType != INPUT_TYPE_IP || value == 0)
            return;
        m_SourceColorimetry = Colorimetry_e(value);
        const Colorimetry_e avi = ConvertManualColorimetry(Colorimetry_e(value));
        const bool changed = avi != m_AviColorimetry;
        m_AviColorimetry = avi;
        // In automatic mode any non-zero native value asks for a commit. In manual mode only
        // BT.709 and BT.2020 are signalled, so a move between two native values that are both not
        // BT.2020 leaves the signalled one at BT.709 and needs none.
        if (m_FormatMode == MODE_AUTO || (m_FormatMode == MODE_MANUAL && changed))
        {
            m_Dirty = true;
            RequestCommit();
        }
    }
    // hdmioutputDownstreamHdcpType, inputselectionHdcpRxCapability and hdmiinputVideoHdcp are
    // watched for the HDCP policy, which nothing applies yet.
}

void HdmiOutput::HandleZelEvent(ZelEvent_e event)
{
    // The end of a transaction commits whatever is still marked dirty. It is posted because
    // RequestCommit works on members that belong to the schedule's thread.
    if (event == ZEL_EVENT_END_OF_TXN)
        Post(&HdmiOutput::RequestCommit);
}

void HdmiOutput::RequestCommit()
{
    // This check has to precede the cancels. The commit is what arms these polls again, so
    // cancelling them without posting one would leave them stopped.
    if (!m_Dirty)
        return;
    m_StatusEvent.Cancel();
    m_MonitorEvent.Cancel();
    Post(&HdmiOutput::CommitConfig);
}

void HdmiOutput::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    // The value is turned into text first, so HandleVars deals with one form, which also serves as
    // a key into the command map.
    HandleVars(ops.Label(), ops.Inst(), ZEL::CParam(ops.Value().ToString("")));
}

void HdmiOutput::RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS&, ZEL::CServerDataEngine& engine)
{
    const ZEL::COp& status = rows.RowStatusOp();
    const int32_t code = status.Value().ToInt32(0);
    const ZEL::CParam& data = rows.GetRowData();
    // Only codes 4 and 5 with a raw command in the row data are handled. In any other case the row
    // is not marked recorded and the map stays as it was.
    if ((code != 4 && code != 5) || !data.KeyExists(RAW_CMD))
        return;
    {
        // The lock covers the map alone and is released before the engine is called, so a callback
        // made from there that takes the same mutex cannot block on it.
        std::lock_guard<std::mutex> hold(m_CecMutex);
        m_CecCommands[status.Inst().OidStr()] = data[RAW_CMD].ToString("");
    }
    engine.InsertRow(CEC_LIST, m_Inst, status.Inst(), data);
    rows.MarkRecorded();
}

void HdmiOutput::RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine& engine)
{
    engine.RemoveRow(CEC_LIST, m_Inst, ops.Inst());
    {
        std::lock_guard<std::mutex> hold(m_CecMutex);
        // Erasing a key that is not in the map does nothing, so a row that never carried a raw
        // command needs no special case.
        m_CecCommands.erase(ops.Inst().OidStr());
    }
    ops.MarkRecorded();
}

// ---- Commit -------------------------------------------------------------------------------------

void HdmiOutput::CommitConfig()
{
    if (!HdmiEconomyMode::BeginCommit(m_EconomyModeEnable, m_AppliedEconomyMode, m_Dirty,
                                      [this](const Enable_e& mode) { SetEconomyMode(mode); }))
        return;

    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // Chooses the formats to transmit. Test mode is checked first and takes the output
        // settings whatever the source is; an IP source takes the process formats.
        bool program = true;
        if (m_DecodeTestModeEnable == ENABLE_ON)
        {
            m_TxChromaFormat = m_ChromaFormat;
            m_TxColorDepth = m_ColorDepth;
        }
        else if (m_InputType == INPUT_TYPE_IP)
        {
            m_TxChromaFormat = m_ProcessChromaFormat;
            m_TxColorDepth = m_ProcessColorDepth;
        }
        else
        {
            program = false;  // a local input looped through: the input side sets the path
        }
        if (program)
        {
            // The chosen formats are kept in members because MonitorProcess programs the same ones
            // again after a reset. Clearing both counters gives the new configuration its full
            // allowance of retries.
            m_MipiControlHal.SetMipiTx(m_VideoFormat, m_TxChromaFormat, m_TxColorDepth, m_TimingStandard);
            m_NotReadyCount = 0;
            m_ResetCount = 0;
            ArmMonitor();
        }
    }
    // A format of 0 is not known yet, so the transmitter is not opened here until all three have a
    // value.
    if (m_VideoFormat != 0 && m_ChromaFormat != 0 && m_ColorDepth != 0)
        OpenMipiTxOnce();
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        if (m_OutputStateValue == ENABLE_ON)
        {
            // A new output state forces the switch. Otherwise it is used only when the enable
            // differs from the one last applied, so an unrelated commit does not enable the chips
            // and send the reset signal again.
            if (m_OutputStateChanged)
            {
                SetOutputSwitch(m_OutputEnable);
                m_OutputStateChanged = false;
            }
            else if (m_OutputEnable != m_AppliedOutputEnable)
            {
                SetOutputSwitch(m_OutputEnable);
            }
        }
        else
        {
            m_Lt9611uxcControlHal.Disable();
            m_Lt86121exControlHal.Disable();
        }
        if (m_OutputEnable == ENABLE_ON)
            OpenMipiTxOnce();
        // Recorded even while the output state is off. That cannot hide a needed switch later,
        // because the return of the output state sets m_OutputStateChanged.
        m_AppliedOutputEnable = m_OutputEnable;
    }

    // Not every commit comes through RequestCommit, so the repeating poll is cancelled here as
    // well before a new one is armed.
    m_StatusEvent.Cancel();
    m_StatusEvent =
        m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiOutput::UpdateStatus), STATUS_PERIOD_MS, true);
}

void HdmiOutput::OpenMipiTxOnce()
{
    // SetEconomyMode opens and closes the transmitter directly and leaves this flag alone, so the
    // flag says that a commit has opened it once, not that it is open now.
    if (m_MipiTxOpened)
        return;
    m_Log.debug("%s Start to open mipi tx", "CommitConfig");
    m_MipiControlHal.OpenMipiTx();
    m_MipiTxOpened = true;
}

void HdmiOutput::SetOutputSwitch(Enable_e value)
{
    // Any value other than ENABLE_OFF takes the enabling path below.
    if (value == ENABLE_OFF)
    {
        m_Lt9611uxcControlHal.Disable();
        m_Lt86121exControlHal.Disable();
        return;
    }
    m_Lt9611uxcControlHal.Enable();
    m_Lt86121exControlHal.Enable();
    // Sent only after both chips have been enabled, so a subscriber does not run before they are
    // switched on.
    m_ResetChip();
}

void HdmiOutput::SetEconomyMode(const Enable_e& mode)
{
    if (mode == ENABLE_ON)
    {
        m_Log.debug("%s Enter economy mode", "SetEconomyMode");
        // HdmiInputSource watches outputState, so a decoder's write here also reaches the input
        // side. This class subscribes to it only on an encoder, so a decoder does not react to its
        // own write.
        if (m_UnitMode == UNIT_MODE_DECODER)
            m_Engine.UpdateVar("outputState", UNIT_INST, "2");
        m_Lt9611uxcControlHal.Disable();
        m_Lt86121exControlHal.Disable();
        m_MipiControlHal.CloseMipiTx();
        m_StatusEvent.Cancel();
        m_MonitorEvent.Cancel();
        // A commit does not bring the hot-plug poll back, unlike the status poll. The ArmHotPlug
        // call on leaving economy mode does.
        m_HotPlugEvent.Cancel();
        return;
    }
    m_Log.debug("%s Exit economy mode", "SetEconomyMode");
    if (m_UnitMode == UNIT_MODE_DECODER)
        m_Engine.UpdateVar("outputState", UNIT_INST, "1");
    SetOutputSwitch(ENABLE_ON);
    // Opened directly, because m_MipiTxOpened may still be set from before economy mode, and
    // OpenMipiTxOnce would then do nothing.
    m_MipiControlHal.OpenMipiTx();
    UpdateVars();
    ArmHotPlug();
}

// ---- Polls --------------------------------------------------------------------------------------

void HdmiOutput::UpdateStatus()
{
    // The values all come from engine variables; no chip is read in this poll.
    m_ConnectionStatus = ReadUnsigned("hdmiinputConnectionStatus", GROUP_INST);
    m_OutputChromaStatus = ReadUnsigned("inputselectionActiveVideoChromaFormat", UNIT_INST);
    m_OutputDepthStatus = ReadUnsigned("inputselectionActiveVideoColorDepth", UNIT_INST);
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // On a decoder the sample rate is a code that has to be translated. On an encoder it is
        // the measured rate that HdmiInputSource publishes, so it is passed on as it is. In any
        // other mode the audio members keep their last values.
        m_AudioSourceType = ReadUnsigned("inputselectionAudioSourceType", UNIT_INST);
        m_AudioSampleRate = IpmxCommon::GetTranslateAudioSampleRate(
            AudioSampleRate_e(ReadUnsigned("inputselectionAudioSampleRate", UNIT_INST)));
        m_AudioBitDepth = ReadUnsigned("inputselectionAudioBitDepth", UNIT_INST);
        m_AudioChannelNumber = ReadUnsigned("inputselectionAudioChannelNumber", UNIT_INST);
    }
    else if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_AudioSourceType = ReadUnsigned("hdmiinputAudioSourceType", GROUP_INST);
        m_AudioSampleRate = ReadUnsigned("hdmiinputAudioChannelSamples", GROUP_INST);
        m_AudioBitDepth = ReadUnsigned("hdmiinputAudioBitDepth", GROUP_INST);
        m_AudioChannelNumber = ReadUnsigned("hdmiinputAudioChannelNumber", GROUP_INST);
    }
    Publish("hdmioutputAudioSourceType", m_AudioSourceType);
    Publish("hdmioutputAudioChannelNumber", m_AudioChannelNumber);
    Publish("hdmioutputAudioChannelSamples", m_AudioSampleRate);
    Publish("hdmioutputAudioBitDepth", m_AudioBitDepth);
    Publish("hdmioutputConnectionStatus", m_ConnectionStatus);
    Publish("hdmioutputVideoChromaFormat", m_OutputChromaStatus);
    Publish("hdmioutputVideoColorDepth", m_OutputDepthStatus);
}

void HdmiOutput::ArmHotPlug()
{
    // This is called at start and again on leaving economy mode; cancelling first keeps it at one
    // repeating poll.
    m_HotPlugEvent.Cancel();
    m_HotPlugEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiOutput::HotPlugProcess),
                                         HOT_PLUG_PERIOD_MS, true);
}

void HdmiOutput::HotPlugProcess()
{
    FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
    // Only the low byte is used as the count, and a count of 0 ends the poll with nothing cleared
    // or published.
    if ((window.Read(REG_HOT_PLUG_COUNT) & 0xFF) == 0)
        return;
    m_Log.debug("OUTPUT HPD: count=%x", unsigned(window.Read(REG_HOT_PLUG_COUNT) & 0xFF));
    // Starting with 0 guarantees a step from 0 to 1 whatever the register held before, and the
    // final 0 makes the same step possible next time.
    for (uint32_t value : {0u, 1u, 0u})
        window.Write(REG_HOT_PLUG_CLEAR, value);
    ZEL::CAttachedThread attached(m_Engine);
    m_Engine.UpdateVar("hdmioutputHpdFlag", GROUP_INST, "1");
}

void HdmiOutput::ArmMonitor()
{
    m_MonitorEvent.Cancel();
    // A single shot that MonitorProcess rearms itself, so returning early from there is all it
    // takes to end the monitoring.
    m_MonitorEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiOutput::MonitorProcess),
                                         MONITOR_PERIOD_MS, false);
}

void HdmiOutput::MonitorProcess()
{
    // For a looped-through local input this class does not program the transmitter, so the
    // monitoring ends. The next commit that does program it arms the monitor again.
    if (IsLocalInput(m_InputType))
        return;
    if (m_MipiControlHal.GetMipiTxReady())
    {
        // One ready reading clears both counters, so the limits below apply to failures in a row
        // and not to failures spread over time.
        m_NotReadyCount = 0;
        m_ResetCount = 0;
    }
    else if (++m_NotReadyCount > NOT_READY_LIMIT)
    {
        m_Log.warn(
            "Video Out is unlock counter is greater than the minimum unlock counter threshold, need to reset "
            "MIPI to recovery");
        // The counter was raised before it was compared, so a reset comes on not-ready poll number
        // NOT_READY_LIMIT + 1. It then starts again from 0 to give the reset time to work.
        m_NotReadyCount = 0;
        ++m_ResetCount;
        m_MipiControlHal.ResetMipiRxTx();
        // The formats saved by the last commit are programmed again right after the reset.
        m_MipiControlHal.SetMipiTx(m_VideoFormat, m_TxChromaFormat, m_TxColorDepth, m_TimingStandard);
        // Tested after the reset has been done, so RESET_LIMIT + 1 resets go out before this gives
        // up. Returning without ArmMonitor stops the checks until a commit programs the
        // transmitter again.
        if (m_ResetCount > RESET_LIMIT)
        {
            m_Log.error(
                "Reset mips output counter is greater than the minimum counter threshold and it can't "
                "recovery, stopped checking.");
            m_ResetCount = 0;
            return;
        }
    }
    ArmMonitor();
}

// ---- Settings read at start ---------------------------------------------------------------------

void HdmiOutput::UpdateVars()
{
    m_VideoFormat = DisplayType_e(ReadUnsigned("hdmioutputVideoFormat", GROUP_INST));
    m_ChromaFormat = VideoChromaFormat_e(ReadUnsigned("outputVideoChromaFormat", UNIT_INST));
    m_ColorDepth = VideoColorDepth_e(ReadUnsigned("outputVideoColorDepth", UNIT_INST));
    m_DecodeTestModeEnable = Enable_e(ReadUnsigned("testmodedecodeEnable", GROUP_INST));
    m_InputType = CommonInterface::GetActiveInputType(m_Engine);
    // Only the variables that the unit's mode uses are read, so m_UnitMode has to be set before
    // this is called.
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        Store(m_OutputEnable, ReadUnsigned("hdmioutputEnable", GROUP_INST));
        m_OutputStateValue = Enable_e(ReadUnsigned("outputState", UNIT_INST));
    }
    else
    {
        m_FormatMode = ModeAutoManual_e(ReadUnsigned("videodecodeFormatMode", GROUP_INST));
        m_ProcessChromaFormat =
            VideoChromaFormat_e(ReadUnsigned("outputVideoProcessChromaFormat", UNIT_INST));
        m_ProcessColorDepth = VideoColorDepth_e(ReadUnsigned("outputVideoProcessColorDepth", UNIT_INST));
    }
    UpdateCecVars();
    // Set even if nothing differs, because after a start or economy mode the hardware has to be
    // programmed again with the same values.
    m_Dirty = true;
}

void HdmiOutput::UpdateColorimetryFromActiveSource()
{
    if (IsLocalInput(m_InputType))
    {
        // The signalled colorimetry is left alone here, since SetAviPacket uses it only for an IP
        // source in manual mode.
        m_SourceColorimetry = Colorimetry_e(ReadUnsigned("hdmiinputVideoColorimetry", GROUP_INST));
        return;
    }
    const Colorimetry_e native = Colorimetry_e(ReadUnsigned("videodecodeNativeColorimetry", GROUP_INST));
    m_SourceColorimetry = native;
    m_AviColorimetry = ConvertManualColorimetry(native);
}

// ---- CEC ----------------------------------------------------------------------------------------

void HdmiOutput::CecStandardCommandProcess(Cec_e& command)
{
    // Four commands drive two switches, power and audio mute, one enabling and one disabling each.
    // A value outside the four is logged and nothing is sent.
    switch (command)
    {
        case CEC_POWER_ON:
            m_Lt9611uxcControlHal.SetCecPower(Lt9611uxcControlHal::LT9611UXC_ENABLE);
            break;
        case CEC_STANDBY:
            m_Lt9611uxcControlHal.SetCecPower(Lt9611uxcControlHal::LT9611UXC_DISABLE);
            break;
        case CEC_AUDIO_MUTE:
            m_Lt9611uxcControlHal.SetCecAudioMute(Lt9611uxcControlHal::LT9611UXC_ENABLE);
            break;
        case CEC_AUDIO_RESTORE:
            m_Lt9611uxcControlHal.SetCecAudioMute(Lt9611uxcControlHal::LT9611UXC_DISABLE);
            break;
        default:
            m_Log.error("CEC_DEFAULT.");
            break;
    }
}

std::vector<uint8_t> HdmiOutput::ParseCecCommand(const std::string& text)
{
    std::vector<uint8_t> frame;
    // Each step covers two hex digits and a separator: "40 04" gives 0x40 from position 0 and 0x04
    // from position 3. Empty text gives an empty frame.
    for (size_t position = 0; position < text.size(); position += 3)
    {
        unsigned char byte = 0;
        // Where no hex number can be read, the byte before it is repeated, or 0 at the start of
        // the frame, so "40 zz" becomes 0x40, 0x40.
        if (std::sscanf(text.c_str() + position, "%hhx", &byte) != 1)
            byte = frame.empty() ? 0 : frame.back();
        frame.push_back(byte);
    }
    return frame;
}

void HdmiOutput::CecCustomCommandProcess(const std::string& text)
{
    const std::vector<uint8_t> frame = ParseCecCommand(text);
    // A frame over the limit is dropped whole; sending only its beginning could make it a
    // different command.
    if (frame.size() > CEC_MAX_FRAME)
    {
        m_Log.error("%s() a CEC frame holds at most %zu bytes, not %zu: nothing sent",
                    "CecCustomCommandProcess", CEC_MAX_FRAME, frame.size());
        return;
    }
    m_Lt9611uxcControlHal.SetCecCustomCommand(frame);
}

void HdmiOutput::HandleVars(const std::string& label, const ZEL::COid& inst, const ZEL::CParam& value)
{
    const std::string text = value.ToString("");
    m_Log.debug("%s label = %s, inst = %s, value = %s", "HandleVars", label.c_str(), inst.OidStr().c_str(),
                text.c_str());
    if (label == "hdmioutputCecControlCmd")
    {
        // The value names a stored row and is not itself a command. The command text is copied
        // under the lock and sent after its release, so access to the chip does not hold up the
        // row callbacks.
        std::string raw;
        {
            std::lock_guard<std::mutex> hold(m_CecMutex);
            const auto found = m_CecCommands.find(text);
            if (found == m_CecCommands.end())
            {
                m_Log.error("Not found in the cmd map.");
                return;
            }
            raw = found->second;
        }
        CecCustomCommandProcess(raw);
    }
    else if (label == RAW_CMD)
    {
        std::lock_guard<std::mutex> hold(m_CecMutex);
        const auto found = m_CecCommands.find(inst.OidStr());
        // Only a row that is already in the map is changed. New rows enter through RecordRowCreate
        // or UpdateCecVars.
        if (found != m_CecCommands.end())
            found->second = text;
    }
    // hdmioutputHdcpType and every other label: nothing more.
}

void HdmiOutput::UpdateCecVars()
{
    ZEL::CParam names(ZEL::CParam::PT_LIST);
    names.Append(ZEL::CParam(CEC_LIST));
    const ZEL::CRet read = m_Engine.ReadTables(DB_AUTH_USER, names, UNIT_INST);
    const ZEL::CParam& rows = read.Val()[CEC_LIST];
    // The table is read before the lock is taken. Entries are added or overwritten but not
    // removed, so a second run on leaving economy mode merges the stored rows into the map.
    std::lock_guard<std::mutex> hold(m_CecMutex);
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        const std::string key = rows.GetKey(i);
        m_CecCommands[key] = rows[key][RAW_CMD].ToString("");
    }
}

// ---- Setters no component calls -----------------------------------------------------------------

void HdmiOutput::SetOutputEnable(Enable_e enable)
{
    // This setter and the ones below do not call RequestCommit, so the value waits for the next
    // one, for instance at the end of a transaction.
    Store(m_OutputEnable, enable);
}

void HdmiOutput::SetVideoFormat(DisplayType_e format)
{
    Store(m_VideoFormat, format);
}

void HdmiOutput::SetChromaFormat(VideoChromaFormat_e chroma)
{
    Store(m_ChromaFormat, chroma);
}

void HdmiOutput::SetColorDepth(VideoColorDepth_e depth)
{
    Store(m_ColorDepth, depth);
}

void HdmiOutput::SetDecodeTestModeEnable(Enable_e enable)
{
    Store(m_DecodeTestModeEnable, enable);
}

void HdmiOutput::SetEconomyModeEnable(Enable_e enable)
{
    Store(m_EconomyModeEnable, enable);
}

void HdmiOutput::SetInputType(InputType_e type)
{
    Store(m_InputType, type);
}

// ---- HDCP policy and colour signalling ----------------------------------------------------------

std::pair<uint32_t, bool> HdmiOutput::GetTranslateOutputHdcp(Encryption_e srcHdcpType,
                                                             HdcpRxCapability_e rxHdcpCap,
                                                             HdcpType_e txHdcpType,
                                                             LtCommon::DownstreamHdcpType_e dsHdcpType)
{
    m_Log.debug("srcHdcpType=%d, rxHdcpCap=%d, txHdcpType=%d, dsHdcpType=%d", int(srcHdcpType),
                int(rxHdcpCap), int(txHdcpType), int(dsHdcpType));
    // All four keys have to match. Source 2, capability 4, transmit type 10 and display 0 give
    // output HDCP 1 without blanking. An unlisted combination returns 0, which no row holds, so a
    // caller can tell it from a real result.
    for (const HdcpPolicy_t& row : m_HdcpPolicy)
    {
        if (row.srcHdcpType == srcHdcpType && row.rxHdcpCap == rxHdcpCap && row.txHdcpType == txHdcpType &&
            row.dsHdcpType == dsHdcpType)
        {
            m_Log.debug("outHdcp=%d, isBlack=%d", int(row.outHdcp), int(row.isBlack));
            return {row.outHdcp, row.isBlack};
        }
    }
    return {0, false};
}

void HdmiOutput::SetHdcpType(HdcpType_e, Encryption_e) {}

HdmiOutput::ColorSpace_e HdmiOutput::GetTranslateColorSpaceOutput(VideoChromaFormat_e chroma,
                                                                  VideoColorDepth_e depth)
{
    // A chroma format above 4 or a depth above 3 gives class 0 instead of reading past the table.
    // Chroma 2 with depth 2 gives the 10-bit class of 4:2:0.
    if (chroma >= std::size(kColorSpaces) || depth >= std::size(kColorSpaces[0]))
        return ColorSpace_e(0);
    return kColorSpaces[chroma][depth];
}

void HdmiOutput::ConvertColorFormat(VideoChromaFormat_e chroma, VideoColorDepth_e depth)
{
    const ColorSpace_e space = GetTranslateColorSpaceOutput(chroma, depth);
    FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
    // The classes are compared by number, so the order of the ColorSpace_e enumerators matters:
    // only COLOR_SPACE_YCBCR444 itself turns the conversion on.
    if (space < COLOR_SPACE_YCBCR444)
    {
        window.WriteBitField(REG_COLOR_CONVERT, COLOR_CONVERT_BIT, false);
    }
    else if (space == COLOR_SPACE_YCBCR444)
    {
        m_Lt9611uxcControlHal.PackageYuv444ToRgb888(Lt9611uxcControlHal::LT9611UXC_ENABLE);
        window.WriteBitField(REG_COLOR_CONVERT, COLOR_CONVERT_BIT, true);
    }
    else
    {
        m_Lt9611uxcControlHal.PackageYuv444ToRgb888(Lt9611uxcControlHal::LT9611UXC_DISABLE);
        window.WriteBitField(REG_COLOR_CONVERT, COLOR_CONVERT_BIT, false);
    }
    // This rewrites chroma and depth through its references, so the AVI packet and the two status
    // members below describe the converted format. Calling SetAviPacket before it would announce
    // the format that was asked for instead.
    ConvertProperColorFormat(space, chroma, depth);
    SetAviPacket(chroma);
    m_Log.debug("%s() chromaFormat:%u colorDepth:%u", "ConvertColorFormat", unsigned(chroma),
                unsigned(depth));
    m_OutputChromaStatus = chroma;
    m_OutputDepthStatus = depth;
}

void HdmiOutput::ConvertProperColorFormat(ColorSpace_e space, VideoChromaFormat_e& chroma,
                                          VideoColorDepth_e& depth)
{
    struct Proper_t
    {
        uint32_t last;  // the last colour space of the band
        VideoChromaFormat_e chroma;
        VideoColorDepth_e depth;
        uint8_t code;
    };
    // The bands must stay sorted by their last class, because the first one that reaches the class
    // is taken. Class 7 passes 0, 2 and 5 and stops at 8, giving chroma 4, depth 8 and code 1. A
    // class above 11 matches none: chroma and depth stay as they were and code 0 is sent.
    static const Proper_t bands[] = {
        {0, VideoChromaFormat_e(2), VIDEO_COLOR_DEPTH_8, 2},
        {2, VideoChromaFormat_e(2), VIDEO_COLOR_DEPTH_10, 3},
        {5, VideoChromaFormat_e(3), VIDEO_COLOR_DEPTH_12, 0},
        {8, VideoChromaFormat_e(4), VIDEO_COLOR_DEPTH_8, 1},
        {11, VideoChromaFormat_e(1), VIDEO_COLOR_DEPTH_8, 0},
    };
    uint8_t code = 0;
    for (const Proper_t& band : bands)
    {
        if (space <= band.last)
        {
            chroma = band.chroma;
            depth = band.depth;
            code = band.code;
            break;
        }
    }
    // What the pointer refers to depends on the command: one byte here, a whole vector in
    // SetAviPacket. Both are locals, so the address is good only for the duration of the call.
    m_Lt86121exControlHal.Config(Lt86121exControlHal::LT86121EX_CMD_COLOR_CONVERT, &code);
}

void HdmiOutput::PackageYuv444ToRgb888(ColorSpace_e space)
{
    m_Lt9611uxcControlHal.PackageYuv444ToRgb888(space == COLOR_SPACE_YCBCR444
                                                    ? Lt9611uxcControlHal::LT9611UXC_ENABLE
                                                    : Lt9611uxcControlHal::LT9611UXC_DISABLE);
}

void HdmiOutput::SetAviPacket(VideoChromaFormat_e chroma)
{
    AviPayLoad_t payload;
    payload.chromaFormat = chroma;
    payload.R = 8;
    payload.VIC = CommonInterface::GetTranslateVic(m_VideoFormat, m_TimingStandard);
    // Manual mode on a decoder's IP source announces the value reduced to BT.709 or BT.2020. In
    // the other cases the source's own colorimetry goes out.
    const bool manualIp =
        m_UnitMode == UNIT_MODE_DECODER && m_InputType == INPUT_TYPE_IP && m_FormatMode == MODE_MANUAL;
    payload.colorimetry = manualIp ? m_AviColorimetry : m_SourceColorimetry;
    const std::vector<uint8_t> packet = BuildAviPacket(payload);
    m_Lt86121exControlHal.Config(Lt86121exControlHal::LT86121EX_CMD_AVI_INFOFRAME, &packet);
}

std::vector<uint8_t> HdmiOutput::BuildAviPacket(const AviPayLoad_t& payload)
{
    uint8_t c = 0;
    uint8_t ec = 0;
    uint8_t ace = 0;
    // A colorimetry beyond the tables leaves all three codes at 0.
    if (payload.colorimetry < std::size(kAviC))
    {
        c = kAviC[payload.colorimetry];
        ec = kAviEc[payload.colorimetry];
        ace = kAviAce[payload.colorimetry];
    }
    uint8_t y = 0;
    // The packet numbers the formats differently from VideoChromaFormat_e: 4:2:0 goes from 2 to 3,
    // 4:2:2 from 3 to 1 and 4:4:4 from 4 to 2. Anything else, RGB included, is sent as 0.
    switch (payload.chromaFormat)
    {
        case 2:
            y = 3;
            break;
        case 3:
            y = 1;
            break;
        case 4:
            y = 2;
            break;
        default:
            break;
    }
    std::vector<uint8_t> packet(AVI_PACKET_SIZE, 0);
    packet[0] = 0x82;
    // The additional extension lies one byte further on, so it needs version 4 and length 14.
    // Colorimetry 12 has the codes 3, 7 and 1 and ends up with 0x10 in byte 17; colorimetry 5 has
    // the codes 3, 1 and 0 and stays at length 13.
    if (c == 3 && ec == 7)
    {
        packet[1] = 4;
        packet[2] = 14;
    }
    else
    {
        // Codes from 128 up need version 3: 97 is sent with version 2, 193 with version 3.
        packet[1] = payload.VIC >= 128 ? 3 : 2;
        packet[2] = 13;
    }
    // Each field is masked to its width before it is shifted, so a value that is too large cannot
    // spill into its neighbour. For 4:2:0, y is 3 and contributes 0x60.
    packet[4] = uint8_t((y & 0x3) << 5 | (payload.A & 0x1) << 4 | (payload.B & 0x3) << 2 | (payload.S & 0x3));
    packet[5] = uint8_t((c & 0x3) << 6 | (payload.M & 0x3) << 4 | (payload.R & 0xF));
    packet[6] = uint8_t((ec & 0x7) << 4 | (payload.Q & 0x3) << 2 | (payload.SC & 0x3));
    packet[7] = payload.VIC;
    packet[8] = uint8_t((payload.YQ & 0x3) << 6 | (payload.CN & 0x3) << 4 | (payload.PR & 0xF));
    const uint16_t bars[] = {payload.ETB, payload.SBB, payload.ELB, payload.SRB};
    for (size_t i = 0; i < 4; ++i)
    {
        // The low byte goes first, so 0x0438 is stored as 0x38, 0x04. The four values fill bytes 9
        // to 16 and leave byte 17 for the extension, so AVI_PACKET_SIZE has to be at least 18.
        packet[9 + 2 * i] = uint8_t(bars[i] & 0xFF);
        packet[10 + 2 * i] = uint8_t(bars[i] >> 8);
    }
    packet[17] = uint8_t((ace & 0xF) << 4);
    // Computed last, when the other bytes are final. Byte 3 is still 0 at this point, so the
    // checksum does not count itself.
    packet[3] = CalculateCheckSum(packet);
    return packet;
}

uint8_t HdmiOutput::CalculateCheckSum(const std::vector<uint8_t>& bytes)
{
    unsigned sum = 0;
    for (uint8_t byte : bytes)
        sum += byte;
    // Adding the result to the bytes gives 0 modulo 256: a sum ending in 0x23 yields 0xDD. A sum
    // ending in 0x00 yields 0x100, which the cast turns into 0.
    return uint8_t(0x100 - (sum & 0xFF));
}

Colorimetry_e HdmiOutput::ConvertManualColorimetry(Colorimetry_e colorimetry)
{
    // Every value other than BT.2020, an unknown one included, becomes BT.709.
    return colorimetry == COLORIMETRY_BT2020 ? COLORIMETRY_BT2020 : COLORIMETRY_BT709;
}

void HdmiOutput::SetVideoTiming(DisplayType_e type, VideoTimingStandard_e standard)
{
    const IpmxCommon::VideoTimingInfo_t info = IpmxCommon::GetVideoTimingInfo(type, standard);
    Lt9611uxcControlHal::VideoTiming_t timing;
    timing.hTotal = uint16_t(info.hTotal);
    timing.hActive = uint16_t(info.hActive);
    timing.hFrontPorch = uint16_t(info.hSyncStart);
    // The sync width is the distance between its two edges: a start of 88 and an end of 132 give
    // 44. The end must not lie before the start, or the 16-bit result would wrap to a large
    // number.
    timing.hSync = uint16_t(info.hSyncEnd - info.hSyncStart);
    timing.vTotal = uint16_t(info.vTotal);
    timing.vActive = uint16_t(info.vActive);
    timing.vFrontPorch = uint16_t(info.vTotal + 1 - info.vBlankStart);
    timing.vSync = uint16_t(info.vSyncEnd - info.vSyncStart);
    m_Log.debug("hact=%d, htotal=%d, hfp=%d, hs=%d, vact=%d, vtotal=%d, vfp=%d, vs=%d", int(timing.hActive),
                int(timing.hTotal), int(timing.hFrontPorch), int(timing.hSync), int(timing.vActive),
                int(timing.vTotal), int(timing.vFrontPorch), int(timing.vSync));
    m_Lt9611uxcControlHal.SetVideoTiming(timing);
}
