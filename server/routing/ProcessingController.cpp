/*
 * Steers the FPGA video path from database values: which source feeds it, output timing and clock,
 * scaling on an encoder, and what leaves the unit when the signal is lost or HDCP is not valid.
 * HandleEvent and UpdateConfigVars store values in atomic slots and post work; the hardware is set
 * up later, in CommitConfig or ConfigVideoSelection. A change to a loss-of-signal setting needs
 * only ConfigVideoSelection, while other watched changes run the whole commit. Delayed reactions
 * to a loss are held in three events, so a later pass can replace them. Unit mode and JPEG XS
 * support are read once in the constructor and decide which labels are watched and which slots are
 * used.
 */
#include "ProcessingController.h"

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "FpgaMemAdapter.h"
#include "HdcpIpReceiver.h"
#include "HdcpIpSender.h"
#include "HdmiValueText.h"
#include "IpmxCommon.h"
#include "Lt86121exControlHal.h"
#include "MipiControlHal.h"
#include "ProductConstants.h"
#include "VideoWall.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid GROUP_INST(".1");
constexpr const char* OUTPUT_VIDEO_MODE = "outputVideoMode";
constexpr const char* OUTPUT_VIDEO_MODE_TIMEOUT = "outputVideoModeTimeout";
constexpr const char* OUTPUT_HDMI5V_CLOSE_TIMEOUT = "outputHdmi5vCloseTimeout";
constexpr const char* ACTIVE_INPUT_STATUS = "inputselectionActiveInputStatus";

// Loss-of-signal output modes.
constexpr uint32_t OUTPUT_MODE_VIDEO_OFF = 1;
constexpr uint32_t OUTPUT_MODE_BLACK_FRAME = 2;
constexpr uint32_t OUTPUT_MODE_HDMI5V_OFF = 4;
// Gives the same black frame as mode 2; on a decoder the OSD is also switched on after
// OSD_OUTPUT_TIMEOUT.
constexpr uint32_t OUTPUT_MODE_BLACK_FRAME_OSD = 5;

constexpr VideoProcessFpgaHal::VideoTpgMode_e TPG_PATTERN = VideoProcessFpgaHal::VideoTpgMode_e(0);
constexpr VideoProcessFpgaHal::VideoTpgMode_e TPG_BLACK = VideoProcessFpgaHal::VideoTpgMode_e(2);

// Turns seconds into the milliseconds that Post takes, saturating instead of wrapping: 30 gives
// 30000, 4294967 gives 4294967000, and 4294968 or more gives UINT32_MAX. A wrapped product would
// make a very long timeout fire almost at once.
uint32_t Seconds(uint32_t seconds)
{
    return seconds > UINT32_MAX / 1000 ? UINT32_MAX : seconds * 1000;
}
}  // namespace

// The order of the body matters: feature and unit mode first, then the helpers, the subscriptions,
// the thread and the FPGA addresses, and last the initial read and commit. HDCP helpers work on
// the private schedule, which m_DbThread processes, while the video wall uses the shared one.
ProcessingController::ProcessingController(const ZEL::COid& instance, ZEL::CZelServer& server,
                                           QW::CSchedule& schedule, MipiControlHal& mipi, IpmxFpgaHal& ipmx,
                                           Lt86121exControlHal& hdmiOutput)
    : m_Log(log4cpp::Category::getInstance("kvz.processingcontroller")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_DbThread(m_Engine, QW::MakeFunctor(&m_PrivateSchedule, &QW::CSchedule::ProcessSchedule),
                 QW::CThread::GetPriority()),
      m_Mipi(mipi),
      m_HdmiOutput(hdmiOutput),
      m_Vpss(*FpgaMemAdapter::Instance()),
      m_VideoProcess(*FpgaMemAdapter::Instance())
{
    // The thread spends its life in ProcessSchedule, so cancelling it also has to wake the private
    // schedule.
    m_DbThread.SetCancelHook(QW::MakeFunctor(&m_PrivateSchedule, &QW::CSchedule::Wake));
    m_JpegXsSupported =
        DiscoverFeatures::Instance().IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX);
    // Must be known before Watched and UpdateVars run, since both pick labels and instances by
    // unit mode and JPEG XS support.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (IsDecoder())
    {
        m_VideoWall = std::make_unique<VideoWall>(instance, server, m_Schedule, m_Vpss);
        m_HdcpReceiver = std::make_unique<HdcpIpReceiver>(server, instance, m_PrivateSchedule, ipmx);
    }
    else
    {
        m_HdcpSender = std::make_unique<HdcpIpSender>(server, instance, m_PrivateSchedule, ipmx);
    }
    // The list is kept because the destructor unsubscribes from exactly these entries and
    // HandleEvent looks up the selection flag in it.
    m_Watched = Watched();
    for (const Watch_t& watched : m_Watched)
        m_Engine.Subscribe(watched.label, this, watched.instance);
    m_DbThread.Run();
    // Both memory addresses are set before the first commit is posted, so the video process is not
    // configured without them.
    m_VideoProcess.SetVideoFrameAddress(DDR_VIDEO_FRAME_BASE);
    m_VideoProcess.SetJpegXsReservedAddress(DDR_JPEGXS_BASE);
    // Reading after subscribing leaves no gap: a change made between the two steps is either
    // delivered as an event or already contained in the value read. The read also sets
    // m_ConfigChanged, without which the commit posted next would return at once.
    UpdateVars();
    m_Work.Post([this] { CommitConfig(); });
}

// Takes things down from the sources of work to its users: first the thread and the subscriptions
// that could post more, then the pending work, then the members that running work may still touch.
ProcessingController::~ProcessingController()
{
    m_DbThread.Cancel();
    for (const Watch_t& watched : m_Watched)
        m_Engine.Unsubscribe(watched.label, this, watched.instance);
    // Closed after unsubscribing and before the events are cancelled, so that new work does not
    // take the place of what is cancelled here.
    m_Work.Close();
    m_LossEvent.Cancel();
    m_VideoOutputEvent.Cancel();
    m_OsdEvent.Cancel();
    // Work running now ends before the members go.
    m_Schedule.Flush();
    m_OsdSubscribers.Clear();
    // The helpers were given references to the private schedule and to m_Vpss, so they are
    // destroyed here by hand, while those members still exist.
    m_HdcpReceiver.reset();
    m_HdcpSender.reset();
    m_VideoWall.reset();
}

// Builds the list of labels to subscribe to for this unit mode. The flag in each entry is true for
// the loss-of-signal settings, whose change needs only ConfigVideoSelection; false asks for a full
// commit.
std::vector<ProcessingController::Watch_t> ProcessingController::Watched() const
{
    std::vector<Watch_t> watched;
    if (IsDecoder())
    {
        watched = {
            {"videodecodeNativeFormat", ".1", false},
            {"videodecodeNativeTimingStandard", ".1", false},
            {"outputVideoFormat", ".0", false},
            {"outputVideoTimingStandard", ".0", false},
            {"outputVideoProcessChromaFormat", ".0", false},
            {"outputVideoProcessColorDepth", ".0", false},
            {"testmodedecodeEnable", ".1", false},
            {OUTPUT_VIDEO_MODE_TIMEOUT, ".0", true},
            {"videodecodeAspectRatioMode", ".1", false},
            {"inputselectionIpGroup", ".0", false},
            {"inputselectionSeamlessSwitchingState", ".0", false},
        };
    }
    else
    {
        // The settings of the encoder input are taken from the first instance where JPEG XS is
        // supported and from the second otherwise; UpdateVars makes the same choice, and the two
        // must stay in step.
        const std::string encoder = m_JpegXsSupported ? ".1" : ".2";
        watched = {
            {"videoencodeInputFormat", encoder, false},
            {"videoencodeInputTimingStandard", encoder, false},
            {"videoencodeAspectRatioMode", encoder, false},
            {"videoencodeOutputFormat", ".%", false},
            {"videoencodeOutputTimingStandard", ".%", false},
            {"videoencodeOutputChromaFormat", ".%", false},
            {"videoencodeOutputColorDepth", ".%", false},
            {"testmodeencodeEnable", ".1", false},
        };
    }
    watched.push_back({OUTPUT_VIDEO_MODE, ".0", true});
    watched.push_back({OUTPUT_HDMI5V_CLOSE_TIMEOUT, ".0", true});
    watched.push_back({"hdmioutputHdcpValid", ".1", false});
    watched.push_back({"inputselectionActiveSrc", ".0", false});
    watched.push_back({ACTIVE_INPUT_STATUS, ".0", false});
    return watched;
}

// Loads the starting values straight from the database. Timing standards, the active input status
// and the loss-of-signal settings are not read here; they reach their slots through HandleEvent or
// UpdateConfigVars.
void ProcessingController::UpdateVars()
{
    m_ActiveSource = CommonInterface::GetActiveInputType(m_Engine);
    m_IpGroup =
        uint32_t(m_Engine.GetVar(DB_AUTH_USER, "inputselectionIpGroup", UNIT_INST, true).Val().ToInt32(0));
    if (IsDecoder())
    {
        m_TestMode = ReadUnsigned("testmodedecodeEnable", GROUP_INST);
        m_InputFormat = ReadUnsigned("videodecodeNativeFormat", GROUP_INST);
        // A decoder has one output, so its format, chroma and depth go into a single set of slots.
        // The choice must match the one in Slot, or later events would update a set that the
        // configuration does not read.
        Value_t& format = m_JpegXsSupported ? m_JpegXsOutputFormat : m_VcuOutputFormat;
        Value_t& chroma = m_JpegXsSupported ? m_JpegXsChroma : m_VcuChroma;
        Value_t& depth = m_JpegXsSupported ? m_JpegXsDepth : m_VcuDepth;
        format = ReadUnsigned("outputVideoFormat", UNIT_INST);
        chroma = ReadUnsigned("outputVideoProcessChromaFormat", UNIT_INST);
        depth = ReadUnsigned("outputVideoProcessColorDepth", UNIT_INST);
        m_AspectRatioMode = ReadUnsigned("videodecodeAspectRatioMode", GROUP_INST);
        m_SeamlessSwitching = ReadUnsigned("inputselectionSeamlessSwitchingState", UNIT_INST);
    }
    else
    {
        const ZEL::COid encoder(m_JpegXsSupported ? ".1" : ".2");
        const ZEL::COid vcu(".2");
        m_TestMode = ReadUnsigned("testmodeencodeEnable", GROUP_INST);
        m_InputFormat = ReadUnsigned("videoencodeInputFormat", encoder);
        m_AspectRatioMode = ReadUnsigned("videoencodeAspectRatioMode", encoder);
        if (m_JpegXsSupported)
        {
            m_JpegXsOutputFormat = ReadUnsigned("videoencodeOutputFormat", GROUP_INST);
            m_JpegXsChroma = ReadUnsigned("videoencodeOutputChromaFormat", GROUP_INST);
            m_JpegXsDepth = ReadUnsigned("videoencodeOutputColorDepth", GROUP_INST);
        }
        m_VcuOutputFormat = ReadUnsigned("videoencodeOutputFormat", vcu);
        m_VcuChroma = ReadUnsigned("videoencodeOutputChromaFormat", vcu);
        m_VcuDepth = ReadUnsigned("videoencodeOutputColorDepth", vcu);
        // Seamless switching is read on a decoder only; zero is a fixed value for this branch.
        m_SeamlessSwitching = 0;
    }
    m_HdcpValid = ReadUnsigned("hdmioutputHdcpValid", GROUP_INST);
    m_ConfigChanged = true;
}

// Maps an event to the member that stores its value, or to null for a label it does not know. For
// example, on an encoder videoencodeOutputFormat with instance .2 gives m_VcuOutputFormat, and on
// a decoder with JPEG XS outputVideoFormat gives m_JpegXsOutputFormat. A newly watched label needs
// an entry here as well as in Watched, otherwise HandleEvent drops its events.
ProcessingController::Value_t* ProcessingController::Slot(const std::string& label, const ZEL::COid& instance)
{
    // The unit's output on a decoder and the first encoder output fill the JPEG XS slots where
    // JPEG XS is supported; an encoder's outputs go by their instance.
    const bool jpegXsSlot = IsDecoder() ? m_JpegXsSupported : instance == GROUP_INST;
    static const std::map<std::string, Value_t ProcessingController::*> common = {
        {"videodecodeNativeFormat", &ProcessingController::m_InputFormat},
        {"videoencodeInputFormat", &ProcessingController::m_InputFormat},
        {"videodecodeNativeTimingStandard", &ProcessingController::m_InputTimingStd},
        {"videoencodeInputTimingStandard", &ProcessingController::m_InputTimingStd},
        {"testmodedecodeEnable", &ProcessingController::m_TestMode},
        {"testmodeencodeEnable", &ProcessingController::m_TestMode},
        {"videodecodeAspectRatioMode", &ProcessingController::m_AspectRatioMode},
        {"videoencodeAspectRatioMode", &ProcessingController::m_AspectRatioMode},
        {"inputselectionIpGroup", &ProcessingController::m_IpGroup},
        {"inputselectionSeamlessSwitchingState", &ProcessingController::m_SeamlessSwitching},
        {OUTPUT_VIDEO_MODE, &ProcessingController::m_OutputVideoMode},
        {OUTPUT_VIDEO_MODE_TIMEOUT, &ProcessingController::m_VideoModeTimeout},
        {OUTPUT_HDMI5V_CLOSE_TIMEOUT, &ProcessingController::m_Hdmi5vCloseTimeout},
        {"hdmioutputHdcpValid", &ProcessingController::m_HdcpValid},
        {"inputselectionActiveSrc", &ProcessingController::m_ActiveSource},
        {ACTIVE_INPUT_STATUS, &ProcessingController::m_ActiveInputStatus},
    };
    using Pair_t = std::pair<Value_t ProcessingController::*, Value_t ProcessingController::*>;
    // The first member of each pair is the JPEG XS slot, the second the VCU slot; the lookup below
    // relies on this order.
    static const std::map<std::string, Pair_t> outputs = {
        {"outputVideoFormat",
         {&ProcessingController::m_JpegXsOutputFormat, &ProcessingController::m_VcuOutputFormat}},
        {"videoencodeOutputFormat",
         {&ProcessingController::m_JpegXsOutputFormat, &ProcessingController::m_VcuOutputFormat}},
        {"outputVideoTimingStandard",
         {&ProcessingController::m_JpegXsOutputTimingStd, &ProcessingController::m_VcuOutputTimingStd}},
        {"videoencodeOutputTimingStandard",
         {&ProcessingController::m_JpegXsOutputTimingStd, &ProcessingController::m_VcuOutputTimingStd}},
        {"outputVideoProcessChromaFormat",
         {&ProcessingController::m_JpegXsChroma, &ProcessingController::m_VcuChroma}},
        {"videoencodeOutputChromaFormat",
         {&ProcessingController::m_JpegXsChroma, &ProcessingController::m_VcuChroma}},
        {"outputVideoProcessColorDepth",
         {&ProcessingController::m_JpegXsDepth, &ProcessingController::m_VcuDepth}},
        {"videoencodeOutputColorDepth",
         {&ProcessingController::m_JpegXsDepth, &ProcessingController::m_VcuDepth}},
    };
    const auto one = common.find(label);
    if (one != common.end())
        return &(this->*(one->second));
    const auto pair = outputs.find(label);
    if (pair != outputs.end())
        return &(this->*(jpegXsSlot ? pair->second.first : pair->second.second));
    return nullptr;
}

// Stores the new value and posts the smallest piece of work that covers it. No hardware is touched
// here, so configuration stays on the schedule.
void ProcessingController::HandleEvent(const std::string& label, const ZEL::COid& instance,
                                       const std::string& oldValue, const std::string& newValue,
                                       const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    instance.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    const Watch_t* watched = nullptr;
    for (const Watch_t& candidate : m_Watched)
        if (label == candidate.label)
            watched = &candidate;
    Value_t* slot = watched != nullptr ? Slot(label, instance) : nullptr;
    if (slot == nullptr)
        return;
    const uint32_t value = HdmiValueText::Parse(newValue);
    // For these labels a zero is ignored and the last known value stays in force, so a timing
    // standard that drops to zero does not trigger a reconfiguration.
    const bool nonZeroOnly = label == "videodecodeNativeTimingStandard" ||
                             label == "videoencodeInputTimingStandard" || label == ACTIVE_INPUT_STATUS;
    // The exchange stores the value and compares it with the old one in one step, so an event that
    // repeats the current value raises no flag.
    if (!(nonZeroOnly && value == 0) && slot->exchange(value) != value)
    {
        if (watched->selection)
            m_OutputModeChanged = true;
        else
            m_ConfigChanged = true;
        if (label == ACTIVE_INPUT_STATUS)
            m_InputStatusChanged = true;
    }
    // A full commit includes ConfigVideoSelection, so the two smaller flags are cleared rather
    // than posted separately. The test also holds when an earlier event's commit is still waiting;
    // the extra post is harmless, because CommitConfig returns when the flag has already been
    // taken.
    if (m_ConfigChanged)
    {
        m_OutputModeChanged = false;
        m_InputStatusChanged = false;
        m_Work.Post([this] { CommitConfig(); });
    }
    else if (m_OutputModeChanged.exchange(false) | m_InputStatusChanged.exchange(false))
    {
        m_Work.Post([this] { ConfigVideoSelection(); });
    }
}

// Takes loss-of-signal settings handed over as a map instead of as database events. Keys missing
// from the map leave their slots alone, and a map with none of the three posts nothing. Values are
// not compared with the old ones, so passing the same settings again restarts the selection and
// its timers.
void ProcessingController::UpdateConfigVars(ConfigVars_t config)
{
    const std::pair<const char*, Value_t*> settings[] = {{OUTPUT_VIDEO_MODE, &m_OutputVideoMode},
                                                         {OUTPUT_VIDEO_MODE_TIMEOUT, &m_VideoModeTimeout},
                                                         {OUTPUT_HDMI5V_CLOSE_TIMEOUT, &m_Hdmi5vCloseTimeout}};
    bool held = false;
    for (const auto& [key, slot] : settings)
    {
        const auto entry = config.find(key);
        if (entry == config.end())
            continue;
        *slot = entry->second;
        held = true;
    }
    if (!held)
        return;
    // The selection posted next covers any mode change that is still flagged, so the flag is
    // dropped to avoid a second run.
    m_OutputModeChanged = false;
    m_Work.Post([this] { ConfigVideoSelection(); });
}

void ProcessingController::SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    m_OsdSubscribers.Subscribe(functor);
}

void ProcessingController::UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    m_OsdSubscribers.Unsubscribe(functor);
}

// HDMI and USB-C share the local input. For IP the group decides between JPEG XS and VCU, with any
// group other than JPEG XS going to VCU, while an unknown source type falls back to JPEG XS.
VideoProcessFpgaHal::VideoInputSelection_e ProcessingController::GetInputSource() const
{
    switch (m_ActiveSource.load())
    {
        case INPUT_TYPE_HDMI:
        case INPUT_TYPE_USBC:
            return VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_LOCAL;
        case INPUT_TYPE_IP:
            return m_IpGroup == INPUT_IP_GROUP_JPEGXS ? VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_IP_JPEGXS
                                                      : VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_IP_VCU;
        default:
            return VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_IP_JPEGXS;
    }
}

// Finds the one format that the timing generator and the scaler are set up for. By default it is
// the output chosen by JPEG XS support; an encoder with a known input format prefers an output
// that differs from the input, since that one needs scaling.
void ProcessingController::GetOutputVideoFormatAndTiming(DisplayType_e& format,
                                                         VideoTimingStandard_e& standard) const
{
    format = DisplayType_e(m_JpegXsSupported ? m_JpegXsOutputFormat.load() : m_VcuOutputFormat.load());
    standard = VideoTimingStandard_e(m_JpegXsSupported ? m_JpegXsOutputTimingStd.load()
                                                       : m_VcuOutputTimingStd.load());
    const uint32_t input = m_InputFormat;
    if (!IsEncoder() || input == 0)
        return;
    const uint32_t jpegXs = m_JpegXsOutputFormat;
    const uint32_t vcu = m_VcuOutputFormat;
    // JPEG XS wins when both outputs differ from the input. With a 2160p input, a 2160p JPEG XS
    // output and a 1080p VCU output, the first test fails and the second picks 1080p. If neither
    // differs, or the differing one is zero, the default set above stays.
    if (m_JpegXsSupported && jpegXs != 0 && jpegXs != input)
    {
        format = DisplayType_e(jpegXs);
        standard = VideoTimingStandard_e(m_JpegXsOutputTimingStd.load());
    }
    else if (vcu != 0 && vcu != input)
    {
        format = DisplayType_e(vcu);
        standard = VideoTimingStandard_e(m_VcuOutputTimingStd.load());
    }
}

// Clearing the flag before the work means that a change arriving during the commit sets it again
// and is handled by its own posted commit. Several quick changes collapse into one run, as the
// later commits find the flag clear.
void ProcessingController::CommitConfig()
{
    if (!m_ConfigChanged.exchange(false))
        return;
    ConfigVideoProcess();
    ConfigVideoSelection();
    if (IsEncoder())
        ConfigVpss();
}

void ProcessingController::ConfigVideoProcess()
{
    DisplayType_e format = DISPLAY_TYPE_NONE;
    VideoTimingStandard_e standard = VideoTimingStandard_e(0);
    GetOutputVideoFormatAndTiming(format, standard);
    const uint32_t chroma = m_JpegXsSupported ? m_JpegXsChroma : m_VcuChroma;
    const uint32_t depth = m_JpegXsSupported ? m_JpegXsDepth : m_VcuDepth;
    IpmxCommon::VideoTimingInfo_t timing = IpmxCommon::GetVideoTimingInfo(format, standard);
    // Packs the chroma code into the low bits and the 16-bit depth code from bit 4 upwards: a
    // translated chroma of 2 and depth of 3 give 2 | 3 << 4 = 0x32.
    timing.controlWord = IpmxCommon::GetTranslateChromaFormatValue(VideoChromaFormat_e(chroma)) |
                         (IpmxCommon::GetTranslateColorDepth(VideoColorDepth_e(depth)) & 0xffff) << 4;
    m_VideoProcess.SetVideoParamRegister(timing);

    const uint32_t input = m_InputFormat;
    // The clock passes through unless something else is needed: test mode runs free because it
    // does not depend on an input, and a unit that is not a decoder locks when output and input
    // formats differ. A decoder outside test mode therefore always passes the clock.
    VideoProcessFpgaHal::GenerateClockMode_e mode = VideoProcessFpgaHal::GENERATE_CLOCK_PASS;
    if (m_TestMode != ENABLE_OFF)
        mode = VideoProcessFpgaHal::GENERATE_CLOCK_FREE_RUNNING;
    else if (!IsDecoder() && uint32_t(format) != input)
        mode = VideoProcessFpgaHal::GENERATE_CLOCK_LOCKED;
    m_VideoProcess.SetClockGenerate(mode, DisplayType_e(input), format,
                                    VideoTimingStandard_e(m_InputTimingStd.load()), standard);
    // The reset is skipped only when the unit is not an encoder, the output format is the same as
    // last time and seamless switching is on, so that a source change leaves the running generator
    // undisturbed.
    if (IsEncoder() || uint32_t(format) != m_LastOutputFormat || m_SeamlessSwitching == ENABLE_OFF)
        m_VideoProcess.ResetVideoGenerator();
    m_LastOutputFormat = format;
}

// Keeps at most one pending job per event: the earlier job is cancelled before the new one takes
// its place. Callers depend on this to replace an action with its opposite, such as closing and
// opening the video output.
void ProcessingController::Post(QW::CSchedule::CEvent& event, std::function<void()> work, uint32_t delayMs)
{
    event.Cancel();
    event = m_Work.Post(std::move(work), delayMs);
}

// Chooses what is shown now and schedules what follows if the signal stays away. It can be run
// repeatedly; each run starts the loss timers again from zero.
void ProcessingController::ConfigVideoSelection()
{
    // A black frame, a 5 V switch-off or an OSD change still waiting from an earlier pass no
    // longer fits the state and must not fire after the signal has returned.
    m_LossEvent.Cancel();
    m_OsdEvent.Cancel();
    const VideoProcessFpgaHal::VideoInputSelection_e source = GetInputSource();
    if (m_TestMode != ENABLE_OFF)
    {
        if (IsDecoder())
        {
            m_HdmiOutput.SetHdmi5vPower(ENABLE_ON);
            m_Mipi.OpenMipiTx();
        }
        m_VideoProcess.SetTpgMode(TPG_PATTERN);
        m_VideoProcess.SetVideoInputSelection(VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_TPG);
        m_Mipi.SetBlackFrame(MipiControlHal::OutputBlackFrame_e(0), true);
        Post(
            m_OsdEvent, [this] { SetOsdOutput(false); }, 0);
    }
    else
    {
        m_VideoProcess.SetVideoInputSelection(source);
        if (m_ActiveInputStatus == LOCK_UNLOCKED)
        {
            const uint32_t mode = m_OutputVideoMode;
            switch (mode)
            {
                // The 5 V line stays on while the MIPI transmitter is closed after a short delay,
                // so this mode stops the video without dropping the HDMI supply.
                case OUTPUT_MODE_VIDEO_OFF:
                    m_HdmiOutput.SetHdmi5vPower(ENABLE_ON);
                    Post(
                        m_VideoOutputEvent, [this] { SetVideoOutput(false); }, VIDEO_OFF_DELAY_MS);
                    break;
                // The current picture path stays open until the timeout ends: a setting of 10
                // calls ConfigBlackFrame after 10000 ms, and that method checks again whether the
                // signal is still missing.
                case OUTPUT_MODE_BLACK_FRAME:
                case OUTPUT_MODE_BLACK_FRAME_OSD:
                    m_HdmiOutput.SetHdmi5vPower(ENABLE_ON);
                    m_Mipi.OpenMipiTx();
                    Post(
                        m_LossEvent, [this] { ConfigBlackFrame(); }, Seconds(m_VideoModeTimeout));
                    break;
                // This mode has a timeout of its own, separate from the one used for the black
                // frame.
                case OUTPUT_MODE_HDMI5V_OFF:
                    Post(
                        m_LossEvent, [this] { m_HdmiOutput.SetHdmi5vPower(ENABLE_OFF); },
                        Seconds(m_Hdmi5vCloseTimeout));
                    break;
                default:
                    break;
            }
            if (IsDecoder())
            {
                m_Log.debug("Loss signal output mode %d", int(mode));
                if (mode == OUTPUT_MODE_BLACK_FRAME_OSD)
                    Post(
                        m_OsdEvent, [this] { SetOsdOutput(true); }, OSD_OUTPUT_TIMEOUT);
                else
                    Post(
                        m_OsdEvent, [this] { SetOsdOutput(false); }, 0);
            }
        }
        else
        {
            // Reached for any input status other than unlocked. Posting on m_VideoOutputEvent also
            // cancels a delayed close left by the video-off mode, which would otherwise shut the
            // output after the signal came back.
            Post(
                m_OsdEvent, [this] { SetOsdOutput(false); }, 0);
            m_HdmiOutput.SetHdmi5vPower(ENABLE_ON);
            Post(
                m_VideoOutputEvent, [this] { SetVideoOutput(true); }, 0);
            // A locked input is still blanked when HDCP is not valid; this happens at once,
            // without the loss timeout.
            if (m_HdcpValid == ENABLE_OFF)
                ConfigBlackFrame();
            else
                m_Mipi.SetBlackFrame(MipiControlHal::OutputBlackFrame_e(0), true);
        }
    }
    // The thumbnail follows the real source even when the main path shows the test pattern.
    m_VideoProcess.SetVideoThumbnailInputSelection(source);

    if (!IsEncoder())
        return;
    const uint32_t input = m_InputFormat;
    // An output in the input's own format bypasses the scaler; any other format takes the scaled
    // path. With a 2160p input, a 2160p output is direct and a 1080p output is scaled.
    const auto channel = [this, input](VideoProcessFpgaHal::VideoOutputChannel_e which, uint32_t output)
    {
        m_VideoProcess.SetVideoOutputSelection(
            which, output == input ? VideoProcessFpgaHal::VIDEO_OUTPUT_SELECTION_DIRECT
                                   : VideoProcessFpgaHal::VIDEO_OUTPUT_SELECTION_SCALED);
    };
    if (m_TestMode == ENABLE_OFF)
    {
        // With no known input format there is nothing to compare with, so the earlier channel
        // selections stay. An output format of zero likewise leaves its own channel unchanged.
        if (input == 0)
            return;
        if (m_JpegXsOutputFormat != 0)
            channel(VideoProcessFpgaHal::VIDEO_OUTPUT_CHANNEL_0, m_JpegXsOutputFormat);
        if (m_VcuOutputFormat == 0)
            return;
        channel(VideoProcessFpgaHal::VIDEO_OUTPUT_CHANNEL_1, m_VcuOutputFormat);
    }
    else
    {
        m_VideoProcess.SetVideoOutputSelection(VideoProcessFpgaHal::VIDEO_OUTPUT_CHANNEL_0,
                                               VideoProcessFpgaHal::VIDEO_OUTPUT_SELECTION_SCALED);
        m_VideoProcess.SetVideoOutputSelection(VideoProcessFpgaHal::VIDEO_OUTPUT_CHANNEL_1,
                                               VideoProcessFpgaHal::VIDEO_OUTPUT_SELECTION_SCALED);
    }
}

// Blanks the picture if there is still a reason to. It may run long after it was scheduled, so it
// tests the state again instead of relying on what held when the timer was set.
void ProcessingController::ConfigBlackFrame()
{
    const bool hdcpInvalid = m_HdcpValid == ENABLE_OFF;
    if (!((m_ActiveInputStatus == LOCK_UNLOCKED && m_TestMode != ENABLE_ON) || hdcpInvalid))
        return;
    if (IsEncoder())
    {
        const bool video = m_Mipi.GetMipiPort0VideoFormat() != 0 || m_Mipi.GetMipiPort1VideoFormat() != 0;
        // Video seen on either MIPI port cancels the blanking even though the status says
        // unlocked, but invalid HDCP overrides that and blanks anyway.
        if (video && !hdcpInvalid)
            return;
        m_Mipi.SetBlackFrame(MipiControlHal::OutputBlackFrame_e(1), true);
        return;
    }
    // The decoder's counterpart of the port check above: video reported by the FPGA prevents the
    // black frame unless HDCP is invalid.
    if (FpgaMemAdapter::Instance()->Read(REG_VIDEO_PRESENT) != 0 && !hdcpInvalid)
        return;
    // The pattern is set to black before the generator becomes the input, so that the coloured
    // test pattern does not appear in between.
    m_VideoProcess.SetTpgMode(TPG_BLACK);
    m_VideoProcess.SetVideoInputSelection(VideoProcessFpgaHal::VIDEO_INPUT_SELECTION_TPG);
    m_Mipi.SetBlackFrame(MipiControlHal::OutputBlackFrame_e(1), false);
}

// Sets up the encoder's scaler from the input to the format picked by
// GetOutputVideoFormatAndTiming, so ConfigVideoProcess and the scaler work towards the same
// output.
void ProcessingController::ConfigVpss()
{
    if (!IsEncoder())
        return;
    DisplayType_e format = DISPLAY_TYPE_NONE;
    VideoTimingStandard_e standard = VideoTimingStandard_e(0);
    GetOutputVideoFormatAndTiming(format, standard);
    const DisplayType_e inputFormat = DisplayType_e(m_InputFormat.load());
    const IpmxCommon::VideoInfo_t in = IpmxCommon::GetTranslateVideoInfo(inputFormat);
    const IpmxCommon::VideoInfo_t out = IpmxCommon::GetTranslateVideoInfo(format);
    // Only width and height count: 3840x2160 to 1920x1080 uses the scaler, while the same size at
    // another frame rate is bypassed.
    const bool differs = in.width != out.width || in.height != out.height;
    const IpmxCommon::VideoAspectRatioInfo_t window =
        IpmxCommon::GetTranslateVideoAspectRatioInfo(IpmxCommon::GetTranslateVideoResolution(inputFormat),
                                                     IpmxCommon::GetTranslateVideoResolution(format));
    // The aspect ratio window is used only in mode 1, when it has a real size and scaling takes
    // place. Otherwise the picture fills the whole output and the region is disabled.
    const bool letterbox = m_AspectRatioMode == 1 && window.width != 0 && window.height != 0 && differs;

    VpssController::VpssConfig_t config;
    config.inputWidth = in.width;
    config.inputHeight = in.height;
    config.inputFrameRate = in.frameRate;
    config.colorFormat = VIDEO_CHROMA_RGB;
    config.outputWidth = letterbox ? window.width : out.width;
    config.outputHeight = letterbox ? window.height : out.height;
    config.outputFrameRate = out.frameRate;
    config.outputScanType = out.scanType;
    config.mode = differs ? VpssController::VPSS_MODE_SCALER : VpssController::VPSS_MODE_BYPASS;
    config.region.enable = letterbox ? ENABLE_ON : ENABLE_OFF;
    config.region.width = config.outputWidth;
    config.region.height = config.outputHeight;
    if (letterbox)
    {
        config.region.left = window.left;
        config.region.right = window.right;
        config.region.top = window.top;
        config.region.bottom = window.bottom;
    }
    m_Vpss.Configure(config);
}

void ProcessingController::SetVideoOutput(bool on)
{
    if (on)
    {
        m_Log.debug("%s: Open video output.", "SetVideoOutput");
        m_Mipi.OpenMipiTx();
    }
    else
    {
        m_Log.debug("%s: Close video output.", "SetVideoOutput");
        m_Mipi.CloseMipiTx();
    }
}

// Subscribers hear about closing only if the OSD was shown, so the many passes that ask for it to
// be off cause no repeated calls. The flag is changed before the call, so a subscriber that leads
// back here finds the new state.
void ProcessingController::SetOsdOutput(bool on)
{
    if (on)
    {
        m_Log.debug("%s: Open osd output.", "SetOsdOutput");
        m_OsdShown = true;
        m_OsdSubscribers(true);
    }
    else if (m_OsdShown)
    {
        m_Log.debug("%s: Close osd output.", "SetOsdOutput");
        m_OsdShown = false;
        m_OsdSubscribers(false);
    }
}

uint32_t ProcessingController::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, instance);
}
