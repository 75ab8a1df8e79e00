#pragma once

#include <log4cpp/Category.hh>

#include "COid.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the compressed-audio encode service of one instance: it keeps its arguments and
// journals its life (StandInJournal); the video encoder controller builds it and makes no other call.
class AudioEncoderService
{
public:
    AudioEncoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst);
    ~AudioEncoderService();
    AudioEncoderService(const AudioEncoderService&) = delete;
    AudioEncoderService& operator=(const AudioEncoderService&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    ZEL::COid m_Inst;
};
