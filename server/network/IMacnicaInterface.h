#pragma once

#include <cstdint>

// The PTP engine's view of the PTP stack: register access for the stack, its life cycle, the
// messages between the network and the stack, and what it reports. Implemented by
// MacnicaInterface, which forwards to the stack.
class IMacnicaInterface
{
public:
    // Register callbacks: plain functions, addresses are byte offsets in the FPGA register window
    // and values 32-bit words; 0 is success.
    typedef int (*ReadCb_t)(uint32_t address, uint32_t* value);
    typedef int (*WriteCb_t)(uint32_t address, uint32_t value);
    typedef int (*BlockReadCb_t)(uint32_t count, uint32_t* addresses, uint32_t* values);

    // The stack's log verbosity.
    enum MacnicaLogLevel_e : uint32_t
    {
        MACNICA_LOG_FATAL = 0,
        MACNICA_LOG_ALERT = 1,
        MACNICA_LOG_ERROR = 2,
        MACNICA_LOG_WARNING = 3,
        MACNICA_LOG_INFO = 4,
        MACNICA_LOG_DEBUG = 5,
        MACNICA_LOG_DEBUG_MORE = 6,
        MACNICA_LOG_DEBUG_ALL = 7,
    };

    // One foreign master as the stack last saw it in an Announce message.
    struct MacnicPtpMasterInfo_t
    {
        uint8_t domainNumber = 0;
        uint32_t srcIpAddress = 0;   // first octet in the most significant byte
        uint64_t srcMacAddress = 0;  // low 48 bits, first octet most significant
        uint8_t priority1 = 0;
        uint8_t priority2 = 0;
        uint64_t clockIdentity = 0;  // first octet of the identity most significant
        int32_t clockClass = 0;
        uint8_t clockAccuracy = 0;
        int32_t timeSource = 0;
        uint8_t isSyncMaster = 0;  // 1 while the stack synchronises to this master
    };

    enum MacnicaPtpMasterEventType_e : int
    {
        MACNICA_PTP_MASTER_ADDED = 0,
        MACNICA_PTP_MASTER_REMOVED = 1,
        MACNICA_PTP_MASTER_UPDATED = 2,
    };

    typedef void (*MasterCb_t)(void* user, MacnicPtpMasterInfo_t& info, MacnicaPtpMasterEventType_e kind);

    virtual ~IMacnicaInterface() = default;

    virtual void PtpInit(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint32_t ptpApiBase,
                         uint32_t macliteBase) = 0;
    // 3 locked to a master, 2 running in any other state, 0 no answer (the stack does not run).
    virtual uint32_t GetPtpState() = 0;
    virtual void SetLogLevel(MacnicaLogLevel_e level) = 0;
    // Negative is a failure.
    virtual int SetGrandMasterDomain(uint8_t domain) = 0;
    virtual int SetPtpLogAnnounceInterval(int8_t logInterval) = 0;
    // Source addresses of the stack's port 1, first octet first.
    virtual void SetPtpIpAddress(uint8_t ip[4], uint8_t mac[6]) = 0;
    // 0 success.
    virtual int PtpOpen(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint8_t mac1[6], uint8_t ip1[4],
                        uint8_t mac2[6], uint8_t ip2[4], uint8_t flag) = 0;
    virtual int PtpStart(uint32_t port) = 0;
    virtual int PtpStop() = 0;
    virtual int PtpClose() = 0;
    // One received message; 0 accepted, anything else refused.
    virtual int PtpRcvPkt(uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp) = 0;
    // Blocks until the stack has a frame: 0 with a whole Ethernet frame in buffer and its length in
    // *length, anything else none.
    virtual int PtpSndPkt(uint8_t* buffer, uint32_t* length, uint32_t* unused) = 0;
    virtual void GetPtpSampleOffset(int32_t* seconds, int32_t* nanoseconds) = 0;
    virtual void SetMacnicaMasterCbFunc(MasterCb_t callback, void* user) = 0;
};
