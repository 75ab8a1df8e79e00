#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "COid.h"
#include "FlowReceiver_t.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "NdiOutput.h"
#include "MockOutput.h"
#include "ScheduledWork.h"

class DanteAudioHal;
class DanteAudioOutput;
class HdmiOutput;
class IpFpgaHal;
class IpmxOutput;
class MipiControlHal;
class Lt9611uxcControlHal;
class Lt86121exControlHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The owner of the unit's outputs (IP by feature, Dante, NDI, HDMI) and of the group "Output":
// from the active source and its format, the HDMI input's and, on a decoder, the test pattern's,
// the video wall's and the decoder's formats it works out which video format leaves the unit,
// publishes it (with the format the FPGA path carries) and hands the three loss-of-signal settings
// of its group to its subscribers.
//
// Threads: change events arrive on the framework's thread and only store values and post the
// commit; the commit runs on the schedule. The values both touch are atomic.
class OutputController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    using ConfigVars_t = std::map<std::string, uint32_t>;

    OutputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                     MipiControlHal& mipiControlHal, Lt9611uxcControlHal& lt9611uxcControlHal,
                     Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal);
    ~OutputController() override;
    OutputController(const OutputController&) = delete;
    OutputController& operator=(const OutputController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Software flows end only in the mock outputs (type 0), of which none is built: false, and the
    // receiver is left as it was.
    bool GetFlow(OutputType_e type, unsigned long index, FlowReceiver_t& receiver);

    void SubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor);
    void UnsubscribeConfigVars(const QW::CFunctor<void(ConfigVars_t)>& functor);
    // Told each time the HDMI output switches its chips on (handed to the HDMI output).
    void SubscribeResetHdmi(const QW::CFunctor<void()>& functor);
    void UnsubscribeResetHdmi(const QW::CFunctor<void()>& functor);

private:
    using Value_t = std::atomic<uint32_t>;

    void BuildOutputs(ZEL::CZelServer& server, Lt9611uxcControlHal& lt9611uxcControlHal,
                      Lt86121exControlHal& lt86121exControlHal, DanteAudioHal& danteAudioHal);
    void UpdateVars();
    void CommitConfig();
    std::vector<std::pair<const char*, const char*>> Watched() const;
    void Store(Value_t& member, uint32_t value);
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpFpgaHal& m_IpFpgaHal;
    MipiControlHal& m_MipiControlHal;
    Value_t m_ActiveSource{INPUT_TYPE_HDMI};
    Value_t m_DecoderTestMode{ENABLE_OFF};
    Value_t m_Format{DISPLAY_TYPE_3840x2160P_6000};
    Value_t m_TimingStd{0};
    Value_t m_Chroma{VIDEO_CHROMA_YCBCR422};
    Value_t m_Depth{3};
    Value_t m_ProcessChroma{VIDEO_CHROMA_YCBCR422};
    Value_t m_ProcessDepth{3};
    std::atomic<bool> m_Changed{false};
    const ZEL::COid m_Inst;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    QW::CDelegate<void(ConfigVars_t)> m_ConfigVars;
    std::vector<std::unique_ptr<MockOutput>> m_MockOutputs;
    std::vector<std::unique_ptr<HdmiOutput>> m_HdmiOutputs;
    std::vector<std::unique_ptr<IpmxOutput>> m_IpmxOutputs;
    std::vector<std::unique_ptr<NdiOutput>> m_NdiOutputs;
    std::vector<std::unique_ptr<DanteAudioOutput>> m_DanteOutputs;
    std::vector<std::pair<const char*, const char*>> m_Watched;
    ScheduledWork m_Work{m_Schedule};
};
