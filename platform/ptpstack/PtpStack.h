#pragma once

// The exported functions of our PTP stack: an IEEE 1588-2008 ordinary clock that only follows,
// with the SMPTE ST 2059-2 profile (domain 127, announce interval 2^-2 s by default), over UDP on
// IPv4. The owner hands in every PTP message it receives on ports 319 and 320, takes out the
// Delay_Req frames the stack builds and puts them on the wire, and reads the port state, the
// offset from the master and reports of the masters heard.
//
// On this machine the stack stamps messages with the system's real-time clock when they are
// handed in and out, and steers nothing: it never touches the PTP cores' registers, whose
// callbacks it only keeps.
//
// Results: 0 success, a negative PTP_ERR_ value otherwise. Every function may be called from
// any thread; the master callback runs on the stack's own thread.

#include "PtpLog.h"
#include "PtpMasterRecord.h"

#include <cstdint>
#include <mutex>

constexpr int PTP_OK = 0;
constexpr int PTP_ERR_NOT_RUNNING = -1;  // not open, or not started
constexpr int PTP_ERR_INVALID = -2;      // a missing or out-of-range argument
constexpr int PTP_ERR_MALFORMED = -3;    // no well-formed PTP version 2 message
constexpr int PTP_ERR_BUSY = -4;         // already open
constexpr int PTP_ERR_NO_SAMPLE = -5;    // no offset measured yet

// The port state read as "following a master" (see libptp_get_ptp_state).
constexpr int PTP_PORT_STATE_LOCKED = 8;
// The longest frame ptp_net_vipa_get_snd_ptp_pkt hands out.
constexpr uint32_t PTP_MAX_FRAME_LENGTH = 500;

// Register access to the FPGA's PTP cores; addresses are byte offsets in the register window.
typedef int (*ptp_reg_read_fn)(uint32_t address, uint32_t* value);
typedef int (*ptp_reg_write_fn)(uint32_t address, uint32_t value);
typedef int (*ptp_reg_block_read_fn)(uint32_t count, uint32_t* addresses, uint32_t* values);

// The MAC-lite core: its register access and the Ethernet port whose frames it time-stamps.
class maclite_api_class
{
public:
    int init(ptp_reg_read_fn read, ptp_reg_write_fn write, ptp_reg_block_read_fn blockRead, uint32_t base,
             uint32_t flags);
    // Ports 0, 1 and 2; PTP_ERR_INVALID for any other.
    int SetPtpPort(uint32_t port);
    uint32_t GetPtpPort() const;
    uint32_t GetBase() const;

private:
    mutable std::mutex m_Mutex;  // guards the members below
    ptp_reg_read_fn m_Read = nullptr;
    ptp_reg_write_fn m_Write = nullptr;
    ptp_reg_block_read_fn m_BlockRead = nullptr;
    uint32_t m_Base = 0;
    uint32_t m_Port = 0;
};

// The PTP API core: its register access and the last sample of the offset from the master.
class ptp_api_class
{
public:
    int init(ptp_reg_read_fn read, ptp_reg_write_fn write, uint32_t base);
    uint32_t GetBase() const;
    // The last offset from the master (local time minus master time) as whole seconds and the
    // nanoseconds left, both with the offset's sign (-1.5 s gives -1 and -500000000).
    // PTP_ERR_NO_SAMPLE, outputs untouched, before the first Sync of a master since the start.
    int get_sample_offset(int32_t* seconds, int32_t* nanoseconds);

private:
    mutable std::mutex m_Mutex;  // guards the members below
    ptp_reg_read_fn m_Read = nullptr;
    ptp_reg_write_fn m_Write = nullptr;
    uint32_t m_Base = 0;
};

// The stack's process-wide core objects, there before main runs; only the first MAC-lite core is
// used.
struct ll_api_class
{
    maclite_api_class maclite[4];
    ptp_api_class ptp;
};
extern ll_api_class ll_api;

// Readies the stack with the addresses of its two ports (the second is kept and never used).
// PTP_ERR_BUSY while it is open already.
int ptp_task_vipa_open(ptp_reg_read_fn read, ptp_reg_write_fn write, ptp_reg_block_read_fn blockRead,
                       const uint8_t mac1[6], const uint8_t mac2[6], const uint8_t ip1[4], const uint8_t ip2[4],
                       uint8_t flag);
// Runs the protocol: the port listens for masters. Starting a running stack changes nothing.
int ptp_task_vipa_start();
// Ends the protocol: every master known is reported removed before it returns, and a sender
// blocked in ptp_net_vipa_get_snd_ptp_pkt is woken. Callable when nothing runs.
int ptp_task_vipa_stop();
// Ends a running stack without reports, forgets the master callback, wakes the sender and
// releases what ptp_task_vipa_open set up; from then on ptp_net_vipa_get_snd_ptp_pkt returns at
// once.
int ptp_task_vipa_close();

// Source addresses of the frames built for port 1, first octet first; its MAC also makes the
// clock identity (the EUI-48 widened to EUI-64).
int ptp_net_vipa_set_src_ip_address(const uint8_t ip[4]);
int ptp_net_vipa_set_src_mac_address(const uint8_t mac[6]);

// One PTP message as received (port always 0, srcIp first octet most significant), stamped
// with the local clock now. The message is read before the call returns. PTP_ERR_MALFORMED for
// one that is not well formed; well-formed messages the port has no use for (other slaves'
// Delay_Req, other domains' Sync, management) are taken and ignored.
int ptp_net_vipa_set_rcv_ptp_pkt(const uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp);

// Blocks until the stack has a frame to send and copies it, a whole Ethernet frame of at most
// PTP_MAX_FRAME_LENGTH octets, into buffer, its length into *length: 1. Returns 0 without a frame
// when the stack is closed, and once after each stop (so a sending thread paused around a stop is
// never held here); the send time stamp is taken as the frame is handed out. One sending thread.
int ptp_net_vipa_get_snd_ptp_pkt(uint8_t* buffer, uint32_t* length, uint32_t* unused);

// The port's state (IEEE 1588-2008 numbers: 4 listening, 8 following a master); logs it at level
// 5. PTP_ERR_NOT_RUNNING, state untouched, while the stack does not run.
int libptp_get_ptp_state(int* state);
// The domain to follow (0 to 127) and the log2 of the announce interval in seconds (-3 to 4), which
// times the masters' expiry. PTP_ERR_NOT_RUNNING while the stack does not run, PTP_ERR_INVALID
// out of range.
int libptp_set_domainNumber(uint8_t domain);
int libptp_set_logAnnounceInterval(int8_t logInterval);

// The callback for master reports and its context; nullptr for none. Once this returns, a
// callback it replaced is not running any more (unless it is the caller).
int ptp_set_master_callback_fn(ptp_master_callback_fn callback, void* context);
