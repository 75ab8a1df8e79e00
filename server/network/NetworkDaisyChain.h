#pragma once

#include <log4cpp/Category.hh>

class IpFpgaHal;

namespace ZEL
{
class CZelServer;
}

// Stand-in of the Ethernet daisy-chain settings handler: keeps its arguments and journals its
// life (StandInJournal); the settings come later.
class NetworkDaisyChain
{
public:
    NetworkDaisyChain(ZEL::CZelServer& server, IpFpgaHal& ipFpgaHal);
    ~NetworkDaisyChain();
    NetworkDaisyChain(const NetworkDaisyChain&) = delete;
    NetworkDaisyChain& operator=(const NetworkDaisyChain&) = delete;

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] IpFpgaHal& m_IpFpgaHal;
};
