/*
 * Collects decoding settings from transactions and watched variables and hands them to the decoder
 * of the active input group in one delayed step. ExecuteOp and HandleEvent only post work, so
 * after construction the recorded values and the pending flag change on the schedule alone. The
 * end of a transaction turns a pending change into a postponed ApplyUpdates, which configures the
 * matching decoder, disables the others and starts two self-repeating steps, UpdateStatus and
 * MonitorProcess. MonitorProcess judges a stall by the state UpdateStatus last published. A
 * further change cancels both steps, and the next ApplyUpdates starts them again where they are
 * still wanted.
 */
#include "DecoderController.h"

#include "AudioDecoderService.h"
#include "AvcHevcDecoder.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "IpmxCommon.h"
#include "IpmxDecoder.h"
#include "ProductConstants.h"

namespace
{
const ZEL::COid SELECTION_INST(".0");
const ZEL::COid TEST_MODE_INST(".1");
// The first IP input stream of the JPEG XS group, which the supervision watches.
const ZEL::COid JPEGXS_STREAM_INST(".1.1.1.1");
constexpr const char* GROUP_NAME = "VideoDecode";

// The watched variables in the order they are subscribed; null: the controller's own instance.
struct Watched_t
{
    const char* label;
    const ZEL::COid* inst;
};
// The constructor subscribes from this table and the destructor unsubscribes from it, so the two
// cannot drift apart. A label added here also needs a branch in ApplyWatchedChange, which
// otherwise drops its changes.
const Watched_t kWatched[] = {
    {"inputselectionActiveSrc", &SELECTION_INST},
    {"inputselectionIpGroup", &SELECTION_INST},
    {"videodecodeNativeFormat", nullptr},
    {"videodecodeNativeTimingStandard", nullptr},
    {"videodecodeNativeChromaFormat", nullptr},
    {"videodecodeNativeColorDepth", nullptr},
    {"testmodedecodeEnable", &TEST_MODE_INST},
};

// The default maker: every group other than JPEG XS gets the H.264/HEVC service, so a new group
// needs its own branch here.
std::shared_ptr<VideoDecoder> MakeServiceDecoder(AVGroup_e group, ZEL::CZelServer& server, IpmxFpgaHal& hal)
{
    if (group == AV_GROUP_JPEGXS)
        return std::make_shared<IpmxDecoder>(hal);
    return std::make_shared<AvcHevcDecoder>(server);
}
}  // namespace

// The lambda captures the two references and not this, because it is built before the delegated
// constructor has set up any member.
DecoderController::DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal)
    : DecoderController(inst, server, schedule, ipmxFpgaHal,
                        [&server, &ipmxFpgaHal](AVGroup_e group)
                        { return MakeServiceDecoder(group, server, ipmxFpgaHal); })
{
}

DecoderController::DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                     IpmxFpgaHal& ipmxFpgaHal, MakeDecoder_t makeDecoder)
    : m_Log(log4cpp::Category::getInstance("kvz.DecoderController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_MakeDecoder(std::move(makeDecoder)),
      m_Inst(inst)
{
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    // On any other unit mode nothing is registered, subscribed or built. The destructor tests the
    // same mode, so that it undoes only what was done here.
    if (m_UnitMode != UNIT_MODE_DECODER)
        return;
    m_Server.RegZelEventHandler(this);
    // The group instance is created before the first Publish writes to it.
    m_Engine.CreateGroup(GROUP_NAME, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    Publish("videodecodeStatus", "0");
    for (const Watched_t& watched : kWatched)
        m_Engine.Subscribe(watched.label, this, watched.inst != nullptr ? *watched.inst : m_Inst);
    BuildDecoders();
}

DecoderController::~DecoderController()
{
    // Closing comes before the cancels: a running step could otherwise post its successor after
    // its event had been cancelled, and that successor would reach a controller that is gone.
    m_Work.Close();
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_StatusEvent.Cancel();
        m_MonitorEvent.Cancel();
        m_ApplyEvent.Cancel();
        for (const Watched_t& watched : kWatched)
            m_Engine.Unsubscribe(watched.label, this, watched.inst != nullptr ? *watched.inst : m_Inst);
        m_Server.UnregZelEventHandler(this);
        m_Engine.UnregisterHandler(this);
    }
    // Work of this controller that is running now ends before its services go.
    m_Schedule.Flush();
    m_AudioDecoderService.reset();
    m_Decoders.clear();
}

uint32_t DecoderController::GetInputSource(InputType_e type, InputIpGroup_e group)
{
    return uint32_t(GetInputIpGroupInUse(type, group));
}

uint32_t DecoderController::ReadUnsigned(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

DisplayType_e DecoderController::ManualFormat(uint32_t resolution, uint32_t rate) const
{
    return IpmxCommon::GetTranslateVideoFormat(VideoResolution_e(resolution), VideoFrameRate_e(rate));
}

void DecoderController::Publish(const std::string& label, const std::string& value)
{
    m_Engine.UpdateVar(label, m_Inst, value);
}

// The returned event lets a later change cancel the step. The closure holds a plain this, so steps
// have to go through m_Work, which the destructor closes, and not straight to the schedule.
QW::CSchedule::CEvent DecoderController::Post(void (DecoderController::*work)(), uint32_t delayMs)
{
    return m_Work.Post([this, work] { (this->*work)(); }, delayMs);
}

void DecoderController::PostCall(std::function<void()> work)
{
    m_Work.Post(std::move(work));
}

// The flag is only ever set here, never taken back. A value that goes from 1 to 2 and back to 1
// within the delay therefore still leads to an apply step. Recording an equal value changes
// nothing and by itself causes no apply.
void DecoderController::Record(uint32_t& recorded, uint32_t value)
{
    if (recorded != value)
    {
        recorded = value;
        m_Pending = true;
    }
}

// ---- Setup ------------------------------------------------------------------------------------

void DecoderController::BuildDecoders()
{
    // An unsupported feature leaves no entry in the map, so code that looks up a decoder has to
    // cope with finding none. The map is not changed again until destruction.
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
        m_Decoders[AV_GROUP_JPEGXS] = m_MakeDecoder(AV_GROUP_JPEGXS);
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
        m_Decoders[AV_GROUP_AVCHEVC] = m_MakeDecoder(AV_GROUP_AVCHEVC);
    if (features.IsFeatureSupported(DiscoverFeatures::FEATURE_COMPRESSED_AUDIO))
        m_AudioDecoderService = std::make_shared<AudioDecoderService>(m_Server, m_Schedule, m_Inst);
    // The services start disabled; the first apply step tells each its state.
    for (const auto& entry : m_Decoders)
        m_CommittedState[entry.first] = false;

    // Reads the values held at start straight into the members without Record, so loading them
    // does not count as a pending change.
    const auto own = [this](const char* label) { return ReadUnsigned(label, m_Inst); };
    m_State = own("videodecodeState");
    m_NativeFormat = own("videodecodeNativeFormat");
    m_NativeTimingStd = own("videodecodeNativeTimingStandard");
    m_NativeChromaFormat = own("videodecodeNativeChromaFormat");
    m_NativeColorDepth = own("videodecodeNativeColorDepth");
    m_ManualFormat = ManualFormat(own("videodecodeManualResolution"), own("videodecodeManualFrameRate"));
    m_FormatMode = own("videodecodeFormatMode");
    m_ChromaFormat = own("videodecodeChromaFormat");
    m_ColorMode = own("videodecodeColorMode");
    m_ColorDepth = own("videodecodeColorDepth");
    m_MonitorEnable = own("videodecodeMonitorEnable");
    m_TestMode = ReadUnsigned("testmodedecodeEnable", TEST_MODE_INST);
    m_InputType = ReadUnsigned("inputselectionActiveSrc", SELECTION_INST);
    m_IpGroup = ReadUnsigned("inputselectionIpGroup", SELECTION_INST);
    m_InputGroup = GetInputSource(InputType_e(m_InputType), InputIpGroup_e(m_IpGroup));
    // Posted without delay rather than called, so that even the first commit runs on the schedule
    // like the later ones.
    m_ApplyEvent = Post(&DecoderController::ApplyUpdates, 0);
}

// ---- Framework entry points -------------------------------------------------------------------

void DecoderController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string label = ops.Label();
    m_Log.debug("%s(%u) %s", "ExecuteOp", __LINE__, label.c_str());
    const uint32_t value = ops.Value().ToUInt32(0);
    // The recorded values belong to the schedule's thread, where the apply step reads them; the
    // end of the transaction is handled there after them.
    uint32_t* recorded = nullptr;
    // Settings that are stored as they come share one path: the label picks the member, and a
    // single post records it. Labels that match nothing here or below are ignored.
    if (label == "videodecodeState")
        recorded = &m_State;
    else if (label == "videodecodeFormatMode")
        recorded = &m_FormatMode;
    else if (label == "videodecodeMonitorEnable")
        recorded = &m_MonitorEnable;
    else if (label == "videodecodeColorMode")
        recorded = &m_ColorMode;
    else if (label == "videodecodeChromaFormat")
        recorded = &m_ChromaFormat;
    else if (label == "videodecodeColorDepth")
        recorded = &m_ColorDepth;
    if (recorded != nullptr)
    {
        // The pointer leads to a member of this controller, so it stays valid as long as m_Work
        // lets the closure run. The value is copied, as the operation may be over by then.
        PostCall([this, recorded, value] { Record(*recorded, value); });
        return;
    }
    if (label == "videodecodeManualResolution")
    {
        // Resolution and frame rate are two variables but one recorded format. Whichever of them
        // is set is combined with the other as the engine holds it, and both branches record into
        // m_ManualFormat.
        const DisplayType_e format = ManualFormat(value, ReadUnsigned("videodecodeManualFrameRate", m_Inst));
        PostCall([this, format] { Record(m_ManualFormat, format); });
    }
    else if (label == "videodecodeManualFrameRate")
    {
        const DisplayType_e format = ManualFormat(ReadUnsigned("videodecodeManualResolution", m_Inst), value);
        PostCall([this, format] { Record(m_ManualFormat, format); });
    }
}

void DecoderController::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (m_UnitMode != UNIT_MODE_DECODER || event != ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN)
        return;
    // The pending flag is tested inside the posted closure and not here, because the records of
    // this transaction are themselves still waiting on the schedule.
    PostCall(
        [this]
        {
            if (!m_Pending)
                return;
            // Restarts the delay: with changes at 0 ms and 150 ms the apply step runs at 350 ms,
            // once, with both. While a change is pending, a transaction that alters nothing
            // postpones it too. The status and supervision steps are stopped as well, so that
            // ApplyUpdates starts them afresh instead of adding a second chain beside the first.
            m_StatusEvent.Cancel();
            m_MonitorEvent.Cancel();
            m_ApplyEvent.Cancel();
            m_ApplyEvent = Post(&DecoderController::ApplyUpdates, APPLY_DELAY_MS);
        });
}

void DecoderController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                    const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    PostCall([this, label, newValue] { ApplyWatchedChange(label, newValue); });
    // A watched change takes the same route as the end of a transaction, so it is applied without
    // waiting for one. It has to follow the post above, which sets the pending flag that this
    // call's closure tests.
    HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
}

void DecoderController::ApplyWatchedChange(const std::string& label, const std::string& newValue)
{
    // One conversion serves all the labels, since the values are recorded as plain numbers.
    // ApplyUpdates casts each back to its own enumeration.
    const uint32_t value = EnumFromText<DisplayType_e>(newValue);
    if (label == "inputselectionActiveSrc")
        Record(m_InputType, value);
    else if (label == "inputselectionIpGroup")
        Record(m_IpGroup, value);
    else if (label == "videodecodeNativeFormat")
        Record(m_NativeFormat, value);
    else if (label == "videodecodeNativeTimingStandard")
        Record(m_NativeTimingStd, value);
    else if (label == "videodecodeNativeChromaFormat")
        Record(m_NativeChromaFormat, value);
    else if (label == "videodecodeNativeColorDepth")
        Record(m_NativeColorDepth, value);
    else if (label == "testmodedecodeEnable")
        Record(m_TestMode, value);
}

// ---- Apply, status and supervision -------------------------------------------------------------

void DecoderController::ApplyUpdates()
{
    if (m_UnitMode != UNIT_MODE_DECODER)
    {
        m_Log.debug("%s(%u) Unit mode(%u) is not match", "ApplyUpdates", __LINE__, unsigned(m_UnitMode));
        return;
    }
    // Derived anew here because a watched change records only the input type and the IP group, not
    // the group that results from them.
    m_InputGroup = GetInputSource(InputType_e(m_InputType), InputIpGroup_e(m_IpGroup));
    // The applied group starts at 0, so the first apply with an IP input counts as a change and
    // commits every decoder, while a first apply with a local input does not.
    const bool groupChanged = m_InputGroup != m_AppliedInputGroup;
    m_AppliedInputGroup = m_InputGroup;
    bool selected = false;
    for (const auto& [group, decoder] : m_Decoders)
    {
        if (uint32_t(GetAVGroupInputIpGroup(group)) == m_InputGroup)
        {
            selected = true;
            // The selected decoder still runs only if the service is switched on; its settings are
            // passed on either way.
            decoder->SetState(m_State == ENABLE_ON);
            decoder->SetNativeFormat(DisplayType_e(m_NativeFormat));
            decoder->SetNativeTimingStd(VideoTimingStandard_e(m_NativeTimingStd));
            decoder->SetNativeChromaFormat(VideoChromaFormat_e(m_NativeChromaFormat));
            decoder->SetNativeColorDepth(VideoColorDepth_e(m_NativeColorDepth));
            decoder->SetFormatMode(ModeAutoManual_e(m_FormatMode));
            decoder->SetManualFormat(DisplayType_e(m_ManualFormat));
            decoder->SetColorMode(VideoColorMode_e(m_ColorMode));
            decoder->SetChromaFormat(VideoChromaFormat_e(m_ChromaFormat));
            decoder->SetColorDepth(VideoColorDepth_e(m_ColorDepth));
        }
        else
        {
            decoder->SetState(false);
        }
        // A decoder whose enable state changed is committed too, so that a disable reaches the
        // engine at once rather than with the next change of input group.
        const bool state = decoder->GetState();
        // An enabled decoder is committed on every apply. A disabled one is committed only when
        // the group changed or when it was enabled at its last commit, so repeated changes
        // elsewhere do not keep reconfiguring an idle decoder.
        if (groupChanged || state || state != m_CommittedState[group])
        {
            decoder->CommitConfig();
            m_CommittedState[group] = state;
        }
    }
    if (selected)
        m_StatusEvent = Post(&DecoderController::UpdateStatus, STATUS_PERIOD_MS);
    const auto jpegXs = m_Decoders.find(AV_GROUP_JPEGXS);
    if (m_Pending && jpegXs != m_Decoders.end() && jpegXs->second->GetState())
    {
        // New settings give the decoder a fresh start: stalls and resets counted under the old
        // ones no longer weigh against it.
        m_StalledCount = 0;
        m_ResetCount = 0;
        // MonitorProcess does not look at these two settings itself. Switching the supervision
        // off, or the test mode on, works because the change cancels the waiting check and this
        // test then does not post another.
        if (m_MonitorEnable == ENABLE_ON && m_TestMode == ENABLE_OFF)
            m_MonitorEvent = Post(&DecoderController::MonitorProcess, MONITOR_PERIOD_MS);
    }
    // Cleared last, because the supervision test above still reads it.
    m_Pending = false;
}

void DecoderController::UpdateStatus()
{
    const AVGroup_e group = m_InputGroup == INPUT_IP_GROUP_JPEGXS ? AV_GROUP_JPEGXS : AV_GROUP_AVCHEVC;
    const auto found = m_Decoders.find(group);
    // The test for group 0 is needed because the choice above maps everything but JPEG XS, a local
    // input included, to the H.264/HEVC decoder. Returning here ends the polling and leaves the
    // published values as they were; ApplyUpdates resumes it.
    if (m_InputGroup == 0 || found == m_Decoders.end() || !found->second->GetState())
        return;
    VideoDecoder::Status_t status;
    found->second->GetStatus(status);
    Publish("videodecodeOutputFormat", EnumToText(status.outputFormat));
    Publish("videodecodeOutputTimingStandard", EnumToText(status.outputTimingStd));
    Publish("videodecodeOutputChromaFormat", EnumToText(status.outputChromaFormat));
    Publish("videodecodeOutputColorDepth", EnumToText(status.outputColorDepth));
    Publish("videodecodeConvertOutputChromaFormat", EnumToText(status.convertedOutputChromaFormat));
    Publish("videodecodeConvertOutputColorDepth", EnumToText(status.convertedOutputColorDepth));
    Publish("videodecodeCodec", EnumToText(status.codec));
    Publish("videodecodeWidth", std::to_string(status.width));
    Publish("videodecodeHeight", std::to_string(status.height));
    Publish("videodecodeScanType", EnumToText(status.scanType));
    Publish("videodecodeFrameRate", EnumToText(status.frameRate));
    Publish("videodecodeStatus", std::to_string(status.state));
    Publish("videodecodeInBitrateStatus", std::to_string(status.inputRate));
    Publish("videodecodeOutBitrateStatus", std::to_string(status.outputRate));
    // Kept for MonitorProcess, which compares this copy instead of asking the decoder again.
    m_PublishedState = status.state;
    m_StatusEvent = Post(&DecoderController::UpdateStatus, STATUS_PERIOD_MS);
}

void DecoderController::MonitorProcess()
{
    const auto jpegXs = m_Decoders.find(AV_GROUP_JPEGXS);
    if (jpegXs == m_Decoders.end())
        return;
    const uint32_t connection = ReadUnsigned("ipmxinputConnectionStatus", JPEGXS_STREAM_INST);
    const uint32_t continuity = ReadUnsigned("ipmxinputContinuityStatus", JPEGXS_STREAM_INST);
    if (m_PublishedState == VideoDecoder::Status_t::STATE_NOT_DECODING && connection == 1 && continuity == 1)
    {
        ++m_StalledCount;
        // The comparison is strict, so the ninth stalled check in a row, about 9 s after the first
        // apply, triggers the reset. The stall count then starts over, and each further reset
        // takes nine more checks.
        if (m_StalledCount > STALLED_CHECKS_LIMIT)
        {
            m_Log.warn("Decoder is unlock counter is greater than the minimum unlock counter threshold, need to "
                       "reset decoder to recovery");
            m_StalledCount = 0;
            ++m_ResetCount;
            jpegXs->second->ResetDecoder();
            // Also strict: the sixth reset in a row is still carried out, after 54 stalled checks,
            // and then the supervision ends without posting itself. Only a later apply step can
            // start it again.
            if (m_ResetCount > RESETS_LIMIT)
            {
                m_Log.error("Reset decoder counter is greater than the minimum counter threshold and it can't "
                            "recovery, stopped checking.");
                m_ResetCount = 0;
                return;
            }
        }
    }
    else
    {
        // A single check that finds decoding, or a missing or broken input stream, clears both
        // counts, so only an unbroken run of stalls leads to giving up.
        m_StalledCount = 0;
        m_ResetCount = 0;
    }
    if (jpegXs->second->GetState())
        m_MonitorEvent = Post(&DecoderController::MonitorProcess, MONITOR_PERIOD_MS);
}

// ---- Requests of the composition root ---------------------------------------------------------

template <class F>
void DecoderController::WithAvcHevc(F&& call)
{
    // The maker passed to the constructor may supply another kind of decoder, hence the checked
    // cast. With no decoder or another type the request is dropped silently. The call runs before
    // this returns, which lets the callers capture their functor by reference.
    const auto found = m_Decoders.find(AV_GROUP_AVCHEVC);
    if (found == m_Decoders.end())
        return;
    if (auto* avcHevc = dynamic_cast<AvcHevcDecoder*>(found->second.get()))
        call(*avcHevc);
}

void DecoderController::SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    WithAvcHevc([&functor](AvcHevcDecoder& decoder) { decoder.SubscribeHdr10Meta(functor); });
}

void DecoderController::UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    WithAvcHevc([&functor](AvcHevcDecoder& decoder) { decoder.UnsubscribeHdr10Meta(functor); });
}

void DecoderController::SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    WithAvcHevc([&functor](AvcHevcDecoder& decoder) { decoder.SubscribeSendPrivateCtl(functor); });
}

void DecoderController::UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    WithAvcHevc([&functor](AvcHevcDecoder& decoder) { decoder.UnsubscribeSendPrivateCtl(functor); });
}

void DecoderController::ReceiveStreamStopped()
{
    // Does its own lookup instead of using WithAvcHevc, because a decoder of an unexpected type is
    // logged here.
    const auto found = m_Decoders.find(AV_GROUP_AVCHEVC);
    if (found == m_Decoders.end())
        return;
    if (auto* avcHevc = dynamic_cast<AvcHevcDecoder*>(found->second.get()))
        avcHevc->ReceiveStreamStopped();
    else
        m_Log.warn("%s: expect VcuDecoder", "ReceiveStreamStopped");
}
