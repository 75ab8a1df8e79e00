#include "AvcHevcEncoder.h"

#include "StandInJournal.h"

AvcHevcEncoder::AvcHevcEncoder(ZEL::CZelServer& server, QW::CSchedule& schedule, const ZEL::COid& inst)
    : m_Log(log4cpp::Category::getInstance("kvz.AvcHevcEncoder")), m_Server(server), m_Schedule(schedule), m_Inst(inst)
{
    StandInJournal::Built(m_Log, "AvcHevcEncoder");
}

AvcHevcEncoder::~AvcHevcEncoder()
{
    StandInJournal::Destroyed(m_Log, "AvcHevcEncoder");
}

void AvcHevcEncoder::GetStatus(Status_t& status)
{
    status.state = Status_t::STATE_NOT_ENCODING;
}

void AvcHevcEncoder::ReceiveHdr10Meta(const Hdr10Meta_t& meta)
{
    m_Hdr10Meta = meta;
}

void AvcHevcEncoder::RestartGop()
{
    StandInJournal::Called(m_Log, "AvcHevcEncoder", "RestartGop");
}
