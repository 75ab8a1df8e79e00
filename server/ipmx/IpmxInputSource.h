#pragma once

#include "FormatTypes.h"
#include "IMulticastMembership.h"
#include "IpmxCommon.h"
#include "IpmxStreamTypes.h"

#include "CDelegate.h"
#include "CFunctor.h"
#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CMutex.h"
#include "CNetworkInterface.h"
#include "COid.h"
#include "CSchedule.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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
class IpFpgaHal;
class St20227FpgaHal;

// The receive side of one IP input group of a decoder: six streams (video, audio and data on paths
// 1 and 2) as rows of the "IpmxInput" list, their IGMP source rows in the group's own
// "IpmxInputIgmp" list, and what the pending configuration of a stream turns into: the FPGA's
// receive entry, the multicast membership with its source filter, the gratuitous ARP of the
// receiving interface and the ST 2022-7 cache entries. Only path 1 is programmed.
//
// The "IpmxInput" list and the variables outputState, inputselectionIpGroup,
// inputselectionAudioIpGroup and igmpVersion belong to the input and output controllers; until
// those exist the schema (schema/ipmx-input.json) declares them on their behalf, and the list is
// expected to exist before this object is built.
//
// Changes are applied on the framework's thread, at the end of a transaction and at once when the
// output state or an input selection changes; the schedule only runs the status poll and the ARP
// job, which copy what they need under the configuration lock.
class IpmxInputSource : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    struct IpConfig_t
    {
        uint32_t state = 0;
        uint32_t connector = 0;
        uint32_t streamMode = 0;
        uint32_t ipDestFilterMode = 0;
        QW::CIpAddress ipAddress;
        uint16_t port = 0;
        uint32_t vlanId = 0;
        std::string nicName;
        QW::CIpAddress nicIpAddress;
        QW::CMacAddress nicMacAddress;
        bool sendIgmpReport = false;
        uint32_t igmpFilterMode = 0;
        uint32_t igmpSourceFilterMode = 0;
        QW::CIpAddress sourceIpAddress;
        std::map<std::string, QW::CIpAddress> igmpFilterList;  // IpmxInputIgmp row text -> source
        std::string rowOid;
        bool joined = false;  // the socket holds this configuration's group
    };
    struct StreamConfig_t
    {
        IpConfig_t applied;
        IpConfig_t pending;
        bool changed = false;
    };

    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t ARP_PERIOD_MS = 180000;
    static constexpr uint32_t VIDEO_SWITCH_REGISTER = 0x9A090;
    static constexpr uint32_t VIDEO_SWITCH_BIT = 31;
    static constexpr const char* IGMP_VERSION_FILE = "/proc/sys/net/ipv4/conf/all/force_igmp_version";

    IpmxInputSource(ZEL::CZelServer& server, const ZEL::COid& oid, QW::CSchedule& schedule,
                    IpFpgaHal& ipFpgaHal, St20227FpgaHal& st20227FpgaHal);
    // The same over another membership layer (tests record what reaches the kernel).
    IpmxInputSource(ZEL::CZelServer& server, const ZEL::COid& oid, QW::CSchedule& schedule,
                    IpFpgaHal& ipFpgaHal, St20227FpgaHal& st20227FpgaHal,
                    std::unique_ptr<IMulticastMembership> membership);
    ~IpmxInputSource() override;
    IpmxInputSource(const IpmxInputSource&) = delete;
    IpmxInputSource& operator=(const IpmxInputSource&) = delete;

    // Subscribers are called, oldest first, each time the path-1 video receive channel is programmed
    // (on the applying thread, under the configuration lock).
    void SubscribeStreamChanged(const QW::CFunctor<void()>& functor);
    void UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    // Records nothing: changes arrive through the subscriptions.
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;
    void RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void ExecuteRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void ExecuteRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // The video switch pulse the apply step gives before a video stream is reprogrammed; other
    // types nothing.
    void TriggerSwitching(IpmxCommon::IpmxType_e type);
    // For video, while the frame-buffer reader is on and not busy: its switch delay and pulse.
    void TriggerFrmBufRdSwitching(IpmxCommon::IpmxType_e type);
    // Ends the gratuitous-ARP job.
    void UnsubscribeAll();
    // Membership of one configuration outside an apply step, for an enabled one only: the join
    // report joins a multicast stream's group (with its source filter) and arms the announcements;
    // the leave report leaves the group the configuration holds and ends the announcements unless
    // some applied stream is still enabled.
    void SendIgmpJoinReport(IpConfig_t& config);
    void SendIgmpLeaveReport(IpConfig_t& config);
    // The membership socket: made when there is none (false, and logged, when that fails); closed,
    // which ends every membership it holds, so no stream counts as joined afterwards.
    bool CreateSocket();
    void DestroySocket();

    // The FPGA destination-filter code of a mode: 1 to 5 give 0, 1, 4, 5, 8; anything else 5.
    uint32_t GetTranslateIpDestFilterMode(IpDestFilterMode_e mode) const;
    bool IsConfigSupported(IpmxCommon::PathChannel_e path) const;

private:
    void Construct();
    void BuildDataGroup();
    void InsertRow(IpmxCommon::IpmxType_e type, const ZEL::COid& typeOid);
    void UpdateVars();
    void HandleVars(const std::string& label, const ZEL::COid& inst, const ZEL::CParam& value);
    void AddIgmpFilterListEntry(const ZEL::COid& row, const QW::CIpAddress& address);
    void RemoveIgmpFilterListEntry(const ZEL::COid& row);
    void ProcessIgmpFilterList(const IpConfig_t& config);
    void UpdateStatus();
    // The subscriptions of BuildDataGroup, made (true) or withdrawn (false).
    void Subscriptions(bool subscribe);
    // The channel id a row instance of either list names (path digit 1, type digit 2); false when
    // those name no stream of a group.
    static bool StreamChannelId(const ZEL::COid& inst, uint32_t& id);
    // The stream entry of a row instance of either list, or null.
    StreamConfig_t* FindStream(const ZEL::COid& inst);
    void MarkChanged(IpmxCommon::IpmxType_e type);

    // The apply step and what it drives.
    void UpdateRx(bool force);
    uint32_t DerivedState(IpmxCommon::IpmxType_e type) const;
    static bool DiffersBesidesState(const IpConfig_t& pending, const IpConfig_t& applied);
    void SetIpRxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                        const IpConfig_t& config);
    void StopIpRxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                         const IpConfig_t& config);
    // Logs the entry about to be written; true for path 1, the only one programmed.
    bool CheckRxPath(const char* caller, const char* verb, IpmxCommon::IpmxType_e type,
                     IpmxCommon::PathChannel_e path, const IpConfig_t& config) const;
    // The destination-filter code of the stream's entry.
    uint32_t RxDestFilter(const IpConfig_t& config) const;
    // The FPGA entry write common to both (enable 2 stops it).
    void WriteRxChannel(IpmxCommon::IpmxType_e type, const IpConfig_t& config, Enable_e enable);
    void SendIgmpJoin(IpConfig_t& config);
    void SendIgmpLeave(IpConfig_t& config);
    int SendIgmpRequest(int request, IpConfig_t& config);
    void SetIgmpFilterList(IpConfig_t& config);
    int SetSourceFilter(const QW::CIpAddress& group, const std::string& nicName, int mode,
                        const std::map<std::string, QW::CIpAddress>& sources);
    void SetIgmpVersion(IgmpVersion_e version) const;
    // Re-arms the ARP job (cancel, then add), so that exactly one runs.
    void SubscribeAll();
    // Some programmed (path-1) stream is applied enabled; m_ConfigMutex held.
    bool AnyStreamEnabled() const;
    void SendGratuitousArp();
    void UpdateSt20227Config();
    // The interface of a connector (and VLAN) from the network settings; always true.
    bool GetNetworkInterfaceInfo(NetworkConnector_e connector, uint32_t vlanId, std::string& name,
                                 QW::CIpAddress& address, QW::CMacAddress& mac) const;
    void GetNetworkInterface(const std::string& inst, std::string& name, QW::CIpAddress& address,
                             QW::CIpAddress& mask, QW::CIpAddress& gateway,
                             ZEL::CNetworkInterface::LinkStatus_e& link, QW::CMacAddress& mac);
    void HandleNetworkInterfaceChange(const ZEL::COid& inst, const std::string& value);

    QW::CDelegate<void()> m_StreamChanged;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_StatusEvent;  // under m_ConfigMutex
    QW::CSchedule::CEvent m_ArpEvent;     // under m_ConfigMutex
    const ZEL::COid m_Oid;
    const ZEL::COid m_ListOid;
    const ZEL::COid m_InstOid;
    const uint64_t m_Index;
    // Channel id (type x 3 + path) -> stream; entries are made at construction and never removed.
    std::map<uint32_t, StreamConfig_t> m_StreamConfig;
    // Guards m_StreamConfig and the two event handles; recursive (the IGMP row handling re-enters).
    mutable QW::CMutex m_ConfigMutex{"ConfigMutex"};
    IpFpgaHal& m_IpFpgaHal;
    St20227FpgaHal& m_St20227FpgaHal;
    log4cpp::Category& m_Log;
    std::atomic<uint32_t> m_OutputState{2};
    std::atomic<uint32_t> m_IpGroup{0};
    std::atomic<uint32_t> m_AudioIpGroup{0};
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    std::atomic<uint32_t> m_IgmpVersion{IGMP_VERSION_2};
    std::atomic<bool> m_ConfigChanged{true};
    std::unique_ptr<IMulticastMembership> m_Membership;  // its socket used under m_ConfigMutex
};
