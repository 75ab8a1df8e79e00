#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CodedStreamSplitter.h"
#include "RtpPacketiser.h"

// The FPGA's transmit side of the H.264/HEVC encoder, played on the register window and the
// transmit ring of a simulated board. While the server has the ring enabled the model reads what
// the encoder wrote, in whole 512-byte blocks up to the write position, and moves the read
// position behind them as the ring's writer expects (never past the write position, always on a
// block). While the video output is enabled too, it cuts the stream into access units and NAL
// units (CCodedStreamSplitter), packs them into RTP (CRtpPacketiser) with the payload type and the
// SSRC the server programmed, and sends them from the output's source address and port to its
// destination, with an RTCP sender report (SR and CNAME) once a second from the next port up to
// the output's RTCP port. What arrives while the output is off is read and dropped, as the FPGA
// does.
//
// The ring's enable is a word the server writes (0, then 1 when it programmed an empty ring) and
// never reads back: the model leaves kRingTaken in it once it saw a 1, so a later 1 is the next
// reset of the ring, however soon after the last one it came.
//
// The addresses come from the output's settings (SetOutput); Step touches nothing but the window,
// the ring and the two sockets, so a test runs it on plain memory with a clock of its own.
class CSimStreamSender
{
public:
    // Offsets in the register window (physical 0x80000000).
    static constexpr uint32_t kRingBaseLow = 0x99020;
    static constexpr uint32_t kRingBaseHigh = 0x99024;
    static constexpr uint32_t kRingControl = 0x99030;
    static constexpr uint32_t kRingSize = 0x99034;
    static constexpr uint32_t kRingWritePos = 0x99038;
    static constexpr uint32_t kRingReadPos = 0x9903C;
    static constexpr uint32_t kVideoOutputEnable = 0x9a144;  // bit 1: the H.264/HEVC output
    static constexpr uint32_t kVideoOutputBit = 1u << 1;
    static constexpr uint32_t kPayloadType = 0x91634;
    static constexpr uint32_t kVideoSsrc = 0x91214;
    static constexpr uint32_t kRingBlock = 512;
    static constexpr uint32_t kRingTaken = 0x5157AB1E;
    static constexpr uint64_t kReportPeriodNs = 1000000000ull;

    // Where the stream goes; addresses in host byte order.
    struct Output_t
    {
        bool enabled = false;
        uint32_t source = 0;
        uint16_t sourcePort = 0;  // 0: any
        uint32_t destination = 0;
        uint16_t destinationPort = 0;
        uint16_t rtcpPort = 0;  // 0: the port after the destination port
        uint8_t ttl = 64;
        uint8_t dscp = 0;

        bool operator==(const Output_t&) const = default;
    };

    // `window` is the register window's first word, `ring` the memory at physical `ringBase`,
    // `ringSize` bytes; both outlive the model.
    CSimStreamSender(volatile uint32_t* window, uint8_t* ring, uint64_t ringBase, size_t ringSize);
    ~CSimStreamSender();
    CSimStreamSender(const CSimStreamSender&) = delete;
    CSimStreamSender& operator=(const CSimStreamSender&) = delete;

    // Called once before the first Step.
    void Reset();
    void SetOutput(const Output_t& output);
    // Plays the ring and the output up to `nowNs`, the board clock (time of day) in nanoseconds.
    void Step(uint64_t nowNs);

    bool Reading() const { return m_RingOn; }
    bool Sending() const { return m_Sending; }
    uint64_t Packets() const { return m_Packets; }
    uint64_t AccessUnits() const { return m_Splitter.AccessUnits(); }
    uint64_t Reports() const { return m_Reports; }
    // Why the output cannot send (its sockets could not be set up), or "".
    const std::string& Error() const { return m_Error; }
    const Output_t& Output() const { return m_Output; }

private:
    uint32_t Reg(uint32_t offset) const { return m_Window[offset / 4]; }
    void SetReg(uint32_t offset, uint32_t value) { m_Window[offset / 4] = value; }
    void FollowControl();
    bool RingUsable(uint32_t& size) const;
    void ReadRing(uint64_t nowNs);
    bool UpdateSending();
    bool OpenSockets();
    void CloseSockets();
    void SendPacket(const uint8_t* packet, size_t length);
    void SendReport(uint64_t nowNs);

    volatile uint32_t* m_Window;
    uint8_t* m_Ring;
    uint64_t m_RingBase;
    size_t m_RingSize;
    bool m_RingOn = false;
    uint32_t m_ReadPos = 0;
    Output_t m_Output;
    bool m_Sending = false;
    bool m_SocketsTried = false;
    int m_Rtp = -1;
    int m_Rtcp = -1;
    std::string m_Error;
    uint8_t m_PayloadType = 0;
    uint32_t m_Ssrc = 0;
    uint16_t m_FirstSequence;
    std::unique_ptr<CRtpPacketiser> m_Packetiser;
    CCodedStreamSplitter m_Splitter{CRtpPacketiser::Codec_e::H264};
    uint64_t m_Packets = 0;
    uint64_t m_Reports = 0;
    uint64_t m_NextReportNs = 0;
};
