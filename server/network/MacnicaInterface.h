#pragma once

#include "IMacnicaInterface.h"

#include "PtpMasterRecord.h"

#include <mutex>

// IMacnicaInterface onto our PTP stack (platform/ptpstack): each operation is one call of the
// stack's exported functions or of its process-wide core objects (ll_api).
class MacnicaInterface : public IMacnicaInterface
{
public:
    MacnicaInterface() = default;
    // Takes this adapter's report function off the stack if it is still registered.
    ~MacnicaInterface() override;
    MacnicaInterface(const MacnicaInterface&) = delete;
    MacnicaInterface& operator=(const MacnicaInterface&) = delete;

    void PtpInit(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint32_t ptpApiBase,
                 uint32_t macliteBase) override;
    uint32_t GetPtpState() override;
    void SetLogLevel(MacnicaLogLevel_e level) override;
    int SetGrandMasterDomain(uint8_t domain) override;
    int SetPtpLogAnnounceInterval(int8_t logInterval) override;
    void SetPtpIpAddress(uint8_t ip[4], uint8_t mac[6]) override;
    int PtpOpen(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint8_t mac1[6], uint8_t ip1[4],
                uint8_t mac2[6], uint8_t ip2[4], uint8_t flag) override;
    int PtpStart(uint32_t port) override;
    int PtpStop() override;
    int PtpClose() override;
    int PtpRcvPkt(uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp) override;
    int PtpSndPkt(uint8_t* buffer, uint32_t* length, uint32_t* unused) override;
    void GetPtpSampleOffset(int32_t* seconds, int32_t* nanoseconds) override;
    void SetMacnicaMasterCbFunc(MasterCb_t callback, void* user) override;

    // The stack's report function, called on the stack's thread with this adapter as context:
    // hands the registered callback the master as MacnicPtpMasterInfo_t, when a callback and a
    // user pointer are both registered.
    static void PtpMasterCbFunc(void* context, ptp_foreign_master_t& master, ptp_master_event_e kind);

    // The record the callback receives for a stack record.
    static MacnicPtpMasterInfo_t ToMasterInfo(const ptp_foreign_master_t& master);

private:
    std::mutex m_Mutex;  // guards the registration below, which the stack's thread reads
    MasterCb_t m_Callback = nullptr;
    void* m_User = nullptr;
    bool m_Registered = false;
};
