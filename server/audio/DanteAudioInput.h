#pragma once

#include "COid.h"

class IpFpgaHal;
class DanteAudioHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the Dante audio receive handler, which the input controller builds on a unit with
// the Dante module: it takes the real constructor's arguments and registers nothing yet.
class DanteAudioInput
{
public:
    DanteAudioInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                    IpFpgaHal& ipFpgaHal, DanteAudioHal& danteAudioHal);
    DanteAudioInput(const DanteAudioInput&) = delete;
    DanteAudioInput& operator=(const DanteAudioInput&) = delete;

private:
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    const ZEL::COid m_Inst;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpFpgaHal& m_IpFpgaHal;
    [[maybe_unused]] DanteAudioHal& m_DanteAudioHal;
};
