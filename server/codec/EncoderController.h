#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "Hdr10Meta_t.h"
#include "StandInJournal.h"

class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the encode controller: keeps its arguments, offers its variable-change delegate and
// journals its life (StandInJournal). It builds no encoder yet, so the HDR10 metadata goes to its
// own receiver, which ignores it, and a GOP restart finds no H.264/HEVC encoder.
class EncoderController
{
public:
    using UpdateVars_t = QW::CFunctor<void(const std::string&, const std::string&, const std::string&)>;

    EncoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal);
    ~EncoderController();
    EncoderController(const EncoderController&) = delete;
    EncoderController& operator=(const EncoderController&) = delete;

    // Equal functors while the encoder set is unchanged.
    QW::CFunctor<void(const Hdr10Meta_t&)> GetHdr10MetaSubscriber();
    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);
    void RestartVcuStreamGop();

    // Told (variable name, instance text, value text) when the controller publishes a change.
    void SubscribeUpdateVars(const UpdateVars_t& functor);
    void UnsubscribeUpdateVars(const UpdateVars_t& functor);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    JournaledDelegate<void(const std::string&, const std::string&, const std::string&)> m_UpdateVars;
};
