#pragma once

#include "COid.h"

class DanteAudioHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the Dante audio send handler, which the output controller builds on a unit with
// the Dante module: it takes the real constructor's arguments and registers nothing yet.
class DanteAudioOutput
{
public:
    DanteAudioOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                     DanteAudioHal& danteAudioHal);
    DanteAudioOutput(const DanteAudioOutput&) = delete;
    DanteAudioOutput& operator=(const DanteAudioOutput&) = delete;

private:
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    const ZEL::COid m_Inst;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] DanteAudioHal& m_DanteAudioHal;
};
