/*
 * Connects the data engine's encode settings and the active input's description to one encoder
 * service per supported AV group. Client writes reach ExecuteOp, which passes the value to the
 * service and raises the group's flag in m_Pending; input changes reach HandleEvent and are
 * applied on the schedule. Both ways end in ApplyUpdates, which commits just the flagged encoders
 * and then starts UpdateStatus, a pass that publishes status and posts itself again. Setup has to
 * create a group and its encoder before the settings are read, and destruction has to stop posted
 * work before the services are released.
 */
#include "EncoderController.h"

#include <cstdlib>

#include "AudioEncoderService.h"
#include "AvcHevcEncoder.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "IpmxCommon.h"
#include "IpmxEncoder.h"
#include "ProductConstants.h"

namespace
{
// The instances the input description is read from, both at setup and when subscribing; the
// encoders' own variables live on the instances GroupInst gives.
const ZEL::COid SELECTION_INST(".0");
const ZEL::COid HDMI_INPUT_INST(".1");
constexpr const char* GROUP_NAME = "VideoEncode";

// One list drives both Subscribe and Unsubscribe, so the two stay matched. A label added here also
// needs a branch in ApplyInputChange, which drops labels it does not know, and a read in
// SetupEncoder for the value at start.
const char* const kWatchedSelection[] = {
    "inputselectionActiveVideoFormat",
    "inputselectionActiveVideoTimingStandard",
    "inputselectionActiveVideoChromaFormat",
    "inputselectionActiveVideoColorDepth",
};
// Kept out of the list above because it is watched on HDMI_INPUT_INST, not on SELECTION_INST.
constexpr const char* COLORIMETRY = "hdmiinputVideoColorimetry";

// The last output rate reported through the update-variables delegate, for the whole process.
std::atomic<uint32_t> g_lastReportedBitrate{0};

std::shared_ptr<VideoEncoder> MakeServiceEncoder(AVGroup_e group, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                                 IpmxFpgaHal& hal)
{
    // JPEG XS is the one special case: whatever other group is asked for gets the H.264/HEVC
    // service.
    if (group == AV_GROUP_JPEGXS)
        return std::make_shared<IpmxEncoder>(hal);
    return std::make_shared<AvcHevcEncoder>(server, schedule, ZEL::COid(".2"));
}
}  // namespace

EncoderController::EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal)
    : EncoderController(inst, server, schedule, ipmxFpgaHal,
                        [&server, &schedule, &ipmxFpgaHal](AVGroup_e group)
                        { return MakeServiceEncoder(group, server, schedule, ipmxFpgaHal); })
{
}

// The other constructor delegates here with the default factory. With a factory of the caller's
// own, an encoder need not be an AvcHevcEncoder, which is why the requests at the end of the file
// test the type with dynamic_cast.
EncoderController::EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal, MakeEncoder_t makeEncoder)
    : m_Log(log4cpp::Category::getInstance("kvz.EncoderController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_MakeEncoder(std::move(makeEncoder)),
      m_Inst(inst)
{
    // Read once and kept: the destructor tests the same stored value, so it undoes exactly the
    // registrations made below. Leaving here means no handler, no subscription and no encoder.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode != UNIT_MODE_ENCODER)
        return;
    m_Server.RegZelEventHandler(this);
    for (const char* label : kWatchedSelection)
        m_Engine.Subscribe(label, this, SELECTION_INST);
    m_Engine.Subscribe(COLORIMETRY, this, HDMI_INPUT_INST);
    SetupEncoders();
}

EncoderController::~EncoderController()
{
    m_Work.Close();
    // On other unit modes the constructor returned before subscribing or registering, so there is
    // nothing to take back.
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        for (const char* label : kWatchedSelection)
            m_Engine.Unsubscribe(label, this, SELECTION_INST);
        m_Engine.Unsubscribe(COLORIMETRY, this, HDMI_INPUT_INST);
        m_Server.UnregZelEventHandler(this);
        m_Engine.UnregisterHandler(this);
    }
    m_StatusEvent.Cancel();
    // Work of this controller that is running now ends before its services go.
    m_Schedule.Flush();
    // Released only after the flush, because a running ApplyUpdates or UpdateStatus iterates
    // m_Encoders, and a status pass may still report through m_UpdateVars.
    m_UpdateVars = {};
    m_AudioEncoderService.reset();
    m_Encoders.clear();
}

ZEL::COid EncoderController::GroupInst(AVGroup_e group)
{
    // The way from group to instance; ExecuteOp goes the other way by subtracting 1 from the
    // instance's digit, so the two must be changed together.
    return ZEL::COid(GetAVGroupInstance(group));
}

uint32_t EncoderController::ReadUnsigned(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void EncoderController::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value);
}

QW::CSchedule::CEvent EncoderController::Post(void (EncoderController::*work)(), uint32_t delayMs)
{
    // Work goes through m_Work rather than straight to m_Schedule, so that closing m_Work in the
    // destructor covers it. The returned event lets the caller cancel the call, as is done with
    // m_StatusEvent.
    return m_Work.Post([this, work] { (this->*work)(); }, delayMs);
}

// ---- Setup ------------------------------------------------------------------------------------

void EncoderController::SetupEncoders()
{
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    const std::pair<DiscoverFeatures::Feature_e, AVGroup_e> groups[] = {
        {DiscoverFeatures::FEATURE_JPEGXS_IPMX, AV_GROUP_JPEGXS},
        {DiscoverFeatures::FEATURE_AVC_HEVC, AV_GROUP_AVCHEVC},
    };
    for (const auto& [feature, group] : groups)
    {
        // An unsupported group gets no entry in m_Encoders. Code that starts from a fixed or
        // received group therefore looks it up with find and accepts a miss, while the loops
        // simply do not meet it.
        if (!features.IsFeatureSupported(feature))
            continue;
        // The group comes first, since SetupEncoder reads and publishes variables on this
        // instance. The encoder must be in the map by then too: SetupEncoder fetches it with at(),
        // which throws for a missing key.
        m_Engine.CreateGroup(GROUP_NAME, GroupInst(group), this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
        m_Encoders[group] = m_MakeEncoder(group);
        // Raised without condition, so the first commit takes place even when the input values
        // read during setup are all 0.
        m_Pending[group] = true;
        SetupEncoder(group);
    }
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_COMPRESSED_AUDIO))
        m_AudioEncoderService = std::make_shared<AudioEncoderService>(m_Server, m_Schedule, ZEL::COid(".1"));
    Post(&EncoderController::ApplyUpdates, 0);
}

void EncoderController::SetupEncoder(AVGroup_e group)
{
    m_Log.debug("%s(%u)", "SetupEncoder", unsigned(group));
    VideoEncoder& encoder = *m_Encoders.at(group);
    const ZEL::COid inst = GroupInst(group);
    const auto read = [this, &inst](const char* label) { return ReadUnsigned(label, inst); };
    // The numbers are read from the group's own instance and cast to the service's enums below.
    // ExecuteOp handles the same variables one at a time, so a new setting needs a line in both
    // places.
    const uint32_t state = read("videoencodeState");
    const uint32_t codec = read("videoencodeCodec");
    const uint32_t colorMode = read("videoencodeColorMode");
    const uint32_t chroma = read("videoencodeChromaFormat");
    const uint32_t depth = read("videoencodeColorDepth");
    const uint32_t bitrateMode = read("videoencodeBitrateMode");
    const uint32_t profileMode = read("videoencodeProfileMode");
    const uint32_t bpp = read("videoencodeTicoBpp");
    const uint32_t formatMode = read("videoencodeFormatMode");
    const uint32_t resolution = read("videoencodeManualResolution");
    const uint32_t rate = read("videoencodeManualFrameRate");
    const int32_t bitrate = m_Engine.GetVar(DB_AUTH_USER, "videoencodeBitrate", inst).Val().ToInt32(0);
    encoder.SetState(state == ENABLE_ON);
    encoder.SetCodec(VideoCodec_e(codec));
    encoder.SetColorMode(VideoColorMode_e(colorMode));
    encoder.SetChromaFormat(VideoChromaFormat_e(chroma));
    encoder.SetColorDepth(VideoColorDepth_e(depth));
    encoder.SetBitrateMode(VideoBitrateMode_e(bitrateMode));
    encoder.SetProfileMode(VideoProfileMode_e(profileMode));
    encoder.SetBitsPerPixel(VideoBpp_e(bpp));
    encoder.SetFormatMode(ModeAutoManual_e(formatMode));
    // Resolution and frame rate are two variables but one setting for the encoder, hence the
    // translation of the pair into a single format.
    encoder.SetManualFormat(
        IpmxCommon::GetTranslateVideoFormat(VideoResolution_e(resolution), VideoFrameRate_e(rate)));
    encoder.SetBitrate(bitrate);

    // The stored input description takes the same path as a later change, so it is also published
    // on the group's instance. The results can be ignored here because SetupEncoders has already
    // raised the pending flag.
    UpdateInputFormat(group, ReadUnsigned("inputselectionActiveVideoFormat", SELECTION_INST));
    UpdateInputTimingStd(group, ReadUnsigned("inputselectionActiveVideoTimingStandard", SELECTION_INST));
    UpdateInputChromaFormat(group, ReadUnsigned("inputselectionActiveVideoChromaFormat", SELECTION_INST));
    UpdateInputColorDepth(group, ReadUnsigned("inputselectionActiveVideoColorDepth", SELECTION_INST));
    const uint32_t colorimetry = ReadUnsigned(COLORIMETRY, HDMI_INPUT_INST);
    // As with the other input values, 0 is not handed over and the encoder keeps what it has.
    if (colorimetry != 0)
        encoder.SetInputColorimetery(Colorimetry_e(colorimetry));
}

// ---- Input description ------------------------------------------------------------------------

bool EncoderController::UpdateInputValue(AVGroup_e group, const char* label, uint32_t value,
                                         const std::function<void(VideoEncoder&)>& pass)
{
    // Published before the test for 0, so clients see a 0 as well, while the encoder keeps the
    // last non-zero value it was given and no commit is requested.
    Publish(label, GroupInst(group), std::to_string(value));
    if (value == 0)
        return false;
    pass(*m_Encoders.at(group));
    m_Pending[group] = true;
    return true;
}

bool EncoderController::UpdateInputFormat(AVGroup_e group, uint32_t value)
{
    return UpdateInputValue(group, "videoencodeInputFormat", value,
                            [value](VideoEncoder& encoder) { encoder.SetInputFormat(DisplayType_e(value)); });
}

bool EncoderController::UpdateInputTimingStd(AVGroup_e group, uint32_t value)
{
    return UpdateInputValue(group, "videoencodeInputTimingStandard", value, [value](VideoEncoder& encoder)
                            { encoder.SetInputTimingStd(VideoTimingStandard_e(value)); });
}

bool EncoderController::UpdateInputChromaFormat(AVGroup_e group, uint32_t value)
{
    return UpdateInputValue(group, "videoencodeInputChromaFormat", value, [value](VideoEncoder& encoder)
                            { encoder.SetInputChromaFormat(VideoChromaFormat_e(value)); });
}

bool EncoderController::UpdateInputColorDepth(AVGroup_e group, uint32_t value)
{
    return UpdateInputValue(group, "videoencodeInputColorDepth", value, [value](VideoEncoder& encoder)
                            { encoder.SetInputColorDepth(VideoColorDepth_e(value)); });
}

bool EncoderController::UpdateEncoders(bool (EncoderController::*update)(AVGroup_e, uint32_t), uint32_t value)
{
    bool all = true;
    // The call stands on the left of && on purpose. Written as all && call, the first false would
    // short-circuit the rest, and the remaining groups would neither publish nor take the value.
    for (const auto& entry : m_Encoders)
        all = (this->*update)(entry.first, value) && all;
    return all;
}

bool EncoderController::UpdateEncodersInputColorimetry(uint32_t value)
{
    // Unlike the four values above, colorimetry is not published on the groups; it goes only to
    // the encoders.
    if (value == 0)
        return false;
    for (const auto& [group, encoder] : m_Encoders)
    {
        encoder->SetInputColorimetery(Colorimetry_e(value));
        m_Pending[group] = true;
    }
    return true;
}

// ---- Framework entry points -------------------------------------------------------------------

void EncoderController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = ops.Label();
    const ZEL::COid& inst = ops.Inst();
    // Instances count from 1 and groups from 0: a digit of 2 gives group 1. A digit that matches
    // no encoder, including 0, which gives -1, fails the lookup below and the operation is
    // ignored.
    const AVGroup_e group = AVGroup_e(inst.GetDigitL(0) - 1);
    m_Log.debug("%s(%u) %s encoder index %d", "ExecuteOp", __LINE__, label.c_str(), int(group));
    const auto found = m_Encoders.find(group);
    if (found == m_Encoders.end())
        return;
    VideoEncoder& encoder = *found->second;
    const uint32_t value = ops.Value().ToUInt32(0);
    // Stays true when one of the labels below matches; another label leaves the pending flag
    // alone. The two manual format labels each carry half of a pair, so the other half is read
    // from the engine on the same instance before the format is translated.
    bool handled = true;
    if (label == "videoencodeState")
        encoder.SetState(value == ENABLE_ON);
    else if (label == "videoencodeCodec")
        encoder.SetCodec(VideoCodec_e(value));
    else if (label == "videoencodeColorMode")
        encoder.SetColorMode(VideoColorMode_e(value));
    else if (label == "videoencodeChromaFormat")
        encoder.SetChromaFormat(VideoChromaFormat_e(value));
    else if (label == "videoencodeColorDepth")
        encoder.SetColorDepth(VideoColorDepth_e(value));
    else if (label == "videoencodeBitrateMode")
        encoder.SetBitrateMode(VideoBitrateMode_e(value));
    else if (label == "videoencodeProfileMode")
        encoder.SetProfileMode(VideoProfileMode_e(value));
    else if (label == "videoencodeTicoBpp")
        encoder.SetBitsPerPixel(VideoBpp_e(value));
    else if (label == "videoencodeFormatMode")
        encoder.SetFormatMode(ModeAutoManual_e(value));
    else if (label == "videoencodeManualResolution")
        encoder.SetManualFormat(IpmxCommon::GetTranslateVideoFormat(
            VideoResolution_e(value), VideoFrameRate_e(ReadUnsigned("videoencodeManualFrameRate", inst))));
    else if (label == "videoencodeManualFrameRate")
        encoder.SetManualFormat(IpmxCommon::GetTranslateVideoFormat(
            VideoResolution_e(ReadUnsigned("videoencodeManualResolution", inst)), VideoFrameRate_e(value)));
    else if (label == "videoencodeBitrate")
        encoder.SetBitrate(ops.Value().ToInt32(0));
    else
        handled = false;
    // Only marked here. The commit waits for HandleZelEvent, so several settings written in one
    // transaction reach the encoder as one configuration.
    if (handled)
        m_Pending[group] = true;
}

void EncoderController::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    // Also called directly by ApplyInputChange, which uses the end-of-transaction event as its
    // request to commit.
    if (m_UnitMode != UNIT_MODE_ENCODER || event != ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN)
        return;
    bool pending = false;
    for (const auto& entry : m_Pending)
        pending = pending || entry.second;
    // Transactions that touched no encoder setting end here and leave the running status poll
    // undisturbed.
    if (!pending)
        return;
    // The poll waiting its turn is dropped because ApplyUpdates starts a new one right after the
    // commit. Should two commits be posted in a row, the second finds the flags already cleared
    // and commits nothing.
    m_StatusEvent.Cancel();
    Post(&EncoderController::ApplyUpdates, 0);
}

void EncoderController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                    const std::string& newValue, const ZEL::CParam&)
{
    // The test spares building the instance text when debug output is off.
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    // The encoders' input description belongs to the schedule's thread, where the status poll
    // reads the services: the change is applied there, in the order the events came.
    m_Work.Post([this, label, newValue] { ApplyInputChange(label, newValue); });
}

void EncoderController::ApplyInputChange(const std::string& label, const std::string& newValue)
{
    // One conversion serves all labels; the result stays a plain number until the chosen update
    // method casts it to its own enum.
    const uint32_t value = EnumFromText<DisplayType_e>(newValue);
    bool all = false;
    if (label == "inputselectionActiveVideoFormat")
        all = UpdateEncoders(&EncoderController::UpdateInputFormat, value);
    else if (label == "inputselectionActiveVideoTimingStandard")
        all = UpdateEncoders(&EncoderController::UpdateInputTimingStd, value);
    else if (label == "inputselectionActiveVideoChromaFormat")
        all = UpdateEncoders(&EncoderController::UpdateInputChromaFormat, value);
    else if (label == "inputselectionActiveVideoColorDepth")
        all = UpdateEncoders(&EncoderController::UpdateInputColorDepth, value);
    else if (label == COLORIMETRY)
        all = UpdateEncodersInputColorimetry(value);
    else
        return;
    // All groups get the same value, so a 0 is what holds the commit back: losing the input does
    // not reconfigure the encoders. A non-zero value has raised the flags and is committed without
    // waiting for a client's transaction.
    if (all)
        HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
}

// ---- Commit and status ------------------------------------------------------------------------

void EncoderController::ApplyUpdates()
{
    // SetupEncoders is public and posts this method without looking at the unit mode, so the mode
    // is tested again here.
    if (m_UnitMode != UNIT_MODE_ENCODER)
    {
        m_Log.debug("%s(%u) Unit mode(%u) is not match", "ApplyUpdates", __LINE__, unsigned(m_UnitMode));
        return;
    }
    for (const auto& [group, encoder] : m_Encoders)
    {
        // Cleared first: a setting that comes during the commit waits for the next one.
        if (!m_Pending[group].exchange(false))
            continue;
        m_Log.debug("commit config of encoder %d", int(group));
        encoder->CommitConfig();
    }
    // UpdateStatus posts itself again, so a poll left waiting would go on beside the new one and
    // each commit would add another chain. Cancelling first keeps a single chain, and the delay of
    // 0 publishes the effect of the commit at once.
    m_StatusEvent.Cancel();
    m_StatusEvent = Post(&EncoderController::UpdateStatus, 0);
}

void EncoderController::UpdateStatus()
{
    for (const auto& [group, encoder] : m_Encoders)
    {
        VideoEncoder::Status_t status;
        encoder->GetStatus(status);
        const ZEL::COid inst = GroupInst(group);
        Publish("videoencodeStatus", inst, std::to_string(status.state));
        Publish("videoencodeInBitrateStatus", inst, std::to_string(status.inputRate));
        Publish("videoencodeOutBitrateStatus", inst, std::to_string(status.outputRate));
        Publish("videoencodeOutputFormat", inst, EnumToText(status.outputFormat));
        Publish("videoencodeOutputTimingStandard", inst, EnumToText(status.outputTimingStd));
        Publish("videoencodeOutputChromaFormat", inst, EnumToText(status.outputChromaFormat));
        Publish("videoencodeOutputColorDepth", inst, EnumToText(status.outputColorDepth));
        Publish("videoencodeOutputProfile", inst, status.profile);
        Publish("videoencodeOutputLevel", inst, status.level);
        Publish("videoencodeOutputSublevel", inst, status.sublevel);
        Publish("videoencodeOutputMeasuredClock", inst, std::to_string(status.measuredClock));
        // Just the JPEG XS rate goes on to the subscribers of the update-variables delegate; the
        // H.264/HEVC rate is only published.
        if (group == AV_GROUP_JPEGXS)
            ProcessVideoBitrate(status.outputRate);
    }
    // Posted after the loop, so the wait follows a finished pass and passes do not pile up when
    // the services answer slowly.
    m_StatusEvent = Post(&EncoderController::UpdateStatus, STATUS_PERIOD_MS);
}

void EncoderController::ProcessVideoBitrate(uint32_t rate)
{
    const uint32_t last = g_lastReportedBitrate.load();
    // The larger value comes first because both are unsigned and a negative difference would wrap.
    // Starting from 0, a rate of 900000 is silent and 1200000 is reported; from there 300000 is
    // silent (distance 900000), while 200000 is reported (distance exactly 1000000).
    const uint32_t distance = rate > last ? rate - last : last - rate;
    if (distance < BITRATE_REPORT_STEP)
        return;
    // Stored only when reported, so the comparison is with the last report and not the last poll:
    // a slow drift adds up until it reaches the step.
    g_lastReportedBitrate.store(rate);
    m_Log.debug("%s(%u) the output bitrate is %u -> %u", "ProcessVideoBitrate", __LINE__, last, rate);
    m_UpdateVars.Recurse("videoencodeOutBitrateStatus", ".1", std::to_string(rate));
}

// ---- Requests of the composition root ---------------------------------------------------------

QW::CFunctor<void(const Hdr10Meta_t&)> EncoderController::GetHdr10MetaSubscriber()
{
    const auto found = m_Encoders.find(AV_GROUP_AVCHEVC);
    if (found != m_Encoders.end())
    {
        // The functor is bound to a raw pointer and does not share ownership of the encoder, so it
        // must not be called once the encoder is gone.
        if (auto* avcHevc = dynamic_cast<AvcHevcEncoder*>(found->second.get()))
            return QW::MakeFunctor(avcHevc, &AvcHevcEncoder::ReceiveHdr10Meta);
    }
    // Without an H.264/HEVC service the caller still gets a functor it can subscribe; it leads to
    // the empty method below.
    return QW::MakeFunctor(this, &EncoderController::ReceiveHdr10Meta);
}

void EncoderController::ReceiveHdr10Meta(const Hdr10Meta_t&) {}

void EncoderController::RestartVcuStreamGop()
{
    // A unit without the H.264/HEVC group is a normal case and is passed over silently; an encoder
    // of another type under that group is logged.
    const auto found = m_Encoders.find(AV_GROUP_AVCHEVC);
    if (found == m_Encoders.end())
        return;
    if (auto* avcHevc = dynamic_cast<AvcHevcEncoder*>(found->second.get()))
        avcHevc->RestartGop();
    else
        m_Log.warn("%s: expect VcuEncoder", "RestartVcuStreamGop");
}

void EncoderController::SubscribeUpdateVars(const UpdateVars_t& functor)
{
    m_UpdateVars.Subscribe(functor);
}

void EncoderController::UnsubscribeUpdateVars(const UpdateVars_t& functor)
{
    m_UpdateVars.Unsubscribe(functor);
}
