#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "COid.h"
#include "CSchedule.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "Hdr10Meta_t.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "VideoEncoder.h"

class AudioEncoderService;
class IpmxFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Video encoding on an encoder unit: one encoder service per supported AV group behind the group
// "VideoEncode" (".1" JPEG XS, ".2" H.264/HEVC). Every setting a client writes goes to its
// service and is committed when the transaction ends; the active input's format is followed and
// committed at once; the services' status is published every 2000 ms. On any other unit mode
// the controller stays inert.
class EncoderController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    using UpdateVars_t = QW::CFunctor<void(const std::string&, const std::string&, const std::string&)>;
    // Builds the service of one AV group; the default makes the JPEG XS and H.264/HEVC services.
    using MakeEncoder_t = std::function<std::shared_ptr<VideoEncoder>(AVGroup_e)>;

    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    // A JPEG XS output rate is reported once it moves this far from the last report.
    static constexpr uint32_t BITRATE_REPORT_STEP = 1000000;

    EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal);
    EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal, MakeEncoder_t makeEncoder);
    ~EncoderController() override;

    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Equal functors while the encoder set is unchanged.
    QW::CFunctor<void(const Hdr10Meta_t&)> GetHdr10MetaSubscriber();
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);
    void RestartVcuStreamGop();

    // Told (variable name, instance text, value text) when the JPEG XS output rate moves.
    void SubscribeUpdateVars(const UpdateVars_t& functor);
    void UnsubscribeUpdateVars(const UpdateVars_t& functor);

    // The services of the supported groups, set up from the stored settings; the first commit is
    // posted.
    void SetupEncoders();

private:
    void SetupEncoder(AVGroup_e group);
    void ApplyInputChange(const std::string& label, const std::string& newValue);
    // Each publishes the value on the group's instance; a 0 is not passed on and returns false.
    bool UpdateInputFormat(AVGroup_e group, uint32_t value);
    bool UpdateInputTimingStd(AVGroup_e group, uint32_t value);
    bool UpdateInputChromaFormat(AVGroup_e group, uint32_t value);
    bool UpdateInputColorDepth(AVGroup_e group, uint32_t value);
    bool UpdateInputValue(AVGroup_e group, const char* label, uint32_t value,
                          const std::function<void(VideoEncoder&)>& pass);
    // The same for every group; true only when every group took it.
    bool UpdateEncoders(bool (EncoderController::*update)(AVGroup_e, uint32_t), uint32_t value);
    bool UpdateEncodersInputColorimetry(uint32_t value);
    void ApplyUpdates();
    void UpdateStatus();
    void ProcessVideoBitrate(uint32_t rate);

    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& inst) const;
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);
    static ZEL::COid GroupInst(AVGroup_e group);
    QW::CSchedule::CEvent Post(void (EncoderController::*work)(), uint32_t delayMs);

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    IpmxFpgaHal& m_IpmxFpgaHal;
    MakeEncoder_t m_MakeEncoder;
    QW::CSchedule::CEvent m_StatusEvent;
    std::map<AVGroup_e, std::shared_ptr<VideoEncoder>> m_Encoders;
    // Set by the framework's operations, cleared by the commit on the schedule.
    std::map<AVGroup_e, std::atomic<bool>> m_Pending;
    std::shared_ptr<AudioEncoderService> m_AudioEncoderService;
    ZEL::COid m_Inst;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    QW::CDelegate<void(const std::string&, const std::string&, const std::string&)> m_UpdateVars;
    // Closed first on destruction: nothing posted, retried or repeating reaches a controller that is gone.
    ScheduledWork m_Work{m_Schedule};
};
