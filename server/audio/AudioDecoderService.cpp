#include "AudioDecoderService.h"

#include "StandInJournal.h"

AudioDecoderService::AudioDecoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst)
    : m_Log(log4cpp::Category::getInstance("kvz.AudioDecoderService")),
      m_Server(server),
      m_Schedule(schedule),
      m_Inst(inst)
{
    StandInJournal::Built(m_Log, "AudioDecoderService");
}

AudioDecoderService::~AudioDecoderService()
{
    StandInJournal::Destroyed(m_Log, "AudioDecoderService");
}
