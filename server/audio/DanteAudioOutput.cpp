#include "DanteAudioOutput.h"

DanteAudioOutput::DanteAudioOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                                   DanteAudioHal& danteAudioHal)
    : m_Server(server), m_Inst(instance), m_Schedule(schedule), m_DanteAudioHal(danteAudioHal)
{
}
