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

// Stand-in of the compressed-audio decode service of one instance: it keeps its arguments and
// journals its life (StandInJournal); the video decoder controller builds it and makes no other call.
class AudioDecoderService
{
public:
    AudioDecoderService(ZEL::CZelServer& server, QW::CSchedule& schedule, ZEL::COid inst);
    ~AudioDecoderService();
    AudioDecoderService(const AudioDecoderService&) = delete;
    AudioDecoderService& operator=(const AudioDecoderService&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    ZEL::COid m_Inst;
};
