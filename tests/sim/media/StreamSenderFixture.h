#pragma once

// The transmit side of a simulated encoder on test memory: a register window and a transmit ring
// in plain memory, the server's own ring writer (VcuEncoderOutput) filling the ring through the
// window, the model reading it, and UDP receivers on the loopback in place of the network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FpgaMemAdapter.h"
#include "SimStreamSender.h"
#include "VcuEncoderOutput.h"

namespace StreamSenderTest
{
constexpr uint64_t kRingBase = 0x87D000000ull;
constexpr size_t kRingSize = 0x1000000;
constexpr uint64_t kStartNs = 1700000000ull * 1000000000ull;
constexpr size_t kWindowBytes = 0xA0000;

// The window as words the server and the model share.
class CWindow : public IMemAdapter
{
public:
    using IMemAdapter::Read;
    using IMemAdapter::Write;
    uint32_t Read(uint32_t offset) override { return offset < kWindowBytes ? m_Words[offset / 4] : 0; }
    void Write(uint32_t offset, uint32_t value) override
    {
        if (offset < kWindowBytes)
            m_Words[offset / 4] = value;
    }
    bool IsValid() const override { return true; }
    volatile uint32_t* Words() { return m_Words.data(); }

private:
    std::vector<uint32_t> m_Words = std::vector<uint32_t>(kWindowBytes / 4, 0);
};

// A UDP socket on the loopback that receives with the TTL and TOS of each datagram.
class CReceiver
{
public:
    struct Datagram_t
    {
        std::vector<uint8_t> bytes;
        int ttl = -1;
        int tos = -1;
    };

    CReceiver()
    {
        m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int size = 32 * 1024 * 1024;
        if (::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        const int one = 1;
        ::setsockopt(m_Fd, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);
        ::setsockopt(m_Fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
    }
    ~CReceiver() { ::close(m_Fd); }
    CReceiver(const CReceiver&) = delete;
    CReceiver& operator=(const CReceiver&) = delete;

    uint16_t Port() const { return m_Port; }

    // Everything queued now: the sender's sendto calls returned, and the loopback delivers
    // before it returns.
    std::vector<Datagram_t> Take()
    {
        std::vector<Datagram_t> taken;
        std::vector<uint8_t> buffer(65536);
        for (;;)
        {
            char control[256];
            iovec io{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(m_Fd, &message, 0);
            if (got < 0)
                return taken;
            Datagram_t datagram;
            datagram.bytes.assign(buffer.begin(), buffer.begin() + got);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    std::memcpy(&datagram.ttl, CMSG_DATA(c), sizeof(int));
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
                    datagram.tos = *CMSG_DATA(c);
            }
            taken.push_back(std::move(datagram));
        }
    }

private:
    int m_Fd = -1;
    uint16_t m_Port = 0;
};

// The encoder's side: the unit's marker (with its stamp), the coded access unit and the empty
// fragment that ends the frame, as the encoder hands them to the ring writer.
class CEncoderSide
{
public:
    CEncoderSide(CWindow& window, std::vector<uint8_t>& ring)
        : m_Store(window), m_Route(ring.data()), m_Output(std::make_unique<VcuEncoderOutput>())
    {
    }

    void Start(bool hevc)
    {
        m_Output->ReceiveCodec(hevc ? Vcu::CODEC_HEVC : Vcu::CODEC_AVC);
        ASSERT_TRUE(m_Output->Start());
    }

    void PutAccessUnit(const std::string& unit, uint32_t stamp90k)
    {
        uint8_t marker[32] = {0x00, 0x00, 0x01, 0x0C, 0xAB, 0xCD, 0xEF, 0x80};
        marker[16] = uint8_t(stamp90k >> 24);
        marker[17] = uint8_t(stamp90k >> 16);
        marker[18] = uint8_t(stamp90k >> 8);
        marker[19] = uint8_t(stamp90k);
        m_Output->ReceiveFragment(
            Vzm::Fragment(QW::CSlice<uint8_t>(marker, sizeof marker), Vzm::Pcr(stamp90k)));
        auto* bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(unit.data()));
        m_Output->ReceiveFragment(Vzm::Fragment(QW::CSlice<uint8_t>(bytes, unit.size()), Vzm::Pcr(stamp90k)));
        m_Output->ReceiveFragment(Vzm::Fragment());
    }

private:
    FpgaMemAdapter::CScopedStore m_Store;
    VcuRingMemory::CScopedMemory m_Route;
    std::unique_ptr<VcuEncoderOutput> m_Output;
};

// The board under test: window, ring, the ring's writer and the model.
struct CBoard
{
    CWindow window;
    std::vector<uint8_t> ring = std::vector<uint8_t>(kRingSize, 0);
    CEncoderSide encoder{window, ring};
    CSimStreamSender sender{window.Words(), ring.data(), kRingBase, kRingSize};
    uint64_t now = kStartNs;

    // The server's settings of the output: payload type, SSRC and the output's enable bit.
    void ProgramOutput(uint8_t payloadType, uint32_t ssrc, bool enabled)
    {
        window.Write(CSimStreamSender::kPayloadType, payloadType);
        window.Write(CSimStreamSender::kVideoSsrc, ssrc);
        window.Write(CSimStreamSender::kVideoOutputEnable, enabled ? CSimStreamSender::kVideoOutputBit : 0);
    }
    void Step(uint64_t advanceNs = 1000000)
    {
        now += advanceNs;
        sender.Step(now);
    }
    uint32_t Reg(uint32_t offset) { return window.Read(offset); }
};

inline CSimStreamSender::Output_t LoopbackOutput(uint16_t port, uint16_t rtcpPort = 0)
{
    CSimStreamSender::Output_t output;
    output.enabled = true;
    output.source = INADDR_LOOPBACK;
    output.destination = INADDR_LOOPBACK;
    output.destinationPort = port;
    output.rtcpPort = rtcpPort;
    return output;
}

// A fixed RTP header's fields.
struct Rtp_t
{
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

inline Rtp_t ParseRtp(const std::vector<uint8_t>& p)
{
    Rtp_t rtp;
    EXPECT_GE(p.size(), 13u);
    EXPECT_EQ(p[0], 0x80) << "version 2, no padding, extension or CSRC";
    rtp.marker = (p[1] & 0x80) != 0;
    rtp.payloadType = p[1] & 0x7F;
    rtp.sequence = uint16_t(p[2] << 8 | p[3]);
    rtp.timestamp = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    rtp.ssrc = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    rtp.payload = p.data() + 12;
    rtp.payloadLength = p.size() - 12;
    return rtp;
}
}  // namespace StreamSenderTest
