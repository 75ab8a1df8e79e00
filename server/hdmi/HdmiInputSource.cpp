/*
 * Runs the unit's physical HDMI or USB-C input and mirrors what it measures into engine variables.
 * A change event is posted to the schedule, where ApplyChange records the setting and posts
 * CommitConfig, which programs the receive path and rearms the polls. UpdateStatus publishes the
 * measured signal, HotPlugProcess commits again once the plug state has settled, and
 * RestoreProcess resets the bridge when video stays away. The settings, the dirty flag and the
 * poll counters are plain members without a lock, so this work has to stay on that one schedule.
 */
#include "HdmiInputSource.h"

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DigitalAudioHal.h"
#include "HdmiEconomyMode.h"
#include "HdmiValueText.h"
#include "IpmxCommon.h"
#include "MipiControlHal.h"
#include "ProductConstants.h"

std::atomic<bool> g_usbConnectStatus{true};

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid DECODER_INST(".1");
// The instance of the "InputSelection" group, built from the number 0 as its owner builds it.
const ZEL::COid SELECTION_INST(uint64_t(0));
const char* const ALL = ".%";

// The variables watched on every unit, with their instances, in the order they are subscribed.
struct Watched_t
{
    const char* label;
    const ZEL::COid* inst;  // null: every instance
};
// The constructor and the destructor both walk this table, so an entry added here is subscribed
// and unsubscribed in step. It also needs a branch in ApplyChange; without one its events are
// parsed and then dropped.
const Watched_t kWatched[] = {
    {"inputselectionActiveSrc", nullptr},
    {"inputselectionActiveVideoFormat", nullptr},
    {"inputselectionActiveVideoTimingStandard", nullptr},
    {"inputselectionInputEnable", nullptr},
    {"inputselectionLoopBackEnable", nullptr},
    {"inputselectionHdcpRxCapability", nullptr},
    {"inputselectionRestoreEnable", nullptr},
    {"inputselectionActiveVideoChromaFormat", &SELECTION_INST},
    {"inputselectionActiveVideoColorDepth", &SELECTION_INST},
    {"outputState", &UNIT_INST},
    {"edidUpdateFlag", &DECODER_INST},
    {"hdrStatus", &UNIT_INST},
    {"unitEconomyMode", nullptr},
};
const char* const TEST_MODE_LABEL = "testmodedecodeEnable";

// INPUT_TYPE_NONE counts as not local, just like INPUT_TYPE_IP, so before a source is chosen no
// status or hot-plug poll runs.
bool IsLocalInput(InputType_e type)
{
    return type == INPUT_TYPE_HDMI || type == INPUT_TYPE_USBC;
}
}  // namespace

// UpdateStatus uses this to decide whether a locked input needs its colorimetry read again. The
// sample rate takes part, so a change from 48000 to 44100 alone is enough to cause that read.
bool HdmiInputSource::HdmiInputStatus_t::operator==(const HdmiInputStatus_t& other) const
{
    return videoFormat == other.videoFormat && chromaFormat == other.chromaFormat &&
           bitDepth == other.bitDepth && hdcp == other.hdcp && audioSourceType == other.audioSourceType &&
           audioChannelNumber == other.audioChannelNumber &&
           audioChannelNumberLayout == other.audioChannelNumberLayout &&
           audioChannelLayout == other.audioChannelLayout && audioSampleRate == other.audioSampleRate &&
           audioBitDepth == other.audioBitDepth;
}

HdmiInputSource::HdmiInputSource(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                                 Lt8668sxControlHal& lt8668sxControlHal, MipiControlHal& mipiControlHal,
                                 DigitalAudioHal& digitalAudioHal)
    : m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_MipiControlHal(mipiControlHal),
      m_Inst(instance),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_DigitalAudioHal(digitalAudioHal),
      m_Log(log4cpp::Category::getInstance("kvz.HdmiInputSource" + instance.OidStr()))
{
    m_Engine.CreateGroup("HdmiInput", m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    for (const char* label :
         {"hdmiinputConnectionStatus", "hdmiinputHotPlugStatus", "hdmiinputHdcpKeyStatus"})
    {
        m_Engine.UpdateVar(label, m_Inst, "0");
    }
    // Subscribing comes before UpdateVars reads the current values, so a change made between the
    // two still arrives as an event instead of being lost.
    for (const Watched_t& watched : kWatched)
    {
        if (watched.inst == nullptr)
            m_Engine.Subscribe(watched.label, this, ALL);
        else
            m_Engine.Subscribe(watched.label, this, *watched.inst);
    }
    // The mode has to be known before UpdateVars, which reads the test-mode variable only on a
    // decoder. The destructor tests the same member to undo exactly the subscriptions made here.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_Engine.Subscribe(TEST_MODE_LABEL, this, DECODER_INST);
    }
    UpdateVars();
    // UpdateVars has left m_Dirty and m_PowerTogglePending set, so the first commit programs the
    // path even when the settings equal the member defaults.
    Post(&HdmiInputSource::CommitConfig);
    VerifyHdcpKey();
    RestoreOpen();
}

HdmiInputSource::~HdmiInputSource()
{
    // Work already posted finds the object gone; work in progress on another thread ends first.
    m_Work.Close();
    m_StatusEvent.Cancel();
    m_HotPlugEvent.Cancel();
    m_RestoreEvent.Cancel();
    for (const Watched_t& watched : kWatched)
    {
        if (watched.inst == nullptr)
            m_Engine.Unsubscribe(watched.label, this, ALL);
        else
            m_Engine.Unsubscribe(watched.label, this, *watched.inst);
    }
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_Engine.Unsubscribe(TEST_MODE_LABEL, this, DECODER_INST);
    }
    m_Engine.UnregisterHandler(this);
    // The flush comes after the polls are cancelled and the subscriptions are gone, so no new work
    // for this object can queue up behind it.
    m_Schedule.Flush();
}

void HdmiInputSource::Post(void (HdmiInputSource::*work)())
{
    m_Work.Post([this, work] { (this->*work)(); });
}

uint32_t HdmiInputSource::ReadUnsigned(const std::string& label, const ZEL::COid& inst) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, inst);
}

void HdmiInputSource::Publish(const char* label, uint32_t value)
{
    HdmiValueText::Publish(m_Engine, label, m_Inst, value);
}

// ---- Change events ----------------------------------------------------------------------------

void HdmiInputSource::HandleEvent(const std::string& label, const ZEL::COid&, const std::string& oldValue,
                                  const std::string& newValue, const ZEL::CParam&)
{
    // The settings belong to the schedule's thread: the change is applied there, in the order the
    // events came, and the commit it asks for follows it.
    m_Work.Post([this, label, oldValue, newValue] { ApplyChange(label, oldValue, newValue); });
}

// The branches differ in how they treat 0. The storeNonZero settings, the active source and the
// video format ignore it, while the timing standard, the output state and the economy mode take it
// as given.
void HdmiInputSource::ApplyChange(const std::string& label, const std::string& oldValue,
                                  const std::string& newValue)
{
    const uint32_t value = HdmiValueText::Parse(newValue);
    // The settings of which a 0 is no value: nothing is stored and nothing committed.
    const auto storeNonZero = [this, value](auto& setting)
    {
        if (value != 0)
        {
            Store(setting, value);
            Post(&HdmiInputSource::CommitConfig);
        }
    };
    if (label == "inputselectionInputEnable")
        storeNonZero(m_InputEnable);
    else if (label == "inputselectionLoopBackEnable")
        storeNonZero(m_LoopBackEnable);
    else if (label == "inputselectionHdcpRxCapability")
        storeNonZero(m_HdcpCapability);
    else if (label == "inputselectionActiveVideoChromaFormat")
        storeNonZero(m_ChromaFormat);
    else if (label == "inputselectionActiveVideoColorDepth")
        storeNonZero(m_ColorDepth);
    else if (label == TEST_MODE_LABEL)
        storeNonZero(m_DecodeTestModeEnable);
    else if (label == "inputselectionActiveSrc")
    {
        if (value == 0)
            return;
        Store(m_InputType, value);
        // Power is toggled only when the switch enters or leaves the IP source. HDMI to USB-C
        // leaves the flag alone, since the same bridge serves both connectors; IP to HDMI sets it,
        // and the commit then enables the bridge. The old type has to come from the event because
        // m_InputType is already overwritten here.
        if (m_Dirty && (HdmiValueText::Parse(oldValue) == INPUT_TYPE_IP || value == INPUT_TYPE_IP))
            m_PowerTogglePending = true;
        Post(&HdmiInputSource::CommitConfig);
    }
    else if (label == "inputselectionActiveVideoFormat")
    {
        if (value == 0)
            return;
        Store(m_VideoFormat, value);
        // A new format gives the supervision a fresh start, even after RestoreProcess has given
        // up, because giving up leaves the state at RESTORE_OPEN. Supervision that was closed on
        // purpose stays closed.
        if (m_RestoreState == RESTORE_OPEN)
            RestoreOpen();
        Post(&HdmiInputSource::CommitConfig);
    }
    else if (label == "inputselectionActiveVideoTimingStandard")
    {
        Store(m_TimingStandard, value);
        Post(&HdmiInputSource::CommitConfig);
    }
    else if (label == "outputState")
    {
        m_OutputState = value;
        // Set without comparing values, so a repeated output state still marks the configuration
        // for a commit.
        m_Dirty = true;
        Post(&HdmiInputSource::CommitConfig);
    }
    else if (label == "inputselectionRestoreEnable")
    {
        if (value == 1)
            RestoreOpen();
        else
            RestoreClose();
    }
    else if (label == "edidUpdateFlag")
    {
        if (newValue == "1")
        {
            m_Dirty = true;
            Post(&HdmiInputSource::CommitConfig);
        }
    }
    else if (label == "hdrStatus")
    {
        // This needs no commit. The next status poll takes the request and reads the colorimetry
        // even if none of the compared status fields has changed.
        if (IsLocalInput(m_InputType))
            m_ColorimetryRefresh.store(1, std::memory_order_release);
    }
    else if (label == "unitEconomyMode")
    {
        m_EconomyMode = Enable_e(value);
        m_Dirty = true;
        Post(&HdmiInputSource::CommitConfig);
    }
}

// ---- Commit -------------------------------------------------------------------------------------

void HdmiInputSource::CommitConfig()
{
    if (!HdmiEconomyMode::BeginCommit(m_EconomyMode, m_AppliedEconomyMode, m_Dirty,
                                      [this](const Enable_e& mode) { SetEconomyMode(mode); }))
        return;
    // The polls stop before the path is reprogrammed and start again at the end only for a local
    // input, so a switch to IP leaves neither running. When HotPlugProcess calls this, the poll it
    // has just armed is dropped here and replaced by ArmPolls instead of running twice.
    CancelPolls();

    // The output state outranks the unit mode: when it is off, the receive paths close on encoder
    // and decoder alike. A pending power toggle is not used up here, so it is still carried out by
    // a later decoder commit.
    if (m_OutputState == ENABLE_OFF)
    {
        m_MipiControlHal.CloseMipiRx();
        m_DigitalAudioHal.CloseAudioRx();
    }
    else if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_MipiControlHal.OpenMipiRx();
        m_DigitalAudioHal.OpenAudioRx();
        m_MipiControlHal.SetMipiRx(m_VideoFormat, m_InputType, m_LoopBackEnable, m_HdcpCapability,
                                   m_ChromaFormat, m_ColorDepth, m_TimingStandard);
    }
    else if (m_UnitMode == UNIT_MODE_DECODER && m_DecodeTestModeEnable == ENABLE_OFF)
    {
        // Reached only with decode test mode off. The order is mirrored between the two branches:
        // the receivers close before the bridge is disabled, and the bridge is enabled before they
        // open.
        if (!IsLocalInput(m_InputType))
        {
            m_MipiControlHal.CloseMipiRx();
            m_DigitalAudioHal.CloseAudioRx();
            if (m_PowerTogglePending)
            {
                m_Lt8668sxControlHal.Disable();
                m_PowerTogglePending = false;
            }
        }
        else
        {
            if (m_PowerTogglePending)
            {
                m_Lt8668sxControlHal.Enable();
                m_PowerTogglePending = false;
            }
            m_MipiControlHal.OpenMipiRx();
            m_DigitalAudioHal.OpenAudioRx();
            m_MipiControlHal.SetLoopBack(m_VideoFormat, m_InputType, m_HdcpCapability, m_ChromaFormat,
                                         m_ColorDepth, m_TimingStandard);
        }
    }
    if (IsLocalInput(m_InputType))
    {
        ArmPolls();
    }
}

void HdmiInputSource::ArmPolls()
{
    // The status poll repeats by itself. The hot-plug poll is a single shot because HotPlugProcess
    // picks its own next delay: 1000 ms normally, 200 ms while a USB-C reading is in doubt.
    m_StatusEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::UpdateStatus),
                                        STATUS_PERIOD_MS, true);
    m_HotPlugEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::HotPlugProcess),
                                         HOT_PLUG_PERIOD_MS, false);
}

void HdmiInputSource::CancelPolls()
{
    m_StatusEvent.Cancel();
    m_HotPlugEvent.Cancel();
}

// ---- Status -------------------------------------------------------------------------------------

void HdmiInputSource::UpdateStatus()
{
    const uint32_t rate = m_DigitalAudioHal.GetNonStandardPcmSampleRate();
    HdmiInputStatus_t status = m_Status;
    // The sample rate is read on each poll, the bridge only on each tenth: with 500 ms between
    // polls, a full reading comes about every 5 s. In between, the copy of m_Status carries the
    // last full reading along.
    if (++m_StatusPollCount >= m_StatusReadDivider)
    {
        m_StatusPollCount = 0;
        // The translated status holds only defaults for the sample rate and the colorimetry. Both
        // are overwritten below; otherwise 48000 and 0 would be published as if measured.
        status = GetTranslateStatus(m_Lt8668sxControlHal.GetStatus());
        // A sample rate of 0 is taken as no audio, whatever source type the bridge reports.
        if (rate == 0)
            status.audioSourceType = AUDIO_SOURCE_TYPE_NONE;
    }
    status.audioSampleRate = rate;

    // The exchange takes and clears the request in one step, so a request stored after this point
    // survives until the next poll.
    const bool refresh = m_ColorimetryRefresh.exchange(0, std::memory_order_acq_rel) != 0;
    const uint32_t previous = m_Status.connectionStatus;
    const uint32_t now = status.connectionStatus;
    bool read = refresh;
    status.colorimetry = m_Status.colorimetry;
    // Going from unlocked to locked reads the colorimetry, staying locked reads it only if a
    // compared field changed, and losing the lock clears it. Between full readings the status is a
    // copy, so only a new sample rate can make the comparison differ.
    if (!refresh)
    {
        if (previous == LOCK_UNLOCKED)
            read = now == LOCK_LOCKED;
        else if (now == LOCK_LOCKED)
            read = !(status == m_Status);
        else if (now == LOCK_UNLOCKED && previous == LOCK_LOCKED)
            status.colorimetry = COLORIMETRY_NONE;
    }
    if (read)
    {
        status.colorimetry = m_InputType == INPUT_TYPE_USBC ? m_Lt8668sxControlHal.GetUsbcInputColorimetry()
                                                            : m_Lt8668sxControlHal.GetHdmiInputColorimetry();
    }
    m_Status = status;

    // RestoreProcess reads this variable back from the engine to learn whether a format is
    // detected, so the value it sees can be about 5 s old.
    Publish("hdmiinputVideoFormat", m_Status.videoFormat);
    Publish("hdmiinputVideoTimingStandard", m_Status.timingStandard);
    Publish("hdmiinputVideoChromaFormat", m_Status.chromaFormat);
    Publish("hdmiinputVideoBitDepth", m_Status.bitDepth);
    Publish("hdmiinputVideoHdcp", m_Status.hdcp);
    Publish("hdmiinputVideoColorimetry", m_Status.colorimetry);
    Publish("hdmiinputAudioSourceType", m_Status.audioSourceType);
    Publish("hdmiinputAudioChannelNumber", m_Status.audioChannelNumber);
    Publish("hdmiinputAudioChannelNumberLayout", m_Status.audioChannelNumberLayout);
    Publish("hdmiinputAudioChannelLayout", m_Status.audioChannelLayout);
    Publish("hdmiinputAudioChannelSamples", m_Status.audioSampleRate);
    Publish("hdmiinputAudioBitDepth", m_Status.audioBitDepth);
    Publish("hdmiinputConnectionStatus", m_Status.connectionStatus);
    Publish("hdmiinputHotPlugStatus", m_HotPlugStatus);
}

HdmiInputSource::HdmiInputStatus_t HdmiInputSource::GetTranslateStatus(
    const Lt8668sxControlHal::Status_t& status)
{
    HdmiInputStatus_t out;
    IpmxCommon::VideoInfo_t info;
    info.width = status.activeWidth;
    info.height = status.activeHeight;
    info.frameRate = VideoFrameRate_e(status.frameRate);
    info.scanType = VideoScanType_e(status.scanType);
    const DisplayType_e format = IpmxCommon::GetTranslateVideoFormat(info);
    out.videoFormat = format;
    out.timingStandard =
        IpmxCommon::GetVideoTimingStd(format, int(status.totalWidth), int(status.totalHeight));
    out.chromaFormat = status.chromaFormat;
    out.bitDepth = status.colorDepth;
    out.hdcp = status.hdcpState;
    out.audioSourceType = status.audioSourceType;
    out.audioChannelNumber =
        IpmxCommon::GetTranslateAudioChannels(AudioChannelNumber_e(status.audioChannelCount));
    out.audioChannelNumberLayout =
        IpmxCommon::GetTranslateAudioChannels(AudioChannelNumber_e(status.audioLayoutChannels));
    out.audioChannelLayout = status.audioChannelAllocation;
    out.audioBitDepth = status.audioSampleSize;
    // Locked needs all three codes to be non-zero. A bridge that reports a chroma format and a
    // depth, but a size and rate that translate to format 0, still counts as unlocked.
    out.connectionStatus =
        out.chromaFormat != 0 && out.bitDepth != 0 && out.videoFormat != 0 ? LOCK_LOCKED : LOCK_UNLOCKED;
    return out;
}

// ---- Hot plug -----------------------------------------------------------------------------------

void HdmiInputSource::HotPlugProcess()
{
    const uint32_t usbc = m_Lt8668sxControlHal.GetUsbcHotPlugState() ? 1 : 0;
    // A reading is accepted when it equals the one before, or after five mismatches in a row. For
    // a plain 0 to 1 change the first reading differs, is checked again 200 ms later and then
    // accepted. On a line that flips at each reading the sixth is taken as it stands, which bounds
    // the wait to about 1 s.
    if (usbc == m_LastUsbcHotPlug || m_UsbcDebounceCount >= m_UsbcDebounceLimit)
    {
        g_usbConnectStatus.store(usbc == 1);
        m_UsbcDebounceCount = 0;
        m_HotPlugEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::HotPlugProcess),
                                             HOT_PLUG_PERIOD_MS, false);
    }
    else
    {
        ++m_UsbcDebounceCount;
        m_HotPlugEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::HotPlugProcess),
                                             HOT_PLUG_RECHECK_MS, false);
    }
    m_LastUsbcHotPlug = usbc;

    uint32_t plugged = 0;
    if (m_InputType == INPUT_TYPE_HDMI)
        plugged = m_Lt8668sxControlHal.GetHdmiHotPlugState() ? 1 : 0;
    else if (m_InputType == INPUT_TYPE_USBC)
        plugged = usbc;
    if (plugged != m_HotPlugStatus)
    {
        // Published by the next status poll, applied when the poll after this one agrees.
        m_HotPlugStatus = plugged;
        return;
    }
    // The comparison is with the state last committed, so a dropout seen by a single poll causes
    // no commit. Both states start at 1, so a source that is already plugged in at start causes
    // none either.
    if (IsLocalInput(m_InputType) && plugged != m_CommittedHotPlugState)
    {
        m_Log.debug("HDMI/USBC Input HPD: hotPlugState=%d\n", int(plugged));
        m_CommittedHotPlugState = plugged;
        m_Dirty = true;
        CommitConfig();
    }
}

// ---- Restore supervision ------------------------------------------------------------------------

void HdmiInputSource::RestoreOpen()
{
    // Cancelling first keeps a single supervision poll alive however often this is called, and
    // zeroing the counters grants the full number of attempts again.
    m_RestoreEvent.Cancel();
    m_RestoreCount = 0;
    m_MipiTxResetCount = 0;
    m_RestoreState = RESTORE_OPEN;
    m_AbnormalPollCount = 0;
    m_RestoreEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::RestoreProcess),
                                         RESTORE_PERIOD_MS, false);
}

void HdmiInputSource::RestoreClose()
{
    m_RestoreEvent.Cancel();
    m_RestoreState = RESTORE_CLOSED;
    m_RestoreCount = m_RestoreAttemptLimit;
    m_MipiTxResetCount = m_MipiTxResetLimit;
    m_AbnormalPollCount = m_AbnormalPollThreshold;
}

void HdmiInputSource::RestoreProcess()
{
    // With another source the checks are skipped but the poll is still rearmed at the end, so
    // supervision resumes by itself when a local input is selected.
    if (IsLocalInput(m_InputType) && m_RestoreState == RESTORE_OPEN)
    {
        const uint32_t port0 = m_MipiControlHal.GetMipiPort0VideoFormat();
        const uint32_t port1 = m_MipiControlHal.GetMipiPort1VideoFormat();
        const uint32_t published = ReadUnsigned("hdmiinputVideoFormat", m_Inst);
        if (port0 == 0 || port1 == 0)
        {
            // This is the lighter remedy: a format is published but a port carries no video, so
            // only the MIPI transmitter of the bridge is reset. The count is compared before it is
            // raised, so a limit of 6 lets resets out at counts 0 to 6, seven in all, until
            // RestoreOpen zeroes it.
            if (published != 0 && m_MipiTxResetCount <= m_MipiTxResetLimit)
            {
                m_Log.warn("%s:%d The lt8668 input abnormal, reset mipi tx", "RestoreProcess", __LINE__);
                ++m_MipiTxResetCount;
                m_Lt8668sxControlHal.ResetMipiTx();
                m_ColorimetryRefresh.store(1, std::memory_order_release);
            }
            // Only bad polls in a row with a source plugged in add up. Unplugging drops the count
            // to 0, so an empty connector does not lead to a bridge reset.
            m_AbnormalPollCount = m_HotPlugStatus != 0 ? m_AbnormalPollCount + 1 : 0;
        }
        else
        {
            m_AbnormalPollCount = m_HotPlugStatus != 0 && published == 0 ? m_AbnormalPollCount + 1 : 0;
        }

        // Twelve bad polls in a row, about 12 s, cost one attempt. Attempts one to four reset the
        // bridge; the fifth reaches the limit of 5 and returns without rearming, so the
        // supervision stays stopped until RestoreOpen runs.
        if (m_AbnormalPollCount >= m_AbnormalPollThreshold)
        {
            m_AbnormalPollCount = 0;
            ++m_RestoreCount;
            if (m_RestoreCount >= m_RestoreAttemptLimit)
            {
                m_Log.error("Unable to restore the LT8668 for %u seconds",
                            unsigned(m_RestoreCount) * m_AbnormalPollThreshold * 2u);
                return;
            }
            m_Log.warn("Need to restore input, reset lt8668sx!\n");
            m_Lt8668sxControlHal.Reset();
            m_MipiControlHal.RestoreLt8668sxConfig(m_InputType, m_HdcpCapability, m_ChromaFormat,
                                                   m_ColorDepth);
        }
    }
    m_RestoreEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &HdmiInputSource::RestoreProcess),
                                         RESTORE_PERIOD_MS, false);
}

// ---- Start, economy mode ------------------------------------------------------------------------

void HdmiInputSource::VerifyHdcpKey()
{
    // Publishes 1 when the key state reads 3 and 2 for anything else. No poll repeats this, so the
    // variable keeps the result of the last call.
    Publish("hdmiinputHdcpKeyStatus", m_Lt8668sxControlHal.GetHdcpKeyState() == 3 ? 1 : 2);
}

void HdmiInputSource::SetEconomyMode(const Enable_e& mode)
{
    if (mode == ENABLE_ON)
    {
        m_Log.debug("%s Enter economy mode", "SetEconomyMode");
        // Supervision has to end as well: a poll left running could find the ports without video
        // and reset the bridge that is disabled next.
        RestoreClose();
        m_Lt8668sxControlHal.Disable();
        m_MipiControlHal.CloseMipiRx();
        m_DigitalAudioHal.CloseAudioRx();
        CancelPolls();
    }
    else
    {
        m_Log.debug("%s Exit economy mode", "SetEconomyMode");
        RestoreOpen();
        m_Lt8668sxControlHal.Enable();
        UpdateVars();
    }
}

void HdmiInputSource::UpdateVars()
{
    m_InputEnable = Enable_e(ReadUnsigned("inputselectionInputEnable", SELECTION_INST));
    m_LoopBackEnable = Enable_e(ReadUnsigned("inputselectionLoopBackEnable", SELECTION_INST));
    m_HdcpCapability = HdcpRxCapability_e(ReadUnsigned("inputselectionHdcpRxCapability", SELECTION_INST));
    m_ChromaFormat =
        VideoChromaFormat_e(ReadUnsigned("inputselectionActiveVideoChromaFormat", SELECTION_INST));
    m_ColorDepth = VideoColorDepth_e(ReadUnsigned("inputselectionActiveVideoColorDepth", SELECTION_INST));
    m_VideoFormat = DisplayType_e(ReadUnsigned("hdmiinputVideoFormat", m_Inst));
    m_InputType = CommonInterface::GetActiveInputType(m_Engine);
    m_OutputState = ReadUnsigned("outputState", UNIT_INST);
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_DecodeTestModeEnable = Enable_e(ReadUnsigned(TEST_MODE_LABEL, DECODER_INST));
    }
    // The next decoder commit sets the power of the bridge to suit the source, whatever it was
    // before, because the toggle is forced here instead of being derived from a source change.
    m_PowerTogglePending = true;
    m_Dirty = true;
}

// ---- Operations no component calls --------------------------------------------------------------

void HdmiInputSource::SetInputEnable(Enable_e enable)
{
    // This setter and the ones below post no commit, so a value takes effect only when some other
    // change or poll causes one.
    Store(m_InputEnable, enable);
}

void HdmiInputSource::SetVideoFormat(DisplayType_e format)
{
    Store(m_VideoFormat, format);
}

void HdmiInputSource::SetInputType(InputType_e type)
{
    Store(m_InputType, type);
}

void HdmiInputSource::SetLoopBackEnable(Enable_e enable)
{
    Store(m_LoopBackEnable, enable);
}

void HdmiInputSource::SetHdcpCapability(HdcpRxCapability_e capability)
{
    Store(m_HdcpCapability, capability);
}

void HdmiInputSource::SetChromaFormat(VideoChromaFormat_e chroma)
{
    Store(m_ChromaFormat, chroma);
}

void HdmiInputSource::SetColorDepth(VideoColorDepth_e depth)
{
    Store(m_ColorDepth, depth);
}

void HdmiInputSource::SetDecodeTestModeEnable(Enable_e enable)
{
    Store(m_DecodeTestModeEnable, enable);
}

void HdmiInputSource::SetEconomyModeEnable(Enable_e enable)
{
    Store(m_EconomyMode, enable);
}

Colorimetry_e HdmiInputSource::GetInputColorimetry()
{
    return m_InputType == INPUT_TYPE_USBC ? m_Lt8668sxControlHal.GetUsbcInputColorimetry()
                                          : m_Lt8668sxControlHal.GetHdmiInputColorimetry();
}

uint32_t HdmiInputSource::GetInputSampleRate()
{
    return m_DigitalAudioHal.GetNonStandardPcmSampleRate();
}

void HdmiInputSource::OpenRx()
{
    m_MipiControlHal.OpenMipiRx();
    m_DigitalAudioHal.OpenAudioRx();
}

void HdmiInputSource::CloseRx()
{
    m_MipiControlHal.CloseMipiRx();
    m_DigitalAudioHal.CloseAudioRx();
}
