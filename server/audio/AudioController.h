#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"

class IpmxFpgaHal;
class DigitalAudioHal;
class AnalogAudioHal;
class DanteAudioHal;

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the audio controller: keeps its arguments and journals its life and the resets it
// is asked for (StandInJournal); the audio paths come later.
class AudioController
{
public:
    AudioController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                    IpmxFpgaHal& ipmxFpgaHal, DigitalAudioHal& digitalAudioHal,
                    AnalogAudioHal& analogAudioHal, DanteAudioHal& danteAudioHal);
    ~AudioController();
    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    // The audio configuration is to be applied again (the HDMI output reset its chips).
    void ResetConfig();

private:
    log4cpp::Category& m_Log;
    ZEL::COid m_Inst;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    [[maybe_unused]] IpmxFpgaHal& m_IpmxFpgaHal;
    [[maybe_unused]] DigitalAudioHal& m_DigitalAudioHal;
    [[maybe_unused]] AnalogAudioHal& m_AnalogAudioHal;
    [[maybe_unused]] DanteAudioHal& m_DanteAudioHal;
};
