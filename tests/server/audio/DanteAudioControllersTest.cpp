// DanteAudioInput and DanteAudioOutput on a private board with the fake Dante side: what reaches
// the FPGA's Dante areas and registers, the receive filter following the Dante port, the commits
// that start and stop the bridge threads, and the status they publish.

#include "DanteAudioInput.h"
#include "DanteAudioOutput.h"

#include "../../support/FfmpegAudio.h"
#include "../LogCapture.h"
#include "DanteAudioHal.h"
#include "FakeDanteModule.h"
#include "IpFpgaHal.h"
#include "RecordingMemAdapter.h"

#include "COp.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CThread.h"
#include "CZelServer.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace
{
// The tests read one write here as one announced block: the byte offset in the sample area sits in
// the high 16 bits and the byte length in the low 16, so a 256-byte block at offset 512 reads
// 0x02000100.
constexpr uint32_t kMetadataWord2 = DanteAudioHal::REG_METADATA_WORD2;

// Holds the server, schedule and register window that both controllers are built on. Neither
// controller exists until a test calls BuildInput or BuildOutput, which lets a test set variables
// or create the fake module first and have start-up meet them.
class DanteControllersTest : public ::testing::Test
{
protected:
    DanteControllersTest()
    {
        // The switch is static and outlives the fixture, so the destructor turns it back on once
        // both controllers are gone.
        QW::CThread::SetRealtimeAllowed(false);
        // The board's physical memory, sparse, reaching over the Dante audio area.
        std::filesystem::create_directories(m_Root("/dev"));
        std::ofstream(m_Root("/dev/mem")).close();
        std::filesystem::resize_file(m_Root("/dev/mem"),
                                     DanteAudioHal::SAMPLE_AREA_PHYSICAL + DanteAudioHal::SAMPLE_AREA_SIZE);
        m_Dante = std::make_unique<DanteAudioHal>(m_Mem);
        // argv needs writable characters, which a string literal does not give, and a null pointer
        // after its last entry.
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    QW::Path::Root());
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        m_Server->StartServer();
        // These groups belong to neighbours that no object here represents. The tests write the
        // neighbours' variables, such as dantedeviceNic and hdmiinputAudioSourceType, in their
        // place.
        for (const auto& [group, inst] : std::vector<std::pair<const char*, const char*>>{
                 {"DanteDevice", ".1"}, {"HdmiInput", ".1"}, {"AnalogAudio", ".1"}, {"InputSelection", ".0"}})
            Engine().CreateGroup(group, ZEL::COid(inst), nullptr);
    }
    // The controllers were built on the server and the schedule, so they go while both still
    // stand; only then is the server stopped.
    ~DanteControllersTest() override
    {
        m_Input.reset();
        m_Output.reset();
        m_Server->Stop();
        QW::CThread::SetRealtimeAllowed(true);
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }
    void BuildInput()
    {
        // Start-up work may wait in the event queue or on the schedule. RunDue carries it out
        // before the test looks at anything.
        m_Input =
            std::make_unique<DanteAudioInput>(*m_Server, ZEL::COid(".1"), m_Schedule, m_IpFpga, *m_Dante);
        RunDue();
    }
    void BuildOutput()
    {
        m_Output = std::make_unique<DanteAudioOutput>(*m_Server, ZEL::COid(".1"), m_Schedule, *m_Dante);
        RunDue();
    }

    // Delivers the queued events and runs what the schedule has due after ms more of its clock.
    void RunDue(uint32_t ms = 0)
    {
        // Events come first because their handlers may put work on the schedule. What they add is
        // timed from before the clock moves, so it can fall due within this same call.
        Engine().WaitForEvents();
        QW::Clock::AdvanceMs(ms);
        // An empty entry, so that the schedule has something to process even when no controller
        // has put work on it.
        m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([] {}), 0, false);
        m_Schedule.ProcessSchedule();
        // The work just run may have changed variables; their events are delivered before the
        // caller reads a result.
        Engine().WaitForEvents();
    }
    // Writes the variable directly with UpdateVar, as its owner would, and gives no verdict. Set
    // goes through a transaction instead, which a controller can refuse.
    void Publish(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        RunDue();
    }
    ZEL::CRet Set(const std::string& label, const std::string& value)
    {
        // The verdict is kept while RunDue carries out what the transaction caused, so a commit
        // has had its turn by the time the caller sees the result.
        const ZEL::CRet ret =
            Engine().Transact("test", {ZEL::COp(label, ZEL::COid(".1"), ZEL::CParam(value))});
        RunDue();
        return ret;
    }
    std::string Var(const std::string& label, const std::string& inst = ".1")
    {
        // The fallback text differs from any value the tests expect, so a variable without a value
        // fails a comparison visibly instead of passing as an empty string.
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }
    // Polls every 2000 ms of schedule time until the variable reads the value, completing
    // periods on the fake Dante side in between; false after 20 s of real time.
    bool PollUntil(const std::string& label, const std::string& value)
    {
        // The deadline uses the steady clock because QW::Clock is under manual control here and
        // moves only when advanced; a limit on it would not bound a real hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // With 16 samples to a period, 3000 periods are 48000 samples, one full turn of the
            // rings that Fake sets up. A test without a fake module still gets the schedule's
            // steps.
            if (m_Fake)
                m_Fake->Advance(3000);
            RunDue(DanteAudioInput::STATUS_PERIOD_MS);
            if (Var(label) == value)
                return true;
            // A real pause: the bridge threads run in real time and need it to take up the periods
            // just completed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    FakeDanteModule& Fake(FakeDanteModule::Config_t config = {})
    {
        // Overrides whatever the caller's config says, so the ring length is 48000 in each test;
        // other fields, such as rxChannels, pass through. A second call would replace the module
        // and end the earlier reference.
        config.samplesPerChannel = 48000;
        m_Fake = std::make_unique<FakeDanteModule>(config);
        EXPECT_TRUE(m_Fake->Create()) << m_Fake->Error();
        return *m_Fake;
    }
    // Two channels of 32 samples, sample i of channel j being base + i * 2 + j.
    static DanteAudio::Block_t Block(int32_t base)
    {
        // 64 words are 256 bytes, the block size behind the offsets and dump sizes the tests
        // expect. Block(1000) runs from 1000 to 1063.
        QW::CSlice<int32_t> slice(64);
        for (size_t i = 0; i < 64; ++i)
            slice[i] = base + int32_t(i);
        return {slice};
    }

    // Members are destroyed in reverse order, so the private root outlasts everything that
    // resolves paths under it. For the same reason m_Mem stands before the HALs that are built on
    // it.
    QW::Path::CScopedRoot m_Root;
    QW::Clock::CManualScope m_Clock;
    std::unique_ptr<FakeDanteModule> m_Fake;
    RecordingMemAdapter m_Mem;
    // Filled in the constructor's body, once /dev/mem exists at its full size.
    std::unique_ptr<DanteAudioHal> m_Dante;
    IpFpgaHal m_IpFpga{m_Mem};
    QW::CSchedule m_Schedule;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    std::unique_ptr<DanteAudioInput> m_Input;
    std::unique_ptr<DanteAudioOutput> m_Output;
};

TEST_F(DanteControllersTest, ReceivedBlocksFillFourPlacesOfTheFpgaAreaInTurn)
{
    BuildInput();
    // Drops the register writes of start-up, so that the writes counted below belong to blocks
    // alone.
    m_Mem.ClearRecord();
    for (int32_t block = 0; block < 5; ++block)
        m_Input->GetAudioData(0, Block(block * 1000));
    // Each block takes 256 bytes and there are four places, so the fifth block returns to offset
    // 0. The second one, for example, is announced as 256 << 16 | 256 = 0x01000100.
    std::vector<uint32_t> expected;
    for (const uint32_t offset : {0u, 256u, 512u, 768u, 0u})
        expected.push_back(offset << 16 | 256);
    EXPECT_EQ(m_Mem.WritesTo(kMetadataWord2), expected);
    EXPECT_EQ(m_Mem.WritesTo(DanteAudioHal::REG_METADATA_WORD1), std::vector<uint32_t>(5, 0));
    // The samples lie where they were announced: the fifth block over the first.
    for (const auto& [offset, base] :
         std::vector<std::pair<uint32_t, int32_t>>{{0, 4000}, {256, 1000}, {768, 3000}})
    {
        // Reads back through the HAL at the announced offset. Offset 0 must show 4000, the base of
        // the fifth block, while 256 still shows 1000 from the second.
        QW::CSlice<int32_t> read(64);
        m_Dante->ReadAudioData(offset, read);
        EXPECT_EQ(read[0], base) << offset;
        EXPECT_EQ(read[63], base + 63) << offset;
    }
    m_Input->GetAudioData(0, {});
    EXPECT_EQ(m_Mem.WritesTo(kMetadataWord2).size(), 5u) << "an empty block list writes nothing";
}

TEST_F(DanteControllersTest, ABlockTheFpgaCannotBeToldOfIsLeftOut)
{
    BuildInput();
    m_Mem.ClearRecord();
    m_Input->GetAudioData(0, {QW::CSlice<int32_t>(16384)});  // 65536 bytes: one more than 16 bits hold
    // 16383 words are 65532 bytes, or 0xfffc, the largest whole number of words that the 16-bit
    // length can state.
    m_Input->GetAudioData(0, {QW::CSlice<int32_t>(16383)});
    // The single write has 0 in its offset half, which shows that the block left out was not
    // announced and did not move the write position either.
    EXPECT_EQ(m_Mem.WritesTo(kMetadataWord2), std::vector<uint32_t>{0xfffc});
}

TEST_F(DanteControllersTest, WhileTheMarkerIsThereBothDirectionsDumpWhatTheyMove)
{
    BuildInput();
    BuildOutput();
    // Gives -1 for a file that is not there, which keeps a missing dump apart from an empty one.
    // The error_code form keeps the missing file from throwing.
    const auto size = [this](const char* file)
    {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(m_Root(file), ec);
        return ec ? -1 : int64_t(bytes);
    };
    m_Input->GetAudioData(0, Block(0));
    EXPECT_EQ(size(DanteAudioInput::DUMP_FILE), -1) << "no marker, no dump";

    std::filesystem::create_directories(m_Root("/dev/shm"));
    std::ofstream(m_Root(DanteAudioInput::DUMP_MARKER)).close();
    // The marker takes effect on a running controller. Two blocks of 256 bytes make 512, so the
    // block sent before the marker existed is not in the dump.
    m_Input->GetAudioData(0, Block(0));
    m_Input->GetAudioData(0, Block(0));
    EXPECT_EQ(size(DanteAudioInput::DUMP_FILE), 512);
    // Only the owner may read or write the dump. The mask leaves just the nine permission bits to
    // compare.
    EXPECT_EQ(std::filesystem::status(m_Root(DanteAudioInput::DUMP_FILE)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove(m_Root(DanteAudioInput::DUMP_FILE));
    // A descriptor kept open from before would go on writing to the removed file, and the size
    // would read -1. The 256 bytes show that the path is opened anew.
    m_Input->GetAudioData(0, Block(0));
    EXPECT_EQ(size(DanteAudioInput::DUMP_FILE), 256) << "a new dump in the removed one's place";

    // A link in the dump's place is not followed.
    const std::string elsewhere = m_Root("/elsewhere");
    std::ofstream(elsewhere).close();
    std::filesystem::create_symlink(elsewhere, m_Root(DanteAudioOutput::DUMP_FILE));
    DanteAudio::Block_t block;
    m_Output->GetAudioData(32, block);
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
    std::filesystem::remove(m_Root(DanteAudioOutput::DUMP_FILE));
    // With the link gone the dump is an ordinary new file: 32 samples in 2 channels of 4 bytes are
    // 256 bytes, this call's chunk alone.
    m_Output->GetAudioData(32, block);
    EXPECT_EQ(size(DanteAudioOutput::DUMP_FILE), 256);
}

// The Dante side's tone, received and dumped: ffmpeg reads the dump as the interleaved 32-bit
// samples it is and hears the tone.
TEST_F(DanteControllersTest, TheReceivedDumpIsTheDanteSidesToneToFfmpeg)
{
    // The marker is in place before the receiver starts, so the dump covers the stream from its
    // first block.
    std::filesystem::create_directories(m_Root("/dev/shm"));
    std::ofstream(m_Root(DanteAudioInput::DUMP_MARKER)).close();
    Fake();
    BuildInput();
    Publish("danteaudioinputEnableStatus", ".1", "1");
    const std::string dump = m_Root(DanteAudioInput::DUMP_FILE);
    // One second of sound in bytes: 48000 samples × 2 channels × 4 bytes = 384000.
    const uint64_t second = 48000 * 2 * sizeof(int32_t);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    // The existence check must come first: on failure file_size with an error_code returns the
    // largest unsigned value, which would pass as a dump that is long enough.
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(dump, ec) && std::filesystem::file_size(dump, ec) >= second))
    {
        // 300 periods of 16 samples are 4800 samples, a tenth of the ring, so at least ten rounds
        // are needed for the second of sound.
        m_Fake->Advance(300);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_Input.reset();  // the receiver's thread ends: the dump is whole
    ASSERT_GE(std::filesystem::file_size(dump), second);

    // The dump has no header, so ffmpeg has to be told the sample format, rate and channel count.
    const std::vector<std::string> raw = {"-f", "s32le", "-ar", "48000", "-ac", "2"};
    const TestSupport::AudioProbe_t probe = TestSupport::ProbeAudio(dump, raw);
    EXPECT_EQ(probe.codec, "pcm_s32le");
    EXPECT_EQ(probe.channels, 2);
    const std::vector<float> decoded = TestSupport::DecodeAudio(dump, raw);
    ASSERT_GE(decoded.size(), 2u * 48000);
    EXPECT_NEAR(TestSupport::ToneFrequency(decoded, 48000, 0), 1000.0, 2.0);
}

TEST_F(DanteControllersTest, TheReceiveFilterFollowsTheDantePortWithoutARestart)
{
    // Both captures start before the controller is built, because the first filter lines are
    // logged during its start-up.
    LogCapture filter("korvalen.ipfpgahal");
    LogCapture input("kvz.DanteAudioInput.1");
    FakeDanteModule::Config_t config;
    // Three channels differ from the 2 that is published before the receiver's first reset, so
    // reading 3 further down proves that the receiver is running.
    config.rxChannels = 3;
    Fake(config);
    BuildInput();
    const std::string entry = "cpu 4, channel 4, dst ip 239.255.0.0, dst port 4321";
    EXPECT_TRUE(filter.WaitForLine("nic 1, enable 2, " + entry));
    EXPECT_TRUE(filter.WaitForLine("nic 1, enable 1, " + entry));

    Publish("danteaudioinputEnableStatus", ".1", "1");
    ASSERT_TRUE(input.WaitForLine("CommitConfig Start dante audio receive"));
    ASSERT_TRUE(PollUntil("danteaudioinputChannels", "3")) << "the receiver runs";
    Publish("danteaudioinputEnableStatus", ".1", "1");  // the same value: no commit

    // Marks where the log stands now, so that the filter lines from start-up are not taken for
    // those of the port change.
    const size_t before = filter.Lines().size();
    Publish("dantedeviceNic", ".1", "2");
    const std::vector<std::string> lines = filter.Lines();
    std::vector<std::string> calls;
    for (size_t i = before; i < lines.size(); ++i)
        if (lines[i].find("SetRxDestinationIpAndPort() nic") != std::string::npos)
            calls.push_back(lines[i].substr(lines[i].find("nic")));
    // The order matters: the entry on the old port is written with enable 2 before the one on the
    // new port is written with enable 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"nic 1, enable 2, " + entry, "nic 2, enable 1, " + entry}));
    // Counted after the port change, so growth beyond this number means that blocks still arrive
    // with the new port set.
    const size_t blocks = m_Mem.WritesTo(kMetadataWord2).size();
    m_Fake->Advance(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_Mem.WritesTo(kMetadataWord2).size() == blocks && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(m_Mem.WritesTo(kMetadataWord2).size(), blocks) << "blocks still come";
    // One start line in the whole log shows that neither the repeated enable value nor the port
    // change restarted the receiver.
    size_t starts = 0;
    for (const std::string& line : input.Lines())
        starts += line.find("Start dante audio receive") != std::string::npos ? 1 : 0;
    EXPECT_EQ(starts, 1u);
}

TEST_F(DanteControllersTest, TheInputPublishesTheStreamAndItsActivity)
{
    FakeDanteModule::Config_t config;
    config.sampleRate = 22050;
    config.rxChannels = 3;
    Fake(config);
    BuildInput();
    // A status period passes while the input is not yet enabled, so the values read next are
    // published without a receiver.
    RunDue(DanteAudioInput::STATUS_PERIOD_MS);
    EXPECT_EQ(Var("danteaudioinputChannels"), "2") << "the defaults before the receiver's first reset";
    EXPECT_EQ(Var("danteaudioinputActiveStatus"), "2");

    Publish("danteaudioinputEnableStatus", ".1", "1");
    ASSERT_TRUE(PollUntil("danteaudioinputActiveStatus", "1"));
    EXPECT_EQ(Var("danteaudioinputChannels"), "3");
    EXPECT_EQ(Var("danteaudioinputSampleRate"), "3") << "22050 Hz is no rate of the table";
    EXPECT_EQ(Var("danteaudioinputSamplesPerPeriod"), "16");
    EXPECT_EQ(Var("danteaudioinputSamplesPerChannel"), "48000");
    EXPECT_EQ(Var("danteaudioinputMaxNumSamples"), "48000");

    ASSERT_TRUE(Set("danteaudioinputClearStatusApply", "1").Success());
    // RunDue and not PollUntil: PollUntil would complete 3000 periods on the fake side and bring
    // new samples, and the cleared maximum and inactive status could no longer be seen.
    RunDue(DanteAudioInput::STATUS_PERIOD_MS);
    EXPECT_EQ(Var("danteaudioinputMaxNumSamples"), "0");
    EXPECT_EQ(Var("danteaudioinputActiveStatus"), "2") << "until a second of sound has come again";

    Publish("danteaudioinputEnableStatus", ".1", "2");
    RunDue(DanteAudioInput::STATUS_PERIOD_MS);
    EXPECT_EQ(Var("danteaudioinputActiveStatus"), "2");
}

TEST_F(DanteControllersTest, TheOutputReadsTheFpgaRingInChunksAndWrapsAtItsEnd)
{
    BuildOutput();
    // The ring holds the word index at every word, and one ring more behind it.
    QW::CSlice<int32_t> words(2 * DanteAudioOutput::RING_BYTES / 4);
    // Each value is its own index, so a word that was read tells its byte offset when multiplied
    // by 4.
    for (size_t i = 0; i < words.Length(); ++i)
        words[i] = int32_t(i);
    m_Dante->WriteAudioInputData(0, words);
    std::vector<int32_t> starts;
    // 32 chunks of 256 bytes fill the 8192-byte ring, so the 33rd must start at 0 again. It leaves
    // the read offset at 256.
    for (int chunk = 0; chunk < 33; ++chunk)
    {
        DanteAudio::Block_t block;
        m_Output->GetAudioData(32, block);
        ASSERT_EQ(block.size(), 1u);
        ASSERT_EQ(block[0].Length(), 64u);
        starts.push_back(block[0][0] * 4);
    }
    std::vector<int32_t> expected;
    for (int chunk = 0; chunk < 32; ++chunk)
        expected.push_back(chunk * 256);
    expected.push_back(0);
    EXPECT_EQ(starts, expected);

    // From 8176, 20 words read 8176..8255 and leave the offset at 64.
    for (int chunk = 0; chunk < 30; ++chunk)  // from 256 on
    {
        DanteAudio::Block_t block;
        m_Output->GetAudioData(32, block);
    }
    DanteAudio::Block_t block;
    // The 30 chunks before this moved the offset from 256 to 7936. 30 samples in 2 channels are
    // 240 bytes, which bring it to 8176, 16 bytes short of the ring's end.
    m_Output->GetAudioData(30, block);  // 7936 + 240 = 8176
    block.clear();
    m_Output->GetAudioData(10, block);
    EXPECT_EQ(block[0][0], 8176 / 4);
    // The last word is 2063, beyond the ring's 2048 words: the read runs straight on into what
    // lies behind the ring. Had it been split at the end, this word would be 15.
    EXPECT_EQ(block[0][19], 8252 / 4);
    block.clear();
    // The offset itself does wrap: 8176 + 80 = 8256, less 8192 leaves 64, so the next read begins
    // at word 16.
    m_Output->GetAudioData(1, block);
    EXPECT_EQ(block[0][0], 64 / 4);
    block.clear();
    // A request for no samples adds no entry to the list.
    m_Output->GetAudioData(0, block);
    EXPECT_TRUE(block.empty());
}

TEST_F(DanteControllersTest, TheOutputIsActiveOnlyWhileItsSourceHasAudio)
{
    // The FPGA's ring holds sound (and so does what lies behind it, where reads run over).
    QW::CSlice<int32_t> sound(2 * DanteAudioOutput::RING_BYTES / 4);
    for (size_t i = 0; i < sound.Length(); ++i)
        sound[i] = 7;
    m_Dante->WriteAudioInputData(0, sound);
    Fake();
    // Source and enable are set before the controller is built, so its start-up finds them and no
    // later change is needed to begin sending.
    Engine().UpdateVar("danteaudiooutputAudioSource", ZEL::COid(".1"), "5");
    Engine().UpdateVar("danteaudiooutputEnable", ZEL::COid(".1"), "1");
    BuildOutput();
    ASSERT_TRUE(PollUntil("danteaudiooutputActiveStatus", "1")) << "the test tone counts as present";
    EXPECT_EQ(Var("danteaudiooutputChannels"), "2");

    Publish("hdmiinputAudioSourceType", ".1", "1");
    ASSERT_TRUE(Set("danteaudiooutputAudioSource", "1").Success());
    // Sound still lies in the FPGA's ring at this point, so the inactive status must come from the
    // HDMI source type and not from silent samples.
    m_Fake->Advance(3);
    RunDue(DanteAudioOutput::STATUS_PERIOD_MS);
    EXPECT_EQ(Var("danteaudiooutputActiveStatus"), "2") << "HDMI without audio";
    Publish("hdmiinputAudioSourceType", ".1", "3");
    EXPECT_TRUE(PollUntil("danteaudiooutputActiveStatus", "1"));

    // What the sender wrote into the transmit rings came from the FPGA's ring.
    m_Output.reset();
    bool written = false;
    // Where the sender placed the samples is not fixed, so the whole ring is searched for the
    // value 7 that fills the FPGA's ring.
    for (uint32_t i = 0; i < 48000 && !written; ++i)
        written = m_Fake->TxRing(1)[i] == 7;
    EXPECT_TRUE(written);
}

TEST_F(DanteControllersTest, AudioPresenceIsReadFromTheSourcesOwners)
{
    BuildOutput();
    // A case names a source, the variables to write first, each as label, instance and value, and
    // the status expected: 1 for audio present, 2 for none.
    struct Case_t
    {
        InputAudioSource_e source;
        std::vector<std::array<const char*, 3>> vars;
        uint32_t present;
    };
    // Cases build on one another, because variables keep their values. In the first IP case group
    // 2 is chosen and its stream is down, giving 2 although group 1 is connected. The next
    // connects group 2, and the last returns to group 1, whose connection was set two cases
    // before.
    const std::vector<Case_t> cases = {
        {INPUT_AUDIO_SOURCE_HDMI, {{"hdmiinputAudioSourceType", ".1", "1"}}, 2},
        {INPUT_AUDIO_SOURCE_HDMI, {{"hdmiinputAudioSourceType", ".1", "3"}}, 1},
        {INPUT_AUDIO_SOURCE_DANTE, {{"danteaudioinputActiveStatus", ".1", "2"}}, 2},
        {INPUT_AUDIO_SOURCE_ANALOG, {{"analogaudioInputStatus", ".1", "1"}}, 1},
        {INPUT_AUDIO_SOURCE_ANALOG, {{"analogaudioInputStatus", ".1", "2"}}, 2},
        {INPUT_AUDIO_SOURCE_IP,
         {{"inputselectionAudioIpGroup", ".0", "2"},
          {"ipmxinputConnectionStatus", ".1.1.2.1", "1"},
          {"ipmxinputConnectionStatus", ".2.1.2.1", "0"}},
         2},
        {INPUT_AUDIO_SOURCE_IP, {{"ipmxinputConnectionStatus", ".2.1.2.1", "1"}}, 1},
        {INPUT_AUDIO_SOURCE_IP, {{"inputselectionAudioIpGroup", ".0", "1"}}, 1},
        {INPUT_AUDIO_SOURCE_TONE, {}, 1},
    };
    for (const Case_t& c : cases)
    {
        for (const auto& var : c.vars)
            Engine().UpdateVar(var[0], ZEL::COid(var[1]), var[2]);
        // Asks the controller directly, with no schedule run in between, so the answer has to come
        // from the variables as they stand now.
        EXPECT_EQ(m_Output->GetAudioInputStatus(c.source), c.present) << c.source << " " << c.vars.size();
    }
}

TEST_F(DanteControllersTest, TheLatencyReadsAsAcceptedAndTheSameValueCommitsNothing)
{
    LogCapture output("kvz.DanteAudioOutput.1");
    Engine().UpdateVar("danteaudiooutputEnable", ZEL::COid(".1"), "1");
    BuildOutput();
    ASSERT_TRUE(output.WaitForLine("CommitConfig Start dante audio send"));
    // This set succeeds and yet the log holds one start line afterwards, so 5 is the latency
    // already in effect.
    ASSERT_TRUE(Set("danteaudiooutputTxLatency", "5").Success());
    ASSERT_TRUE(Set("danteaudiooutputEnable", "1").Success());
    const auto lines = output.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l)
                            { return l.find("Start dante audio send") != std::string::npos; }),
              1);
    EXPECT_FALSE(Set("danteaudiooutputTxLatency", "20001").Success())
        << "beyond what the lead can be worked out for";

    // A new value reads back at once, before any commit has applied it.
    Engine().Transact("test", {ZEL::COp("danteaudiooutputTxLatency", ZEL::COid(".1"), ZEL::CParam("12"))});
    EXPECT_EQ(m_Output->GetVolatileVal("danteaudiooutputTxLatency", ZEL::COid(".1"), Engine()).ToUInt32(0),
              12u);
    // Now the commit runs. The new latency takes effect through a fresh start of the sender, hence
    // the second start line.
    RunDue();
    EXPECT_TRUE(output.WaitForLine("CommitConfig Start dante audio send", 2));
}
}  // namespace
