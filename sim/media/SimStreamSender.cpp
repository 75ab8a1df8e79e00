/*
 * Reads an encoder's coded stream from a ring in memory, cuts it into units and sends them as RTP
 * over UDP, with periodic RTCP sender reports. Step first follows the ring's control word, then
 * decides from the registers and the output settings whether to send, then reads the ring, and
 * last sends a report if one is due. The ring is read even when nothing is sent, so its read
 * position keeps moving. SetOutput supplies the addresses and drops the sockets when they change;
 * the next Step that wants to send opens them again.
 */
#include "SimStreamSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "RtcpSenderReport.h"

namespace
{
// One second is 1000000 microseconds, times 9 / 100 is 90000 ticks. Dividing first keeps the
// product well inside 64 bits, and the cast wraps the result after about 13 hours, as RTP time
// stamps do.
uint32_t Ticks90k(uint64_t ns)
{
    return uint32_t(ns / 1000 * 9 / 100);
}

// For any other type `codec` is left untouched, so the default a caller put there stands.
bool CodecOf(uint8_t payloadType, CRtpPacketiser::Codec_e& codec)
{
    switch (payloadType)
    {
        case 96:
        case 98:
            codec = CRtpPacketiser::Codec_e::H264;
            return true;
        case 97:
        case 99:
            codec = CRtpPacketiser::Codec_e::Hevc;
            return true;
        default:
            return false;
    }
}

sockaddr_in Address(uint32_t host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return address;
}

std::string Text(uint32_t host)
{
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{htonl(host)};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool IsMulticast(uint32_t host)
{
    return (host >> 28) == 0xE;
}
}  // namespace

CSimStreamSender::CSimStreamSender(volatile uint32_t* window, uint8_t* ring, uint64_t ringBase,
                                   size_t ringSize)
    : m_Window(window), m_Ring(ring), m_RingBase(ringBase), m_RingSize(ringSize)
{
    std::random_device random;
    // Used for the first packetiser after construction or Reset; a later one takes over the
    // running sequence.
    m_FirstSequence = uint16_t(random());
}

CSimStreamSender::~CSimStreamSender()
{
    CloseSockets();
}

// The output and its sockets survive. With m_RingOn false, the next nonzero control word starts
// the ring from position 0, even if it still reads as taken.
void CSimStreamSender::Reset()
{
    m_RingOn = false;
    m_ReadPos = 0;
    m_Splitter.Reset(CRtpPacketiser::Codec_e::H264);
    m_Packetiser.reset();
    m_Sending = false;
}

// The sockets are bound to the source address and carry its TTL and DSCP, so a changed output
// needs new ones. Giving the same output again is also what allows another try after a failed
// opening.
void CSimStreamSender::SetOutput(const Output_t& output)
{
    if (output == m_Output)
    {
        // Settings seen again: sockets that could not be set up are tried again.
        if (m_Rtp < 0)
            m_SocketsTried = false;
        return;
    }
    m_Output = output;
    CloseSockets();
    m_SocketsTried = false;
    m_Error.clear();
}

void CSimStreamSender::CloseSockets()
{
    if (m_Rtp >= 0)
        ::close(m_Rtp);
    if (m_Rtcp >= 0)
        ::close(m_Rtcp);
    m_Rtp = -1;
    m_Rtcp = -1;
}

// Opens both sockets or neither. After a failure m_SocketsTried keeps later steps from trying
// again until SetOutput clears it.
bool CSimStreamSender::OpenSockets()
{
    if (m_Rtp >= 0)
        return true;
    if (m_SocketsTried)
        return false;
    m_SocketsTried = true;
    // RTCP takes the port above RTP's, 5005 for 5004; with source port 0 the kernel picks both.
    const uint16_t ports[2] = {m_Output.sourcePort,
                               uint16_t(m_Output.sourcePort == 0 ? 0 : m_Output.sourcePort + 1)};
    int sockets[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockets[i] = fd;
        const sockaddr_in source = Address(m_Output.source, ports[i]);
        const int one = 1;
        const int ttl = m_Output.ttl;
        // DSCP is the upper six bits of the TOS byte: 46 becomes 184.
        const int tos = m_Output.dscp << 2;
        const in_addr interface {
            htonl(m_Output.source)
        };
        const char* step = "make a socket";
        bool ok = fd >= 0;
        // In this chain the first call that fails clears `ok` and names the step; the rest are
        // skipped, so they cannot replace its errno.
        if (ok && !(ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0))
            step = "reuse";
        if (ok && !(ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0))
            step = "bind to";
        if (ok && !(ok = ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
                         ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 &&
                         ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0))
            step = "set the TTL and DSCP of";
        // Multicast leaves by the interface of the source address, as from the FPGA's port.
        if (ok && IsMulticast(m_Output.destination) &&
            !(ok = ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) == 0))
            step = "send multicast from";
        if (!ok)
        {
            m_Error = std::string("cannot ") + step + " " + Text(m_Output.source) + ":" +
                      std::to_string(ports[i]) + ": " + std::strerror(errno);
            // Closes the first socket too when the second one failed; an entry still at -1 was not
            // made.
            for (int fd : sockets)
            {
                if (fd >= 0)
                    ::close(fd);
            }
            return false;
        }
    }
    m_Rtp = sockets[0];
    m_Rtcp = sockets[1];
    return true;
}

// Writing kRingTaken back marks the ring as seen. Any other nonzero value found later means the
// ring was started anew, even if no step saw the 0 in between.
void CSimStreamSender::FollowControl()
{
    const uint32_t control = Reg(kRingControl);
    if (control == 0)
    {
        m_RingOn = false;
        return;
    }
    if (control == kRingTaken && m_RingOn)
        return;
    // A new ring: empty, read from its start.
    SetReg(kRingControl, kRingTaken);
    m_RingOn = true;
    m_ReadPos = 0;
    SetReg(kRingReadPos, 0);
    CRtpPacketiser::Codec_e codec = CRtpPacketiser::Codec_e::H264;
    CodecOf(uint8_t(Reg(kPayloadType)), codec);
    m_Splitter.Reset(codec);
}

// `size` is filled in even when the answer is false. The zero test matters because ReadRing
// divides by it, and the upper bound keeps its reads inside the mapped memory.
bool CSimStreamSender::RingUsable(uint32_t& size) const
{
    const uint64_t base = uint64_t(Reg(kRingBaseHigh)) << 32 | Reg(kRingBaseLow);
    size = Reg(kRingSize);
    // Only the ring this board has memory for, of whole blocks.
    return base == m_RingBase && size != 0 && size <= m_RingSize && size % kRingBlock == 0;
}

bool CSimStreamSender::UpdateSending()
{
    const uint8_t payloadType = uint8_t(Reg(kPayloadType) & 0x7F);
    const uint32_t ssrc = Reg(kVideoSsrc);
    CRtpPacketiser::Codec_e codec = CRtpPacketiser::Codec_e::H264;
    // The stream is cut as the payload type says, whether it is sent or not.
    if (CodecOf(payloadType, codec))
        m_Splitter.SetCodec(codec);
    const bool on = m_Output.enabled && (Reg(kVideoOutputEnable) & kVideoOutputBit) != 0 &&
                    CodecOf(payloadType, codec) && m_Output.destination != 0 && m_Output.destinationPort != 0;
    // Switching off leaves the packetiser in place, so the sequence numbers carry on when sending
    // resumes.
    if (!on)
    {
        m_Sending = false;
        return false;
    }
    if (!m_Packetiser || payloadType != m_PayloadType || ssrc != m_Ssrc)
    {
        // A new source description keeps the sequence running.
        const uint16_t sequence = m_Packetiser ? m_Packetiser->NextSequence() : m_FirstSequence;
        m_Packetiser = std::make_unique<CRtpPacketiser>(codec, payloadType, ssrc, sequence);
        m_PayloadType = payloadType;
        m_Ssrc = ssrc;
    }
    // False when the sockets could not be opened; ReadRing then still empties the ring but sends
    // nothing.
    m_Sending = OpenSockets();
    return m_Sending;
}

// A packet the non-blocking socket does not take is lost like one on the network: it is not sent
// again and not counted.
void CSimStreamSender::SendPacket(const uint8_t* packet, size_t length)
{
    const uint16_t port = m_Output.destinationPort;
    const sockaddr_in destination = Address(m_Output.destination, port);
    if (::sendto(m_Rtp, packet, length, 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) == ssize_t(length))
        ++m_Packets;
}

void CSimStreamSender::SendReport(uint64_t nowNs)
{
    RtcpSenderReport_t report;
    report.ssrc = m_Ssrc;
    // Both times come from the same nowNs, and the packets' stamps use the same tick conversion,
    // so a receiver can place the stream on the wall clock.
    report.ntp = RtcpSenderReport_t::NtpOf(nowNs);
    report.rtpTimestamp = Ticks90k(nowNs);
    report.packets = m_Packetiser->Packets();
    report.octets = m_Packetiser->Octets();
    report.cname = Text(m_Output.source);
    const std::vector<uint8_t> packet = report.Build();
    // An RTCP port of 0 means the one above the RTP destination port.
    const uint16_t port = m_Output.rtcpPort != 0 ? m_Output.rtcpPort : uint16_t(m_Output.destinationPort + 1);
    const sockaddr_in destination = Address(m_Output.destination, port);
    if (::sendto(m_Rtcp, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) == ssize_t(packet.size()))
        ++m_Reports;
}

void CSimStreamSender::ReadRing(uint64_t nowNs)
{
    uint32_t size = 0;
    if (!RingUsable(size))
        return;
    // The modulo turns a position equal to the ring's size into 0, its start.
    const uint32_t write = Reg(kRingWritePos) % size;
    // Whole blocks only: a unit the encoder has not closed yet ends inside a block.
    const uint32_t end = write - write % kRingBlock;
    if (end == m_ReadPos)
        return;
    // The bytes are in memory before the position that covers them.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Units are split even when not sending, which keeps the splitter in step with the stream for
    // the moment sending starts.
    const bool sending = m_Sending;
    const CCodedStreamSplitter::Sink_t sink =
        [this, sending](const uint8_t* nal, size_t length, uint32_t stamp, bool last)
    {
        if (sending)
            m_Packetiser->Put(nal, length, stamp, last,
                              [this](const uint8_t* packet, size_t bytes) { SendPacket(packet, bytes); });
    };
    const uint32_t stamp = Ticks90k(nowNs);
    // In a ring of 8 blocks with the read position at block 6 and the end at block 2, blocks 6 and
    // 7 go first, then 0 and 1. Both parts get the same stamp.
    if (end > m_ReadPos)
    {
        m_Splitter.Put(m_Ring + m_ReadPos, end - m_ReadPos, stamp, sink);
    }
    else
    {
        m_Splitter.Put(m_Ring + m_ReadPos, size - m_ReadPos, stamp, sink);
        m_Splitter.Put(m_Ring, end, stamp, sink);
    }
    m_ReadPos = end;
    std::atomic_thread_fence(std::memory_order_release);
    // Handed back once the splitter has been through the bytes, because the encoder may reuse that
    // space from then on.
    SetReg(kRingReadPos, m_ReadPos);
}

void CSimStreamSender::Step(uint64_t nowNs)
{
    FollowControl();
    if (!m_RingOn)
    {
        m_Sending = false;
        return;
    }
    // Taken before UpdateSending changes it, so that a start of sending is noticed and a report
    // falls due at once.
    const bool wasSending = m_Sending;
    UpdateSending();
    ReadRing(nowNs);
    if (!m_Sending)
        return;
    if (!wasSending)
        m_NextReportNs = nowNs;
    // The packetiser exists whenever m_Sending is true. A report that is due waits until a first
    // packet has been made, so it does not announce an empty stream.
    if (nowNs >= m_NextReportNs && m_Packetiser->Packets() != 0)
    {
        SendReport(nowNs);
        m_NextReportNs = nowNs + kReportPeriodNs;
    }
}
