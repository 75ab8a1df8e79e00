#pragma once

#include "IMulticastMembership.h"

#include <cstdint>

// Memberships on one AF_INET datagram socket, made at construction (or by Open) and closed at
// destruction (or by Close; closing ends every membership it holds). The socket never receives: the FPGA takes the streams;
// the kernel only sends the membership reports for it.
class SocketMulticastMembership : public IMulticastMembership
{
public:
    // Pause before every join or leave request, so that reports of successive requests do not
    // crowd each other on the wire.
    static constexpr uint32_t REQUEST_DELAY_MS = 10;

    SocketMulticastMembership();
    ~SocketMulticastMembership() override;
    SocketMulticastMembership(const SocketMulticastMembership&) = delete;
    SocketMulticastMembership& operator=(const SocketMulticastMembership&) = delete;

    bool Open() override;
    void Close() override;
    int Request(int request, const std::string& nicName, const QW::CIpAddress& group) override;
    int SetSourceFilter(const std::string& nicName, const QW::CIpAddress& group, int mode,
                        const std::vector<QW::CIpAddress>& sources) override;
    void SendGratuitousArp(const QW::CIpAddress& ip, const std::string& nicName,
                           const QW::CMacAddress& mac) override;

private:
    int m_Socket = -1;
};
