#pragma once

#include "IMacnicaInterface.h"
#include "IMemAdapter.h"
#include "PtpHal.h"

#include "CDatagramMultiSocket.h"
#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CSlice.h"
#include "CThread.h"

#include <log4cpp/Category.hh>

#include <net/if.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The PTP engine: feeds the PTP stack the messages of the PTP multicast groups, puts the frames
// the stack builds on the wire through a packet socket, and gives the stack register access to
// the FPGA's PTP cores. The PTP service owns one and calls it from its schedule thread.
//
// "PtpControlThread" waits on the ten multicast sockets (five groups, ports 319 and 320) and hands
// each datagram to the stack with its sender; "PtpSendThread" sleeps in the stack until a frame
// is due and writes it. Both run only while sockets are joined, and are paused (and waited for)
// before the socket set changes.
class PtpControl
{
public:
    static constexpr std::array<const char*, 5> PTP_IP = {"224.0.1.129", "224.0.1.130", "224.0.1.131",
                                                          "224.0.1.132", "224.0.0.107"};
    static constexpr std::array<uint16_t, 2> PTP_PORT = {319, 320};
    static constexpr uint32_t PTP_API_BASE = 0x90a00;
    static constexpr uint32_t MACLITE_BASE = 0x90400;
    static constexpr size_t BUFFER_SIZE = 500;
    static constexpr uint32_t SOCKET_WAIT_MS = 3000;
    static constexpr uint32_t INITIAL_LOG_LEVEL = 5;

    // Builds the engine on the register window and opens the stack (through a MacnicaInterface).
    explicit PtpControl(IMemAdapter& mem);
    // The same on a stack adapter of the caller's.
    PtpControl(IMemAdapter& mem, std::shared_ptr<IMacnicaInterface> stack);
    virtual ~PtpControl();
    PtpControl(const PtpControl&) = delete;
    PtpControl& operator=(const PtpControl&) = delete;

    // Starts the stack on the Ethernet port (0, 1, 2) and opens the packet socket on the
    // interface: its descriptor, or -1.
    int StartSynchronization(const std::string& name, uint32_t port);
    // Stops the stack, pauses both threads and waits for them, then drops the multicast sockets.
    // The packet socket stays.
    void StopSynchronization();
    void SetGrandMasterDomain(uint8_t domain);
    void SetPtpLogAnnounceInterval(int8_t logInterval);
    // Levels above 7 are ignored.
    void SetMacnicaLogLevel(uint32_t level);
    // The interface's addresses: handed to the stack, the multicast sockets joined anew at ip, and
    // both threads run when at least one socket could be made.
    void SetIpAddress(const QW::CIpAddress& ip, const QW::CMacAddress& mac);
    // True while the stack is locked to a master.
    bool GetPtpPresence();
    // The stack's last offset from the master; 0 and 0 when it gives none.
    void GetSampleOffset(int32_t* seconds, int32_t* nanoseconds);
    void SubscribeMasterCbFunc(IMacnicaInterface::MasterCb_t callback, void* user);

    // One pass of the receive thread and of the send thread; always true.
    bool HandlePtp();
    bool SendPtpReq();
    // One frame on the packet socket: the bytes sent, or 0.
    int Write(const QW::CSlice<uint8_t>& frame);
    // Opens the packet socket on the interface (closing one open before): its descriptor or -1.
    int CRawSocket(const std::string& name);

    // The register callbacks the stack gets: they forward to the engine's PtpHal (-1 with none).
    static int ReadReg(uint32_t address, uint32_t* value);
    static int WriteReg(uint32_t address, uint32_t value);
    static int ReadRegBlock(uint32_t count, uint32_t* addresses, uint32_t* values);

    // Test access: the multicast connections joined, and the packet socket.
    size_t ConnectionCount() const;
    int RawSocket() const;

private:
    void RemoveConnections();

    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    PtpHal m_Hal;
    std::shared_ptr<IMacnicaInterface> m_Stack;
    // Made once, at full size: no thread ever sees them change.
    std::vector<uint8_t> m_RcvBuffer;
    std::vector<uint8_t> m_SndBuffer;
    std::vector<int> m_SocketIds;  // owner's thread only, while the receive thread is paused
    QW::CDatagramMultiSocket m_Sockets;
    std::vector<int> m_ReadyIds;  // the receive thread's, reused for every wait
    QW::CThread m_RcvThread;
    QW::CThread m_SndThread;
    mutable std::mutex m_RawMutex;  // guards the packet socket and the request record below
    int m_RawSocket = -1;
    std::atomic<bool> m_Present{false};
    ifreq m_Ifr{};
};
