#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "AudioController.h"
#include "ClockRecovery.h"
#include "DecoderController.h"
#include "EdidController.h"
#include "EncoderController.h"
#include "FormatTypes.h"
#include "HdrController.h"
#include "InputController.h"
#include "NetworkDaisyChain.h"
#include "OutputController.h"
#include "ProcessingController.h"
#include "PtpController.h"
#include "RtcpController.h"
#include "SdpController.h"
#include "SdpInputController.h"
#include "StatusMonitor.h"
#include "TestModeController.h"

class IpmxFpgaHal;
class IpFpgaHal;
class St20227FpgaHal;
class ClockRecoveryHal;
class Lt8668sxControlHal;
class MipiControlHal;
class Lt9611uxcControlHal;
class Lt86121exControlHal;
class DigitalAudioHal;
class AnalogAudioHal;
class DanteAudioHal;
class VideoInputFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The media plane of the unit: builds the media controllers in a fixed order, the SDP generator
// when JPEG XS over IPMX is supported, reads the unit mode once and wires the controllers for a
// decoder (mode 1) or an encoder (any other mode). Towards the root it forwards four
// subscriptions and two commands to the controller that serves them in its unit mode; in a mode
// without one they do nothing.
class SoftwareController
{
public:
    // One software media flow from an input to an output.
    struct FlowConfig_t
    {
        InputType_e inputType = InputType_e(0);
        uint64_t inputIndex = 0;
        OutputType_e outputType = OutputType_e(0);
        uint64_t outputIndex = 0;
    };

    using UpdateVars_t = EncoderController::UpdateVars_t;

    SoftwareController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal,
                       IpFpgaHal& ipFpgaHal, St20227FpgaHal& st20227FpgaHal,
                       ClockRecoveryHal& clockRecoveryHal, Lt8668sxControlHal& lt8668sxControlHal,
                       MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                       Lt86121exControlHal& lt86121exControlHal, DigitalAudioHal& digitalAudioHal,
                       AnalogAudioHal& analogAudioHal, DanteAudioHal& danteAudioHal,
                       VideoInputFpgaHal& videoInputFpgaHal);
    ~SoftwareController();
    SoftwareController(const SoftwareController&) = delete;
    SoftwareController& operator=(const SoftwareController&) = delete;

    // Encoder only: a new group of pictures of the H.264/HEVC stream.
    void RestartEncoderStreamGop();
    // In every mode: the EDID file named, for the HDMI receiver.
    void ApplyEdid(const std::string& edid);
    // Encoder only: the variables the encode controller publishes.
    void SubscribeUpdateVars(const UpdateVars_t& functor);
    void UnsubscribeUpdateVars(const UpdateVars_t& functor);
    // Decoder only: the decoder's private control for the peer.
    void SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    // In every mode: the video processing's on-screen-display switch.
    void SubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);
    void UnsubscribeOsdControl(const QW::CFunctor<void(bool)>& functor);

    // Moves a flow to another input and output; nothing in the unit calls it yet.
    void UpdateFlow(uint64_t flowId, InputType_e inputType, uint64_t inputIndex, OutputType_e outputType,
                    uint64_t outputIndex);

    int32_t GetUnitMode() const { return m_UnitMode; }

private:
    // The wirings of the unit mode, made (true) or undone with equal functors (false).
    void WireByUnitMode(bool wire);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
    IpFpgaHal& m_IpFpgaHal;
    St20227FpgaHal& m_St20227FpgaHal;
    ClockRecoveryHal& m_ClockRecoveryHal;
    TestModeController m_TestModeController;
    EdidController m_EdidController;
    InputController m_InputController;
    AudioController m_AudioController;
    EncoderController m_EncoderController;
    DecoderController m_DecoderController;
    ProcessingController m_ProcessingController;
    OutputController m_OutputController;
    HdrController m_HdrController;
    SdpInputController m_SdpInputController;
    std::unique_ptr<SdpController> m_SdpController;
    std::unique_ptr<ClockRecovery> m_ClockRecovery;
    RtcpController m_RtcpController;
    PtpController m_PtpController;
    std::unique_ptr<NetworkDaisyChain> m_NetworkDaisyChain;
    StatusMonitor m_StatusMonitor;
    std::map<uint64_t, std::shared_ptr<FlowConfig_t>> m_Flows;
    int32_t m_UnitMode = 0;
};
