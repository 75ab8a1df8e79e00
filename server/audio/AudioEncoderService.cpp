#include "AudioEncoderService.h"

#include "StandInJournal.h"

AudioEncoderService::AudioEncoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst)
    : m_Log(log4cpp::Category::getInstance("kvz.AudioEncoderService")),
      m_Server(server),
      m_Schedule(schedule),
      m_Inst(inst)
{
    StandInJournal::Built(m_Log, "AudioEncoderService");
}

AudioEncoderService::~AudioEncoderService()
{
    StandInJournal::Destroyed(m_Log, "AudioEncoderService");
}
