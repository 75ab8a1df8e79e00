#pragma once

#include "FormatTypes.h"
#include "IMemAdapter.h"

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CMutex.h"

#include <cstdint>
#include <vector>

namespace log4cpp
{
class Category;
}

// The FPGA's daisy-chain forwarding mode: 1, 2 and 3 are the modes the FPGA offers; 0 and 4 are
// invalid.
enum TrafficForwardMode_e : uint32_t
{
    TRAFFIC_FORWARD_MODE_NONE = 0,
    TRAFFIC_FORWARD_MODE_1 = 1,
    TRAFFIC_FORWARD_MODE_2 = 2,
    TRAFFIC_FORWARD_MODE_3 = 3,
    TRAFFIC_FORWARD_MODE_INVALID = 4,
};

// The FPGA's network-stream engine: the receive table (which UDP streams on which port reach
// which FPGA channel), the transmit table (addresses, ports, MACs and VLAN tag of each transmit
// channel), RTP SSRCs and pacing, the mDNS responder, the forwarding engine between two ports and
// the channels' connection and continuity status.
//
// Every operation is a register sequence (port select, mailbox address, data words, strobe; or
// port and channel select, then a read; or a read-modify-write) and the callers run on several
// threads, so each sequence runs whole under the object's lock. The window's own lock is taken
// inside it, never the other way round.
class IpFpgaHal
{
public:
    enum RtpChannelType_e : uint32_t
    {
        RTP_CHANNEL_TYPE_VIDEO = 0,
        RTP_CHANNEL_TYPE_AUDIO = 1,
        RTP_CHANNEL_TYPE_DATA = 2,
    };

    // Receive-table mailbox.
    static constexpr uint32_t RX_PORT_SELECT = 0x90310;
    static constexpr uint32_t RX_TABLE_STROBE = 0x90340;
    static constexpr uint32_t RX_TABLE_ADDRESS = 0x90344;
    static constexpr uint32_t RX_TABLE_DATA1 = 0x90348;
    static constexpr uint32_t RX_TABLE_DATA2 = 0x9034c;
    static constexpr uint32_t RX_TABLE_DATA3 = 0x90350;
    static constexpr uint32_t RX_TABLE_DATA4 = 0x90354;
    static constexpr uint32_t RX_STATUS_CHANNEL = 0x90374;
    static constexpr uint32_t RX_CONNECTION_STATUS = 0x90378;
    // mDNS responder (port chosen by RX_PORT_SELECT).
    static constexpr uint32_t MDNS_MAC_STROBE = 0x9031c;
    static constexpr uint32_t MDNS_MAC_HIGH = 0x90320;
    static constexpr uint32_t MDNS_MAC_LOW = 0x90324;
    static constexpr uint32_t MDNS_IP_STROBE = 0x90330;
    static constexpr uint32_t MDNS_IP = 0x90334;
    // Transmit-table mailbox.
    static constexpr uint32_t FORWARD_CONTROL = 0x9020c;
    static constexpr uint32_t TX_STATUS_PORT = 0x90210;
    static constexpr uint32_t TX_TABLE_STROBE = 0x90220;
    static constexpr uint32_t TX_TABLE_ADDRESS = 0x90224;
    static constexpr uint32_t TX_TABLE_DATA1 = 0x90228;
    static constexpr uint32_t TX_TABLE_DATA2 = 0x9022c;
    static constexpr uint32_t TX_STATUS_CHANNEL = 0x90274;
    static constexpr uint32_t TX_CONNECTION_STATUS = 0x90278;
    // RTP SSRC and pacing of the transmit channels.
    static constexpr uint32_t TX_VIDEO_SSRC = 0x91214;
    static constexpr uint32_t TX_AUDIO_SSRC = 0x91314;
    static constexpr uint32_t TX_DATA_SSRC = 0x9150c;
    static constexpr uint32_t TX_JPEGXS_PACING = 0x91250;
    static constexpr uint32_t TX_JPEGXS_PACKET_WORDS = 0x91254;
    static constexpr uint32_t TX_VCU_PACING = 0x91628;
    // Continuity counters of the receive channels.
    static constexpr uint32_t RX_CONTINUITY_CHANNEL3 = 0x91e44;
    static constexpr uint32_t RX_CONTINUITY_CHANNEL4 = 0x91eec;
    static constexpr uint32_t RX_CONTINUITY_SELECT = 0x92090;
    static constexpr uint32_t RX_CONTINUITY_COUNTER = 0x920a8;

    // Transmit-table entry kinds (bits 3-4 of the entry address).
    static constexpr uint32_t TX_KIND_DESTINATION_IP = 0;
    static constexpr uint32_t TX_KIND_DESTINATION_PORT_MAC = 1;
    static constexpr uint32_t TX_KIND_SOURCE_IP = 2;
    static constexpr uint32_t TX_KIND_SOURCE_PORT_MAC = 3;

    static constexpr uint32_t CHANNEL_COUNT = 8;
    // A continuity register reading this has no counter to give.
    static constexpr uint32_t NO_READING = 0xdeadbeef;

    explicit IpFpgaHal(IMemAdapter& mem);
    IpFpgaHal(const IpFpgaHal&) = delete;
    IpFpgaHal& operator=(const IpFpgaHal&) = delete;

    int SetRxPort(NetworkConnector_e nic);
    int SetRxCpuRegister(uint32_t address, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
    // Writes receive-table entry `address` on the NIC's port: nibble0 in bits 0-3, nibble1 (the
    // destination selector) in bits 4-7, nibble2 in bits 8-11, the channel from bit 12, bit 31 when
    // `enable` is 1; then the destination address and UDP port.
    int SetRxDestinationIpAndPort(NetworkConnector_e nic, Enable_e enable, uint32_t address, uint32_t channel,
                                  uint32_t nibble2, uint32_t nibble1, const QW::CIpAddress& ip, uint16_t port,
                                  uint32_t nibble0);
    // 1 connected, 2 not connected.
    uint32_t GetRxConnectionStatus(NetworkConnector_e nic, uint32_t channel);
    // 0 no reading, 1 the counter equals the last reading, 2 it changed.
    uint32_t GetRxContinuityStatus(uint32_t channel);

    // `port` is the FPGA port number itself, not a connector.
    int SetMdnsLocalIp(uint32_t port, const QW::CIpAddress& ip);
    int SetMdnsLocalMac(uint32_t port, const QW::CMacAddress& mac);

    int SetTxCpuRegister(uint32_t address, uint32_t w1, uint32_t w2);
    // A VLAN id of 0 sends untagged; any other id is tagged with its low 12 bits.
    int SetTxDestinationIp(NetworkConnector_e nic, uint32_t channel, const QW::CIpAddress& ip,
                           uint32_t vlanId);
    int SetTxDestinationPortAndMac(NetworkConnector_e nic, uint32_t channel, uint16_t port,
                                   const QW::CMacAddress& mac);
    // `version` goes into bits 28-31 (the callers pass 4), the low 8 bits of `tos` into bits 0-7.
    int SetTxSourceIp(NetworkConnector_e nic, uint32_t channel, const QW::CIpAddress& ip, uint32_t version,
                      uint32_t tos);
    int SetTxSourcePortAndMac(NetworkConnector_e nic, uint32_t channel, uint16_t port,
                              const QW::CMacAddress& mac);
    // 1 connected, 2 not connected.
    uint32_t GetTxConnectionStatus(NetworkConnector_e nic, uint32_t channel);
    // Any other type writes nothing.
    int SetTxRtpSsrc(RtpChannelType_e type, uint32_t ssrc);
    // Pacing of the JPEG XS and the VCU video transmit channels for these bit rates.
    int SetTxRtpMaxBitrate(uint32_t jpegXsBps, uint32_t vcuBps);

    void SetForwardControlEnable(Enable_e enable);
    // False, with nothing written, when both connectors give the same port.
    bool SetForwardControlNics(NetworkConnector_e base, NetworkConnector_e bridged);
    // False, with nothing written, for modes 0 and 4; other values outside 1-3 write the word back.
    bool SetForwardControlMode(TrafficForwardMode_e mode);
    void SetForwardControlRemoveLocalMac();

    // The FPGA port of a connector: 1, 2, 3 give 0, 1, 2; 0 and 4 log "invalid nic" and give 0, as
    // does every other value (without a log).
    uint32_t GetTranslatePortValue(NetworkConnector_e nic);
    // The port in the form the transmit-table addresses carry it (shifted left by 5).
    uint32_t GetTxPortValue(NetworkConnector_e nic);

private:
    void WriteTxEntry(NetworkConnector_e nic, uint32_t kind, uint32_t channel, uint32_t w1, uint32_t w2);
    // Selects the port, then the channel, and reads the connection bit: 1 set, 2 clear.
    uint32_t ReadConnectionStatus(uint32_t portSelect, uint32_t port, uint32_t channelSelect,
                                  uint32_t channel, uint32_t status);
    // Data words of a port-and-MAC entry: octets 0-3, then octets 4 and 5 above the UDP port.
    static uint32_t MacHighWord(const QW::CMacAddress& mac);
    static uint32_t MacLowAndPortWord(const QW::CMacAddress& mac, uint16_t port);

    std::vector<uint32_t> m_Continuity;  // last reading of each receive channel
    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    // Keeps each register sequence whole (and guards m_Continuity).
    QW::CMutex m_Mutex{"IpFpgaHal"};
};
