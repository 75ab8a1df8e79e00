#include "IpFpgaHal.h"

#include "RegisterSequence.h"

#include <log4cpp/Category.hh>

namespace
{
constexpr uint32_t kEnableBit = 1U << 31;
constexpr uint32_t kRemoveLocalMacBit = 1U << 30;
constexpr uint32_t kForwardModeMask = 3U << 28;
constexpr uint32_t kForwardPortsMask = 0xffU;
constexpr uint32_t kPacingClockHz = 200000000;
// Words of a JPEG XS transmit packet; the pacing counts packets of this many 64-bit words.
constexpr uint32_t kJpegXsPacketWords = 172;
constexpr uint32_t kJpegXsPacketBits = kJpegXsPacketWords * 64;
constexpr uint32_t kVcuPacketBits = 64;
constexpr uint32_t kVlanTag = 0x81000000;  // TPID 0x8100, priority 0
constexpr uint32_t kVlanIdMask = 0xfff;
}  // namespace

IpFpgaHal::IpFpgaHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("korvalen.ipfpgahal")), m_Mem(mem)
{
    SetForwardControlRemoveLocalMac();
    m_Continuity.assign(CHANNEL_COUNT, 0);
}

uint32_t IpFpgaHal::GetTranslatePortValue(NetworkConnector_e nic)
{
    switch (nic)
    {
        case NETWORK_CONNECTOR_ETH0:
            return 0;
        case NETWORK_CONNECTOR_ETH1:
            return 1;
        case NETWORK_CONNECTOR_ETH2:
            return 2;
        case NETWORK_CONNECTOR_NONE:
        case NETWORK_CONNECTOR_INVALID:
            m_Log.error("invalid nic");
            return 0;
        default:
            return 0;
    }
}

uint32_t IpFpgaHal::GetTxPortValue(NetworkConnector_e nic)
{
    return GetTranslatePortValue(nic) << 5;
}

int IpFpgaHal::SetRxPort(NetworkConnector_e nic)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RX_PORT_SELECT, GetTranslatePortValue(nic));
    return 1;
}

int IpFpgaHal::SetRxCpuRegister(uint32_t address, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RX_TABLE_ADDRESS, address);
    m_Mem.Write(RX_TABLE_DATA1, w1);
    m_Mem.Write(RX_TABLE_DATA2, w2);
    m_Mem.Write(RX_TABLE_DATA3, w3);
    m_Mem.Write(RX_TABLE_DATA4, w4);
    RegisterSequence::Strobe(m_Mem, RX_TABLE_STROBE);
    return 1;
}

int IpFpgaHal::SetRxDestinationIpAndPort(NetworkConnector_e nic, Enable_e enable, uint32_t address,
                                         uint32_t channel, uint32_t nibble2, uint32_t nibble1,
                                         const QW::CIpAddress& ip, uint16_t port, uint32_t nibble0)
{
    const std::string text = ip.GetIp();
    m_Log.debug("%s() nic %d, enable %u, cpu %u, channel %u, dst ip %s, dst port %u",
                "SetRxDestinationIpAndPort", int(nic), uint32_t(enable), address, channel, text.c_str(),
                uint32_t(port));

    // Each field keeps to its bits, so a large channel can never reach the enable bit.
    const uint32_t w1 = (nibble0 & 0xf) | (nibble1 & 0xf) << 4 | (nibble2 & 0xf) << 8 |
                        (channel << 12 & ~kEnableBit) | (enable == ENABLE_ON ? kEnableBit : 0);
    const uint32_t w2 = 0;
    const uint32_t w3 = ip.GetValue() >> 16;
    const uint32_t w4 = (ip.GetValue() & 0xffff) << 16 | port;

    // The port select is shared by every receive-side sequence: hold it until the entry is in.
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RX_PORT_SELECT, GetTranslatePortValue(nic));
    m_Log.debug("%s() addr %02x chan %02x: %08x %08x %08x %08x %s:%u", "SetRxDestinationIpAndPort", address,
                channel, w1, w2, w3, w4, text.c_str(), uint32_t(port));
    return SetRxCpuRegister(address, w1, w2, w3, w4);
}

uint32_t IpFpgaHal::ReadConnectionStatus(uint32_t portSelect, uint32_t port, uint32_t channelSelect,
                                         uint32_t channel, uint32_t status)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(portSelect, port);
    m_Mem.Write(channelSelect, channel);
    return (m_Mem.Read(status) & kEnableBit) != 0 ? 1 : 2;
}

uint32_t IpFpgaHal::GetRxConnectionStatus(NetworkConnector_e nic, uint32_t channel)
{
    return ReadConnectionStatus(RX_PORT_SELECT, GetTranslatePortValue(nic), RX_STATUS_CHANNEL, channel,
                                RX_CONNECTION_STATUS);
}

uint32_t IpFpgaHal::GetTxConnectionStatus(NetworkConnector_e nic, uint32_t channel)
{
    return ReadConnectionStatus(TX_STATUS_PORT, GetTranslatePortValue(nic), TX_STATUS_CHANNEL, channel,
                                TX_CONNECTION_STATUS);
}

uint32_t IpFpgaHal::GetRxContinuityStatus(uint32_t channel)
{
    if (channel >= CHANNEL_COUNT)
    {
        return 0;
    }
    QW::CMutex::Guard guard(m_Mutex);
    uint32_t value = 0;
    uint32_t reading = 0;
    if (channel == 3)
    {
        value = m_Mem.Read(RX_CONTINUITY_CHANNEL3);
        reading = value >> 8 & 0xf;
    }
    else if (channel == 4)
    {
        value = m_Mem.Read(RX_CONTINUITY_CHANNEL4);
        reading = value & 0xf;
    }
    else
    {
        value = RegisterSequence::ReadSelected(m_Mem, RX_CONTINUITY_SELECT, channel, RX_CONTINUITY_COUNTER);
        reading = value;
    }
    if (value == NO_READING)
    {
        return 0;
    }
    const bool unchanged = reading == m_Continuity[channel];
    m_Continuity[channel] = reading;
    return unchanged ? 1 : 2;
}

int IpFpgaHal::SetMdnsLocalIp(uint32_t port, const QW::CIpAddress& ip)
{
    const uint32_t data = ip.GetValue();
    m_Log.debug("destIp %s data1 %u", ip.GetIp().c_str(), data);
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RX_PORT_SELECT, port);
    m_Mem.Write(MDNS_IP, data);
    RegisterSequence::Strobe(m_Mem, MDNS_IP_STROBE);
    return 1;
}

int IpFpgaHal::SetMdnsLocalMac(uint32_t port, const QW::CMacAddress& mac)
{
    const uint32_t high = uint32_t(mac.GetValue() >> 24) & 0xffffff;
    const uint32_t low = uint32_t(mac.GetValue()) & 0xffffff;
    m_Log.debug("mac %s dataH %u dataL %u", mac.ToString(false).c_str(), high, low);
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RX_PORT_SELECT, port);
    m_Mem.Write(MDNS_MAC_HIGH, high);
    m_Mem.Write(MDNS_MAC_LOW, low);
    RegisterSequence::Strobe(m_Mem, MDNS_MAC_STROBE);
    return 1;
}

int IpFpgaHal::SetTxCpuRegister(uint32_t address, uint32_t w1, uint32_t w2)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(TX_TABLE_ADDRESS, address);
    m_Mem.Write(TX_TABLE_DATA1, w1);
    m_Mem.Write(TX_TABLE_DATA2, w2);
    RegisterSequence::Strobe(m_Mem, TX_TABLE_STROBE);
    return 1;
}

void IpFpgaHal::WriteTxEntry(NetworkConnector_e nic, uint32_t kind, uint32_t channel, uint32_t w1,
                             uint32_t w2)
{
    SetTxCpuRegister(GetTxPortValue(nic) | kind << 3 | (channel & 7), w1, w2);
}

uint32_t IpFpgaHal::MacHighWord(const QW::CMacAddress& mac)
{
    return uint32_t(mac.GetValue() >> 16);
}

uint32_t IpFpgaHal::MacLowAndPortWord(const QW::CMacAddress& mac, uint16_t port)
{
    return uint32_t(mac.GetValue() & 0xffff) << 16 | port;
}

int IpFpgaHal::SetTxDestinationIp(NetworkConnector_e nic, uint32_t channel, const QW::CIpAddress& ip,
                                  uint32_t vlanId)
{
    m_Log.debug("%s() nic %d, channel %u, dst ip %s vlanId %u", "SetTxDestinationIp", int(nic), channel,
                ip.GetIp().c_str(), vlanId);
    const uint32_t vlan = vlanId == 0 ? 0 : kVlanTag | (vlanId & kVlanIdMask);
    WriteTxEntry(nic, TX_KIND_DESTINATION_IP, channel, vlan, ip.GetValue());
    return 1;
}

int IpFpgaHal::SetTxDestinationPortAndMac(NetworkConnector_e nic, uint32_t channel, uint16_t port,
                                          const QW::CMacAddress& mac)
{
    m_Log.debug("%s() nic %d, channel %u, dst port %u dst mac %s", "SetTxDestinationPortAndMac", int(nic),
                channel, uint32_t(port), mac.ToString(false).c_str());
    WriteTxEntry(nic, TX_KIND_DESTINATION_PORT_MAC, channel, MacHighWord(mac), MacLowAndPortWord(mac, port));
    return 1;
}

int IpFpgaHal::SetTxSourceIp(NetworkConnector_e nic, uint32_t channel, const QW::CIpAddress& ip,
                             uint32_t version, uint32_t tos)
{
    m_Log.debug("%s() nic %d, channel %u, src ip %s", "SetTxSourceIp", int(nic), channel, ip.GetIp().c_str());
    WriteTxEntry(nic, TX_KIND_SOURCE_IP, channel, (version & 0xf) << 28 | (tos & 0xff), ip.GetValue());
    return 1;
}

int IpFpgaHal::SetTxSourcePortAndMac(NetworkConnector_e nic, uint32_t channel, uint16_t port,
                                     const QW::CMacAddress& mac)
{
    m_Log.debug("%s() nic %d, channel %u, src port %u", "SetTxSourcePortAndMac", int(nic), channel,
                uint32_t(port));
    WriteTxEntry(nic, TX_KIND_SOURCE_PORT_MAC, channel, MacHighWord(mac), MacLowAndPortWord(mac, port));
    return 1;
}

int IpFpgaHal::SetTxRtpSsrc(RtpChannelType_e type, uint32_t ssrc)
{
    switch (type)
    {
        case RTP_CHANNEL_TYPE_VIDEO:
            m_Log.debug("%s() video ssrc 0x%x", "SetTxRtpSsrc", ssrc);
            m_Mem.Write(TX_VIDEO_SSRC, ssrc);
            break;
        case RTP_CHANNEL_TYPE_AUDIO:
            m_Log.debug("%s() audio ssrc 0x%x", "SetTxRtpSsrc", ssrc);
            m_Mem.Write(TX_AUDIO_SSRC, ssrc);
            break;
        case RTP_CHANNEL_TYPE_DATA:
            m_Log.debug("%s() data ssrc 0x%x", "SetTxRtpSsrc", ssrc);
            m_Mem.Write(TX_DATA_SSRC, ssrc);
            break;
        default:
            break;
    }
    return 1;
}

int IpFpgaHal::SetTxRtpMaxBitrate(uint32_t jpegXsBps, uint32_t vcuBps)
{
    m_Log.debug("%s() %ubps %ubps", "SetTxRtpMaxBitrate", jpegXsBps, vcuBps);
    // Clock cycles between two packets; 0 for a rate too low to make one packet a second.
    const uint32_t jpegXsPackets = jpegXsBps / kJpegXsPacketBits;
    const uint32_t vcuPackets = vcuBps / kVcuPacketBits;
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(TX_JPEGXS_PACKET_WORDS, kJpegXsPacketWords);
    m_Mem.Write(TX_JPEGXS_PACING, jpegXsPackets == 0 ? 0 : kPacingClockHz / jpegXsPackets);
    m_Mem.Write(TX_VCU_PACING, vcuPackets == 0 ? 0 : kPacingClockHz / vcuPackets);
    return 1;
}

void IpFpgaHal::SetForwardControlEnable(Enable_e enable)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteMasked(m_Mem, FORWARD_CONTROL, kEnableBit, enable == ENABLE_ON ? kEnableBit : 0);
}

bool IpFpgaHal::SetForwardControlNics(NetworkConnector_e base, NetworkConnector_e bridged)
{
    const uint32_t basePort = GetTranslatePortValue(base);
    const uint32_t bridgedPort = GetTranslatePortValue(bridged);
    if (basePort == bridgedPort)
    {
        m_Log.error("%s(): base and bridged connectors cannot be the same (base=%u, bridge=%u)",
                    "SetForwardControlNics", uint32_t(base), uint32_t(bridged));
        return false;
    }
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteMasked(m_Mem, FORWARD_CONTROL, kForwardPortsMask, basePort | bridgedPort << 4);
    return true;
}

bool IpFpgaHal::SetForwardControlMode(TrafficForwardMode_e mode)
{
    QW::CMutex::Guard guard(m_Mutex);
    uint32_t word = m_Mem.Read(FORWARD_CONTROL);
    switch (mode)
    {
        case TRAFFIC_FORWARD_MODE_1:
            word &= ~kForwardModeMask;
            break;
        case TRAFFIC_FORWARD_MODE_2:
            word = (word & ~kForwardModeMask) | 2U << 28;
            break;
        case TRAFFIC_FORWARD_MODE_3:
            word = (word & ~kForwardModeMask) | 1U << 28;
            break;
        case TRAFFIC_FORWARD_MODE_NONE:
        case TRAFFIC_FORWARD_MODE_INVALID:
            m_Log.error("invalid traffic forward mode");
            return false;
        default:
            break;
    }
    m_Mem.Write(FORWARD_CONTROL, word);
    return true;
}

void IpFpgaHal::SetForwardControlRemoveLocalMac()
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteMasked(m_Mem, FORWARD_CONTROL, kRemoveLocalMacBit, kRemoveLocalMacBit);
}
