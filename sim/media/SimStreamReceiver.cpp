/*
 * Moves an RTP stream from a UDP socket into a ring of fixed-size blocks. A call of Step looks at
 * the mailbox and the release word, opens or closes the socket to match, drains it, and publishes
 * at most one batch. Datagrams go through the depacketizer, whose callback queues units in
 * m_Staged with their bytes back to back in m_Bytes; Publish takes from the front of both. m_Phase
 * gates publishing: idle, waiting once a batch is out, settling once a release is seen, then idle
 * again. m_Entry is what the mailbox asks for, m_Open what the socket was last opened or tried
 * for.
 */
#include "SimStreamReceiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "SimFrameBufferBlock.h"

namespace
{
constexpr uint32_t ENTRY_ENABLE = 0x80000000;
constexpr uint64_t NS_PER_S = 1000000000;
// Seconds from the NTP epoch (1900) to the board clock's (1970).
constexpr uint64_t NTP_UNIX_OFFSET = 2208988800ull;
// A failed socket is tried again this often; the board's memberships are looked at this often.
constexpr uint64_t RETRY_NS = NS_PER_S;
constexpr uint64_t SOURCES_NS = NS_PER_S;
// Datagrams taken in one step at most, so a flood cannot hold the ring back.
constexpr int MAX_DATAGRAMS_PER_STEP = 4096;
constexpr int RECEIVE_BUFFER = 8 * 1024 * 1024;
constexpr uint8_t START_CODE[4] = {0, 0, 0, 1};

std::string Dotted(uint32_t address)
{
    in_addr in{};
    in.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

bool IsMulticast(uint32_t address)
{
    return (address >> 28) == 0xE;
}

// Big-endian whatever the host's byte order, as the block header's 32-bit words are laid out.
void Put32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Takes host order. The multicast join requests need a whole sockaddr_storage, with the port left
// at 0; bind reads just the sockaddr_in at its start.
sockaddr_storage Storage(uint32_t address, uint16_t port = 0)
{
    sockaddr_storage storage{};
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(address);
    in->sin_port = htons(port);
    return storage;
}
}  // namespace

CSimStreamReceiver::CSimStreamReceiver(volatile uint32_t* window, uint8_t* ring, std::vector<std::string> interfaces)
    : m_Window(window),
      m_Ring(ring),
      m_Interfaces(std::move(interfaces)),
      m_Depacketizer([this](const CRtpDepacketizer::Nal_t& nal) { Stage(nal); })
{
}

CSimStreamReceiver::~CSimStreamReceiver() { Close(); }

// Putting the idle value in both strobe words makes any other value found later a sign that the
// server wrote there. Setting the read index equal to the write index starts the ring empty, and
// the modulo brings whatever the register held into the ring's range.
void CSimStreamReceiver::Reset()
{
    SetReg(kRxTableStrobe, CSimFrameBufferBlock::kStrobeIdle);
    SetReg(kRingRelease, CSimFrameBufferBlock::kStrobeIdle);
    // The indexes carry on from where a run before left them: a reader may be running.
    m_Write = Reg(kRingWriteIndex) % kBlocks;
    SetReg(kRingWriteIndex, m_Write);
    SetReg(kRingReadIndex, m_Write);
    m_Phase = PHASE_IDLE;
    // The mailbox holds the entry written last, perhaps before the model started.
    if (Reg(kRxTableAddress) == kVideoEntry)
        TakeEntry();
}

void CSimStreamReceiver::TakeEntry()
{
    const uint32_t w1 = Reg(kRxTableData);
    const uint32_t w3 = Reg(kRxTableData + 8);
    const uint32_t w4 = Reg(kRxTableData + 12);
    m_Entry.enabled = (w1 & ENTRY_ENABLE) != 0;
    m_Entry.address = (w3 & 0xFFFF) << 16 | w4 >> 16;
    m_Entry.port = uint16_t(w4 & 0xFFFF);
    m_Entry.nic = Reg(kRxPortSelect);
}

// The word stays changed until FollowReleases or Publish puts the idle value back, so a pulse that
// came and went between two looks is still seen.
bool CSimStreamReceiver::Released() const
{
    return Reg(kRingRelease) != CSimFrameBufferBlock::kStrobeIdle;
}

std::string CSimStreamReceiver::Describe() const
{
    if (m_Socket < 0)
        return "";
    std::string text = Dotted(m_Open.address) + ":" + std::to_string(m_Open.port) + " on " +
                       (m_Open.nic < m_Interfaces.size() ? m_Interfaces[m_Open.nic] : "?");
    for (size_t i = 0; i < m_Sources.size(); ++i)
        text += (i == 0 ? " from " : ", ") + Dotted(m_Sources[i]);
    return text;
}

bool CSimStreamReceiver::Step(uint64_t nowNs)
{
    if (Reg(kRxTableStrobe) != CSimFrameBufferBlock::kStrobeIdle)
    {
        // Re-armed before the entry is read, so a strobe that comes during the read is left for
        // the next step instead of being wiped.
        SetReg(kRxTableStrobe, CSimFrameBufferBlock::kStrobeIdle);
        if (Reg(kRxTableAddress) == kVideoEntry)
            TakeEntry();
    }
    FollowReleases(nowNs);
    FollowTarget(nowNs);
    if (m_Socket >= 0)
        Receive(nowNs);
    // Units that arrive while a batch is out stay staged; publishing them now would move the write
    // index under a reader still in its pass.
    if (m_Phase != PHASE_IDLE || m_Staged.empty())
        return false;
    Publish();
    return true;
}

// Each release seen while settling restarts the quiet time: with releases noticed at 10 ms and 11
// ms, the phase turns idle at the first step from 13 ms on. A release seen while idle changes
// nothing here, and Publish clears it before the next batch.
void CSimStreamReceiver::FollowReleases(uint64_t nowNs)
{
    if (m_Phase == PHASE_IDLE || !Released())
    {
        if (m_Phase == PHASE_SETTLING && nowNs - m_QuietSinceNs >= kSettleNs)
            m_Phase = PHASE_IDLE;
        return;
    }
    SetReg(kRingRelease, CSimFrameBufferBlock::kStrobeIdle);
    if (m_Phase == PHASE_WAITING)
    {
        // The reader is taking the batch: it reads up to the write index it found, so the read
        // index may be there already.
        SetReg(kRingReadIndex, m_Write);
    }
    m_Phase = PHASE_SETTLING;
    m_QuietSinceNs = nowNs;
}

// The socket is open just while the entry, the ring switch, the payload types and a nonzero port
// all allow it. Any difference from m_Open closes it, and the same call goes on to open the new
// target if that one is enabled.
void CSimStreamReceiver::FollowTarget(uint64_t nowNs)
{
    Target_t wanted = m_Entry;
    const bool payloadTypes = Reg(kPayloadTypes) != 0;
    wanted.enabled = wanted.enabled && Reg(kRingEnable) == 1 && payloadTypes && wanted.port != 0;
    if (m_Socket >= 0 && !(wanted == m_Open))
        Close();
    if (m_Socket >= 0 && IsMulticast(m_Open.address) && nowNs >= m_NextSourcesNs)
    {
        // The board's membership decides what the network delivers: follow its sources.
        m_NextSourcesNs = nowNs + SOURCES_NS;
        // Closing is enough to change the sources: the socket is then -1, so the code below opens
        // a new one, and Open reads the list afresh.
        if (WantedSources(m_Ifindex) != m_Sources)
            Close();
    }
    if (m_Socket >= 0 || !wanted.enabled)
    {
        if (!wanted.enabled)
            m_Error.clear();
        return;
    }
    // The wait holds for the target that failed, which m_Open still describes; a different target
    // is tried at once.
    if (nowNs < m_NextTryNs && m_Open == wanted)
        return;
    m_Open = wanted;
    if (!Open(nowNs))
        m_NextTryNs = nowNs + RETRY_NS;
}

// A row such as "2 eth0 0xef010203 0x0a000005 1 0" counts the sockets that include the source
// 10.0.0.5. A source in `own` has one of those counts from this model's socket, so it needs at
// least 2 to be listed. Without that, the model's own join would keep a source wanted after the
// board had left it.
std::vector<uint32_t> CSimStreamReceiver::IncludedSources(const std::string& mcfilter, int ifindex, uint32_t group,
                                                          const std::vector<uint32_t>& own)
{
    std::vector<uint32_t> sources;
    std::istringstream lines(mcfilter);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        int index = 0;
        std::string device, groupText, sourceText;
        unsigned long included = 0, excluded = 0;
        if (!(fields >> index >> device >> groupText >> sourceText >> included >> excluded) || index != ifindex)
            continue;
        // strtoul stops at the first character that is not a hex digit, so anything but the end of
        // the text there marks a malformed field, and the row is skipped.
        char* end = nullptr;
        const unsigned long rowGroup = std::strtoul(groupText.c_str(), &end, 16);
        if (*end != '\0' || rowGroup != group)
            continue;
        const unsigned long source = std::strtoul(sourceText.c_str(), &end, 16);
        if (*end != '\0' || source > UINT32_MAX)
            continue;
        const bool ours = std::find(own.begin(), own.end(), uint32_t(source)) != own.end();
        if (included > (ours ? 1u : 0u) && std::find(sources.begin(), sources.end(), uint32_t(source)) == sources.end())
            sources.push_back(uint32_t(source));
    }
    // Sorted so that the comparison with m_Sources in FollowTarget does not depend on the kernel's
    // row order, which could otherwise close the socket for an unchanged membership.
    std::sort(sources.begin(), sources.end());
    return sources;
}

// A file that cannot be read gives an empty list, which Open turns into a join for any source.
std::vector<uint32_t> CSimStreamReceiver::WantedSources(int ifindex) const
{
    // The namespace of this thread, which made the socket.
    std::ifstream file("/proc/thread-self/net/mcfilter");
    std::ostringstream text;
    text << file.rdbuf();
    return IncludedSources(text.str(), ifindex, m_Open.address, m_Sources);
}

bool CSimStreamReceiver::Open(uint64_t nowNs)
{
    // Cleared before WantedSources runs below: the new socket has joined nothing yet, so no count
    // may be taken off as its own.
    m_Sources.clear();
    const std::string nic = m_Open.nic < m_Interfaces.size() ? m_Interfaces[m_Open.nic] : "";
    m_Ifindex = nic.empty() ? 0 : int(::if_nametoindex(nic.c_str()));
    // if_nametoindex gives 0 for an unknown name, and an FPGA port beyond the list is given 0
    // above, so one test covers both.
    if (m_Ifindex == 0)
    {
        m_Error = "no interface for FPGA port " + std::to_string(m_Open.nic) + (nic.empty() ? "" : " (" + nic + ")");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        m_Error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The forced size needs a network administration privilege; without it the plain option
    // applies, which the kernel caps at its configured maximum.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &RECEIVE_BUFFER, sizeof RECEIVE_BUFFER) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER, sizeof RECEIVE_BUFFER);
    // Only what is sent to the entry's address: a group, or the board's own address.
    const sockaddr_storage local = Storage(m_Open.address, m_Open.port);
    const std::string where = Dotted(m_Open.address) + ":" + std::to_string(m_Open.port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(sockaddr_in)) != 0)
    {
        m_Error = "cannot receive on " + where + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // By default Linux also hands a socket the multicast traffic that other sockets on the host
    // have joined. IP_MULTICAST_ALL off limits it to its own joins, so the source list decides
    // what arrives.
    if (IsMulticast(m_Open.address))
    {
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
        const std::vector<uint32_t> sources = WantedSources(m_Ifindex);
        bool joined = true;
        if (sources.empty())
        {
            group_req request{};
            request.gr_interface = uint32_t(m_Ifindex);
            request.gr_group = Storage(m_Open.address);
            joined = ::setsockopt(fd, IPPROTO_IP, MCAST_JOIN_GROUP, &request, sizeof request) == 0;
        }
        for (uint32_t source : sources)
        {
            group_source_req request{};
            request.gsr_interface = uint32_t(m_Ifindex);
            request.gsr_group = Storage(m_Open.address);
            request.gsr_source = Storage(source);
            // After one failure no further join is tried, so errno is not overwritten by a later
            // one.
            joined = joined && ::setsockopt(fd, IPPROTO_IP, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request) == 0;
        }
        if (!joined)
        {
            m_Error = "cannot join " + Dotted(m_Open.address) + " on " + nic + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        m_Sources = sources;
        m_NextSourcesNs = nowNs + SOURCES_NS;
    }
    // The member takes the descriptor once bind and the joins have succeeded; the failure paths
    // above close it themselves and leave m_Socket at -1.
    m_Socket = fd;
    m_Error.clear();
    m_Depacketizer.Reset();
    return true;
}

// m_Phase and m_Write stay as they are, since a batch already in the ring is still the reader's to
// finish. Calling this with no socket open is harmless to the descriptor.
void CSimStreamReceiver::Close()
{
    if (m_Socket >= 0)
        ::close(m_Socket);
    m_Socket = -1;
    m_Sources.clear();
    // What was on its way is of a stream no longer received.
    m_Staged.clear();
    m_Bytes.clear();
}

void CSimStreamReceiver::Receive(uint64_t nowNs)
{
    // Set before any Push because Stage runs as its callback and reads it; units completed in one
    // step share this arrival time.
    m_ArrivalNs = nowNs;
    const uint32_t accepted = Reg(kPayloadTypes);
    std::vector<uint8_t>& datagram = m_Datagram;
    for (int i = 0; i < MAX_DATAGRAMS_PER_STEP; ++i)
    {
        // With MSG_TRUNC the result is the datagram's full length even when it did not fit, which
        // lets the size test below spot a cut one. An empty datagram gives 0 and does not end the
        // loop; an empty queue gives -1 and does.
        const ssize_t got = ::recv(m_Socket, datagram.data(), datagram.size(), MSG_TRUNC);
        if (got < 0)
            return;
        ++m_Counts.datagrams;
        if (size_t(got) > datagram.size())
            continue;  // no RTP packet of a stream this path takes is that large
        const uint8_t payloadType = got >= 2 ? datagram[1] & 0x7F : 0;
        bool taken = false;
        // With 0x6160 in the register, payload types 0x60 (96) and 0x61 (97) match. Unused bytes
        // are 0, so type 0 is ruled out.
        for (int shift = 0; shift < 32; shift += 8)
            taken = taken || (payloadType != 0 && ((accepted >> shift) & 0xFF) == payloadType);
        if (!taken)
        {
            ++m_Counts.otherPayloadTypes;
            continue;
        }
        // 96 and 98 carry H.264, 97 and 99 HEVC, as the reader announces them.
        m_Codec = (payloadType & 1) != 0 ? CRtpDepacketizer::CODEC_HEVC : CRtpDepacketizer::CODEC_H264;
        m_Depacketizer.Push(datagram.data(), size_t(got), m_Codec);
    }
}

// Units are kept or dropped whole. An offset is stored rather than a pointer because m_Bytes may
// move as it grows.
void CSimStreamReceiver::Stage(const CRtpDepacketizer::Nal_t& nal)
{
    if (m_Bytes.size() + sizeof START_CODE + nal.size > kMaxStagedBytes)
    {
        ++m_Counts.nalUnitsDropped;
        return;
    }
    const size_t offset = m_Bytes.size();
    m_Bytes.insert(m_Bytes.end(), START_CODE, START_CODE + sizeof START_CODE);
    m_Bytes.insert(m_Bytes.end(), nal.data, nal.data + nal.size);
    m_Staged.push_back({offset, sizeof START_CODE + nal.size, nal.timeStamp, nal.payloadType, nal.endsFrame, m_ArrivalNs});
}

void CSimStreamReceiver::WriteBlock(uint32_t index, const Staged_t& nal, size_t from, size_t length, uint8_t cut,
                                    bool marker)
{
    uint8_t* block = m_Ring + size_t(index) * kBlockSize;
    // Seconds count from 1900 as in NTP, but the second word holds plain nanoseconds, not NTP's
    // binary fraction.
    Put32(block, uint32_t(nal.arrivalNs / NS_PER_S + NTP_UNIX_OFFSET));
    Put32(block + 4, uint32_t(nal.arrivalNs % NS_PER_S));
    Put32(block + 8, nal.timeStamp);
    // The length takes twelve bits across two bytes: 1000 is 0x3E8 and is stored as 0x3E, 0x80.
    block[12] = uint8_t(length >> 4);
    block[13] = uint8_t((length & 0xF) << 4);
    block[14] = uint8_t((marker ? 0x80 : 0) | nal.payloadType);
    // The counter sits above the two cut bits: counter 5 with cut 3 gives 23. It runs on across
    // batches and wraps from 63 to 0, so the reader can notice a gap or a repeat.
    block[15] = uint8_t(m_Cc << 2 | cut);
    m_Cc = uint8_t((m_Cc + 1) % 64);
    std::memcpy(block + kHeaderSize, m_Bytes.data() + nal.offset + from, length);
}

void CSimStreamReceiver::Publish()
{
    // The units that go: whole ones, as many as a batch holds; one larger than a batch goes alone.
    size_t units = 0;
    size_t bytes = 0;
    size_t blocks = 0;
    while (units < m_Staged.size())
    {
        // Rounds up: 2500 bytes need 3 blocks of 1008.
        const size_t need = (m_Staged[units].size + kPayloadMax - 1) / kPayloadMax;
        if (units > 0 && blocks + need > kMaxBatchBlocks)
            break;
        blocks += need;
        bytes += m_Staged[units].size;
        ++units;
    }
    // A small batch is cut finer, so the reader's pass over it lasts.
    size_t piece = kPayloadMax;
    // A lone unit of 6400 bytes would fill 7 blocks; cut in pieces of 100 it fills 64. Below 64
    // bytes the division gives 0, and the minimum of 1 keeps the loop below advancing.
    if (blocks < kMinBatchBlocks)
        piece = std::max<size_t>(1, bytes / kMinBatchBlocks);

    // Cleared before the write index moves; done afterwards, it could wipe the reader's first
    // pulse for this batch.
    SetReg(kRingRelease, CSimFrameBufferBlock::kStrobeIdle);
    uint32_t index = m_Write;
    for (size_t u = 0; u < units; ++u)
    {
        const Staged_t& nal = m_Staged[u];
        for (size_t from = 0; from < nal.size; from += piece)
        {
            const size_t length = std::min(piece, nal.size - from);
            const bool first = from == 0;
            const bool last = from + length == nal.size;
            // 0 is a whole unit, 1 its first piece, 2 a middle one, 3 the last. With pieces of
            // 1008, a 2500-byte unit goes out as 1008 (1), 1008 (2) and 484 (3).
            const uint8_t cut = first && last ? 0 : first ? 1 : last ? 3 : 2;
            WriteBlock(index, nal, from, length, cut, last && nal.endsFrame);
            index = (index + 1) % kBlocks;
            ++m_Counts.blocks;
        }
    }
    m_Write = index;
    // Written once, after the last block, so the reader finds the batch as a whole.
    SetReg(kRingWriteIndex, m_Write);
    ++m_Counts.batches;
    m_Phase = PHASE_WAITING;

    if (units == m_Staged.size())
    {
        m_Staged.clear();
        m_Bytes.clear();
        return;
    }
    // The first unit left starts where the sent bytes end. With units at 0, 500 and 1200 and one
    // sent, 500 bytes go and the others move to 0 and 700.
    const size_t consumed = m_Staged[units].offset;
    m_Staged.erase(m_Staged.begin(), m_Staged.begin() + std::ptrdiff_t(units));
    m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + std::ptrdiff_t(consumed));
    for (Staged_t& nal : m_Staged)
        nal.offset -= consumed;
}
