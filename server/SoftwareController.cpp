/*
 * Builds the media-plane controllers on top of the hardware-access objects, connects them through
 * functors and routes flows from inputs to outputs. The unit mode, read during construction,
 * decides which connections are made and which forwarded calls take effect. WireByUnitMode makes
 * the connections as the last step of construction and undoes them in the destructor. UpdateFlow
 * records each route in m_Flows, which the destructor walks to release the subscriptions.
 */
#include "SoftwareController.h"

#include "CZelServer.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"

namespace
{
// Instance handed to the test-mode, EDID, audio, encoder, decoder, processing and clock-recovery
// objects; the other controllers are built without one.
const ZEL::COid AV_GROUP_1(".1");
constexpr int32_t DECODER = UNIT_MODE_DECODER;
constexpr int32_t ENCODER = UNIT_MODE_ENCODER;
}  // namespace

// The server, the schedule and the hardware objects come in as references and are passed on to the
// controllers, so they must outlive this object. KorvalenServer ensures that by declaring them
// before its m_SoftwareController, which is therefore destroyed first.
SoftwareController::SoftwareController(ZEL::CZelServer& server, QW::CSchedule& schedule,
                                       IpmxFpgaHal& ipmxFpgaHal, IpFpgaHal& ipFpgaHal,
                                       St20227FpgaHal& st20227FpgaHal, ClockRecoveryHal& clockRecoveryHal,
                                       Lt8668sxControlHal& lt8668sxControlHal, MipiControlHal& mipiControlHal,
                                       Lt9611uxcControlHal& lt9611uxcControlHal,
                                       Lt86121exControlHal& lt86121exControlHal,
                                       DigitalAudioHal& digitalAudioHal, AnalogAudioHal& analogAudioHal,
                                       DanteAudioHal& danteAudioHal, VideoInputFpgaHal& videoInputFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.SoftwareController")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_IpFpgaHal(ipFpgaHal),
      m_St20227FpgaHal(st20227FpgaHal),
      m_ClockRecoveryHal(clockRecoveryHal),
      m_TestModeController(AV_GROUP_1, server, schedule, ipmxFpgaHal),
      m_EdidController(AV_GROUP_1, server, schedule, lt8668sxControlHal, lt9611uxcControlHal),
      m_InputController(server, schedule, ipFpgaHal, st20227FpgaHal, lt8668sxControlHal, mipiControlHal,
                        digitalAudioHal, danteAudioHal, videoInputFpgaHal),
      m_AudioController(AV_GROUP_1, server, schedule, ipmxFpgaHal, digitalAudioHal, analogAudioHal,
                        danteAudioHal),
      m_EncoderController(AV_GROUP_1, server, schedule, ipmxFpgaHal),
      m_DecoderController(AV_GROUP_1, server, schedule, ipmxFpgaHal),
      m_ProcessingController(AV_GROUP_1, server, schedule, mipiControlHal, ipmxFpgaHal, lt86121exControlHal),
      m_OutputController(server, schedule, ipFpgaHal, mipiControlHal, lt9611uxcControlHal,
                         lt86121exControlHal, danteAudioHal),
      m_HdrController(server, schedule, lt8668sxControlHal, lt86121exControlHal, ipmxFpgaHal),
      m_SdpInputController(server),
      m_RtcpController(server, schedule, ipmxFpgaHal),
      m_PtpController(server, schedule),
      m_StatusMonitor(server, schedule)
{
    // Without this feature m_SdpController stays empty, so code using it has to test the pointer.
    if (DiscoverFeatures::Instance().IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
    {
        m_SdpController = std::make_unique<SdpController>(server, schedule);
    }
    m_NetworkDaisyChain = std::make_unique<NetworkDaisyChain>(server, ipFpgaHal);

    // Read once: a later change of the unit mode does not rebuild the media plane.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode == DECODER)
    {
        m_ClockRecovery = std::make_unique<ClockRecovery>(AV_GROUP_1, server, schedule, clockRecoveryHal);
    }
    // Comes last because it branches on m_UnitMode and, on a decoder, binds a functor to the
    // ClockRecovery object created just above.
    WireByUnitMode(true);
}

SoftwareController::~SoftwareController()
{
    // A flow that cannot be taken apart ends the loop; the wirings are undone all the same, so no
    // delegate is left calling into a member that is about to go.
    for (const auto& [flowId, flow] : m_Flows)
    {
        FlowReceiver_t receiver;
        if (!m_OutputController.GetFlow(flow->outputType, flow->outputIndex, receiver))
        {
            m_Log.error("%s()%d: Could not get FlowReceiver from output to unsubscribe.",
                        "~SoftwareController", __LINE__);
            break;
        }
        if (!m_InputController.UnsubscribeFlow(flow->inputType, flow->inputIndex, receiver))
        {
            m_Log.error("%s()%d: Could not unsubscribe from input.", "~SoftwareController", __LINE__);
            break;
        }
    }
    // Called in the destructor body, while the members on both ends of each connection still
    // exist. m_UnitMode still has the value from construction, so the same branch is undone that
    // was made.
    WireByUnitMode(false);
    m_Flows.clear();
}

// Both directions live in one method so that they stay in step: a connection added under `wire`
// needs its counterpart in the other branch. The functors are not stored but built afresh on each
// call, and undoing works because one made from the same object and method equals the one
// subscribed.
void SoftwareController::WireByUnitMode(bool wire)
{
    if (m_UnitMode == DECODER)
    {
        // m_ClockRecovery is filled on a decoder only, so this binding must stay inside the
        // decoder branch. RTCP status adjusts the clock, received RTCP data updates the SDP
        // settings, a stream change at the input tells the decoder that the stream stopped, and
        // HDR10 metadata goes from the decoder to the HDR controller.
        const RtcpController::RtcpStatus_t adjustClock =
            QW::MakeFunctor(m_ClockRecovery.get(), &ClockRecovery::AdjustClock);
        const RtcpController::RtcpRcv_t updateSdp =
            QW::MakeFunctor(&m_SdpInputController, &SdpInputController::UpdateSdpSettings);
        const QW::CFunctor<void()> streamStopped =
            QW::MakeFunctor(&m_DecoderController, &DecoderController::ReceiveStreamStopped);
        const QW::CFunctor<void(const Hdr10Meta_t&)> hdrMeta =
            QW::MakeFunctor(&m_HdrController, &HdrController::ReceiveHdr10Meta);
        if (wire)
        {
            m_RtcpController.SubscribeRtcpStatus(adjustClock);
            m_RtcpController.SubscribeRtcpRcv(updateSdp);
            m_InputController.SubscribeStreamChanged(streamStopped);
            m_DecoderController.SubscribeHdr10Meta(hdrMeta);
        }
        else
        {
            m_RtcpController.UnSubscribeRtcpStatus(adjustClock);
            m_RtcpController.UnSubscribeRtcpRcv(updateSdp);
            m_InputController.UnsubscribeStreamChanged(streamStopped);
            m_DecoderController.UnsubscribeHdr10Meta(hdrMeta);
        }
    }
    else
    {
        // Taken for every mode other than decoder, not just for the encoder value. HDR10 metadata
        // runs the opposite way here, from the HDR controller to the encoder, and an HDMI reset at
        // the output resets the audio configuration.
        const QW::CFunctor<void()> resetAudio =
            QW::MakeFunctor(&m_AudioController, &AudioController::ResetConfig);
        if (wire)
        {
            m_OutputController.SubscribeResetHdmi(resetAudio);
            m_HdrController.SubscribeHdr10Meta(m_EncoderController.GetHdr10MetaSubscriber());
        }
        else
        {
            m_OutputController.UnsubscribeResetHdmi(resetAudio);
            m_HdrController.UnsubscribeHdr10Meta(m_EncoderController.GetHdr10MetaSubscriber());
        }
    }
    // This connection is independent of the unit mode, as both controllers exist on every unit.
    const QW::CFunctor<void(OutputController::ConfigVars_t)> configVars =
        QW::MakeFunctor(&m_ProcessingController, &ProcessingController::UpdateConfigVars);
    if (wire)
    {
        m_OutputController.SubscribeConfigVars(configVars);
    }
    else
    {
        m_OutputController.UnsubscribeConfigVars(configVars);
    }
}

void SoftwareController::RestartEncoderStreamGop()
{
    // On a unit that is not an encoder the call does nothing, so callers need not check the mode
    // first.
    if (m_UnitMode == ENCODER)
    {
        m_EncoderController.RestartVcuStreamGop();
    }
}

void SoftwareController::ApplyEdid(const std::string& edid)
{
    m_EdidController.ApplyEdid(edid);
}

void SoftwareController::SubscribeUpdateVars(const UpdateVars_t& functor)
{
    // In other modes the functor is dropped without notice and no update arrives.
    // UnsubscribeUpdateVars makes the same test on the same fixed mode, so whatever was subscribed
    // here can also be removed.
    if (m_UnitMode == ENCODER)
    {
        m_EncoderController.SubscribeUpdateVars(functor);
    }
}

void SoftwareController::UnsubscribeUpdateVars(const UpdateVars_t& functor)
{
    if (m_UnitMode == ENCODER)
    {
        m_EncoderController.UnsubscribeUpdateVars(functor);
    }
}

void SoftwareController::SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    // The decoder-side counterpart of the update-variable subscription: outside decoder mode both
    // this call and its unsubscribe do nothing.
    if (m_UnitMode == DECODER)
    {
        m_DecoderController.SubscribeSendPrivateCtl(functor);
    }
}

void SoftwareController::UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    if (m_UnitMode == DECODER)
    {
        m_DecoderController.UnsubscribeSendPrivateCtl(functor);
    }
}

void SoftwareController::SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    // Passed on in every mode, since the processing controller is always built.
    m_ProcessingController.SubscribeOsdControl(functor);
}

void SoftwareController::UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor)
{
    m_ProcessingController.UnsubscribeOsdControl(functor);
}

// Creates the route of an unknown flow id or moves that of a known one, releasing the old
// subscription before making the new one. If flow 7 ran from input 0 to output 0 and is now given
// output 1, the receiver of output 0 is first taken off input 0, then the receiver of output 1 is
// subscribed there. Failures show in the log only.
void SoftwareController::UpdateFlow(uint64_t flowId, InputType_e inputType, uint64_t inputIndex,
                                    OutputType_e outputType, uint64_t outputIndex)
{
    auto entry = m_Flows.find(flowId);
    if (entry != m_Flows.end())
    {
        FlowReceiver_t receiver;
        // The old receiver is fetched through the stored endpoints, so this has to happen before
        // they are overwritten below. When the release fails, the method returns with the record
        // unchanged, still naming the old route.
        if (!m_OutputController.GetFlow(entry->second->outputType, entry->second->outputIndex, receiver))
        {
            m_Log.error("%s()%d: Could not get FlowReceiver from output to unsubscribe.", "UpdateFlow",
                        __LINE__);
            return;
        }
        if (!m_InputController.UnsubscribeFlow(entry->second->inputType, entry->second->inputIndex, receiver))
        {
            m_Log.error("%s()%d: Could not unsubscribe from input.", "UpdateFlow", __LINE__);
            return;
        }
    }
    else
    {
        // emplace returns the iterator of the new entry, so `entry` is valid below on either path.
        entry = m_Flows.emplace(flowId, std::make_shared<FlowConfig_t>()).first;
    }
    // A reference into the shared record, so the assignments change the map's entry in place.
    FlowConfig_t& flow = *entry->second;
    flow.inputType = inputType;
    flow.inputIndex = inputIndex;
    flow.outputType = outputType;
    flow.outputIndex = outputIndex;

    FlowReceiver_t receiver;
    if (!m_OutputController.GetFlow(outputType, outputIndex, receiver))
    {
        m_Log.error("%s()%d: Could not get FlowReceiver from output to subscribe.", "UpdateFlow", __LINE__);
        return;
    }
    if (!m_InputController.SubscribeFlow(inputType, inputIndex, receiver))
    {
        m_Log.error("%s()%d: Could not subscribe to input.", "UpdateFlow", __LINE__);
    }
}
