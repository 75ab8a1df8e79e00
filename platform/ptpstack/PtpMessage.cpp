#include "PtpMessage.h"

#include "PtpBytes.h"

namespace PtpStack
{
namespace
{
PortIdentity_t GetPortIdentity(const uint8_t* p)
{
    PortIdentity_t identity;
    for (size_t i = 0; i < identity.clockIdentity.size(); ++i)
    {
        identity.clockIdentity[i] = p[i];
    }
    identity.portNumber = Get16(p + 8);
    return identity;
}

void PutPortIdentity(uint8_t* p, const PortIdentity_t& identity)
{
    for (size_t i = 0; i < identity.clockIdentity.size(); ++i)
    {
        p[i] = identity.clockIdentity[i];
    }
    Put16(p + 8, identity.portNumber);
}

// False for nanoseconds of a second or more.
bool GetTimestamp(const uint8_t* p, Timestamp_t& out)
{
    out.seconds = static_cast<uint64_t>(Get16(p)) << 32 | Get32(p + 2);
    out.nanoseconds = Get32(p + 6);
    return out.nanoseconds < NS_PER_S;
}

void PutTimestamp(uint8_t* p, const Timestamp_t& stamp)
{
    Put16(p, static_cast<uint16_t>(stamp.seconds >> 32));
    Put32(p + 2, static_cast<uint32_t>(stamp.seconds));
    Put32(p + 6, stamp.nanoseconds);
}

// The octets a message of the type holds at least; 0 for types read only as far as the header.
size_t BodyEnd(uint8_t type)
{
    switch (type)
    {
        case MSG_SYNC:
        case MSG_DELAY_REQ:
        case MSG_FOLLOW_UP:
            return SYNC_LENGTH;
        case MSG_DELAY_RESP:
        case MSG_PDELAY_REQ:
        case MSG_PDELAY_RESP:
        case MSG_PDELAY_RESP_FOLLOW_UP:
            return DELAY_RESP_LENGTH;
        case MSG_ANNOUNCE:
            return ANNOUNCE_LENGTH;
        case MSG_SIGNALING:
            return HEADER_LENGTH + 10;
        case MSG_MANAGEMENT:
            return HEADER_LENGTH + 14;
        default:
            return HEADER_LENGTH;
    }
}
}  // namespace

Timestamp_t TimestampFromNs(PtpNs_t ns)
{
    if (ns < 0)
    {
        return Timestamp_t{};
    }
    return Timestamp_t{static_cast<uint64_t>(ns / NS_PER_S) & 0xFFFFFFFFFFFFull,
                       static_cast<uint32_t>(ns % NS_PER_S)};
}

Parse_e ParseMessage(const uint8_t* data, size_t length, Message_t& out)
{
    if (data == nullptr || length < HEADER_LENGTH)
    {
        return Parse_e::TOO_SHORT;
    }
    Header_t& h = out.header;
    h.transportSpecific = data[0] >> 4;
    h.messageType = data[0] & 0x0F;
    // The high nibble is minorVersionPTP (1 in IEEE 1588-2019), which a version 2 reader accepts.
    h.versionPtp = data[1] & 0x0F;
    h.messageLength = Get16(data + 2);
    h.domainNumber = data[4];
    h.flags = Get16(data + 6);
    h.correction = static_cast<int64_t>(Get64(data + 8));
    h.source = GetPortIdentity(data + 20);
    h.sequenceId = Get16(data + 30);
    h.control = data[32];
    h.logMessageInterval = static_cast<int8_t>(data[33]);
    if (h.versionPtp != PTP_VERSION)
    {
        return Parse_e::BAD_VERSION;
    }
    if (h.messageLength > length)
    {
        return Parse_e::TOO_SHORT;
    }
    if (h.messageLength < BodyEnd(h.messageType))
    {
        return Parse_e::BAD_LENGTH;
    }
    const uint8_t* body = data + HEADER_LENGTH;
    switch (h.messageType)
    {
        case MSG_SYNC:
        case MSG_DELAY_REQ:
        case MSG_FOLLOW_UP:
            return GetTimestamp(body, out.timestamp) ? Parse_e::OK : Parse_e::BAD_TIMESTAMP;
        case MSG_DELAY_RESP:
            out.requesting = GetPortIdentity(body + 10);
            return GetTimestamp(body, out.timestamp) ? Parse_e::OK : Parse_e::BAD_TIMESTAMP;
        case MSG_ANNOUNCE:
        {
            Announce_t& a = out.announce;
            a.currentUtcOffset = static_cast<int16_t>(Get16(body + 10));
            a.grandmasterPriority1 = body[13];
            a.grandmasterQuality.clockClass = body[14];
            a.grandmasterQuality.clockAccuracy = body[15];
            a.grandmasterQuality.offsetScaledLogVariance = Get16(body + 16);
            a.grandmasterPriority2 = body[18];
            for (size_t i = 0; i < a.grandmasterIdentity.size(); ++i)
            {
                a.grandmasterIdentity[i] = body[19 + i];
            }
            a.stepsRemoved = Get16(body + 27);
            a.timeSource = body[29];
            return GetTimestamp(body, out.timestamp) ? Parse_e::OK : Parse_e::BAD_TIMESTAMP;
        }
        default:
            return Parse_e::OK;
    }
}

const char* ParseText(Parse_e result)
{
    switch (result)
    {
        case Parse_e::OK:
            return "ok";
        case Parse_e::TOO_SHORT:
            return "shorter than its header says";
        case Parse_e::BAD_VERSION:
            return "not PTP version 2";
        case Parse_e::BAD_LENGTH:
            return "messageLength too short for its type";
        case Parse_e::BAD_TIMESTAMP:
            return "time stamp with a second or more of nanoseconds";
    }
    return "?";
}

void WriteDelayReq(uint8_t* out, uint8_t domainNumber, const PortIdentity_t& source, uint16_t sequenceId,
                   const Timestamp_t& origin)
{
    for (size_t i = 0; i < SYNC_LENGTH; ++i)
    {
        out[i] = 0;
    }
    out[0] = MSG_DELAY_REQ;
    out[1] = PTP_VERSION;
    Put16(out + 2, SYNC_LENGTH);
    out[4] = domainNumber;
    PutPortIdentity(out + 20, source);
    Put16(out + 30, sequenceId);
    out[32] = CONTROL_DELAY_REQ;
    out[33] = static_cast<uint8_t>(LOG_INTERVAL_UNSPECIFIED);
    PutTimestamp(out + HEADER_LENGTH, origin);
}

ClockIdentity_t ClockIdentityFromMac(const uint8_t mac[6])
{
    return ClockIdentity_t{mac[0], mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
}

bool MacFromClockIdentity(const ClockIdentity_t& identity, uint8_t mac[6])
{
    if (identity[3] != 0xFF || identity[4] != 0xFE)
    {
        return false;
    }
    const uint8_t octets[6] = {identity[0], identity[1], identity[2], identity[5], identity[6], identity[7]};
    for (int i = 0; i < 6; ++i)
    {
        mac[i] = octets[i];
    }
    return true;
}
}  // namespace PtpStack
