#include "DanteAudioInput.h"

DanteAudioInput::DanteAudioInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                                 IpFpgaHal& ipFpgaHal, DanteAudioHal& danteAudioHal)
    : m_Server(server),
      m_Inst(instance),
      m_Schedule(schedule),
      m_IpFpgaHal(ipFpgaHal),
      m_DanteAudioHal(danteAudioHal)
{
}
