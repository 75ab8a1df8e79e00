// The compressed-audio ring reader on a private root's "/dev/mem" and a model of the receive
// ring's registers (the read strobe advances the read index): the blocks it takes and in which
// order, the access units it joins and stamps, its pacing against the PCM output, what it makes
// of blocks that break the rules, and ffmpeg's ADTS frames passing through it unchanged.

#include "AudioFragmentInput.h"

#include "../LogCapture.h"
#include "AudioEncodeTestSupport.h"
#include "../../support/CommandRun.h"
#include "../../support/FfmpegAudio.h"
#include "../../support/ReceiveRingRegisters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace
{
using AudioEncodeTest::CBoardMemory;
namespace Ring = CompressedAudioRing;
using Input = AudioFragmentInput;

// The reader with its passes run by the test: sleeps are counted, and the thread's answer to a
// stop is the pass the test runs in its place.
class CPacedInput : public AudioFragmentInput
{
public:
    std::vector<uint32_t> sleeps;

protected:
    void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
    void RunThread() override {}
    void PauseThread() override { ReceiveThread(); }
};

// What the reader hands out, in order, standing in for the PCM output's flag.
class CRecorder
{
public:
    bool sendDone = true;
    // The output has written a unit's sound by the time the fragment call returns (a chain that
    // decodes at once); false: the flag stays as the reader left it.
    bool outputTakesUnits = true;

    bool GetSendDone() { return sendDone; }
    void SetSendDone(const bool& done)
    {
        Add("send " + std::string(done ? "true" : "false"));
        sendDone = done;
    }
    void Timestamp(unsigned long pts, unsigned int timestamp)
    {
        Add("ts " + std::to_string(pts) + " " + std::to_string(timestamp));
    }
    void Fragment(const Vzm::Fragment& fragment)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Fragments.emplace_back(fragment.GetData(), fragment.GetData() + fragment.GetSize());
            m_Pts.push_back(fragment.GetPts().GetValue());
        }
        if (outputTakesUnits)
            sendDone = true;
        Add("fragment " + std::to_string(fragment.GetPts().GetValue()) + " " + std::to_string(fragment.GetSize()));
    }
    void Attach(AudioFragmentInput& input)
    {
        input.SubscribeGetSendDoneFlag(QW::MakeFunctor(this, &CRecorder::GetSendDone));
        input.SubscribeSetSendDoneFlag(QW::MakeFunctor(this, &CRecorder::SetSendDone));
        input.SubscribeTimestamp(QW::MakeFunctor(this, &CRecorder::Timestamp));
        input.SubscribeFragment(QW::MakeFunctor(this, &CRecorder::Fragment));
    }
    bool WaitForFragments(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Fragments.size() >= count; });
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    std::vector<std::vector<uint8_t>> Fragments() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Fragments;
    }

private:
    void Add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Events.push_back(event);
        }
        m_Changed.notify_all();
    }

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
    std::vector<std::vector<uint8_t>> m_Fragments;
    std::vector<uint64_t> m_Pts;
};

// An ADTS frame of `length` bytes whose body bytes carry `seed`.
std::vector<uint8_t> AdtsFrame(size_t length, uint8_t seed)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = uint8_t(seed + i * 3);
    const uint8_t header[] = {0xFF,
                              0xF1,
                              0x0C,
                              uint8_t(0x80 | ((length >> 11) & 3)),
                              uint8_t(length >> 3),
                              uint8_t(((length & 7) << 5) | 0x1F),
                              0xFC};
    std::copy(header, header + std::min<size_t>(7, length), frame.begin());
    return frame;
}

std::vector<uint8_t> Block(uint8_t counter, uint8_t position, uint32_t timestamp, const uint8_t* payload,
                           size_t length)
{
    return AudioEncodeTest::ReceiveBlock(counter, position, timestamp, payload, length);
}

class AudioFragmentInputTest : public ::testing::Test
{
protected:
    AudioFragmentInputTest()
    {
        EXPECT_TRUE(m_Memory.IsReady());
        m_Recorder.Attach(m_Input);
    }

    // Lays `frame` into the ring from block `first` on; the counters go on from the last one laid.
    // Returns the index after the last block.
    uint32_t Lay(uint32_t first, const std::vector<uint8_t>& frame, uint32_t timestamp)
    {
        return AudioEncodeTest::LayFrame(m_Memory, first, frame, timestamp, m_Counter);
    }
    void LayBlock(uint32_t index, uint8_t position, uint32_t timestamp, const uint8_t* payload, size_t length)
    {
        m_Memory.PutRing(index * Ring::BLOCK_SIZE, Block(uint8_t(++m_Counter % 64), position, timestamp, payload, length));
    }
    void Indexes(uint32_t read, uint32_t write)
    {
        m_Registers.SetWord(Input::REG_READ_INDEX, read);
        m_Registers.SetWord(Input::REG_WRITE_INDEX, write);
    }

    QW::Path::CScopedRoot m_Root;
    CBoardMemory m_Memory;
    ReceiveRingRegisters m_Registers;
    FpgaMemAdapter::CScopedStore m_Route{m_Registers};
    LogCapture m_Log{"kvz.AudioFragmentInput"};
    CPacedInput m_Input;
    CRecorder m_Recorder;
    uint32_t m_Counter = 0;  // the counter of the block laid last; the reader starts after 0
};

TEST_F(AudioFragmentInputTest, StartProgramsTheReceiveRingThenTheAdtsParametersInTheirOrder)
{
    m_Input.Start();
    EXPECT_EQ(m_Registers.Writes(),
              (std::vector<RecordingMemAdapter::Write_t>{{0x99230, 0},
                                                         {0x99240, 0},
                                                         {0x99124, 8},
                                                         {0x99120, 0x79D00000},
                                                         {0x99238, 4096},
                                                         {0x99234, 512},
                                                         {0x99230, 1},
                                                         {0x91E90, 0},
                                                         {0x91E94, 0},
                                                         {0x91E98, 1},
                                                         {0x91E9C, 0},
                                                         {0x91EA0, 3},
                                                         {0x91EA4, 2}}));
    m_Input.Start();
    EXPECT_EQ(m_Log.Lines().back(), "WARN Start(): It has started");
}

TEST_F(AudioFragmentInputTest, BlocksAreTakenFromTheReadIndexRoundTheEndOfTheRing)
{
    m_Input.Start();
    uint32_t at = 4094;
    for (uint8_t seed = 1; seed <= 4; ++seed)
        at = Lay(at, AdtsFrame(100 + seed, seed), seed);
    ASSERT_EQ(at, 2u);
    Indexes(4094, 2);
    m_Input.ReceiveThread();

    const auto fragments = m_Recorder.Fragments();
    ASSERT_EQ(fragments.size(), 4u);
    for (uint8_t seed = 1; seed <= 4; ++seed)
        EXPECT_EQ(fragments[seed - 1], AdtsFrame(100 + seed, seed)) << int(seed);
    EXPECT_EQ(m_Registers.Word(Input::REG_READ_INDEX), 2u);
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("cc err"), std::string::npos) << line;
}

TEST_F(AudioFragmentInputTest, SlicesAreJoinedIntoOneUnitCutToItsFrameLengthAndStamped)
{
    m_Input.Start();
    const std::vector<uint8_t> sliced = AdtsFrame(1800, 9);  // positions 1, 2, 2, 3
    const std::vector<uint8_t> whole = AdtsFrame(300, 4);
    uint32_t at = Lay(0, sliced, 0x11223344);
    // Only the last block's timestamp goes with the unit.
    m_Memory.PutRing(0 * Ring::BLOCK_SIZE + Ring::RX_TIMESTAMP, {0xAA, 0xAA, 0xAA, 0xAA});
    ASSERT_EQ(at, 4u);
    at = Lay(at, whole, 77);
    Indexes(0, at);
    m_Recorder.outputTakesUnits = false;
    m_Input.ReceiveThread();
    // The unit not yet written out holds back the next one.
    EXPECT_EQ(m_Recorder.Events(), (std::vector<std::string>{"send false", "ts 0 287454020", "fragment 0 1800"}));
    m_Recorder.sendDone = true;
    m_Input.ReceiveThread();
    EXPECT_EQ(m_Recorder.Events().back(), "fragment 90000 300");
    const auto fragments = m_Recorder.Fragments();
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0], sliced);
    EXPECT_EQ(fragments[1], whole);
}

TEST_F(AudioFragmentInputTest, WhileTheOutputIsBusyEachPassSleepsAndThe150thGoesOnReading)
{
    m_Input.Start();
    Lay(0, AdtsFrame(200, 1), 5);
    Indexes(0, 1);
    m_Recorder.sendDone = false;
    for (int pass = 1; pass < 150; ++pass)
        m_Input.ReceiveThread();
    EXPECT_EQ(m_Input.sleeps, std::vector<uint32_t>(149, 1));
    EXPECT_TRUE(m_Recorder.Events().empty());
    m_Input.ReceiveThread();
    EXPECT_EQ(m_Input.sleeps.size(), 150u);
    EXPECT_EQ(m_Recorder.Events(), (std::vector<std::string>{"send true", "send false", "ts 0 5", "fragment 0 200"}));
    bool logged = false;
    for (const std::string& line : m_Log.Lines())
        logged |= line == "DEBUG ReceiveThread(): aac received timeout=150ms";
    EXPECT_TRUE(logged);
}

TEST_F(AudioFragmentInputTest, ABacklogOfMoreThanTenBlocksIsReleasedUnread)
{
    m_Input.Start();
    uint32_t at = 0;
    for (uint8_t i = 0; i < 11; ++i)
        at = Lay(at, AdtsFrame(50, i), i);
    Indexes(0, at);
    m_Registers.SetWord(Input::REG_WATER_LINE, 11);
    m_Input.ReceiveThread();
    EXPECT_TRUE(m_Recorder.Events().empty());
    EXPECT_EQ(m_Registers.Word(Input::REG_READ_INDEX), 11u);

    at = Lay(at, AdtsFrame(50, 1), 1);
    m_Registers.SetWord(Input::REG_WRITE_INDEX, at);
    m_Registers.SetWord(Input::REG_WATER_LINE, 10);
    m_Input.ReceiveThread();
    EXPECT_EQ(m_Recorder.Fragments().size(), 1u);
}

TEST_F(AudioFragmentInputTest, AFullOutputFifoPausesReadingFor20Ms)
{
    m_Input.Start();
    Lay(0, AdtsFrame(50, 1), 1);
    Indexes(0, 1);
    m_Registers.SetWord(Input::REG_OUTPUT_FIFO_LEVEL, 7168);
    m_Input.ReceiveThread();
    EXPECT_EQ(m_Input.sleeps, std::vector<uint32_t>{20});
    EXPECT_TRUE(m_Recorder.Events().empty());
    m_Registers.SetWord(Input::REG_OUTPUT_FIFO_LEVEL, 7167);
    m_Input.ReceiveThread();
    EXPECT_EQ(m_Recorder.Fragments().size(), 1u);
}

TEST_F(AudioFragmentInputTest, AContinuityGapIsLoggedOnceAndReadingGoesOn)
{
    m_Input.Start();
    const std::vector<uint8_t> frame = AdtsFrame(40, 1);
    // The reader stands after counter 0: 1 is in order; 62, 63, 0 after the one error of 62;
    // 5 after 3 is the second.
    const uint8_t counters[] = {1, 62, 63, 0, 1, 2, 3, 5};
    for (uint32_t i = 0; i < 8; ++i)
        m_Memory.PutRing(i * Ring::BLOCK_SIZE, Block(counters[i], 0, 0, frame.data(), frame.size()));
    Indexes(0, 8);
    m_Input.ReceiveThread();
    std::vector<std::string> errors;
    for (const std::string& line : m_Log.Lines())
        if (line.find("aac sliced cc err") != std::string::npos)
            errors.push_back(line);
    EXPECT_EQ(errors, (std::vector<std::string>{"ERROR ReadBlock(): aac sliced cc err: cur_slice_cc=62, last_slice_cc=1",
                                                "ERROR ReadBlock(): aac sliced cc err: cur_slice_cc=5, last_slice_cc=3"}));
    EXPECT_EQ(m_Recorder.Fragments().size(), 8u);
}

TEST_F(AudioFragmentInputTest, WhatIsNoFrameOrClaimsMoreThanWasReceivedIsCut)
{
    m_Input.Start();
    // Not an ADTS frame: an empty unit, still announced.
    const std::vector<uint8_t> noise(100, 0x42);
    uint32_t at = Lay(0, noise, 9);
    // A header claiming 2000 bytes in a single block: cut to the 496 received.
    std::vector<uint8_t> claims = AdtsFrame(2000, 3);
    claims.resize(Ring::PAYLOAD_MAX);
    at = Lay(at, claims, 10);
    // 18 first and middle slices without a last one: the 17 held are dropped, the unit goes on
    // from the 18th.
    const std::vector<uint8_t> payload = AdtsFrame(Ring::PAYLOAD_MAX, 5);
    for (int i = 0; i < 18; ++i)
    {
        LayBlock(at, i == 0 ? 1 : 2, 0, payload.data(), payload.size());
        at = (at + 1) % Input::RBUF_BLK_NUM;
    }
    LayBlock(at, 3, 11, payload.data(), 0);
    at = (at + 1) % Input::RBUF_BLK_NUM;
    for (uint32_t read = 0; read < at;)
    {
        const uint32_t next = std::min(read + 10, at);
        Indexes(read, next);
        m_Input.ReceiveThread();
        read = next;
    }
    const auto events = m_Recorder.Events();
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"send false", "ts 0 9", "fragment 0 0"}));
    EXPECT_EQ(events[5], "fragment 90000 496");
    EXPECT_EQ(events[8], "fragment 180000 496");
    bool dropped = false;
    for (const std::string& line : m_Log.Lines())
        dropped |= line == "ERROR ReadBlock(): 17 slices without a last slice dropped";
    EXPECT_TRUE(dropped);
}

TEST_F(AudioFragmentInputTest, IndexesOutsideTheRingEndThePassWithNothingRead)
{
    m_Input.Start();
    Lay(0, AdtsFrame(50, 1), 1);
    for (const auto& [read, write] : std::vector<std::pair<uint32_t, uint32_t>>{{4096, 1}, {0, 4096}, {0xFFFFFFFF, 0}})
    {
        Indexes(read, write);
        m_Input.ReceiveThread();
        EXPECT_TRUE(m_Recorder.Events().empty());
        EXPECT_EQ(m_Registers.WritesTo(Input::REG_READ_STROBE).size(), 1u);  // Start's reset
        EXPECT_NE(m_Log.Lines().back().find("ring indexes outside the ring"), std::string::npos);
    }
}

TEST_F(AudioFragmentInputTest, StopEmptiesTheRingAndStartForgetsAUnitCutShort)
{
    m_Input.Start();
    const std::vector<uint8_t> frame = AdtsFrame(1000, 2);
    uint32_t at = Lay(0, frame, 1);
    Indexes(0, 2);  // the first two of three slices
    m_Input.ReceiveThread();
    Indexes(2, at + 3);
    m_Input.Stop();
    EXPECT_EQ(m_Registers.Word(Input::REG_READ_INDEX), at + 3);
    m_Input.Stop();
    EXPECT_EQ(m_Log.Lines().back(), "WARN Stop(): It has stoped");

    m_Input.Start();
    const std::vector<uint8_t> next = AdtsFrame(60, 3);
    at = Lay(at + 3, next, 2);
    Indexes(at - 1, at);
    m_Input.ReceiveThread();
    ASSERT_EQ(m_Recorder.Fragments().size(), 1u);
    EXPECT_EQ(m_Recorder.Fragments()[0], next);
    EXPECT_EQ(m_Recorder.Events()[1], "ts 0 2");
}

TEST_F(AudioFragmentInputTest, TheDumpTakesEveryUnitWhileItsMarkerIsThere)
{
    const std::string dump = m_Root("/dev/shm/audio_record_input.aac");
    std::filesystem::create_directories(m_Root("/dev/shm"));
    m_Input.Start();
    uint32_t at = Lay(0, AdtsFrame(100, 1), 1);
    Indexes(0, at);
    m_Input.ReceiveThread();
    EXPECT_FALSE(std::filesystem::exists(dump));

    std::ofstream(m_Root("/dev/shm/audio_record_input")).put('1');
    const uint32_t before = at;
    at = Lay(at, AdtsFrame(120, 2), 2);
    at = Lay(at, AdtsFrame(700, 3), 3);
    Indexes(before, at);
    m_Input.ReceiveThread();
    const std::string bytes = TestSupport::ReadWhole(dump);
    std::vector<uint8_t> expected = AdtsFrame(120, 2);
    const std::vector<uint8_t> second = AdtsFrame(700, 3);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    struct stat info = {};
    ASSERT_EQ(::stat(dump.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// ffmpeg's own ADTS stream of a tone, laid into receive blocks, comes out frame by frame with
// every byte as it was.
TEST_F(AudioFragmentInputTest, FfmpegAdtsFramesPassTheReaderUnchanged)
{
    const std::filesystem::path file = std::filesystem::path(m_Root.Folder()) / "tone.aac";
    TestSupport::EncodeAdtsTone(file, 48000, 2);
    const std::vector<std::vector<uint8_t>> frames = TestSupport::AdtsFrames(file);
    ASSERT_GT(frames.size(), 40u);

    m_Input.Start();
    uint32_t read = 4090;  // round the end of the ring as well
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const uint32_t write = Lay(read, frames[i], uint32_t(i * 1024));
        Indexes(read, write);
        m_Input.ReceiveThread();
        read = write;
    }
    EXPECT_EQ(m_Recorder.Fragments(), frames);
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

// The reader's own thread: a unit laid while it runs comes out, and Stop has its answer at once.
TEST(AudioFragmentInputThreadTest, TheThreadReadsUntilStopped)
{
    QW::Path::CScopedRoot root;
    CBoardMemory memory;
    ReceiveRingRegisters registers;
    FpgaMemAdapter::CScopedStore route{registers};
    AudioFragmentInput input;
    CRecorder recorder;
    recorder.Attach(input);
    const std::vector<uint8_t> frame = AdtsFrame(600, 7);
    memory.PutRing(0, Block(1, 1, 1, frame.data(), Ring::PAYLOAD_MAX));
    memory.PutRing(Ring::BLOCK_SIZE, Block(2, 3, 1, frame.data() + Ring::PAYLOAD_MAX, 600 - Ring::PAYLOAD_MAX));
    input.Start();
    registers.SetWord(Input::REG_WRITE_INDEX, 2);
    ASSERT_TRUE(recorder.WaitForFragments(1));
    input.Stop();
    EXPECT_EQ(recorder.Fragments()[0], frame);
    EXPECT_EQ(registers.Word(Input::REG_READ_INDEX), 2u);
}
}  // namespace
