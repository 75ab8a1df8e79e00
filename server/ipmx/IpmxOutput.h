#pragma once

#include "FormatTypes.h"
#include "IpFpgaHal.h"
#include "IpmxCommon.h"
#include "IpmxStreamTypes.h"
#include "ReceiverMonitor.h"

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CMutex.h"
#include "COid.h"
#include "CSchedule.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <cstdint>
#include <map>
#include <string>

namespace log4cpp
{
class Category;
}

namespace ZEL
{
class CZelServer;
class CServerDataEngine;
class CParam;
}  // namespace ZEL

// One IP output of an encoder: owns the "IpmxOutput" rows of its six streams (video, audio, data
// on paths 1 and 2), turns operations, adapter address changes and the unit-wide output state into
// programming of the FPGA transmit channels, follows unicast receivers through one ReceiverMonitor
// per channel and publishes each path-1 channel's connection status every STATUS_PERIOD_MS. On any
// other unit it keeps its rows and records operations but programs nothing.
//
// Threads: the framework's (operations, events, end of transaction), the given schedule's (status
// poll) and the six monitor threads (unicast MACs). Every access to the channel configurations is
// made under the mutex "IpmxOutput", which is taken before any monitor's mutex and before the
// HAL's; the register window's lock stays innermost.
class IpmxOutput : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr const char* LIST_NAME = "IpmxOutput";
    static constexpr uint32_t SOURCE_PORT = 5004;
    static constexpr uint32_t RTP_SSRC = 0x12345678;
    static constexpr uint32_t VCU_MAX_BITRATE = 820000000;
    static constexpr uint32_t IP_VERSION = 4;
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint64_t MONITOR_FOUND_PERIOD_MS = 180000;
    static constexpr uint64_t MONITOR_SEARCH_PERIOD_MS = 2000;

    struct IpConfig_t
    {
        uint32_t state = 0;  // 1 transmits; any other value clears the channel
        NetworkConnector_e connector = NETWORK_CONNECTOR_NONE;
        IpStreamMode_e streamMode = IP_STREAM_MODE_NONE;
        ModeAutoManual_e dstAddressMode = ModeAutoManual_e(0);
        QW::CIpAddress dstAddress;     // multicast group or unicast receiver
        uint16_t dstPort = 0;
        QW::CIpAddress srcAddress;     // the adapter's
        uint32_t srcPort = 0;          // used as 16 bits
        QW::CMacAddress srcMac;        // the adapter's
        QW::CMacAddress dstMac;        // invalid until known
        uint32_t vlanId = 0;           // 0 untagged
        std::string nicName;           // for ARP
        std::string nicInstance;       // adapter row, with the VLAN id as a further digit
        QW::CIpAddress nicAddress;
        QW::CIpAddress nicMask;
        QW::CIpAddress nicGateway;
        ZEL::COid rowInstance;
    };

    struct StreamConfig_t
    {
        IpConfig_t applied;  // what the FPGA was last programmed with
        IpConfig_t pending;  // what the data model asks for
        bool changed = false;
    };

    struct ReceiveMonitor_t
    {
        ReceiverMonitor::ReceiverMonitorConfig_t config;
        ReceiverMonitor monitor;
    };

    IpmxOutput(ZEL::CZelServer& server, const ZEL::COid& output, QW::CSchedule& schedule, IpFpgaHal& hal);
    // The same on the server's engine itself.
    IpmxOutput(ZEL::CServerDataEngine& engine, const ZEL::COid& output, QW::CSchedule& schedule, IpFpgaHal& hal);
    ~IpmxOutput() override;
    IpmxOutput(const IpmxOutput&) = delete;
    IpmxOutput& operator=(const IpmxOutput&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    void HandleVars(const std::string& label, const ZEL::COid& instance, const ZEL::CParam& value);
    void UpdateStatus();
    void UpdateTx(bool force);
    // The receiver-monitor callback; a channel id this output does not know is ignored, and so is
    // an answer for another receiver than the one the channel's destination now asks for.
    void UpdateIpmxPathDstMacAddress(const QW::CMacAddress& mac, unsigned channelId);

    ZEL::COid GetNetworkConnectNicOid(NetworkConnector_e connector) const;
    bool GetNetworkInterfaceInfo(NetworkConnector_e connector, uint32_t vlanId, std::string& name,
                                 QW::CIpAddress& address, QW::CIpAddress& mask, QW::CIpAddress& gateway,
                                 QW::CMacAddress& mac) const;

    bool IsConfigSupported(IpmxCommon::PathChannel_e path) const;
    uint32_t GetVcuMaxBitrate(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                              const IpConfig_t& config) const;
    QW::CMacAddress GetMulticastMacAddress(const QW::CIpAddress& address) const;
    std::string GetMulticastDefaultAddress(uint8_t type, uint8_t path, const QW::CIpAddress& nicAddress) const;
    QW::CIpAddress GetTransmitDstAddress(const QW::CIpAddress& nicAddress, const QW::CIpAddress& mask,
                                         const QW::CIpAddress& gateway, const QW::CIpAddress& destination) const;
    QW::CIpAddress GetDefaultIpAddress(NetworkConnector_e connector) const;
    uint32_t GetTos(IpmxCommon::IpmxType_e type) const;

    // A copy of a channel's configurations (tests and diagnostics); false for an unknown channel.
    bool GetStreamConfig(unsigned channelId, StreamConfig_t& config) const;

private:
    void BuildDataGroup();
    void InsertRow(IpmxCommon::IpmxType_e type, const ZEL::COid& suffix);
    void UpdateVars();
    void UpdateDstIpAddress(const IpConfig_t& config);
    void RefreshNic(IpConfig_t& config) const;
    void SetIpTxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path, const IpConfig_t& config);
    void StopIpTxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path, const IpConfig_t& config);
    void ClearTxChannel(NetworkConnector_e connector, unsigned fpgaChannel, uint32_t vlanId);
    bool CheckPath(const char* function, IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path);
    void StartReceiverMonitor(unsigned channelId);
    void StopReceiverMonitor(unsigned channelId);
    // The channel's monitor when its applied destination is unicast (logged), else null.
    ReceiveMonitor_t* UnicastMonitor(unsigned channelId, const char* function);
    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;
    static unsigned ChannelOfRow(const ZEL::COid& row);
    ReceiverMonitor::Callback_t MonitorCallback();

    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_StatusEvent;
    const ZEL::COid m_Output;
    uint8_t m_InstanceIndex = 0;
    std::map<uint32_t, StreamConfig_t> m_Configs;
    std::map<uint32_t, ReceiveMonitor_t> m_Monitors;
    IpFpgaHal& m_Hal;
    mutable QW::CMutex m_Mutex{"IpmxOutput"};  // the configurations, the flags and the status event
    uint32_t m_OutputState = 2;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    bool m_Pending = true;
    bool m_Closing = false;  // set first in the destructor: no more passes, no more status polls
    log4cpp::Category& m_Log;
};
