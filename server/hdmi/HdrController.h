#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CMutex.h"
#include "COid.h"
#include "CSchedule.h"
#include "CSlice.h"
#include "CUncopyable.h"
#include "FormatTypes.h"
#include "Hdr10Meta_t.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "LtCommon.h"

class Lt8668sxControlHal;
class Lt86121exControlHal;
class IpmxFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// HDR10 static metadata between the places that receive it and those that need it, with
// "hdrStatus" on "Hdr" ".0" saying whether the current video is HDR10. On an encoder the HDMI
// receiver's Dynamic Range and Mastering InfoFrame goes into the FPGA's HDR packet and, as an
// Hdr10Meta_t, to the subscribers (the H.264/HEVC encoder). On a decoder the InfoFrame of the
// HDMI loop, the FPGA's received HDR packet (IP group 1) or the H.264/HEVC decoder's metadata
// (IP group 2) switches HDR in the HDMI output stage. Refreshed every 2000 ms and on changes.
class HdrController : public ZEL::IManagedEventSink, public ZEL::IZelHandler, private QW::CUncopyable
{
public:
    using Hdr10MetaFunctor_t = QW::CFunctor<void(const Hdr10Meta_t&)>;
    static constexpr size_t PACKET_WORDS = 9;
    using Packet_t = std::array<uint32_t, PACKET_WORDS>;

    static constexpr uint32_t REFRESH_PERIOD_MS = 2000;
    static constexpr uint32_t RETRY_DELAY_MS = 500;
    static constexpr uint8_t MAX_CONFIG_ATTEMPTS = 5;
    // Missing IP connection polls tolerated before HDR is cleared.
    static constexpr uint32_t MISSING_POLLS_TOLERATED = 2;
    // The InfoFrame gives the maximum mastering luminance in 1 cd/m2, the SEI in 0.0001 cd/m2.
    static constexpr uint32_t MAX_LUMINANCE_SCALE = 10000;

    HdrController(ZEL::CZelServer& server, QW::CSchedule& schedule, Lt8668sxControlHal& lt8668sxControlHal,
                  Lt86121exControlHal& lt86121exControlHal, IpmxFpgaHal& ipmxFpgaHal);
    ~HdrController() override;

    // Metadata the video decoder found; any thread.
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);

    // Returns the new subscriber count.
    size_t SubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor);
    size_t UnsubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Hands any packet to the FPGA.
    void WritePacket(const QW::CSlice<unsigned int>& packet);
    void SetDecoderHdrOutput();

    // The packet and record forms, without state.
    static Packet_t BuildPacket(const LtCommon::HdrMetaData_t& frame);
    static LtCommon::HdrMetaData_t ParsePacket(const Packet_t& packet);
    static bool IsHdrInputSource(const LtCommon::HdrMetaData_t& frame);
    static Hdr10Meta_t ConvertLtHdrToHdrMeta(const LtCommon::HdrMetaData_t& frame, bool present);
    static LtCommon::HdrMetaData_t ConvertHdrMetaToLtHdr(const Hdr10Meta_t& meta);

private:
    void UpdateVars();
    void UpdateHdrConfig();
    void RefreshEncoderHdrMeta(bool force);
    void RefreshDecoderHdrMeta(bool force);
    void Refresh2ndDecoderHdrMeta();
    void ConfigLt86121();
    void SetEncoderHdrOutput();
    Packet_t ReadPacket();
    // The receiver's candidate; false when it is the current one unchanged.
    void ReadReceiver(bool force, LtCommon::HdrMetaData_t& frame, bool& state);
    // Makes the candidate current when it differs; false when nothing changed.
    bool TakeCandidate(const LtCommon::HdrMetaData_t& frame, bool state);
    void PublishStatus();
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& inst) const;
    QW::CSchedule::CEvent Post(void (HdrController::*work)(), uint32_t delayMs, bool repeat = false);

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_RefreshEvent;
    QW::CSchedule::CEvent m_DecoderMetaEvent;
    Lt8668sxControlHal& m_Lt8668sxControlHal;
    Lt86121exControlHal& m_Lt86121exControlHal;
    IpmxFpgaHal& m_IpmxFpgaHal;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    // Written by change events, read on the schedule.
    std::atomic<uint32_t> m_InputType{INPUT_TYPE_HDMI};
    std::atomic<uint32_t> m_IpGroup{1};
    std::atomic<bool> m_RefreshForced{false};
    LtCommon::HdrMetaData_t m_Current{};
    bool m_CurrentState = false;
    Hdr10Meta_t m_DecoderMeta;
    QW::CMutex m_MetaMutex;  // guards m_DecoderMeta
    QW::CDelegate<void(const Hdr10Meta_t&)> m_Hdr10Meta;
    uint8_t m_ConfigFailures = 0;
    uint32_t m_MissingIpConnections = 0;
    // Closed first on destruction: nothing posted, retried or repeating reaches a controller that is gone.
    ScheduledWork m_Work{m_Schedule};
};
