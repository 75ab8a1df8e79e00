/*
 * Keeps the input selection settings in step with the data engine and applies them to the
 * hardware. Operations and events change the cached settings and mark them as changed; a commit
 * then carries out a pending switchover, programs the switch registers on a decoder and restarts
 * the status poll. The poll works out the video and audio format of the active input, publishes it
 * and reprograms the video input when the video format differs. m_Mutex guards the settings
 * against the engine's callbacks and the poll. The inputs themselves are built once by the
 * constructor and live until the destructor.
 */
#include "InputController.h"

#include <iterator>

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DanteAudioInput.h"
#include "DiscoverFeatures.h"
#include "FpgaMemAdapter.h"
#include "HdmiInputSource.h"
#include "HdmiValueText.h"
#include "IpmxCommon.h"
#include "IpmxInputSource.h"
#include "ProductConstants.h"
#include "VideoInputFpgaHal.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid NEIGHBOUR_INST(".1");
// The two instances under which the IP connection status is kept, one for each IP group.
// Subscribing, reading and filtering events all rely on the same pair.
const ZEL::COid JPEGXS_STREAM(".1.1.1.1");
const ZEL::COid AVCHEVC_STREAM(".2.1.1.1");
// HandleVars and HandleEvent compare these labels as exact text, so spelling and case matter.
constexpr const char* PRIMARY = "inputselectionPrimary";
constexpr const char* IP_GROUP = "inputselectionIpGroup";
constexpr const char* ACTIVE = "inputSelectionActive";
constexpr const char* SWITCHOVER = "inputSelectionManualSwitchover";
constexpr const char* ACTIVE_STATUS = "inputselectionActiveInputStatus";
constexpr const char* HDMI_STATUS = "hdmiinputConnectionStatus";
constexpr const char* IPMX_STATUS = "ipmxinputConnectionStatus";
constexpr const char* NATIVE_CHROMA = "videodecodeNativeChromaFormat";
constexpr const char* ENCODE_TEST_MODE = "testmodeencodeEnable";
constexpr const char* DECODE_TEST_MODE = "testmodedecodeEnable";
constexpr uint32_t SWITCH_CONTROL_BIT = 2;

// The display type, timing standard, chroma format and colour depth of a video input.
struct VideoFormat_t
{
    // The defaults for chroma and depth are what a source that is neither HDMI, USB-C nor IP ends
    // up with, since that branch of UpdateStatus sets only the format and the timing standard.
    uint32_t format = 0;
    uint32_t timingStd = 0;
    uint32_t chroma = VIDEO_CHROMA_YCBCR422;
    uint32_t depth = VIDEO_COLOR_DEPTH_10;
};
}  // namespace

InputController::InputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                                 St20227FpgaHal& st20227FpgaHal, Lt8668sxControlHal& lt8668sxControlHal,
                                 MipiControlHal& mipiControlHal, DigitalAudioHal& digitalAudioHal,
                                 DanteAudioHal& danteAudioHal, VideoInputFpgaHal& videoInputFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.InputController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Preview(m_Engine),
      m_Schedule(schedule),
      m_IpFpgaHal(ipFpgaHal),
      m_St20227FpgaHal(st20227FpgaHal),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_MipiControlHal(mipiControlHal),
      m_DigitalAudioHal(digitalAudioHal),
      m_DanteAudioHal(danteAudioHal),
      m_VideoInputFpgaHal(videoInputFpgaHal)
{
    // Held for the whole constructor: the object registers itself as a handler right away, and a
    // callback from another thread must wait until the inputs and settings are there.
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("InputSelection", UNIT_INST, this);
    m_Engine.CreateGroup("Igmp", NEIGHBOUR_INST, this);
    // The IP inputs insert their rows into the list, so it exists before they are built.
    m_Engine.CreateList("IpmxInput", UNIT_INST, this);
    // The mode comes before UpdateVars, which uses it to choose between the encoder's and the
    // decoder's test mode variable.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    BuildInputs();
    UpdateVars();

    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_Watched.emplace_back(NATIVE_CHROMA, NEIGHBOUR_INST);
        // An IP status is watched only when BuildInputs made that input, so the inputs have to be
        // built before this list is filled.
        if (m_IpmxInputs.count(AV_GROUP_JPEGXS) != 0)
            m_Watched.emplace_back(IPMX_STATUS, JPEGXS_STREAM);
        if (m_IpmxInputs.count(AV_GROUP_AVCHEVC) != 0)
            m_Watched.emplace_back(IPMX_STATUS, AVCHEVC_STREAM);
        m_Watched.emplace_back(DECODE_TEST_MODE, NEIGHBOUR_INST);
        m_Watched.emplace_back(IP_GROUP, UNIT_INST);
    }
    else
    {
        m_Watched.emplace_back(ENCODE_TEST_MODE, NEIGHBOUR_INST);
    }
    m_Watched.emplace_back(HDMI_STATUS, NEIGHBOUR_INST);
    m_Watched.emplace_back(PRIMARY, UNIT_INST);
    // The list is kept so that the destructor can undo exactly these subscriptions.
    for (const Watch_t& watched : m_Watched)
        m_Engine.Subscribe(watched.first, this, watched.second);

    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
        // The common switch register is registered for SWITCH_USER before SwitchingConfig, through
        // SetSeamlessSwitchingMode, writes it under that user.
        window.RegisterCommonSwitchReg(REG_SWITCH_COMMON, SWITCH_USER, false);
        window.WriteBitField(REG_SWITCH_CONTROL, SWITCH_CONTROL_BIT, true);
        SwitchingConfig();
    }
    // UpdateVars has set m_Changed, so this first commit does its full work and starts the status
    // poll.
    Commit();
}

InputController::~InputController()
{
    // No operation, event or poll reaches the object while it goes.
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    for (const Watch_t& watched : m_Watched)
        m_Engine.Unsubscribe(watched.first, this, watched.second);
    m_Work.Close();
    {
        // The lock covers only the cancel. PollStatus takes m_Mutex too, so holding it during the
        // flush below would leave both sides waiting for each other.
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_StatusEvent.Cancel();
    }
    // A poll running now ends before the members go.
    m_Schedule.Flush();
    m_DanteInputs.clear();
    m_NdiInputs.clear();
    // The IP inputs go in reverse order of building, while the list they live in is still held.
    while (!m_IpmxInputs.empty())
        m_IpmxInputs.erase(std::prev(m_IpmxInputs.end()));
    m_HdmiInputs.clear();
    m_GeneratorInputs.clear();
}

// HDMI and NDI inputs are built on every unit, Dante and IP inputs only when the feature is
// supported. An unsupported IP group has no entry in m_IpmxInputs at all, and other methods test
// for the key, not for a null pointer.
void InputController::BuildInputs()
{
    m_HdmiInputs.push_back(std::make_unique<HdmiInputSource>(m_Server, NEIGHBOUR_INST, m_Schedule,
                                                             m_Lt8668sxControlHal, m_MipiControlHal,
                                                             m_DigitalAudioHal));
    m_NdiInputs.push_back(std::make_unique<NdiInput>(m_Server, NEIGHBOUR_INST, m_Schedule));
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_DANTE_AUDIO))
        m_DanteInputs.push_back(std::make_unique<DanteAudioInput>(m_Server, NEIGHBOUR_INST, m_Schedule,
                                                                  m_IpFpgaHal, m_DanteAudioHal));
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
        m_IpmxInputs[AV_GROUP_JPEGXS] = std::make_unique<IpmxInputSource>(
            m_Server, ZEL::COid(".0.1"), m_Schedule, m_IpFpgaHal, m_St20227FpgaHal);
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
        m_IpmxInputs[AV_GROUP_AVCHEVC] = std::make_unique<IpmxInputSource>(
            m_Server, ZEL::COid(".0.2"), m_Schedule, m_IpFpgaHal, m_St20227FpgaHal);
}

// Loads every cached setting from the engine in one go. The caller must hold m_Mutex and have set
// m_UnitMode.
void InputController::UpdateVars()
{
    m_Primary = ReadUnsigned(PRIMARY, UNIT_INST);
    m_Secondary = ReadUnsigned("inputselectionSecondary", UNIT_INST);
    m_IpGroup = ReadUnsigned(IP_GROUP, UNIT_INST);
    m_SeamlessSwitching = ReadUnsigned("inputselectionSeamlessSwitchingState", UNIT_INST);
    m_FastSwitching = ReadUnsigned("inputselectionFastSwitchingState", UNIT_INST);
    m_SwitchingDisplay = ReadUnsigned("inputselectionSwitchingDisplay", UNIT_INST);
    m_SwitchOn = ReadUnsigned("inputselectionSwitchOn", UNIT_INST);
    m_RestoreOn = ReadUnsigned("inputselectionRestoreOn", UNIT_INST);
    m_SwitchOverInterval = ReadUnsigned("inputselectionSwitchOverInterval", UNIT_INST);
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_NativeChroma = ReadUnsigned(NATIVE_CHROMA, NEIGHBOUR_INST);
        m_TestMode = ReadUnsigned(DECODE_TEST_MODE, NEIGHBOUR_INST);
    }
    else
    {
        m_TestMode = ReadUnsigned(ENCODE_TEST_MODE, NEIGHBOUR_INST);
    }
    m_Active = ReadUnsigned(ACTIVE, UNIT_INST);
    // Only 1 (primary) and 2 (secondary) are valid. Anything else, such as the 0 read when nothing
    // is stored, becomes 1 and is written back so that the engine and the cache agree.
    if (m_Active != 1 && m_Active != 2)
    {
        m_Active = 1;
        Publish(ACTIVE, UNIT_INST, m_Active);
    }
    m_Changed = true;
}

// Hands m_Changed to the helper along with the setting, because that flag decides whether the next
// commit happens.
void InputController::Store(uint32_t& setting, uint32_t value)
{
    HdmiValueText::Store(setting, value, m_Changed);
}

// Shared by operations and events; it only updates the cache and leaves the commit to the caller,
// which must hold m_Mutex. The instance plays no part in the choice.
void InputController::HandleVars(const std::string& label, const ZEL::COid&, const ZEL::CParam& value)
{
    m_Log.debug("%s  %s", "HandleVars", label.c_str());
    const uint32_t number = value.ToUInt32(0);
    if (label == PRIMARY)
    {
        Store(m_Primary, number);
        // A new primary input has its own connection status, so the status is read again and
        // published now, ahead of the commit. A change from HDMI to IP, for example, replaces the
        // HDMI status with that of the selected IP group.
        Publish(ACTIVE_STATUS, UNIT_INST, GetActiveSrcStatus());
    }
    else if (label == IP_GROUP)
    {
        Store(m_IpGroup, number);
        // The group matters to the published status only while the primary input is IP.
        if (m_Primary == INPUT_TYPE_IP)
            Publish(ACTIVE_STATUS, UNIT_INST, GetActiveSrcStatus());
    }
    else if (label == "inputselectionSecondary")
        Store(m_Secondary, number);
    else if (label == "inputselectionSwitchOn")
        Store(m_SwitchOn, number);
    else if (label == "inputselectionRestoreOn")
        Store(m_RestoreOn, number);
    else if (label == "inputselectionSwitchOverInterval")
        Store(m_SwitchOverInterval, number);
    else if (label == "inputselectionSeamlessSwitchingState")
        Store(m_SeamlessSwitching, number);
    else if (label == "inputselectionSwitchingDisplay")
        Store(m_SwitchingDisplay, number);
    else if (label == "inputselectionFastSwitchingState")
        Store(m_FastSwitching, number);
    else if (label == SWITCHOVER)
    {
        // The request is only noted here and carried out by CommitConfig. Two requests before one
        // commit therefore cause one switchover, not two that cancel each other.
        if (!m_SwitchOverPending)
            m_Changed = true;
        m_SwitchOverPending = true;
    }
}

// Does not commit: HandleZelEvent does so at the end of the transaction, so that several settings
// changed together lead to one reconfiguration.
void InputController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    HandleVars(ops.Label(), ops.Inst(), ZEL::CParam(ops.Value().ToString("")));
}

void InputController::HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                                  const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    instance.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    std::lock_guard<std::mutex> hold(m_Mutex);
    // The primary input and the IP group are handled before the zero check below, so for these two
    // a 0 is stored like any other value. Only the primary input commits at once; a changed group
    // waits for a later commit.
    if (label == PRIMARY)
    {
        HandleVars(label, instance, ZEL::CParam(newValue));
        if (m_Changed)
            Commit();
        return;
    }
    if (label == IP_GROUP)
    {
        HandleVars(label, instance, ZEL::CParam(newValue));
        return;
    }
    // "false", 0 and a text without a number change nothing.
    const uint32_t value = HdmiValueText::Parse(newValue);
    if (value == 0)
        return;
    if (label == NATIVE_CHROMA)
    {
        // The native chroma format feeds the switch chroma register, which is written only by a
        // commit, hence the commit right here.
        Store(m_NativeChroma, value);
        if (m_Changed)
            Commit();
    }
    else if (label == ENCODE_TEST_MODE || label == DECODE_TEST_MODE)
        Store(m_TestMode, value);
    else if (label == HDMI_STATUS || label == IPMX_STATUS)
        UpdateActiveSrcStatus(label, instance, Lock_e(value));
}

// Ends the batching begun by ExecuteOp. Transactions that changed no cached setting leave the
// hardware and the running poll alone.
void InputController::HandleZelEvent(ZelEvent_e event)
{
    if (event != ZEL_EVENT_END_OF_TXN)
        return;
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (m_Changed)
        Commit();
}

// Call this only with m_Changed set. The running poll is cancelled in either case, but
// CommitConfig starts a new one only when there is a change, so a call without one would end the
// status updates.
void InputController::Commit()
{
    // Cancelled before a new poll is posted, so that repeated commits do not leave several polls
    // running side by side.
    m_StatusEvent.Cancel();
    CommitConfig();
}

void InputController::CommitConfig()
{
    if (m_Changed)
    {
        if (m_SwitchOverPending)
        {
            const uint32_t old = m_Active;
            // Toggles between the two inputs: 1 becomes 2, and 2 becomes 1. It comes before the
            // rest so that the next poll already reads the format of the new input.
            m_Active = old == 1 ? 2 : 1;
            m_Log.debug("%s inputActive: %u -> %u", "CommitConfig", old, m_Active);
            Publish(ACTIVE, UNIT_INST, m_Active);
            m_SwitchOverPending = false;
        }
        if (CommonInterface::GetUnitMode(m_Engine, m_Log) == UNIT_MODE_DECODER)
            SwitchingConfig();
        m_StatusEvent = m_Work.Post([this] { PollStatus(); }, STATUS_PERIOD_MS, true);
        // Cleared only after the switchover and the register writes, which makes this commit cover
        // all changes gathered so far.
        m_Changed = false;
    }
    m_Log.debug("%s", "CommitConfig");
}

// Runs from the schedule, not under a caller's lock, so it takes m_Mutex itself before
// UpdateStatus reads the settings.
void InputController::PollStatus()
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    UpdateStatus();
}

// HDMI and USB-C share the HDMI connection status. For IP, AVCHEVC selects its own stream and
// every other group value falls back to the JPEGXS stream. Other input types have no status and
// give LOCK_NONE.
Lock_e InputController::GetActiveSrcStatus() const
{
    if (m_Primary == INPUT_TYPE_HDMI || m_Primary == INPUT_TYPE_USBC)
        return Lock_e(ReadUnsigned(HDMI_STATUS, NEIGHBOUR_INST));
    if (m_Primary == INPUT_TYPE_IP)
        return Lock_e(ReadUnsigned(IPMX_STATUS, m_IpGroup == INPUT_IP_GROUP_AVCHEVC ? AVCHEVC_STREAM : JPEGXS_STREAM));
    return LOCK_NONE;
}

// Lets through only status events of the selected primary input. With IP and the JPEGXS group
// selected, an HDMI event is ignored without a trace, and one from the AVCHEVC stream is logged
// but not published.
void InputController::UpdateActiveSrcStatus(const std::string& label, const ZEL::COid& instance, Lock_e state)
{
    if ((m_Primary == INPUT_TYPE_HDMI || m_Primary == INPUT_TYPE_USBC) && label == HDMI_STATUS)
    {
        Publish(ACTIVE_STATUS, UNIT_INST, state);
    }
    else if (m_Primary == INPUT_TYPE_IP && label == IPMX_STATUS)
    {
        if ((m_IpGroup == INPUT_IP_GROUP_JPEGXS && instance == JPEGXS_STREAM) ||
            (m_IpGroup == INPUT_IP_GROUP_AVCHEVC && instance == AVCHEVC_STREAM))
            Publish(ACTIVE_STATUS, UNIT_INST, state);
        else
            m_Log.warn("unsupport inst %s for input ip group %d", instance.OidStr().c_str(), int(m_IpGroup));
    }
}

// Works in three steps: find the format of the active source, replace it on a decoder without
// lock, then program the hardware if it differs from the last one. The results are published on
// each poll, changed or not. The caller must hold m_Mutex.
void InputController::UpdateStatus()
{
    const uint32_t source = m_Active == 1 ? m_Primary : m_Secondary;
    Publish("inputselectionActiveSrc", UNIT_INST, source);

    VideoFormat_t found;
    // Chroma and depth are translated together because the helper takes both and returns both.
    // They start as NONE, so those are the values kept if the helper sets nothing.
    const auto translated = [this](VideoFormat_t& video, const char* chromaLabel, const char* depthLabel)
    {
        VideoChromaFormat_e chroma = VIDEO_CHROMA_NONE;
        VideoColorDepth_e depth = VIDEO_COLOR_DEPTH_NONE;
        CommonInterface::GetTranslateInputVideoChromaFormat(
            VideoChromaFormat_e(ReadUnsigned(chromaLabel, NEIGHBOUR_INST)),
            VideoColorDepth_e(ReadUnsigned(depthLabel, NEIGHBOUR_INST)), chroma, depth);
        video.chroma = chroma;
        video.depth = depth;
    };
    // An active test mode takes precedence over the real source for format, chroma and depth. The
    // timing standard still comes from the variables of the selected source, IP or otherwise HDMI.
    if (m_TestMode == ENABLE_ON)
    {
        const std::string prefix = m_UnitMode == UNIT_MODE_ENCODER ? "testmodeencode" : "testmodedecode";
        found.format = ReadUnsigned(prefix + "VideoFormat", NEIGHBOUR_INST);
        found.chroma = ReadUnsigned(prefix + "VideoChromaFormat", NEIGHBOUR_INST);
        found.depth = ReadUnsigned(prefix + "VideoColorDepth", NEIGHBOUR_INST);
        found.timingStd = ReadUnsigned(
            source == INPUT_TYPE_IP ? "videodecodeNativeTimingStandard" : "hdmiinputVideoTimingStandard",
            NEIGHBOUR_INST);
    }
    else if (source == INPUT_TYPE_HDMI || source == INPUT_TYPE_USBC)
    {
        found.format = ReadUnsigned("hdmiinputVideoFormat", NEIGHBOUR_INST);
        found.timingStd = ReadUnsigned("hdmiinputVideoTimingStandard", NEIGHBOUR_INST);
        translated(found, "hdmiinputVideoChromaFormat", "hdmiinputVideoBitDepth");
    }
    else if (source == INPUT_TYPE_IP)
    {
        found.format = ReadUnsigned("videodecodeNativeFormat", NEIGHBOUR_INST);
        found.timingStd = ReadUnsigned("videodecodeNativeTimingStandard", NEIGHBOUR_INST);
        translated(found, NATIVE_CHROMA, "videodecodeNativeColorDepth");
    }
    else
    {
        found.format = DISPLAY_TYPE_3840x2160P_6000;
        found.timingStd = 0;
    }

    // Comes after all source branches, so on a decoder an unlocked input overrides even a test
    // mode. The fixed format gives the video input a complete, valid timing while there is no
    // signal.
    if (m_UnitMode == UNIT_MODE_DECODER && ReadUnsigned(ACTIVE_STATUS, UNIT_INST) == LOCK_UNLOCKED)
    {
        found.format = DISPLAY_TYPE_3840x2160P_6000;
        found.chroma = VIDEO_CHROMA_YCBCR422;
        found.depth = VIDEO_COLOR_DEPTH_10;
        found.timingStd = VIDEO_TIMING_STD_CTA861;
    }

    // The poll repeats all the time, so the registers are written only when one of the four values
    // differs from the last run.
    if (found.format != m_VideoFormat || found.chroma != m_VideoChroma || found.depth != m_VideoDepth ||
        found.timingStd != m_VideoTimingStd)
    {
        // Stored before the call below, because SetVideoInputPicture takes its values from these
        // members and not from parameters.
        m_VideoFormat = found.format;
        m_VideoChroma = found.chroma;
        m_VideoDepth = found.depth;
        m_VideoTimingStd = found.timingStd;
        SetVideoInputPicture();
        // Only an encoder sets the video clock, and not for DISPLAY_TYPE_NONE, for which there is
        // no timing to look up.
        if (m_UnitMode == UNIT_MODE_ENCODER && m_VideoFormat != DISPLAY_TYPE_NONE)
            m_VideoInputFpgaHal.SetVideoClockCfg(
                IpmxCommon::GetVideoClockInfo(DisplayType_e(m_VideoFormat), VideoTimingStandard_e(m_VideoTimingStd))
                    .clockDivider);
    }
    Publish("inputselectionActiveVideoFormat", UNIT_INST, found.format);
    Publish("inputselectionActiveVideoTimingStandard", UNIT_INST, found.timingStd);
    Publish("inputselectionActiveVideoChromaFormat", UNIT_INST, found.chroma);
    Publish("inputselectionActiveVideoColorDepth", UNIT_INST, found.depth);
    UpdateAudioStatus();
}

void InputController::SetVideoInputPicture()
{
    m_Log.debug("%s videoInputFormat = %u videoInputChromaFormat = %u videoInputColorDepth = %u "
                "videoInputTimingStd = %u",
                "SetVideoInputPicture", m_VideoFormat, m_VideoChroma, m_VideoDepth, m_VideoTimingStd);
    // The timing lookup and the register translation need a complete format, so with any of the
    // three at 0 the picture registers keep their contents. The input configuration below is
    // written either way.
    if (m_VideoFormat != 0 && m_VideoChroma != 0 && m_VideoDepth != 0)
    {
        IpmxCommon::VideoTimingInfo_t timing =
            IpmxCommon::GetVideoTimingInfo(DisplayType_e(m_VideoFormat), VideoTimingStandard_e(m_VideoTimingStd));
        const uint32_t bits = IpmxCommon::GetTranslateColorDepth(VideoColorDepth_e(m_VideoDepth)) & 0xffff;
        // The chroma code sits in the low bits and the depth starts at bit 4; the shift binds more
        // tightly than the OR. A translated depth of 10 would add 0xA0 to the chroma code.
        timing.controlWord = IpmxCommon::GetTranslateChromaFormatValue(VideoChromaFormat_e(m_VideoChroma)) | bits << 4;
        m_VideoInputFpgaHal.SetVideoPictureRegister(timing);
    }
    m_VideoInputFpgaHal.SetVideoInputRegister(VideoInputFpgaHal::VideoCfg_e(VIDEO_INPUT_CFG));
}

// The starting values, 48 kHz PCM stereo at 24 bits, serve twice: as the full answer for a source
// no branch handles, and for the fields a branch leaves alone. Dante, for instance, sets the rate
// and the channels but keeps the default type, depth and layout.
void InputController::UpdateAudioStatus()
{
    uint32_t sourceType = AUDIO_SOURCE_TYPE_PCM;
    uint32_t sampleRate = AUDIO_SAMPLE_RATE_48000;
    uint32_t bitDepth = 3;  // 24 bit
    uint32_t channels = AUDIO_CHANNEL_NUMBER_STEREO;
    uint32_t layout = AUDIO_CHANNEL_LAYOUT_STEREO;
    uint32_t numberLayout = AUDIO_CHANNEL_NUMBER_STEREO;
    const uint32_t audioSource = ReadUnsigned("inputselectionAudioSource", UNIT_INST);
    if (audioSource == INPUT_AUDIO_SOURCE_HDMI)
    {
        sourceType = ReadUnsigned("hdmiinputAudioSourceType", NEIGHBOUR_INST);
        const uint32_t hz = ReadUnsigned("hdmiinputAudioChannelSamples", NEIGHBOUR_INST);
        // A rate of 0 means that none is known; it is passed on as 0 and not given to the
        // translation.
        sampleRate = hz != 0 ? uint32_t(IpmxCommon::GetTranslateAudioSampleRate(hz)) : 0;
        bitDepth = ReadUnsigned("hdmiinputAudioBitDepth", NEIGHBOUR_INST);
        channels = ReadUnsigned("hdmiinputAudioChannelNumber", NEIGHBOUR_INST);
        layout = ReadUnsigned("hdmiinputAudioChannelLayout", NEIGHBOUR_INST);
        numberLayout = ReadUnsigned("hdmiinputAudioChannelNumberLayout", NEIGHBOUR_INST);
    }
    else if (audioSource == INPUT_AUDIO_SOURCE_DANTE)
    {
        sampleRate = ReadUnsigned("danteaudioinputSampleRate", NEIGHBOUR_INST);
        channels = ReadUnsigned("danteaudioinputChannels", NEIGHBOUR_INST);
        numberLayout = channels;
    }
    else if (audioSource == INPUT_AUDIO_SOURCE_IP && m_UnitMode == UNIT_MODE_DECODER)
    {
        sourceType = ReadUnsigned("st2110inputaudioMode", NEIGHBOUR_INST);
        sampleRate = ReadUnsigned("st2110inputaudioSampleRate", NEIGHBOUR_INST);
        bitDepth = ReadUnsigned("st2110inputaudioBitDepth", NEIGHBOUR_INST);
        layout = ReadUnsigned("st2110inputaudioChannelLayout", NEIGHBOUR_INST);
        // Derived before the channel count, which takes over this value for compressed and HBR
        // audio; other types get their count from the layout through a separate translation.
        numberLayout = CommonInterface::GetTranslateAudioChannelNumberLayout(AudioChannelLayout_e(layout));
        channels = sourceType == AUDIO_SOURCE_TYPE_COMPRESSED || sourceType == AUDIO_SOURCE_TYPE_HBR
                       ? numberLayout
                       : uint32_t(CommonInterface::GetTranslateAudioChannelNumber(AudioChannelLayout_e(layout)));
    }
    Publish("inputselectionAudioSourceType", UNIT_INST, sourceType);
    Publish("inputselectionAudioSampleRate", UNIT_INST, sampleRate);
    Publish("inputselectionAudioBitDepth", UNIT_INST, bitDepth);
    Publish("inputselectionAudioChannelNumber", UNIT_INST, channels);
    Publish("inputselectionAudioChannelLayout", UNIT_INST, layout);
    Publish("inputselectionAudioChannelNumberLayout", UNIT_INST, numberLayout);
}

// Writes the whole switch setup from the cached settings, so it can be repeated at any time. Its
// callers run it only on a decoder, the mode in which UpdateVars loads m_NativeChroma.
void InputController::SwitchingConfig()
{
    SetSeamlessSwitchingMode(Enable_e(m_SeamlessSwitching));
    FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
    // The conditional covers the whole AND: 0 is written only with seamless switching on and a
    // switching display of 2, and 1 in every other case.
    window.Write(REG_SWITCH_DISPLAY, m_SeamlessSwitching == ENABLE_ON && m_SwitchingDisplay == 2 ? 0 : 1);
    window.Write(REG_SWITCH_CHROMA, IpmxCommon::GetTranslateChromaFormatValue(VideoChromaFormat_e(m_NativeChroma)));
}

void InputController::SetSeamlessSwitchingMode(Enable_e mode)
{
    FpgaMemAdapter& window = *FpgaMemAdapter::Instance();
    window.Write(REG_SWITCH_ENABLE, 1);
    // The AVCHEVC group takes precedence and gives 1 whatever the fast switching setting is.
    // Otherwise fast switching gives 5, and 0x21 is used without it.
    window.Write(REG_SWITCH_MODE, m_IpGroup == INPUT_IP_GROUP_AVCHEVC ? 1 : m_FastSwitching == ENABLE_ON ? 5 : 0x21);
    // A setting that is neither on nor off, such as one never stored, leaves the common switch
    // register as it is.
    if (mode == ENABLE_ON || mode == ENABLE_OFF)
        window.WriteCommonSwitchReg(REG_SWITCH_COMMON, SWITCH_USER, mode == ENABLE_ON);
}

bool InputController::SubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (type != INPUT_TYPE_GENERATOR || index >= m_GeneratorInputs.size())
        return false;
    // Subscribed before enabling, because Enable sends the first picture and sound blocks on this
    // very thread. That happens with m_Mutex held, so a receiver must not call back into a method
    // that locks it.
    m_GeneratorInputs[index]->SubscribeFlow(receiver);
    m_GeneratorInputs[index]->Enable();
    return true;
}

bool InputController::UnsubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver)
{
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (type != INPUT_TYPE_GENERATOR || index >= m_GeneratorInputs.size())
        return false;
    // Disable returns only after the last callback, so the receiver is not in use when it is
    // removed. The wait happens under m_Mutex; a receiver blocked on that mutex would never let it
    // end.
    m_GeneratorInputs[index]->Disable();
    m_GeneratorInputs[index]->UnsubscribeFlow(receiver);
    return true;
}

// Only the AVCHEVC input reports stream changes here; on a unit without it the call does nothing.
// No lock is needed for the lookup, as the map stays the same from the constructor to the
// destructor.
void InputController::SubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    const auto input = m_IpmxInputs.find(AV_GROUP_AVCHEVC);
    if (input != m_IpmxInputs.end())
        input->second->SubscribeStreamChanged(functor);
}

void InputController::UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    const auto input = m_IpmxInputs.find(AV_GROUP_AVCHEVC);
    if (input != m_IpmxInputs.end())
        input->second->UnsubscribeStreamChanged(functor);
}

// Falls back to 0, which the callers take as unset or none.
uint32_t InputController::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, instance, true).Val().ToUInt32(0);
}

// The engine stores text, so the number goes out in decimal. None of the labels published by this
// class is in m_Watched; otherwise an update could come back to HandleEvent, which locks the mutex
// the callers already hold.
void InputController::Publish(const std::string& label, const ZEL::COid& instance, uint32_t value)
{
    m_Engine.UpdateVar(label, instance, std::to_string(value));
}
