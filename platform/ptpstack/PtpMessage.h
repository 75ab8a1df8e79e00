#pragma once

#include "PtpClock.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>

// The IEEE 1588-2008 (PTPv2) messages an ordinary clock that only follows needs, as they travel
// over UDP: every multi-octet field big-endian, most significant octet first.
namespace PtpStack
{
enum MessageType_e : uint8_t
{
    MSG_SYNC = 0x0,
    MSG_DELAY_REQ = 0x1,
    MSG_PDELAY_REQ = 0x2,
    MSG_PDELAY_RESP = 0x3,
    MSG_FOLLOW_UP = 0x8,
    MSG_DELAY_RESP = 0x9,
    MSG_PDELAY_RESP_FOLLOW_UP = 0xA,
    MSG_ANNOUNCE = 0xB,
    MSG_SIGNALING = 0xC,
    MSG_MANAGEMENT = 0xD,
};

// flagField, its first octet in the high byte.
constexpr uint16_t FLAG_TWO_STEP = 0x0200;
constexpr uint16_t FLAG_UNICAST = 0x0400;
constexpr uint16_t FLAG_LEAP_61 = 0x0001;
constexpr uint16_t FLAG_LEAP_59 = 0x0002;
constexpr uint16_t FLAG_UTC_OFFSET_VALID = 0x0004;
constexpr uint16_t FLAG_PTP_TIMESCALE = 0x0008;
constexpr uint16_t FLAG_TIME_TRACEABLE = 0x0010;
constexpr uint16_t FLAG_FREQUENCY_TRACEABLE = 0x0020;

constexpr uint8_t PTP_VERSION = 2;
constexpr size_t HEADER_LENGTH = 34;
constexpr size_t SYNC_LENGTH = 44;  // also Delay_Req and Follow_Up
constexpr size_t DELAY_RESP_LENGTH = 54;
constexpr size_t ANNOUNCE_LENGTH = 64;
constexpr uint8_t CONTROL_DELAY_REQ = 1;
constexpr int8_t LOG_INTERVAL_UNSPECIFIED = 0x7F;

using ClockIdentity_t = std::array<uint8_t, 8>;

struct PortIdentity_t
{
    ClockIdentity_t clockIdentity{};
    uint16_t portNumber = 0;

    // Octet by octet, then the port number: the order the best-master comparison uses.
    auto operator<=>(const PortIdentity_t&) const = default;
};

// A PTP time stamp: 48-bit seconds and nanoseconds below one second.
struct Timestamp_t
{
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;

    PtpNs_t Ns() const { return static_cast<PtpNs_t>(seconds) * NS_PER_S + nanoseconds; }
    bool operator==(const Timestamp_t&) const = default;
};

// Local nanoseconds as a time stamp; times before the epoch give 0.
Timestamp_t TimestampFromNs(PtpNs_t ns);

struct Header_t
{
    uint8_t transportSpecific = 0;  // majorSdoId; 0 for this profile
    uint8_t messageType = 0;
    uint8_t versionPtp = 0;
    uint16_t messageLength = 0;
    uint8_t domainNumber = 0;
    uint16_t flags = 0;
    int64_t correction = 0;  // nanoseconds times 2^16
    PortIdentity_t source;
    uint16_t sequenceId = 0;
    uint8_t control = 0;
    int8_t logMessageInterval = 0;
};

struct ClockQuality_t
{
    uint8_t clockClass = 0;
    uint8_t clockAccuracy = 0;
    uint16_t offsetScaledLogVariance = 0;
    bool operator==(const ClockQuality_t&) const = default;
};

struct Announce_t
{
    int16_t currentUtcOffset = 0;
    uint8_t grandmasterPriority1 = 0;
    ClockQuality_t grandmasterQuality;
    uint8_t grandmasterPriority2 = 0;
    ClockIdentity_t grandmasterIdentity{};
    uint16_t stepsRemoved = 0;
    uint8_t timeSource = 0;
};

// One message, its body read as far as its type needs: `timestamp` is the originTimestamp of
// Sync, Delay_Req and Announce, the preciseOriginTimestamp of Follow_Up and the receiveTimestamp
// of Delay_Resp; `requesting` belongs to Delay_Resp, `announce` to Announce.
struct Message_t
{
    Header_t header;
    Timestamp_t timestamp;
    PortIdentity_t requesting;
    Announce_t announce;
};

enum class Parse_e
{
    OK,
    TOO_SHORT,      // fewer octets than a header, or than the header's messageLength
    BAD_VERSION,    // not PTP version 2
    BAD_LENGTH,     // messageLength shorter than the message type needs
    BAD_TIMESTAMP,  // nanoseconds of one second or more
};

// Reads one message. Octets past messageLength (padding) are ignored, and so are TLVs after the
// body. Types the stack does not use are read as far as their header. Never reads outside
// data[0, length).
Parse_e ParseMessage(const uint8_t* data, size_t length, Message_t& out);

const char* ParseText(Parse_e result);

// Writes a Delay_Req of SYNC_LENGTH octets into out.
void WriteDelayReq(uint8_t* out, uint8_t domainNumber, const PortIdentity_t& source, uint16_t sequenceId,
                   const Timestamp_t& origin);

// The clock identity of a port whose MAC is mac: the EUI-48 widened to an EUI-64 with FF-FE in
// its middle, as IEEE 1588-2008 7.5.2.2.2 builds it.
ClockIdentity_t ClockIdentityFromMac(const uint8_t mac[6]);
// The MAC inside an identity built that way; false for any other identity.
bool MacFromClockIdentity(const ClockIdentity_t& identity, uint8_t mac[6]);
}  // namespace PtpStack
