/*
 * Turns session and stream records into SDP text and reads such text back. On the way out,
 * SessionText writes the session part, then VideoText and AudioText write one block per stored
 * record, and every line passes through AddLine. On the way in, SetMessage walks the text line by
 * line, gathers each media description as raw strings in a Media_t, and hands it to ReadVideo or
 * ReadAudio when the next "m=" line or the end of the text closes it. Both directions share the
 * code tables below, whose positions are the enum values of Sdp. SetRedundancy has to come before
 * the Add call it should affect, and SetMessage discards everything held before.
 */
#include "Sdp.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "CIpAddress.h"

namespace Vzm
{
namespace
{
constexpr const char* CRLF = "\r\n";

// Texts of the ST 2110-20 lists, in code order.
constexpr std::array<const char*, 12> SAMPLINGS = {
    "YCbCr-4:4:4", "YCbCr-4:2:2", "YCbCr-4:2:0", "CLYCbCr-4:4:4", "CLYCbCr-4:2:2", "CLYCbCr-4:2:0",
    "ICtCp-4:4:4", "ICtCp-4:2:2", "ICtCp-4:2:0", "RGB",           "XYZ",           "KEY"};
// Like the other code tables, this one has exactly as many entries as the value of its UNKNOWN
// enumerator (8 here), so looking up UNKNOWN runs past the end and gives "". A new entry therefore
// needs its enumerator, its position and the UNKNOWN value changed together.
constexpr std::array<const char*, 8> COLORIMETRIES = {"BT601",    "BT709",    "BT2020",      "BT2100",
                                                      "ST2065-1", "ST2065-3", "UNSPECIFIED", "XYZ"};
constexpr std::array<const char*, 9> CHANNEL_GROUPS = {"M",  "DM",  "ST",   "LtRt", "51",
                                                       "71", "222", "SGRP", "U"};
// Channels in a group, 0 for the undefined group.
constexpr std::array<unsigned, 9> CHANNEL_GROUP_SIZES = {1, 2, 2, 2, 6, 8, 24, 4, 0};
// Indexed by AudioChannelCount_e. The position is the code and the entry is the real count, so
// code 5 stands for 12 channels.
constexpr std::array<unsigned, 11> CHANNEL_COUNTS = {1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
constexpr std::array<unsigned, 3> SAMPLE_RATES = {44100, 48000, 96000};
// The order follows AudioBitDepth_e, where 20 bits comes after 24, so sorting this list by depth
// would swap the codes of L20 and L24.
constexpr std::array<const char*, 3> AUDIO_ENCODINGS = {"L16", "L24", "L20"};
// Packet times as written, and in microseconds for reading.
constexpr std::array<const char*, 5> PACKET_TIMES = {"0.125", "0.250", "0.333", "1", "4"};
// Shares its index with PACKET_TIMES. Comparing whole microseconds lets "0.25" and "0.250" match
// the same entry, which a text comparison would not.
constexpr std::array<unsigned, 5> PACKET_TIMES_US = {125, 250, 333, 1000, 4000};

// Bounds of what the parser takes from a description.
constexpr size_t MAX_LINE = 1024;
// Applies to tokens and also to the free text of the session name, information, attributes and
// media label.
constexpr size_t MAX_TOKEN = 255;
constexpr size_t MAX_SESSION_ATTRIBUTES = 32;

// Appends one line: its content with any CR or LF taken out, so that no field can end a line
// or add one, then CR LF.
void AddLine(std::string& text, std::string content)
{
    // The content is taken by value so it can be edited here. A field holding "abc", CR LF, "a=x"
    // comes out as the single line "abca=x".
    std::erase_if(content, [](char c) { return c == '\r' || c == '\n'; });
    text += content;
    text += CRLF;
}

template <size_t N>
const char* TextOf(const std::array<const char*, N>& texts, uint32_t code)
{
    // An index past the table gives an empty string, never a null pointer, so callers can build a
    // std::string from it or test its first character.
    return code < N ? texts[code] : "";
}

template <size_t N>
uint32_t CodeOf(const std::array<const char*, N>& texts, std::string_view text, uint32_t unknown)
{
    // The comparison is exact, including case. Without a match the caller's own code for "unknown"
    // comes back, so the same search serves every table.
    for (size_t i = 0; i < N; ++i)
    {
        if (text == texts[i])
            return uint32_t(i);
    }
    return unknown;
}

bool IsDigits(std::string_view text, size_t maxDigits)
{
    // The digit limit also bounds the value: up to 19 digits fit in 64 bits, so ReadNumber can add
    // them up without an overflow check. Signs and blanks are refused, while leading zeros are
    // accepted and count towards the limit.
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A decimal number of at most maxDigits digits, at most max.
bool ReadNumber(std::string_view text, size_t maxDigits, uint64_t max, uint64_t& value)
{
    if (!IsDigits(text, maxDigits))
        return false;
    // From here on the output is overwritten even if the number turns out above max. Text that is
    // not all digits leaves it untouched, so callers have to look at the result first.
    value = 0;
    for (const char c : text)
        value = value * 10 + uint64_t(c - '0');
    return value <= max;
}

// Printable ASCII without blanks, at most MAX_TOKEN long.
bool IsToken(std::string_view text)
{
    if (text.empty() || text.size() > MAX_TOKEN)
        return false;
    for (const char c : text)
    {
        // Bytes from 0x80 up fail whichever way the platform treats char: as signed values they
        // are below the blank, as unsigned ones above '~'.
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

bool IsIpv4(std::string_view text)
{
    QW::CIpAddress address;
    return QW::CIpAddress::Parse(std::string(text), address);
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Empty parts are dropped, so doubled blanks or a trailing separator do not shift the fields: "a
// b" gives two parts, and an empty text gives none. The parts are views into the text, which has
// to outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t end = text.find(separator, start);
        const std::string_view part =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        // When the separator is the last character, start becomes equal to the size. The loop then
        // runs once more, finds an empty part and stops.
        start = end + 1;
    }
    return parts;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr shortens the range to what is there, so a text shorter than the prefix compares
    // unequal and needs no length check.
    return text.substr(0, prefix.size()) == prefix;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Folds ASCII letters only, so the result does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Writes the optional lines in the order of the list, and a code listed twice gives its line
// twice. Both callers replace an empty media clock by a "direct=" text beforehand, so that code
// has no empty case here.
void AppendCodeAttributes(std::string& text, const std::list<uint32_t>& codes, uint32_t refClockKind,
                          const std::string& refClock, const std::string& mediaClock, uint32_t pathIndex,
                          const char* packetTime)
{
    for (const uint32_t code : codes)
    {
        switch (code)
        {
            case Sdp::ATTRIBUTE_REF_CLOCK:
                if (!refClock.empty() && refClockKind == Sdp::REF_CLOCK_LOCAL_MAC)
                    AddLine(text, "a=ts-refclk:localmac=" + refClock);
                else if (!refClock.empty() && refClockKind == Sdp::REF_CLOCK_PTP)
                    AddLine(text, "a=ts-refclk:ptp=" + refClock);
                break;
            case Sdp::ATTRIBUTE_MEDIA_CLOCK:
                AddLine(text, "a=mediaclk:" + mediaClock);
                break;
            case Sdp::ATTRIBUTE_PTIME:
                // Video passes a null pointer and an unknown audio packet time arrives as "". Both
                // cases write no line.
                if (packetTime != nullptr && *packetTime != '\0')
                    AddLine(text, std::string("a=ptime:") + packetTime);
                break;
            case Sdp::ATTRIBUTE_SENDONLY:
                AddLine(text, std::string("a=sendonly"));
                break;
            case Sdp::ATTRIBUTE_MID:
                AddLine(text, std::string("a=mid:") + (pathIndex == 0 ? "primary" : "secondary"));
                break;
            case Sdp::ATTRIBUTE_MAXPTIME:
                if (packetTime != nullptr && *packetTime != '\0')
                    AddLine(text, std::string("a=maxptime:") + packetTime);
                break;
            default:
                break;
        }
    }
}

std::string ConnectionLines(const std::string& destination, const std::string& ttl, const std::string& source)
{
    std::string connection = "c=IN IP4 " + destination;
    QW::CIpAddress address;
    // The destination has to parse as an address before its kind can be asked, so the TTL is
    // dropped for text that is no address as well as for a unicast one.
    if (!ttl.empty() && QW::CIpAddress::Parse(destination, address) && address.IsMulticast())
        connection += "/" + ttl;
    std::string text;
    AddLine(text, connection);
    AddLine(text, "a=source-filter: incl IN IP4 " + destination + " " + source);
    return text;
}

// What the parser gathers of one media description before it turns it into a record.
struct Media_t
{
    bool video = false;
    std::string port;
    // Filled from the "m=" line, so it is known before the attributes that PayloadValue matches
    // against it.
    std::string payloadType;
    // Stays empty until the description has a "c=" line of its own. SetMessage takes that as the
    // sign to use the session's address and TTL.
    std::string address;
    std::string ttl;
    std::string source;
    std::string label;
    std::string encoding;
    std::string rate;
    // Empty when the rtpmap has no third part, which ReadAudio reads as one channel.
    std::string channels;
    std::string fmtp;
    std::string ptime;
    std::string mid;
    std::string refClock;
    std::string mediaClock;
    // Set by the "m=" line, after which parsing can only clear it. One bad "c=" or rtpmap line
    // therefore drops the whole description, even if a good one follows.
    bool valid = true;
};

// Accepts exactly "IN IP4 <address>[/<ttl>]". On failure it clears valid and leaves address and
// ttl as they were; on success it does not set valid back to true, so an earlier failure stays on
// record.
void ParseConnection(std::string_view value, std::string& address, std::string& ttl, bool& valid)
{
    const std::vector<std::string_view> parts = Split(value, ' ');
    if (parts.size() != 3 || parts[0] != "IN" || parts[1] != "IP4")
    {
        valid = false;
        return;
    }
    const std::vector<std::string_view> fields = Split(parts[2], '/');
    uint64_t number = 0;
    if (fields.empty() || !IsIpv4(fields[0]) || (fields.size() > 1 && !ReadNumber(fields[1], 3, 255, number)))
    {
        valid = false;
        return;
    }
    address = std::string(fields[0]);
    // A later line without a TTL clears the one from an earlier line, so the address and TTL come
    // from the same line.
    ttl = fields.size() > 1 ? std::string(fields[1]) : "";
}

// "a=<name>:<value>" of the media description's payload type: the value after "<pt> ".
bool PayloadValue(std::string_view value, const std::string& payloadType, std::string_view& rest)
{
    const size_t blank = value.find(' ');
    // The text before the first blank has to equal the payload type as a whole, so "9" does not
    // match a line for "96".
    if (blank == std::string_view::npos || value.substr(0, blank) != payloadType)
        return false;
    rest = Trim(value.substr(blank + 1));
    return true;
}

void ParseAttribute(std::string_view attribute, Media_t& media)
{
    const size_t colon = attribute.find(':');
    // Without a colon, find gives npos and substr takes the whole attribute as the name, as for
    // "sendonly". The value is then empty.
    const std::string_view name = attribute.substr(0, colon);
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : attribute.substr(colon + 1);
    std::string_view rest;
    if (name == "source-filter")
    {
        // "incl IN IP4 <destination> <source> ...": the first source.
        const std::vector<std::string_view> parts = Split(value, ' ');
        // A source filter of another form is ignored and does not make the description invalid;
        // the source simply stays empty.
        if (parts.size() >= 5 && parts[0] == "incl" && parts[1] == "IN" && parts[2] == "IP4" &&
            IsIpv4(parts[4]))
            media.source = std::string(parts[4]);
    }
    else if (name == "rtpmap" && PayloadValue(value, media.payloadType, rest))
    {
        const std::vector<std::string_view> parts = Split(rest, '/');
        // "L24/48000/2" has three parts and "raw/90000" two. Any other number of parts invalidates
        // the description. The rate and channel texts are checked later, by ReadVideo or
        // ReadAudio.
        if (parts.size() < 2 || parts.size() > 3 || !IsToken(parts[0]))
        {
            media.valid = false;
            return;
        }
        media.encoding = std::string(parts[0]);
        media.rate = std::string(parts[1]);
        media.channels = parts.size() == 3 ? std::string(parts[2]) : "";
    }
    else if (name == "fmtp" && PayloadValue(value, media.payloadType, rest))
    {
        media.fmtp = std::string(rest);
    }
    else if (name == "ptime")
    {
        media.ptime = std::string(Trim(value));
    }
    else if (name == "mid")
    {
        media.mid = std::string(Trim(value));
    }
    else if (name == "ts-refclk")
    {
        media.refClock = std::string(Trim(value));
    }
    else if (name == "mediaclk")
    {
        media.mediaClock = std::string(Trim(value));
    }
}

// Microseconds of a packet time in milliseconds ("0.125", "1"), 0 when it is no such number.
unsigned PacketTimeUs(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    uint64_t ms = 0;
    // At most three digits of whole milliseconds and six of fraction are taken. A dot with nothing
    // behind it, as in "1.", counts as no number.
    if (!ReadNumber(whole, 3, 999, ms) || fraction.size() > 6 ||
        (dot != std::string_view::npos && fraction.empty()))
        return 0;
    uint64_t us = ms * 1000;
    // The first fraction digit is worth 100 us. "0.125" gives 0 + 100 + 20 + 5 = 125. After three
    // digits the scale reaches 0, so further digits are checked but add nothing: "0.3334" gives
    // 333.
    uint64_t scale = 100;
    for (const char c : fraction)
    {
        if (c < '0' || c > '9')
            return 0;
        us += uint64_t(c - '0') * scale;
        scale /= 10;
    }
    return unsigned(us);
}

// The format parameters "name=value; flag; ..." as pairs; false when one is out of bounds.
bool ParseParameters(std::string_view text, std::vector<std::pair<std::string, std::string>>& params)
{
    for (std::string_view part : Split(text, ';'))
    {
        part = Trim(part);
        if (part.empty())
            continue;
        // Splits at the first '=', so a value may itself contain one. A part without '=' is a flag
        // and is stored with an empty value.
        const size_t equals = part.find('=');
        const std::string_view name = Trim(part.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : Trim(part.substr(equals + 1));
        // An empty value after '=' fails the token check, so "width=" rejects the whole list,
        // whereas a bare "interlace" passes. The cap of 64 pairs bounds the memory one line can
        // claim.
        if (!IsToken(name) || (equals != std::string_view::npos && !IsToken(value)) || params.size() >= 64)
            return false;
        params.emplace_back(name, value);
    }
    return true;
}

// Checks a gathered description and converts it. On false the record may be partly filled, so the
// caller has to drop it. Absent parameters leave their fields empty or at the defaults, unknown
// names are skipped, and the last of several equal names wins.
bool ReadVideo(const Media_t& media, uint32_t order, Sdp::VideoInfo_t& info)
{
    if (!EqualsNoCase(media.encoding, "raw") && !EqualsNoCase(media.encoding, "jxsv"))
        return false;
    uint64_t number = 0;
    if (!ReadNumber(media.rate, 9, 4294967295u, number))
        return false;
    std::vector<std::pair<std::string, std::string>> params;
    if (!ParseParameters(media.fmtp, params))
        return false;
    info.port = media.port;
    info.payloadType = media.payloadType;
    info.destinationAddress = media.address;
    info.ttl = media.ttl;
    info.sourceAddress = media.source;
    info.mediaLabel = media.label;
    // The record's default is a real sampling, 4:2:2. Resetting it here, and the colorimetry
    // below, keeps a description that does not name one from appearing to.
    info.sampling = Sdp::SAMPLING_UNKNOWN;
    info.colorimetry = Sdp::COLORIMETRY_UNKNOWN;
    for (const auto& [name, value] : params)
    {
        if (name == "sampling")
            info.sampling = CodeOf(SAMPLINGS, value, Sdp::SAMPLING_UNKNOWN);
        else if (name == "colorimetry")
            info.colorimetry = CodeOf(COLORIMETRIES, value, Sdp::COLORIMETRY_UNKNOWN);
        else if (name == "depth" && ReadNumber(value, 2, 99, number))
            info.depth = value;
        else if (name == "width" && ReadNumber(value, 5, 32767, number))
            info.width = value;
        else if (name == "height" && ReadNumber(value, 5, 32767, number))
            info.height = value;
        else if (name == "exactframerate")
        {
            // Takes "50" or "60000/1001". A decimal such as "59.94" is not all digits and rejects
            // the description. The text is kept as written, not reduced.
            const std::vector<std::string_view> parts = Split(value, '/');
            uint64_t den = 1;
            if (parts.empty() || parts.size() > 2 || !ReadNumber(parts[0], 7, 9999999, number) ||
                (parts.size() == 2 && !ReadNumber(parts[1], 7, 9999999, den)))
                return false;
            info.exactFrameRate = value;
        }
        else if (name == "TCS")
            info.hdr = value == "PQ" ? 1 : 0;
        else if (name == "RANGE")
            info.range = value == "FULL" ? 1 : value == "FULLPROTECT" ? 2 : 0;
        else if (name == "interlace")
            info.interlace = "interlace";
        else if (name == "segmented")
            info.segmented = "segmented";
        else if (name == "PAR")
            info.par = value;
        else if (name == "TP")
            info.tp = value;
        else if (name == "packetmode" && ReadNumber(value, 1, 1, number))
            info.packetMode = uint32_t(number);
        else if (name == "pixelclock" && ReadNumber(value, 10, 4294967295u, number))
            info.pixelClock = value;
        else if (name == "vtotal" && ReadNumber(value, 5, 65535, number))
            info.vTotal = value;
        else if (name == "htotal" && ReadNumber(value, 5, 65535, number))
            info.hTotal = value;
        else if (name == "depth" || name == "width" || name == "height" || name == "packetmode" ||
                 name == "pixelclock" || name == "vtotal" || name == "htotal")
            return false;
    }
    // The "mid" name decides the path. Without a known one the position does: the first record
    // kept gets 0 and later ones get 1. The order counts kept records, so a rejected description
    // does not use up the first place.
    info.pathIndex = media.mid == "secondary" ? 1 : media.mid == "primary" ? 0 : (order == 0 ? 0 : 1);
    return true;
}

// Works like ReadVideo but is more lenient with values: a rate, channel count or packet time that
// is a number outside the tables becomes UNKNOWN and the stream is kept. An encoding outside the
// table rejects it, since the samples could not be interpreted. The encoding is compared with case
// here.
bool ReadAudio(const Media_t& media, uint32_t order, Sdp::AudioInfo_t& info)
{
    const uint32_t depth = CodeOf(AUDIO_ENCODINGS, media.encoding, Sdp::AUDIO_BIT_DEPTH_UNKNOWN);
    uint64_t rate = 0;
    uint64_t channels = 1;
    if (depth == Sdp::AUDIO_BIT_DEPTH_UNKNOWN || !ReadNumber(media.rate, 6, 999999, rate) ||
        (!media.channels.empty() && !ReadNumber(media.channels, 3, 999, channels)))
        return false;
    std::vector<std::pair<std::string, std::string>> params;
    if (!ParseParameters(media.fmtp, params))
        return false;
    info.port = media.port;
    info.payloadType = media.payloadType;
    info.destinationAddress = media.address;
    info.ttl = media.ttl;
    info.sourceAddress = media.source;
    info.bitDepth = depth;
    info.sampleRate = Sdp::AUDIO_SAMPLE_RATE_UNKNOWN;
    for (size_t i = 0; i < SAMPLE_RATES.size(); ++i)
    {
        if (rate == SAMPLE_RATES[i])
            info.sampleRate = uint32_t(i);
    }
    info.channelCount = Sdp::AUDIO_CHANNEL_COUNT_UNKNOWN;
    for (size_t i = 0; i < CHANNEL_COUNTS.size(); ++i)
    {
        if (channels == CHANNEL_COUNTS[i])
            info.channelCount = uint32_t(i);
    }
    info.packetTime = Sdp::AUDIO_PACKET_TIME_UNKNOWN;
    if (media.ptime.empty())
    {
        info.packetTime = Sdp::AUDIO_PACKET_TIME_1MS;  // the ST 2110-30 default
    }
    else
    {
        // Unreadable text gives 0, which is in no table entry, so the packet time stays UNKNOWN
        // and does not fall back to 1 ms.
        const unsigned us = PacketTimeUs(media.ptime);
        for (size_t i = 0; i < PACKET_TIMES_US.size(); ++i)
        {
            if (us == PACKET_TIMES_US[i])
                info.packetTime = uint32_t(i);
        }
    }
    for (const auto& [name, value] : params)
    {
        // The prefix ends in '(' and the last character has to be ')', so a value that passes has
        // at least 12 characters and the subtraction below cannot wrap around.
        if (name != "channel-order" || !StartsWith(value, "SMPTE2110.(") || value.back() != ')')
            continue;
        // Cuts off the 11 characters of the prefix and the closing bracket. "SMPTE2110.(ST,51)"
        // has 17 characters, which leaves the 5 of "ST,51" and gives the codes 2 and 4.
        const std::string_view groups(value.data() + 11, value.size() - 12);
        for (const std::string_view group : Split(groups, ','))
        {
            // "U08" and the like become the undefined group, and so does any name not in the
            // table. The digits are not kept; AudioText writes them anew from the channel count.
            const uint32_t code = StartsWith(group, "U") && IsDigits(group.substr(1), 2)
                                      ? uint32_t(Sdp::AUDIO_CHANNEL_GROUP_U)
                                      : CodeOf(CHANNEL_GROUPS, group, Sdp::AUDIO_CHANNEL_GROUP_U);
            if (info.channelOrder.size() < 64)
                info.channelOrder.push_back(code);
        }
    }
    info.pathIndex = media.mid == "secondary" ? 1 : media.mid == "primary" ? 0 : (order == 0 ? 0 : 1);
    return true;
}
}  // namespace

Sdp::Sdp(const SessionInfo_t& session) : m_Session(session) {}

// Changes nothing already added. The flag is read when a record is added, not when the text is
// written.
void Sdp::SetRedundancy(bool redundancy)
{
    m_Redundancy = redundancy;
}

void Sdp::AddVideoInfo(const VideoInfo_t& info)
{
    // Once a record is added with redundancy on, this stays set even if redundancy is turned off
    // later. Adding video with it on and audio with it off puts the group line in the video
    // message and the combined one, but not in the audio message.
    m_VideoRedundancy = m_VideoRedundancy || m_Redundancy;
    m_Video.push_back(info);
}

void Sdp::AddAudioInfo(const AudioInfo_t& info)
{
    m_AudioRedundancy = m_AudioRedundancy || m_Redundancy;
    m_Audio.push_back(info);
}

// The caller passes the flag in because each message covers different records. No "c=" line is
// written here, as every media description carries its own.
std::string Sdp::SessionText(bool redundancy) const
{
    const char* addressType = m_Session.addressType == 1 ? "IP6" : "IP4";
    std::string text;
    AddLine(text, "v=0");
    AddLine(text, "o=" + m_Session.originUser + " " + m_Session.sessionId + " " + m_Session.sessionVersion +
                      " IN " + addressType + " " + m_Session.originAddress);
    AddLine(text, "s=" + (m_Session.sessionName.empty() ? std::string(" ") : m_Session.sessionName));
    if (!m_Session.sessionInformation.empty())
        AddLine(text, "i=" + m_Session.sessionInformation);
    // 0 is a valid bandwidth and is written; only a negative one means none.
    if (m_Session.bandwidth >= 0)
        AddLine(text, "b=AS:" + std::to_string(m_Session.bandwidth));
    AddLine(text, "t=" + m_Session.startTime + " " + m_Session.stopTime);
    if (redundancy)
        AddLine(text, std::string("a=group:DUP primary secondary"));
    for (const std::string& attribute : m_Session.attributes)
        AddLine(text, "a=" + attribute);
    return text;
}

std::string Sdp::VideoText(const VideoInfo_t& info)
{
    std::string text;
    AddLine(text, "m=video " + info.port + " RTP/AVP " + info.payloadType);
    if (!info.mediaLabel.empty())
        AddLine(text, "i=" + info.mediaLabel);
    text += ConnectionLines(info.destinationAddress, info.ttl, info.sourceAddress);
    AddLine(text, "a=rtpmap:" + info.payloadType + " raw/90000");

    std::string params;
    // Skips empty values, so an unset field or an unknown code leaves no "name=" behind.
    // ParseParameters would refuse such a pair.
    const auto add = [&params](const std::string& name, const std::string& value)
    {
        if (!value.empty())
            params += name + "=" + value + "; ";
    };
    add("sampling", SamplingText(info.sampling));
    add("width", info.width);
    add("height", info.height);
    add("exactframerate", info.exactFrameRate);
    add("depth", info.depth);
    add("TCS", info.hdr == 1 ? "PQ" : "SDR");
    add("colorimetry", ColorimetryText(info.colorimetry));
    add("RANGE", info.range == 1 ? "FULL" : info.range == 2 ? "FULLPROTECT" : "");
    add("PM", "2110GPM");
    add("SSN", "ST2110-20:2017");
    add("TP", info.tp.empty() ? std::string("2110TPN") : info.tp);
    // Flags have no value, so they are appended directly. Just whether the field is empty matters;
    // its text is not written.
    if (!info.interlace.empty())
        params += "interlace; ";
    if (!info.segmented.empty())
        params += "segmented; ";
    add("PAR", info.par);
    add("packetmode", std::to_string(info.packetMode));
    add("pixelclock", info.pixelClock);
    add("vtotal", info.vTotal);
    add("htotal", info.hTotal);
    // Each entry ends in "; ", so removing one character leaves a final semicolon, as in
    // "width=1920; height=1080;". The reader skips the empty part behind it.
    if (!params.empty())
        params.pop_back();  // the blank after the last ";"
    AddLine(text, "a=fmtp:" + info.payloadType + " " + params);
    AppendCodeAttributes(text, info.attributeCodes, info.refClockKind, info.refClock,
                         info.mediaClock.empty() ? std::string("direct=0") : info.mediaClock, info.pathIndex,
                         nullptr);
    return text;
}

// Codes outside the tables still have to give a complete rtpmap, so they fall back to L24, 48000
// Hz and two channels. A record of unknown codes is thus written as "L24/48000/2".
std::string Sdp::AudioText(const AudioInfo_t& info)
{
    const char* encoding = TextOf(AUDIO_ENCODINGS, info.bitDepth);
    const unsigned rate = info.sampleRate < SAMPLE_RATES.size() ? SAMPLE_RATES[info.sampleRate] : 48000;
    const unsigned channels =
        info.channelCount < CHANNEL_COUNTS.size() ? CHANNEL_COUNTS[info.channelCount] : 2;
    std::string text;
    AddLine(text, "m=audio " + info.port + " RTP/AVP " + info.payloadType);
    text += ConnectionLines(info.destinationAddress, info.ttl, info.sourceAddress);
    AddLine(text, "a=rtpmap:" + info.payloadType + " " + (*encoding != '\0' ? encoding : "L24") + "/" +
                      std::to_string(rate) + "/" + std::to_string(channels));
    std::string order;
    for (const uint32_t group : info.channelOrder)
    {
        order += order.empty() ? "" : ",";
        // The undefined group carries the channel count of the whole stream in two digits: 2
        // channels give "U02" and 16 give "U16". The comparison also sends any code above 8 this
        // way, so the table is not read past its end.
        order += group < AUDIO_CHANNEL_GROUP_U
                     ? CHANNEL_GROUPS[group]
                     : "U" + std::string(channels < 10 ? "0" : "") + std::to_string(channels % 100);
    }
    if (order.empty())
        order = "U" + std::string(channels < 10 ? "0" : "") + std::to_string(channels % 100);
    AddLine(text, "a=fmtp:" + info.payloadType + " channel-order=SMPTE2110.(" + order + ")");
    // An unknown packet time becomes "" here, which leaves out the ptime and maxptime lines even
    // when their codes are listed.
    AppendCodeAttributes(text, info.attributeCodes, info.refClockKind, info.refClock,
                         info.mediaClock.empty() ? "direct=" + info.mediaClockOffset : info.mediaClock,
                         info.pathIndex, TextOf(PACKET_TIMES, info.packetTime));
    return text;
}

std::string Sdp::GetVideoMessage() const
{
    std::string text = SessionText(m_VideoRedundancy);
    for (const VideoInfo_t& info : m_Video)
        text += VideoText(info);
    return text;
}

std::string Sdp::GetAudioMessage() const
{
    std::string text = SessionText(m_AudioRedundancy);
    for (const AudioInfo_t& info : m_Audio)
        text += AudioText(info);
    return text;
}

std::string Sdp::GetMessage() const
{
    // One group line covers both kinds, so it appears when either was added with redundancy on.
    std::string text = SessionText(m_VideoRedundancy || m_AudioRedundancy);
    for (const VideoInfo_t& info : m_Video)
        text += VideoText(info);
    for (const AudioInfo_t& info : m_Audio)
        text += AudioText(info);
    return text;
}

// Parses in a single pass without backtracking. Whatever stands before the first "m=" line belongs
// to the session, and everything after an "m=" line belongs to that description until the next
// one.
bool Sdp::SetMessage(const std::string& text)
{
    m_Session = SessionInfo_t();
    // The flags stay off even for a redundant description. Its group line is kept among the
    // session attributes and is written again from there, so setting a flag as well would double
    // it.
    m_Redundancy = m_VideoRedundancy = m_AudioRedundancy = false;
    m_Video.clear();
    m_Audio.clear();

    std::string sessionAddress;
    std::string sessionTtl;
    bool sessionConnectionValid = true;
    bool inMedia = false;
    bool known = false;  // the current media description is video or audio
    Media_t media;
    // Closes the current description and stores it if it holds up. It does nothing before the
    // first "m=" line or for other media kinds, so it can be called at every boundary.
    const auto finish = [&]()
    {
        if (!inMedia || !known || !media.valid)
            return;
        // The session address is a fallback for a description without a "c=" line of its own. A
        // broken session line therefore harms only the descriptions that depend on it.
        if (media.address.empty())
        {
            if (!sessionConnectionValid || sessionAddress.empty())
                return;
            media.address = sessionAddress;
            media.ttl = sessionTtl;
        }
        // Video and audio have separate limits of 16. Further descriptions are parsed but not
        // stored.
        if (media.video && m_Video.size() < MAX_DESCRIPTIONS)
        {
            VideoInfo_t info;
            if (ReadVideo(media, uint32_t(m_Video.size()), info))
                m_Video.push_back(std::move(info));
        }
        else if (!media.video && m_Audio.size() < MAX_DESCRIPTIONS)
        {
            AudioInfo_t info;
            if (ReadAudio(media, uint32_t(m_Audio.size()), info))
                m_Audio.push_back(std::move(info));
        }
    };

    // The views made below point into the caller's text, and what is kept is copied into strings.
    const std::string_view all(text);
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find('\n', start);
        // The last line may lack its line end. start then moves past the size and the loop stops.
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A line that is too long is skipped whole, not cut, since half a parameter list could be
        // read as a different one.
        if (line.size() < 2 || line[1] != '=' || line.size() > MAX_LINE)
            continue;
        const char type = line[0];
        const std::string_view value = line.substr(2);
        if (type == 'm')
        {
            // The previous description has to be stored before media is reset two lines below, or
            // it would be lost.
            finish();
            inMedia = true;
            media = Media_t();
            const std::vector<std::string_view> parts = Split(value, ' ');
            // For other kinds inMedia is still true and known false, so their lines are passed
            // over and do not end up in the session or the description before.
            known = parts.size() >= 4 && (parts[0] == "video" || parts[0] == "audio");
            if (!known)
                continue;
            media.video = parts[0] == "video";
            uint64_t number = 0;
            // The port may carry a count, as in "5000/2"; the part before the slash is used. Of
            // several payload types on the line, just the first is read.
            const std::string_view port = parts[1].substr(0, parts[1].find('/'));
            media.valid = ReadNumber(port, 5, 65535, number) && parts[2] == "RTP/AVP" &&
                          ReadNumber(parts[3], 3, 127, number);
            media.port = std::string(port);
            media.payloadType = std::string(parts[3]);
        }
        else if (!inMedia)
        {
            if (type == 'o')
            {
                const std::vector<std::string_view> parts = Split(value, ' ');
                // The origin is taken whole or not at all, so a malformed line leaves the defaults
                // and no mix of old and new fields.
                if (parts.size() == 6 && IsToken(parts[0]) && IsToken(parts[1]) && IsToken(parts[2]) &&
                    IsToken(parts[5]))
                {
                    m_Session.originUser = std::string(parts[0]);
                    m_Session.sessionId = std::string(parts[1]);
                    m_Session.sessionVersion = std::string(parts[2]);
                    m_Session.addressType = parts[4] == "IP6" ? 1 : 0;
                    m_Session.originAddress = std::string(parts[5]);
                }
            }
            else if (type == 's' && value.size() <= MAX_TOKEN)
                m_Session.sessionName = std::string(value);
            else if (type == 'i' && value.size() <= MAX_TOKEN)
                m_Session.sessionInformation = std::string(value);
            else if (type == 'c')
                ParseConnection(value, sessionAddress, sessionTtl, sessionConnectionValid);
            else if (type == 'a' && value.size() <= MAX_TOKEN &&
                     m_Session.attributes.size() < MAX_SESSION_ATTRIBUTES)
                m_Session.attributes.emplace_back(value);
        }
        else if (known)
        {
            if (type == 'c')
                ParseConnection(value, media.address, media.ttl, media.valid);
            else if (type == 'i' && value.size() <= MAX_TOKEN)
                media.label = std::string(value);
            else if (type == 'a')
                ParseAttribute(value, media);
        }
    }
    // No "m=" line follows the last description, so without this call it would be dropped.
    finish();
    return !m_Video.empty() || !m_Audio.empty();
}

std::string Sdp::TranslateFrameRate(const PictureInfo_t& info)
{
    // Besides covering a missing rate, this keeps the remainder below from dividing by zero.
    if (info.frameRateNum == 0 || info.frameRateDen == 0)
        return "0";
    if (info.frameRateNum % info.frameRateDen == 0)
        return std::to_string(info.frameRateNum / info.frameRateDen);
    // The fraction is not reduced: 120000 over 2002 stays "120000/2002".
    return std::to_string(info.frameRateNum) + "/" + std::to_string(info.frameRateDen);
}

std::string Sdp::GetInterlace(const PictureInfo_t& info)
{
    // A non-empty result in VideoInfo_t::interlace is what makes VideoText write the flag; ""
    // leaves it out.
    return info.scanType == PictureInfo_t::SCAN_TYPE_INTERLACED ? "interlace" : "";
}

std::string Sdp::GetSegmented(const PictureInfo_t& info)
{
    return info.scanType == PictureInfo_t::SCAN_TYPE_PROGRESSIVE_SEGMENTED ? "segmented" : "";
}

std::string Sdp::SamplingText(uint32_t code)
{
    // SAMPLING_UNKNOWN gives "", which VideoText turns into no "sampling=" entry at all.
    return TextOf(SAMPLINGS, code);
}

std::string Sdp::ColorimetryText(uint32_t code)
{
    return TextOf(COLORIMETRIES, code);
}
}  // namespace Vzm
