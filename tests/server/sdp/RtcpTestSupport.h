#pragma once

// The FPGA's RTCP block as the server sees it through the register window, a reader of RTCP
// sender reports written from RFC 3550 for the test's own checks, and a unit's data model on a
// private board root.

#include "IMemAdapter.h"
#include "IpmxFpgaHal.h"
#include "RecordingMemAdapter.h"

#include "CParam.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CSlice.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RtcpTest
{
// The RTCP transmit and receive buffers of the FPGA over IMemAdapter. A transmit strobe latches the
// data word at the index into the selected channel's buffer (index 0 begins a new packet in the
// record of packets written); a length strobe latches the selected channel's length. The receive
// select, index and data registers answer from per-channel arrays; the valid flags and the clock
// register answer for the channel the status select names. Every other register is a plain word
// store (RecordingMemAdapter) that a test can set.
class FpgaRtcpModel : public IMemAdapter
{
public:
    static constexpr uint32_t CHANNELS = 8;

    struct Packet_t
    {
        uint32_t channel = 0;
        std::vector<uint32_t> words;
    };

    using IMemAdapter::Read;
    using IMemAdapter::Write;

    uint32_t Read(uint32_t offset) override
    {
        const uint32_t value = ReadModel(offset);
        return value;
    }

    void Write(uint32_t offset, uint32_t value) override
    {
        m_Store.Write(offset, value);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (offset == IpmxFpgaHal::RTCP_TX_STROBE && value == 1)
        {
            const uint32_t channel = m_Store.Word(IpmxFpgaHal::RTCP_TX_CHANNEL) % CHANNELS;
            const uint32_t index = m_Store.Word(IpmxFpgaHal::RTCP_TX_INDEX);
            const uint32_t word = m_Store.Word(IpmxFpgaHal::RTCP_TX_DATA);
            std::vector<uint32_t>& buffer = m_TxBuffers[channel];
            if (buffer.size() <= index)
                buffer.resize(index + 1);
            buffer[index] = word;
            if (index == 0 || m_Packets.empty() || m_Packets.back().channel != channel)
                m_Packets.push_back({channel, {}});
            m_Packets.back().words.push_back(word);
        }
        else if (offset == IpmxFpgaHal::RTCP_TX_LENGTH_STROBE && value == 1)
        {
            m_TxLengths[m_Store.Word(IpmxFpgaHal::RTCP_TX_CHANNEL) % CHANNELS] =
                m_Store.Word(IpmxFpgaHal::RTCP_TX_LENGTH);
        }
    }

    bool IsValid() const override { return true; }

    // The packets written since the last look, in order.
    std::vector<Packet_t> TakePackets()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<Packet_t> packets;
        packets.swap(m_Packets);
        return packets;
    }
    std::map<uint32_t, uint32_t> TxLengths()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_TxLengths;
    }
    std::vector<uint32_t> TxBuffer(uint32_t channel)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_TxBuffers[channel % CHANNELS];
    }

    // What the receive buffer of a channel holds, valid or not.
    void SetRxPacket(uint32_t channel, const std::vector<uint32_t>& words)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_RxBuffers[channel % CHANNELS] = words;
    }
    void SetRxValid(uint32_t channel, bool valid)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_RxValid[channel % CHANNELS] = valid;
    }
    // The RTCP video clock register as the FPGA holds it (the HAL reads it shifted right by 2).
    void SetClockRegister(uint32_t value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ClockRegister = value;
    }
    // How many receive data words were read.
    size_t RxReads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_RxReads;
    }

    RecordingMemAdapter& Store() { return m_Store; }

private:
    uint32_t ReadModel(uint32_t offset)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (offset == IpmxFpgaHal::RTCP_RX_DATA)
        {
            ++m_RxReads;
            const std::vector<uint32_t>& buffer = m_RxBuffers[m_Store.Word(IpmxFpgaHal::RTCP_RX_CHANNEL) % CHANNELS];
            const uint32_t index = m_Store.Word(IpmxFpgaHal::RTCP_RX_INDEX);
            return index < buffer.size() ? buffer[index] : 0;
        }
        const uint32_t statusChannel = m_Store.Word(IpmxFpgaHal::RTCP_RX_STATUS_CHANNEL) % CHANNELS;
        if (offset == IpmxFpgaHal::RTCP_RX_VALID)
            return m_RxValid[statusChannel] ? 1 : 0;
        if (offset == IpmxFpgaHal::RTCP_RX_VIDEO_CLOCK)
            return statusChannel == 0 ? m_ClockRegister : 0;
        return m_Store.Read(offset);
    }

    RecordingMemAdapter m_Store;
    std::mutex m_Mutex;  // guards everything below
    std::array<std::vector<uint32_t>, CHANNELS> m_TxBuffers;
    std::map<uint32_t, uint32_t> m_TxLengths;
    std::vector<Packet_t> m_Packets;
    std::array<std::vector<uint32_t>, CHANNELS> m_RxBuffers;
    std::array<bool, CHANNELS> m_RxValid{};
    uint32_t m_ClockRegister = 0;
    size_t m_RxReads = 0;
};

// The bytes of a word array as the FPGA sends them, most significant byte of each word first.
inline std::vector<uint8_t> WireBytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(word >> shift));
    return bytes;
}

// Checks an IPMX media-info report against RFC 3550 read from its bytes: version 2, no padding,
// report count 0, packet type 200, length = words - 1, the SSRC, five zero sender-info words, then
// the profile-specific extension "X1" whose length counts the words after it.
inline void ExpectSenderReport(const std::vector<uint32_t>& words)
{
    const std::vector<uint8_t> b = WireBytes(words);
    ASSERT_GE(b.size(), 32u);
    EXPECT_EQ(b[0] >> 6, 2) << "version";
    EXPECT_EQ(b[0] >> 5 & 1, 0) << "padding";
    EXPECT_EQ(b[0] & 0x1f, 0) << "report count";
    EXPECT_EQ(b[1], 200) << "packet type";
    EXPECT_EQ(size_t(b[2] << 8 | b[3]), words.size() - 1) << "length";
    EXPECT_EQ(uint32_t(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7], 0x12345678u) << "SSRC";
    for (size_t i = 8; i < 28; ++i)
        EXPECT_EQ(b[i], 0) << "sender info byte " << i;
    EXPECT_EQ(b[28], 'X');
    EXPECT_EQ(b[29], '1');
    EXPECT_EQ(size_t(b[30] << 8 | b[31]), words.size() - 8) << "extension length";
}

// A unit's data model on a private board root: the server with this checkout's schema, the groups
// of the variables the unit reads, the FPGA image link of the unit mode, and the eth0 adapter row.
class UnitBoard
{
public:
    std::string Open(bool encoder, const std::string& mac = "00:11:22:33:44:55")
    {
        for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
        {
            if (::mkdir(m_Root(folder).c_str(), 0755) != 0)
                return std::string("cannot make ") + folder;
        }
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, m_Argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    m_Root.Folder());
        if (!m_Opts->IsValid())
            return m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        m_Attached = std::make_unique<ZEL::CAttachedThread>(Engine());
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().CreateList("NetworkAdapter", ".0", nullptr);
        for (const char* group : {"InputSelection", "Output", "Hdr"})
            Engine().CreateGroup(group, ".0", nullptr);
        // The groups whose variables a decoder publishes stay unmade there, so a variable that reads
        // a value was written.
        for (const char* group : {"St2110OutputAudio", "AudioEncode", "Ptp"})
            Engine().CreateGroup(group, ".1", nullptr);
        if (encoder)
            Engine().CreateGroup("HdmiInput", ".1", nullptr);
        for (const char* inst : {".1", ".2"})
            Engine().CreateGroup("VideoEncode", inst, nullptr);
        if (!mac.empty())
        {
            ZEL::CParam row(ZEL::CParam::PT_OBJECT);
            row["networkadapterIndex"] = ZEL::CParam(std::string("0"));
            row["networkadapterMacAddress"] = ZEL::CParam(mac);
            Engine().InsertRow("NetworkAdapter", ".0", ".1", row);
        }
        Engine().UpdateVar("unitMode", ".0", encoder ? "2" : "1");
        if (::symlink(encoder ? "lite_transmit.bit" : "lite_receive.bit", m_Root("/rfs/active/boot/system.bit").c_str()) != 0)
            return "cannot link the FPGA image";
        return "";
    }

    void Close()
    {
        m_Attached.reset();
        if (m_Server)
            m_Server->Stop();
    }

    ZEL::CZelServer& Server() { return *m_Server; }
    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // A server-side write with its events delivered.
    void Write(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        Engine().WaitForEvents();
    }
    std::string Value(const std::string& label, const std::string& inst)
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }

private:
    QW::Path::CScopedRoot m_Root;
    char m_Program[8] = "test";
    char* m_Argv[2] = {m_Program, nullptr};
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<ZEL::CAttachedThread> m_Attached;
};

inline void Noop() {}

// Moves the manual clock on and runs what fell due on the schedule; a no-op event makes the run
// return even when nothing else is due.
inline void RunSchedule(QW::CSchedule& schedule, uint64_t ms = 0)
{
    QW::Clock::AdvanceMs(ms);
    schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
    schedule.ProcessSchedule();
}
}  // namespace RtcpTest
