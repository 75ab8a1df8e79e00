#include "NetworkDaisyChain.h"

#include "StandInJournal.h"

NetworkDaisyChain::NetworkDaisyChain(ZEL::CZelServer& server, IpFpgaHal& ipFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.NetworkDaisyChain")), m_Server(server), m_IpFpgaHal(ipFpgaHal)
{
    StandInJournal::Built(m_Log, "NetworkDaisyChain");
}

NetworkDaisyChain::~NetworkDaisyChain()
{
    StandInJournal::Destroyed(m_Log, "NetworkDaisyChain");
}
