#pragma once

#include <cstdint>

// One foreign master as the stack last saw it in an Announce message: what the master callback
// receives. Octet arrays hold the wire order, first octet first.
struct ptp_foreign_master_t
{
    uint8_t domainNumber = 0;
    uint32_t srcIpAddress = 0;      // sender's IPv4 address, first octet most significant
    uint8_t srcMacAddress[6] = {};  // sender's MAC, taken from its MAC-based clock identity; else 0
    uint8_t sourcePortIdentity[10] = {};  // sender's clock identity and port number
    uint8_t priority1 = 0;                // grandmaster priority 1
    uint8_t priority2 = 0;                // grandmaster priority 2
    uint8_t clockIdentity[8] = {};        // grandmaster clock identity
    uint8_t clockClass = 0;
    uint8_t clockAccuracy = 0;
    uint16_t offsetScaledLogVariance = 0;
    uint16_t stepsRemoved = 0;
    uint8_t timeSource = 0;
    uint8_t isSyncMaster = 0;  // 1 while the stack follows this master

    bool operator==(const ptp_foreign_master_t&) const = default;
};

// What happened to the master a report names.
enum ptp_master_event_e : int
{
    PTP_MASTER_ADDED = 0,    // its first Announce
    PTP_MASTER_REMOVED = 1,  // no Announce for four announce intervals, or the stack stopped
    PTP_MASTER_UPDATED = 2,  // a field of the record changed
};

// Called on the stack's own thread, one report at a time.
typedef void (*ptp_master_callback_fn)(void* context, ptp_foreign_master_t& master, ptp_master_event_e kind);
