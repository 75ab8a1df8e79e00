#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "RtpDepacketizer.h"

// The FPGA's receive path of the H.264/HEVC decoder on a simulated board: while the server has the
// receive ring enabled and the IPMX input's video entry switched on, the model receives that
// entry's RTP stream (joining its group on the board's interface, source-specific when the board's
// own membership names sources, or taking the unicast port), takes it apart into NAL units and
// writes them into the receive ring as the ring's reader expects: 1024-byte blocks of a 16-byte
// header (arrival time, RTP time stamp, payload size, marker, payload type, continuity counter,
// cut) and up to 1008 bytes of an Annex B byte stream, each NAL unit behind its start code.
//
// What the server programs:
// - 0x99200: the ring on (1) or off; the ring's base and geometry are fixed (0x4000 blocks of 0x400
//   bytes at 0x8_7D00_0000);
// - 0x91E30: the payload types accepted, one a byte (96 and 98 carry H.264, 97 and 99 HEVC);
// - the receive table's mailbox (0x90310 port, 0x90344 entry, 0x90348..0x90354 data, 0x90340 strobe):
//   entry 3, the video channel of the H.264/HEVC input group (IPMX input .2, IP group 2; entry 0 is
//   the JPEG XS group's), gives the enable bit, the address
//   (a group, or the board's own address for unicast) and the UDP port.
//
// The reader takes every block from the read index up to the write index it found, in one pass,
// and releases each with a pulse of 0x99210 (1 then 0) too short for a poll to see or count. The
// model therefore publishes blocks a batch at a time and leaves a value of its own in the release
// word: the first pulse after a batch went out says the reader is taking it, and the read index
// moves on to the write index at once, before the reader's next pass looks at it; the next batch
// waits until the release word has stayed quiet for kSettleNs, the reader's pass being over. A
// caller that sees Step return true watches Released() without pause and steps again as soon as
// it is true. Small batches are cut into at least kMinBatchBlocks blocks, so a pass lasts long
// enough for that watch. The ring is never written past what the reader has released. A watch
// that comes too late (the watching thread held up past the reader's whole pass) lets the reader
// take the batch a second time: the reader's continuity check then reports it.
//
// Step touches nothing but the window, the ring and its socket, so a test runs it on plain memory.
class CSimStreamReceiver
{
public:
    // Offsets in the register window (physical 0x80000000).
    static constexpr uint32_t kRingEnable = 0x99200;
    static constexpr uint32_t kRingRelease = 0x99210;
    static constexpr uint32_t kRingWriteIndex = 0x99214;
    static constexpr uint32_t kRingReadIndex = 0x99218;
    static constexpr uint32_t kPayloadTypes = 0x91E30;
    static constexpr uint32_t kRxPortSelect = 0x90310;
    static constexpr uint32_t kRxTableStrobe = 0x90340;
    static constexpr uint32_t kRxTableAddress = 0x90344;
    static constexpr uint32_t kRxTableData = 0x90348;
    static constexpr uint32_t kVideoEntry = 3;

    // The ring in physical memory.
    static constexpr uint64_t kRingBase = 0x87D000000;
    static constexpr uint32_t kBlocks = 0x4000;
    static constexpr uint32_t kBlockSize = 0x400;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kPayloadMax = kBlockSize - kHeaderSize;
    static constexpr size_t kRingSize = size_t(kBlocks) * kBlockSize;

    static constexpr uint32_t kMinBatchBlocks = 64;
    static constexpr uint32_t kMaxBatchBlocks = 8192;  // the reader wants 4096 blocks free
    static constexpr uint64_t kSettleNs = 2000000;  // a reader held up mid-pass is not taken for done
    // NAL units waiting for the ring beyond this are dropped (and counted).
    static constexpr size_t kMaxStagedBytes = 16 * 1024 * 1024;

    struct Counts_t
    {
        uint64_t datagrams = 0;          // received on the socket
        uint64_t otherPayloadTypes = 0;  // not among those accepted, dropped
        uint64_t nalUnitsDropped = 0;    // no room left before the ring
        uint64_t blocks = 0;             // written into the ring
        uint64_t batches = 0;
    };

    // `window` is the register window's first word, `ring` the ring's kRingSize bytes; both outlive
    // the model. `interfaces` names the board's interface of each FPGA port (0, 1, 2).
    CSimStreamReceiver(volatile uint32_t* window, uint8_t* ring, std::vector<std::string> interfaces);
    ~CSimStreamReceiver();
    CSimStreamReceiver(const CSimStreamReceiver&) = delete;
    CSimStreamReceiver& operator=(const CSimStreamReceiver&) = delete;

    // Arms the strobe words and takes the entry the mailbox holds; called once before the first Step.
    void Reset();
    // Plays the receive path up to `nowNs`, the board clock in nanoseconds (time of day). True when
    // it published a batch the reader has not begun to take.
    bool Step(uint64_t nowNs);
    // The reader pulsed the release since the last batch went out.
    bool Released() const;
    // A batch is out that the reader has not begun to take.
    bool Waiting() const { return m_Phase == PHASE_WAITING; }
    // Units wait for the ring, or a batch is out that the reader has not finished with.
    bool Busy() const { return m_Phase != PHASE_IDLE || !m_Staged.empty(); }

    // The socket to wait on, -1 while none is open.
    int Socket() const { return m_Socket; }
    bool Receiving() const { return m_Socket >= 0; }
    // "239.1.2.3:5004 on eth0", what the open socket receives.
    std::string Describe() const;
    // Why the last try to receive failed ("" when it did not).
    const std::string& Error() const { return m_Error; }
    const Counts_t& Counts() const { return m_Counts; }
    const CRtpDepacketizer::Counts_t& StreamCounts() const { return m_Depacketizer.Counts(); }

    // The sources the board's kernel holds in include mode for `group` on interface `ifindex`, as
    // /proc/net/mcfilter lists them (host order), less those of `own`.
    static std::vector<uint32_t> IncludedSources(const std::string& mcfilter, int ifindex, uint32_t group,
                                                 const std::vector<uint32_t>& own);

private:
    struct Target_t
    {
        bool enabled = false;
        uint32_t address = 0;  // host order
        uint16_t port = 0;
        uint32_t nic = 0;
        bool operator==(const Target_t& other) const
        {
            return enabled == other.enabled && address == other.address && port == other.port && nic == other.nic;
        }
    };
    struct Staged_t
    {
        size_t offset;
        size_t size;  // start code included
        uint32_t timeStamp;
        uint8_t payloadType;
        bool endsFrame;
        uint64_t arrivalNs;
    };
    enum Phase_e
    {
        PHASE_IDLE,
        PHASE_WAITING,
        PHASE_SETTLING,
    };

    uint32_t Reg(uint32_t offset) const { return m_Window[offset / 4]; }
    void SetReg(uint32_t offset, uint32_t value) { m_Window[offset / 4] = value; }
    void TakeEntry();
    void FollowReleases(uint64_t nowNs);
    void FollowTarget(uint64_t nowNs);
    bool Open(uint64_t nowNs);
    void Close();
    std::vector<uint32_t> WantedSources(int ifindex) const;
    void Receive(uint64_t nowNs);
    void Stage(const CRtpDepacketizer::Nal_t& nal);
    void Publish();
    void WriteBlock(uint32_t index, const Staged_t& nal, size_t from, size_t length, uint8_t cut, bool marker);

    volatile uint32_t* m_Window;
    uint8_t* m_Ring;
    std::vector<std::string> m_Interfaces;
    Target_t m_Entry;
    Target_t m_Open;
    int m_Socket = -1;
    int m_Ifindex = 0;
    std::vector<uint32_t> m_Sources;  // joined source-specific; empty: any source
    uint64_t m_NextTryNs = 0;
    uint64_t m_NextSourcesNs = 0;
    std::string m_Error;

    CRtpDepacketizer m_Depacketizer;
    CRtpDepacketizer::Codec_e m_Codec = CRtpDepacketizer::CODEC_H264;
    uint64_t m_ArrivalNs = 0;
    std::vector<uint8_t> m_Datagram = std::vector<uint8_t>(65536);  // the largest UDP datagram
    std::vector<uint8_t> m_Bytes;
    std::deque<Staged_t> m_Staged;

    Phase_e m_Phase = PHASE_IDLE;
    uint64_t m_QuietSinceNs = 0;
    uint32_t m_Write = 0;
    uint8_t m_Cc = 1;
    Counts_t m_Counts;
};
