#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "FlowReceiver_t.h"
#include "FormatTypes.h"
#include "IZelHandler.h"
#include "StandInJournal.h"

class HdmiOutput;
class IpFpgaHal;
class IpmxOutput;
class MipiControlHal;
class Lt9611uxcControlHal;
class Lt86121exControlHal;
class DanteAudioHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Stand-in of the output controller: creates the group "Output" (".0"), which it handles, and
// builds the IP outputs by feature, so an encoder sends IPMX streams, and the HDMI output; the
// Dante and test outputs and the output format come later. It offers its delegates and journals
// its life (StandInJournal).
class OutputController : public ZEL::IZelHandler
{
public:
    using ConfigVars_t = std::map<std::string, uint32_t>;

    OutputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                     MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                     Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal);
    ~OutputController() override;
    OutputController(const OutputController&) = delete;
    OutputController& operator=(const OutputController&) = delete;

    // Software flows end only in the test outputs (type 0), of which none is built: false, and
    // the receiver is left as it was.
    bool GetFlow(OutputType_e type, unsigned long index, FlowReceiver_t& receiver);

    void SubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor);
    void UnsubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor);
    // Told each time the HDMI output switches its chips on (handed to the HDMI output).
    void SubscribeResetHdmi(const QW::CFunctor<void()>& functor);
    void UnsubscribeResetHdmi(const QW::CFunctor<void()>& functor);

private:
    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpFpgaHal& m_IpFpgaHal;
    MipiControlHal& m_MipiControlHal;
    Lt9611uxcControlHal& m_Lt9611uxcControlHal;
    Lt86121exControlHal& m_Lt86121exControlHal;
    DanteAudioHal& m_DanteAudioHal;
    JournaledDelegate<void(ConfigVars_t)> m_ConfigVars;
    // ".1" JPEG XS over IPMX, ".2" H.264/HEVC, as the features allow.
    std::vector<std::unique_ptr<IpmxOutput>> m_IpmxOutputs;
    std::vector<std::unique_ptr<HdmiOutput>> m_HdmiOutputs;
};
