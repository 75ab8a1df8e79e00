#pragma once

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "Hdr10Meta_t.h"
#include "StandInJournal.h"

class Lt8668sxControlHal;
class Lt86121exControlHal;
class IpmxFpgaHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the HDR controller: keeps its arguments and the last HDR10 metadata it received,
// offers its metadata delegate and journals its life (StandInJournal); passing the metadata on
// to the bridge chips comes later.
class HdrController
{
public:
    HdrController(ZEL::CZelServer& server, QW::CSchedule& schedule, Lt8668sxControlHal& lt8668sxControlHal,
                  Lt86121exControlHal& lt86121exControlHal, IpmxFpgaHal& ipmxFpgaHal);
    ~HdrController();
    HdrController(const HdrController&) = delete;
    HdrController& operator=(const HdrController&) = delete;

    void ReceiveHdr10Meta(const Hdr10Meta_t& meta);

    void SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);
    void UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] Lt8668sxControlHal& m_Lt8668sxControlHal;
    [[maybe_unused]] Lt86121exControlHal& m_Lt86121exControlHal;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    JournaledDelegate<void(const Hdr10Meta_t&)> m_Hdr10Meta;
    QW::CMutex m_MetaMutex;  // guards m_Meta
    Hdr10Meta_t m_Meta;
};
