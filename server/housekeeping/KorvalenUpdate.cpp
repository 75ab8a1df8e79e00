#include "KorvalenUpdate.h"

#include "StandInJournal.h"

KorvalenUpdate::KorvalenUpdate(ZEL::CServerDataEngine& engine)
    : CImageUpdate(engine, VERSION_FILE), m_Log(log4cpp::Category::getInstance("KorvalenUpdate"))
{
    StandInJournal::Built(m_Log, "KorvalenUpdate");
}

KorvalenUpdate::~KorvalenUpdate()
{
    StandInJournal::Destroyed(m_Log, "KorvalenUpdate");
}
