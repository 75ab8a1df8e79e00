#pragma once

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "COid.h"
#include "Hdr10Meta_t.h"

class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the decode controller: keeps its arguments and journals its life and the calls it
// gets (StandInJournal). It builds no decoder yet, so there is no H.264/HEVC decoder to forward
// the stream stop, the HDR10 metadata and the private control to.
class DecoderController
{
public:
    DecoderController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                      IpmxFpgaHal& ipmxFpgaHal);
    ~DecoderController();
    DecoderController(const DecoderController&) = delete;
    DecoderController& operator=(const DecoderController&) = delete;

    void ReceiveStreamStopped();
    // Forwarded to the H.264/HEVC decoder when there is one.
    void SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);
    void UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor);

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
};
