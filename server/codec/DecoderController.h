#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "Hdr10Meta_t.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "VideoDecoder.h"

class AudioDecoderService;
class IpmxFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Video decoding on a decoder unit: one decoder service per supported AV group behind one
// instance of the group "VideoDecode". The active input selection picks the decoder that runs;
// it gets the stream's native description and the output settings 200 ms after the last change,
// its status is published every 200 ms, and a JPEG XS decoder that receives a continuous stream
// but decodes nothing is reset. On any other unit mode the controller stays inert.
class DecoderController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    // Builds the service of one AV group; the default makes the JPEG XS and H.264/HEVC services.
    using MakeDecoder_t = std::function<std::shared_ptr<VideoDecoder>(AVGroup_e)>;

    static constexpr uint32_t APPLY_DELAY_MS = 200;
    static constexpr uint32_t STATUS_PERIOD_MS = 200;
    static constexpr uint32_t MONITOR_PERIOD_MS = 1000;
    // Stalled checks in a row before a reset, resets in a row before the supervision gives up.
    static constexpr uint32_t STALLED_CHECKS_LIMIT = 8;
    static constexpr uint32_t RESETS_LIMIT = 5;

    DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal);
    DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal, MakeDecoder_t makeDecoder);
    ~DecoderController() override;

    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Forwarded to the H.264/HEVC decoder when there is one.
    void SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void ReceiveStreamStopped();

    // The input group in use: 1 for IP group 1, 2 for any other IP group, 0 for a local input.
    static uint32_t GetInputSource(InputType_e type, InputIpGroup_e group);

private:
    void BuildDecoders();
    void ApplyUpdates();
    void UpdateStatus();
    void MonitorProcess();
    void ApplyWatchedChange(const std::string& label, const std::string& newValue);
    // Records a value; the pending-change flag is set when it changed.
    void Record(uint32_t& recorded, uint32_t value);
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& inst) const;
    DisplayType_e ManualFormat(uint32_t resolution, uint32_t rate) const;
    void Publish(const std::string& label, const std::string& value);
    QW::CSchedule::CEvent Post(void (DecoderController::*work)(), uint32_t delayMs);
    // Runs on the schedule, unless the controller has gone.
    void PostCall(std::function<void()> work);
    template <class F>
    void WithAvcHevc(F&& call);

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
    MakeDecoder_t m_MakeDecoder;
    QW::CSchedule::CEvent m_StatusEvent;
    QW::CSchedule::CEvent m_MonitorEvent;
    QW::CSchedule::CEvent m_ApplyEvent;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    ZEL::COid m_Inst;
    std::map<AVGroup_e, std::shared_ptr<VideoDecoder>> m_Decoders;
    // The enable state each decoder was last committed with.
    std::map<AVGroup_e, bool> m_CommittedState;
    std::shared_ptr<AudioDecoderService> m_AudioDecoderService;

    uint32_t m_State = ENABLE_OFF;
    uint32_t m_MonitorEnable = ENABLE_OFF;
    uint32_t m_TestMode = ENABLE_OFF;
    uint32_t m_InputType = 0;
    uint32_t m_IpGroup = 0;
    uint32_t m_InputGroup = 0;
    uint32_t m_AppliedInputGroup = 0;
    uint32_t m_NativeFormat = 0;
    uint32_t m_NativeTimingStd = 0;
    uint32_t m_NativeChromaFormat = 0;
    uint32_t m_NativeColorDepth = 0;
    uint32_t m_ManualFormat = 0;
    uint32_t m_FormatMode = 0;
    uint32_t m_ChromaFormat = 0;
    uint32_t m_ColorMode = 0;
    uint32_t m_ColorDepth = 0;
    bool m_Pending = false;
    uint32_t m_PublishedState = 0;
    uint32_t m_StalledCount = 0;
    uint32_t m_ResetCount = 0;
    // Closed first on destruction: nothing posted, retried or repeating reaches a controller that is gone.
    ScheduledWork m_Work{m_Schedule};
};
