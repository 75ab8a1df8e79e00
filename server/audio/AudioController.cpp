#include "AudioController.h"

#include "StandInJournal.h"

AudioController::AudioController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                 IpmxFpgaHal& ipmxFpgaHal, DigitalAudioHal& digitalAudioHal,
                                 AnalogAudioHal& analogAudioHal, DanteAudioHal& danteAudioHal)
    : m_Log(log4cpp::Category::getInstance("kvz.audioController")),
      m_Inst(inst),
      m_Server(server),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_DigitalAudioHal(digitalAudioHal),
      m_AnalogAudioHal(analogAudioHal),
      m_DanteAudioHal(danteAudioHal)
{
    StandInJournal::Built(m_Log, "AudioController");
}

AudioController::~AudioController()
{
    StandInJournal::Destroyed(m_Log, "AudioController");
}

void AudioController::ResetConfig()
{
    StandInJournal::Called(m_Log, "AudioController", "ResetConfig");
}
