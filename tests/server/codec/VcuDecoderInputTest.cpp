// VcuDecoderInput on a test FPGA: a recording window whose release pulses move the read index, and
// a ring in test memory that the test writes blocks into. The read thread runs on the manual clock:
// each pass ends in a timed pause, so the test advances the clock and waits for the next pause.

#include "FpgaMemAdapter.h"
#include "ReceiveRingFpga.h"

#include "Clock.h"

#include <gtest/gtest.h>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
constexpr uint32_t READ = VcuDecoderInput::REG_READ_INDEX;
constexpr uint32_t WRITE = VcuDecoderInput::REG_WRITE_INDEX;
constexpr uint32_t TIME_90K = 0x90AA0;  // the FPGA's free-running 90 kHz time

// The lines one log category writes.
class CLogLines : public log4cpp::AppenderSkeleton
{
public:
    // log4cpp hands out one shared category per name, so this object sees what the decoder input
    // logs under that name. The priority is lowered to DEBUG because lines below the category's
    // priority never reach an appender.
    CLogLines() : log4cpp::AppenderSkeleton("lines"), m_Category(log4cpp::Category::getInstance("kvz.vcudecin"))
    {
        m_Category.setPriority(log4cpp::Priority::DEBUG);
        m_Category.addAppender(*this);
    }
    // The appender was added by reference, so the category does not own it and would keep a
    // dangling pointer if it stayed registered after this object is gone.
    ~CLogLines() override { m_Category.removeAppender(this); }
    void close() override {}
    bool requiresLayout() const override { return false; }
    // log4cpp passes ownership of the layout to the appender. This one formats nothing, so it
    // deletes the layout at once instead of leaking it.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }
    // Whole lines are compared, not parts of them: a message with other numbers in it does not
    // count. Lines are never cleared, so a count covers the whole test so far.
    size_t Count(const std::string& text) const
    {
        std::lock_guard lock(m_Mutex);
        return size_t(std::count(m_Lines.begin(), m_Lines.end(), text));
    }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        // The read thread logs while the test thread may be counting, so both sides take the
        // mutex.
        std::lock_guard lock(m_Mutex);
        m_Lines.push_back(event.message);
    }

private:
    log4cpp::Category& m_Category;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

using Block_t = CReceiveRingFpga::Block_t;

// Members are destroyed in reverse order of declaration: the input and its memory route go before
// the log, the register store and the clock that the read thread uses. A new member that the
// thread depends on belongs above m_Input.
class VcuDecoderInputTest : public ::testing::Test
{
protected:
    void SetUp() override { Make(); }

    void Make(bool mapped = true)
    {
        // The old input goes first, while its memory route still stands. The route is reset
        // explicitly too, since assigning a new scope to the pointer would construct it before the
        // old one is destroyed.
        m_Input.reset();
        m_RingRoute.reset();
        m_Memory = mapped ? &m_Ring[0] : nullptr;
        m_RingRoute = std::make_unique<VcuRingMemory::CScopedMemory>(m_Memory);
        m_Input = std::make_unique<VcuDecoderInput>();
        // The bytes are copied into a string, so the record does not depend on ring memory that
        // later blocks may overwrite. No lock is taken: the vectors are filled during a pass, and
        // the test looks at them once the thread has paused again.
        m_Input->SubscribeFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [this](const Vzm::Fragment& f)
            { m_Fragments.push_back({std::string(reinterpret_cast<const char*>(f.GetData()), f.GetSize()), f.GetPts()}); }));
        m_Input->SubscribeRawFragment(VcuDecoderInput::FragmentFunctor_t::FromCallable(
            [this](const Vzm::Fragment& f) { m_RawSizes.push_back(f.GetSize()); }));
        m_Input->SubscribeStreamCodec(VcuDecoderInput::CodecFunctor_t::FromCallable(
            [this](const HcCodec_e& codec) { m_Codecs.push_back(codec); }));
        m_Input->SubscribeStreamGopMode(VcuDecoderInput::GopModeFunctor_t::FromCallable(
            [this](const HcStreamGopMode_e& mode) { m_GopModes.push_back(mode); }));
        m_Input->SubscribeVideoBitrate(
            VcuDecoderInput::BitrateFunctor_t::FromCallable([this](uint64_t rate) { m_Bitrates.push_back(rate); }));
        // Without this wait a test could advance the clock before the new read thread has reached
        // its first pause, and the advance would then wake nothing.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    }

    void TearDown() override { m_Input.reset(); }

    // Lets the read thread make its next pass (or passes) and waits until it pauses again.
    void Pass(uint64_t us = 10000)
    {
        QW::Clock::AdvanceUs(us);
        // After the advance the old pause has run out but may still be registered. Asking for a
        // waiter whose deadline lies beyond the present time counts only a new pause, that is, a
        // finished pass.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1));
    }

    // The configuration is set before the start, and one pass is made before the test puts a
    // block, so the test's blocks meet a thread that already runs as started.
    void Start(const VcuDecodeInputConfig_t& config = {})
    {
        m_Input->Configure(config);
        m_Input->Start();
        Pass();
    }

    // The FPGA writes a block at its write index and moves the index on.
    void Put(const Block_t& block) { m_Fpga.Put(m_Memory, block); }

    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(VcuRingMemory::DDR_SIZE);
    uint8_t* m_Memory = nullptr;
    QW::Clock::CManualScope m_Clock;
    CReceiveRingFpga m_Fpga;
    // The store refers to m_Fpga and must be declared after it, so that register access is routed
    // away from the object before it is destroyed.
    FpgaMemAdapter::CScopedStore m_Store{m_Fpga};
    CLogLines m_Log;
    std::unique_ptr<VcuRingMemory::CScopedMemory> m_RingRoute;
    std::unique_ptr<VcuDecoderInput> m_Input;

    std::vector<std::pair<std::string, Vzm::Pcr>> m_Fragments;
    std::vector<size_t> m_RawSizes;
    std::vector<HcCodec_e> m_Codecs;
    std::vector<HcStreamGopMode_e> m_GopModes;
    std::vector<uint64_t> m_Bitrates;
};

TEST_F(VcuDecoderInputTest, ProgramsTheRingAndDiscardsWhatArrivesBeforeStart)
{
    // Register 0x99200 gets 0 first and 1 last, so the five writes between them are made while it
    // holds 0. The comparison is exact in order as well as in value.
    const std::vector<Write_t> expected = {{0x99200, 0}, {0x99210, 0}, {0x99114, 8}, {0x99110, 0x7D000000},
                                           {0x99208, 0x4000}, {0x99204, 0x400}, {0x99200, 1}};
    const auto writes = m_Fpga.Writes();
    // Guards the iterator arithmetic below: with fewer than seven writes, begin() + 7 would run
    // past the end.
    ASSERT_GE(writes.size(), expected.size());
    EXPECT_EQ(std::vector<Write_t>(writes.begin(), writes.begin() + 7), expected);
    EXPECT_EQ(m_Log.Count("map success"), 1u);

    Put({"ab"});
    Put({"cd"});
    Pass();
    // Discarding still releases: both blocks move the read index on, although no subscriber hears
    // of them.
    EXPECT_EQ(m_Fpga.Releases(), 2u);
    EXPECT_TRUE(m_Fragments.empty());
}

TEST_F(VcuDecoderInputTest, ReadsWithAtLeast4096FreeBlocksAndDiscardsAtMost1025Otherwise)
{
    struct Case_t
    {
        uint32_t written;
        size_t fragments;
        size_t releases;
        size_t warnings;
    };
    // The ring has 0x4000 = 16384 blocks. With 12288 written, 4096 are free and all are read. With
    // 12289 written, 4095 are free, so 1025 are thrown away and 12289 - 1025 = 11264 become
    // fragments, while all 12289 are released.
    const Case_t cases[] = {{0x4000 - 4096, 0x4000 - 4096, 0x4000 - 4096, 0}, {0x4000 - 4095, 0x4000 - 4095 - 1025, 0x4000 - 4095, 1}};
    for (const auto& c : cases)
    {
        Make();
        m_Fragments.clear();
        // The test FPGA outlives each input, so the indexes that the case before left behind have
        // to go back to 0.
        m_Fpga.SetWord(READ, 0);
        m_Fpga.SetWord(WRITE, 0);
        const size_t before = m_Fpga.Releases();
        Start();
        // The index jumps without any block being written. The blocks are the zeroed ring memory,
        // which is enough because only counts are checked here.
        m_Fpga.SetWord(WRITE, c.written);
        Pass(300);
        EXPECT_EQ(m_Fragments.size(), c.fragments) << c.written;
        EXPECT_EQ(m_Fpga.Releases() - before, c.releases) << c.written;
        // The log is shared by both cases, so this is a running total. It fits because the case
        // without a warning comes first.
        EXPECT_EQ(m_Log.Count("rbuf almost full, empty size 4095"), c.warnings) << c.written;
    }
}

TEST_F(VcuDecoderInputTest, ReassemblesNalUnitsByTheirCutsOrPassesEachPayloadOn)
{
    const std::string full(1020, 'x');
    struct Case_t
    {
        const char* name;
        uint8_t assemble;
        std::vector<Block_t> blocks;
        std::vector<std::string> fragments;
        std::vector<size_t> raw;
    };
    // Cut 1 opens a unit, 2 continues it, 3 closes it and 0 is a whole unit. A raw fragment is the
    // payload with 16 bytes in front: "a" gives 17, and 1008 bytes give 1024, a full block.
    const Case_t cases[] = {
        {"cuts 1, 2, 2, 3 make one unit", 1, {{"a", 1}, {"bb", 2}, {"c", 2}, {"dd", 3}}, {"abbcdd"}, {17, 18, 17, 18}},
        {"cut 0 is a unit in itself", 1, {{"ab", 0}, {"cd", 0}}, {"ab", "cd"}, {18, 18}},
        {"a size above 1008 counts as 1008", 1, {{full, 0, 96, false, false, 0, 1020}}, {std::string(1008, 'x')}, {1024}},
        {"without reassembly each payload is a fragment", 0, {{"a", 1}, {"bb", 3}}, {"a", "bb"}, {17, 18}},
    };
    for (const auto& c : cases)
    {
        Make();
        // The test FPGA goes on counting over the cases, while each new input expects its first
        // block to carry 1.
        m_Fpga.SetNextCc(1);
        m_Fragments.clear();
        m_RawSizes.clear();
        VcuDecodeInputConfig_t config;
        config.assembleNalu = c.assemble;
        Start(config);
        for (const auto& block : c.blocks)
            Put(block);
        Pass(300);
        std::vector<std::string> fragments;
        for (const auto& f : m_Fragments)
            fragments.push_back(f.first);
        EXPECT_EQ(fragments, c.fragments) << c.name;
        EXPECT_EQ(m_RawSizes, c.raw) << c.name;
    }
    EXPECT_EQ(m_Log.Count("cc error old 0 new 1, rd addr 00000000"), 0u) << "the first block after Start has 1";
}

TEST_F(VcuDecoderInputTest, PayloadTypesAnnounceCodecAndGopModeAndGapsAreLoggedOncePerRun)
{
    Start();
    Put({"a", 0, 96});
    Put({"b", 0, 97});
    Put({"c", 0, 99});
    // Blocks a, b and c carry 1, 2 and 3, so d with 10 is a gap, e with 11 follows on and f with
    // 20 is a gap again. Blocks are 0x400 bytes apart: d is block 3 at 0xc00 and f is block 5 at
    // 0x1400.
    m_Fpga.SetNextCc(10);
    Put({"d", 0, 99});
    Put({"e", 0, 99});
    m_Fpga.SetNextCc(20);
    Put({"f", 0, 50});
    Pass(300);
    // Six blocks of four payload types lead to three announcements on each subscription: a value
    // that stays the same is not announced again.
    EXPECT_EQ(m_Codecs, (std::vector<HcCodec_e>{HC_CODEC_H264, HC_CODEC_H265, HC_CODEC_NONE}));
    EXPECT_EQ(m_GopModes,
              (std::vector<HcStreamGopMode_e>{HC_STREAM_GOP_MODE_1, HC_STREAM_GOP_MODE_2, HC_STREAM_GOP_MODE_NONE}));
    EXPECT_EQ(m_Log.Count("cc error old 3 new 10, rd addr 00000c00"), 1u);
    EXPECT_EQ(m_Log.Count("cc error old 11 new 20, rd addr 00001400"), 1u) << "a new run after a good block";
    // A gap in the counter is only logged; the blocks after it are delivered like the others.
    EXPECT_EQ(m_Fragments.size(), 6u);
}

TEST_F(VcuDecoderInputTest, EndOfStreamEndsTheBatchAndAStopFromItsSubscriberIsImmediate)
{
    std::vector<size_t> fragmentsAtEnd;
    bool stop = false;
    m_Input->SubscribeEndOfStream(VcuDecoderInput::EndOfStreamFunctor_t::FromCallable(
        [&]
        {
            fragmentsAtEnd.push_back(m_Fragments.size());
            // On the read thread: waiting for its own acknowledgement would hold it for a second
            // of a clock that does not move.
            if (stop)
                m_Input->Stop();
        }));
    Start();
    Put({"a"});
    Put({"", 0, 96, false, true});
    Put({"b"});
    Pass(300);
    // The subscriber is called after "a" has been delivered and before "b" is read. The end block
    // has no payload and makes no fragment of its own.
    EXPECT_EQ(fragmentsAtEnd, std::vector<size_t>{1});
    EXPECT_EQ(m_Fragments.size(), 2u) << "the block after the end in the next pass";

    stop = true;
    Put({"", 0, 96, false, true});
    Put({"c"});
    Pass(300);
    EXPECT_EQ(fragmentsAtEnd, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(m_Fpga.WritesTo(VcuDecoderInput::REG_ENABLE).back(), 0u);
    EXPECT_EQ(m_Fragments.size(), 2u) << "stopped: what follows is discarded";
    // The block "c" never became a fragment, yet the read index has caught up with the write
    // index, so a stopped input does not let the ring fill.
    EXPECT_EQ(m_Fpga.Word(READ), m_Fpga.Word(WRITE));
}

TEST_F(VcuDecoderInputTest, TheBitrateIsPublishedOnceASecondAndDropsToZeroWhenTheRingStaysEmpty)
{
    Start();
    Put({std::string(1000, 'x')});
    // One microsecond more than a second, so that the pass falls due for publishing.
    Pass(1000001);
    ASSERT_EQ(m_Bitrates.size(), 1u);
    EXPECT_GT(m_Bitrates[0], 0u);
    Put({std::string(1000, 'x')});
    Pass(300);
    EXPECT_EQ(m_Bitrates.size(), 1u) << "within the second";
    // 1001 passes of 300 us are only 300.3 ms, less than the publishing interval. The zero
    // therefore comes from the ring being found empty time after time, not from the next second.
    for (int i = 0; i < 1001; ++i)
        Pass(300);
    EXPECT_EQ(m_Bitrates, (std::vector<uint64_t>{m_Bitrates[0], 0}));
}

TEST_F(VcuDecoderInputTest, InvalidIndexesAndOverflowingUnitsAreDroppedAndReadingGoesOn)
{
    Start();
    // 0x5000 is 20480, beyond the last valid index of 16383. Equal indexes would otherwise look
    // like an empty ring, so the log line shows that the range is checked first.
    m_Fpga.SetWord(READ, 0x5000);
    m_Fpga.SetWord(WRITE, 0x5000);
    Pass(300);
    Pass(300);
    EXPECT_TRUE(m_Fragments.empty());
    EXPECT_EQ(m_Log.Count("invalid ring index, rd 20480 wr 20480"), 1u) << "once per run";
    EXPECT_EQ(m_Fpga.Releases(), 0u);

    // A unit of more than 4 MiB: what was gathered and the block that overflows go.
    m_Fpga.SetWord(READ, 0);
    m_Fpga.SetWord(WRITE, 0);
    Pass(300);
    const std::string payload(1008, 'n');
    // 4161 payloads of 1008 bytes are 4194288 bytes, 16 short of 4 MiB, so the 4162nd overflows.
    // Repeating cut 1 does not start afresh: the blocks go on being gathered until then.
    for (int i = 0; i < 4162; ++i)
        Put({payload, 1});
    Put({"end", 3});
    Pass(300);
    EXPECT_EQ(m_Log.Count("copy nalu fragment overflow"), 1u);
    ASSERT_EQ(m_Fragments.size(), 1u);
    // With the gathered bytes gone, the closing block stands alone and is delivered as a unit of
    // three bytes.
    EXPECT_EQ(m_Fragments[0].first, "end");
    EXPECT_EQ(m_Fpga.Word(READ), 4163u) << "every block released";
}

TEST_F(VcuDecoderInputTest, FramesAreTimedAgainstTheFpgasClockAndCanCarryIt)
{
    struct Case_t
    {
        uint32_t localStamp;
        uint32_t target;
        uint32_t tolerance;
        bool warned;
        uint64_t pts;
    };
    // Stream stamp 4910 against the FPGA's 5000: 90 ticks, 1000 us.
    const Case_t cases[] = {
        {1, 500, 2000, false, 5000},   // a tolerance above the target: the lower bound is 0
        {0, 5000, 1000, true, 4910},   // 1000 us is below 4000
        {0, 1000, 0, false, 4910},
    };
    for (const auto& c : cases)
    {
        Make();
        m_Fpga.SetNextCc(1);
        m_Fragments.clear();
        m_Fpga.SetWord(TIME_90K, 5000);
        VcuDecodeInputConfig_t config;
        config.inputLogLocalTimestampEnable = c.localStamp;
        config.inputLogDelayTarget = c.target;
        config.inputLogDelayTolerance = c.tolerance;
        Start(config);
        // The same text can come from an earlier case, so the check is on the difference.
        const size_t before = m_Log.Count("Frame cur90kTs 5000, frame90kTs 4910, delay 1000us");
        // This block ends a frame, which makes the next one the start of a frame, and that is
        // where the delay is measured. Its own stamp of 4000 would give another delay and so
        // another log text.
        Put({"end", 0, 96, true, false, 4000});
        Put({"start", 0, 96, false, false, 4910});
        Pass(300);
        ASSERT_EQ(m_Fragments.size(), 2u);
        // With the local stamp enabled the fragment carries the FPGA's time, 5000; otherwise it
        // keeps the stream's 4910.
        EXPECT_EQ(m_Fragments[1].second, Vzm::Pcr(c.pts)) << c.target;
        EXPECT_EQ(m_Log.Count("Frame cur90kTs 5000, frame90kTs 4910, delay 1000us") - before, c.warned ? 1u : 0u)
            << c.target;
    }
}

TEST_F(VcuDecoderInputTest, WithoutAMappingTheThreadStaysIdleAndStillStops)
{
    Make(false);
    EXPECT_EQ(m_Log.Count("map failed"), 1u);
    Start();
    // Only the index is moved, because there is no memory that Put could write into. Three blocks
    // seem to be waiting, and none may be read or released.
    m_Fpga.SetWord(WRITE, 3);
    Pass(300);
    EXPECT_EQ(m_Fpga.Releases(), 0u);
    EXPECT_TRUE(m_Fragments.empty());
    m_Input->Stop();
    EXPECT_EQ(m_Fpga.WritesTo(VcuDecoderInput::REG_ENABLE).back(), 0u);
}
}  // namespace
