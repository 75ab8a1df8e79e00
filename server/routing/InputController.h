#pragma once

#include <map>
#include <memory>
#include <vector>

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "FlowReceiver_t.h"
#include "FormatTypes.h"
#include "IZelHandler.h"

class HdmiInputSource;
class IpFpgaHal;
class IpmxInputSource;
class St20227FpgaHal;
class Lt8668sxControlHal;
class MipiControlHal;
class DigitalAudioHal;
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

// Stand-in of the input selection: creates the groups "InputSelection" (".0") and "Igmp" (".1")
// and the list "IpmxInput" (".0"), which it handles, and builds the HDMI input and, by feature,
// the IP inputs, so an encoder publishes its HDMI input and a decoder receives IPMX streams; the
// other inputs and the selection itself come later. Its life
// and subscriptions are journaled (StandInJournal).
class InputController : public ZEL::IZelHandler
{
public:
    InputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                    St20227FpgaHal& st20227FpgaHal, Lt8668sxControlHal& lt8668sxControlHal,
                    MipiControlHal& mipiControlHal, DigitalAudioHal& digitalAudioHal,
                    DanteAudioHal& danteAudioHal, VideoInputFpgaHal& videoInputFpgaHal);
    ~InputController() override;
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    // Software flows come only from the generator inputs (type 4), of which none is built: false.
    bool SubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver);
    bool UnsubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver);

    // Forwarded to the IP input of the H.264/HEVC group when it is built.
    void SubscribeStreamChanged(const QW::CFunctor<void()>& functor);
    void UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor);

private:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpFpgaHal& m_IpFpgaHal;
    St20227FpgaHal& m_St20227FpgaHal;
    Lt8668sxControlHal& m_Lt8668sxControlHal;
    MipiControlHal& m_MipiControlHal;
    DigitalAudioHal& m_DigitalAudioHal;
    DanteAudioHal& m_DanteAudioHal;
    VideoInputFpgaHal& m_VideoInputFpgaHal;
    std::vector<std::unique_ptr<HdmiInputSource>> m_HdmiInputs;
    // The IP inputs by AV group: 0 JPEG XS (".0.1"), 1 H.264/HEVC (".0.2").
    std::map<AVGroup_e, std::unique_ptr<IpmxInputSource>> m_IpmxInputs;
};
