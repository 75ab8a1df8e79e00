#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CIpAddress.h"
#include "CMacAddress.h"
#include "COid.h"
#include "CParam.h"
#include "CSchedule.h"
#include "FormatTypes.h"
#include "IMacnicaInterface.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "PtpControl.h"

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The unit's PTP service. It owns the PTP engine, configures it from the group "Ptp" and from the
// addresses of the chosen Ethernet port, restarts it when those change, and publishes the lock
// state, the offset from the master, the reference clock and the list "PtpMaster" of the masters
// the stack hears. Once the offset has stayed close enough for long enough it tells the FPGA: a
// decoder's video output follows PTP, an encoder's transmit path is told PTP is locked.
//
// Threads: the framework's delivers the changes (HandleEvent), the service's own schedule thread
// restarts the engine and polls the status every 200 ms, and the stack reports masters on its
// thread (and on the schedule thread while a stop removes them). The settings they share are
// atomic words; the addresses and the reference-clock text have a mutex, the master table another.
class PtpController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    // Makes the stack adapter the engine drives (tests hand in a recording one).
    using StackFactory_t = std::function<std::shared_ptr<IMacnicaInterface>()>;

    static constexpr const char* GROUP_NAME = "Ptp";
    static constexpr const char* MASTER_LIST_NAME = "PtpMaster";
    static constexpr uint32_t STATUS_PERIOD_MS = 200;
    // Decoder: bit 3 makes the video output timing follow PTP.
    static constexpr uint32_t VIDEO_SYNC_REG = 0x9a098;
    static constexpr uint32_t VIDEO_SYNC_BIT = 3;
    // Encoder: 1 tells the transmit path that PTP is locked.
    static constexpr uint32_t PTP_LOCKED_REG = 0x910a4;
    static constexpr int32_t DECODER_WINDOW_NS = 499;
    static constexpr int32_t ENCODER_WINDOW_NS = 9999;
    static constexpr int32_t LOCK_LIMIT_NS = 100000;
    static constexpr uint32_t LOCK_SAMPLES = 17;
    static constexpr uint32_t MAX_LOCK_COUNT = 100;

    PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule);
    PtpController(ZEL::CZelServer& server, QW::CSchedule& schedule, const StackFactory_t& makeStack);
    ~PtpController() override;
    PtpController(const PtpController&) = delete;
    PtpController& operator=(const PtpController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    void UpdateVars();
    void UpdatePtp(bool reset);
    void UpdateStatus();
    static void MacnicaMasterCb(void* user, IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                                IMacnicaInterface::MacnicaPtpMasterEventType_e kind);

    // The adapter row of the port (eth0 for any value but 2 and 3); empty when there is none.
    ZEL::COid GetNetworkConnectNicOid(NetworkConnector_e connector) const;
    // "00-00-00-00-00-00-00-01": eight upper-case hexadecimal pairs, first octet first.
    static std::string GetTranslateClockIdentity(uint64_t identity);
    // "ptp=IEEE1588-2008:<identity>:<domain>".
    static std::string GetRefClock(uint8_t domain, uint64_t identity);

    void SetVideoSyncToPtp(Lock_e state, int32_t seconds, int32_t nanoseconds);
    void SetPtpLockedStatus(Lock_e state, int32_t seconds, int32_t nanoseconds);
    void SetVideoOutputSyncToPtp(bool on);

    // Test access: the service's own schedule.
    QW::CSchedule& Schedule() { return m_Schedule; }

private:
    struct Watched_t
    {
        const char* label;
        const char* instPattern;
    };
    static const Watched_t WATCHED[7];

    // One sample of the precise lock: the window it counts in, the name it logs, and the register
    // write that turns it on or off.
    void PreciseLockStep(Lock_e state, int32_t seconds, int32_t nanoseconds, int32_t windowNs,
                         const char* name, void (PtpController::*apply)(bool));
    void ApplyVideoSync(bool on);
    void ApplyPtpLocked(bool on);
    void PreciseLockOff(const char* name, void (PtpController::*apply)(bool));

    // A setting's new text into its member, setting the pending flag when it differs; false (and
    // nothing recorded) for a zero the setting does not take.
    template <class T>
    bool Record(std::atomic<T>& member, const std::string& text, bool takeZero);
    // The chosen port's addresses read again from its adapter row.
    void ReadAdapterAddresses();
    void OnMaster(IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                  IMacnicaInterface::MacnicaPtpMasterEventType_e kind);
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);
    uint32_t ReadUInt(const std::string& label) const;
    int32_t ReadInt(const std::string& label) const;
    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_RootSchedule;
    QW::CSchedule m_Schedule;
    ZEL::CDbThread m_ScheduleThread;
    const ZEL::COid m_Inst;
    PtpControl m_PtpControl;
    std::atomic<uint32_t> m_Connector{NETWORK_CONNECTOR_ETH0};
    mutable std::mutex m_Mutex;  // guards the two addresses and the reference-clock text
    QW::CIpAddress m_IpAddress;
    QW::CMacAddress m_MacAddress;
    std::atomic<uint8_t> m_Domain{127};
    std::atomic<int8_t> m_LogAnnounceInterval{0};
    std::atomic<uint32_t> m_SyncMode{1};
    std::atomic<bool> m_Pending{false};
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    // The schedule thread's alone.
    bool m_PreciseLock = false;
    uint32_t m_PreciseLockCount = 0;
    std::string m_RefClock;
    std::mutex m_MasterMutex;  // guards the master table: row instance text -> column texts
    std::map<std::string, ZEL::CParam> m_Masters;
    QW::CSchedule::CEvent m_StatusEvent;
};
