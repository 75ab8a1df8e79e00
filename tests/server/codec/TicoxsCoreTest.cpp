/*
 * Checks the JPEG XS encoder and decoder by what they do to the hardware: the register accesses
 * recorded in m_Mem and the core library calls kept in a record for each core, looked up by
 * number. Resets run on a second thread while the test moves the clock, so their waits take no
 * real time and can be checked to the nanosecond. Configuration is checked through the core record
 * and the log, status through preset register words.
 */
#include "TicoxsDecoder.h"
#include "TicoxsEncoder.h"

#include "JpegXsTestSupport.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
using Access_t = RecordingMemAdapter::Access_t;

// CheckReset is a template because the two cores share only the shape of Reset. The write lists it
// takes are cumulative: each holds everything recorded so far, not just what the last step added.
class TicoxsCoreTest : public ::testing::Test, public JpegXsBench
{
protected:
    // Runs a reset on a thread and lets its two waits pass one after the other, checking that each
    // ends exactly at its time and that the writes before it are done.
    template <class Core>
    void CheckReset(Core& core, const std::vector<Write_t>& beforeFirstWait,
                    const std::vector<Write_t>& beforeSecondWait, const std::vector<Write_t>& all)
    {
        // Taken before the thread starts. The clock stands still until the test moves it, so the
        // first wait must end at exactly start + 100 ms however late the thread gets going.
        const uint64_t start = QW::Clock::NowNs();
        std::atomic<bool> done{false};
        std::thread resetting(
            [&]
            {
                core.Reset();
                done = true;
            });
        // Returning from here means the reset thread is parked in its wait, so the writes can be
        // compared without racing it. Moving the clock any earlier would shift the deadline that
        // the thread computes.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, start + 100 * kMs));
        EXPECT_EQ(m_Mem.Writes(), beforeFirstWait);
        QW::Clock::AdvanceMs(100);
        // 300 ms from the start: the 100 already passed plus a second wait of 200.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, start + 300 * kMs));
        EXPECT_EQ(m_Mem.Writes(), beforeSecondWait);
        QW::Clock::AdvanceMs(200);
        // The last writes come after the second wait, so they are complete only once the thread
        // has ended. A third wait in Reset would leave this call blocked, as nothing moves the
        // clock any more.
        resetting.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(m_Mem.Writes(), all);
        EXPECT_EQ(QW::Clock::NowNs() - start, 300 * kMs);
    }

    static constexpr uint64_t kMs = 1000000;
};

TEST_F(TicoxsCoreTest, EncoderResetTakesThreeHundredMillisecondsOfTheClockAndEndsReleased)
{
    TicoxsEncoder encoder;
    // Each register gets 0 and then 1. Two are raised before the first wait and the third after
    // it; all three go back to 0, in the same order, only after the second wait.
    const std::vector<Write_t> first = {{0x91030, 0}, {0x91030, 1}, {0x91034, 0}, {0x91034, 1}};
    std::vector<Write_t> second = first;
    second.insert(second.end(), {{0x91038, 0}, {0x91038, 1}});
    std::vector<Write_t> all = second;
    all.insert(all.end(), {{0x91030, 0}, {0x91034, 0}, {0x91038, 0}});
    CheckReset(encoder, first, second, all);
}

TEST_F(TicoxsCoreTest, DecoderResetTakesThreeHundredMillisecondsOfTheClockAndEndsReleased)
{
    TicoxsDecoder decoder;
    // The decoder has two registers, one raised before each wait.
    const std::vector<Write_t> first = {{0x91880, 0}, {0x91880, 1}};
    std::vector<Write_t> second = first;
    second.insert(second.end(), {{0x91884, 0}, {0x91884, 1}});
    std::vector<Write_t> all = second;
    all.insert(all.end(), {{0x91880, 0}, {0x91884, 0}});
    CheckReset(decoder, first, second, all);
}

TEST_F(TicoxsCoreTest, EncoderConfigurationIsLoggedSentWithItsHeaderAndStarted)
{
    LogCapture log("kvz.ticoxsencoder");
    TicoxsEncoder encoder;
    TicoxsEncoder::Config_t config;
    config.width = 3840;
    config.height = 2160;
    config.colorMode = IPX_COLOR_MODE_YUV420;
    config.weightType = 1;
    config.csProfile = IPX_CS_PROFILE_HIGH;
    config.colorDepth = 8;
    config.budget = 12345;
    config.profile = 0x4240;
    config.level = 0x2406;
    // Three 32-bit words make the header length of 12 bytes expected below. The middle word is
    // never assigned and has to arrive as 0.
    config.header = QW::CSlice<unsigned>(3);
    config.header[0] = 0x11223344;
    config.header[2] = 0xAABBCCDD;
    EXPECT_TRUE(encoder.Configure(config));

    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(0x93000);
    ASSERT_TRUE(record.encoderConfig.has_value());
    EXPECT_EQ(record.encoderConfig->width, 3840);
    EXPECT_EQ(record.encoderConfig->colorMode, IPX_COLOR_MODE_YUV420);
    EXPECT_EQ(record.encoderConfig->weightType, 1u);
    EXPECT_EQ(record.header, (std::vector<uint32_t>{0x11223344, 0, 0xAABBCCDD}));
    EXPECT_EQ(record.headerLength, 12u);
    EXPECT_EQ(record.state, Ticoxs::CORE_STATE_RUNNING);
    // The whole list is compared, so an added, missing or reordered line fails.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "DEBUG PrintConfig() image width: 3840",
                               "DEBUG PrintConfig() image height: 2160",
                               "DEBUG PrintConfig() The color mode: YUV420",
                               "DEBUG PrintConfig() The color depth: 8",
                               "DEBUG PrintConfig() The budget size: 12345",
                               "DEBUG PrintConfig() The weight type: PSNR",
                               "DEBUG PrintConfig() The cs profile: JPEG XS HIGH",
                               "DEBUG PrintConfig() The profile: 0x4240",
                               "DEBUG PrintConfig() The level: 0x2406",
                           }));
}

TEST_F(TicoxsCoreTest, HeaderLongerThanTheCoreHoldsIsRefusedWithNothingSent)
{
    LogCapture log("kvz.ticoxsencoder");
    TicoxsEncoder encoder;
    TicoxsEncoder::Config_t config;
    // The limit is exclusive: a header of exactly MAX_HEADER_WORDS, 64 words, is already refused.
    config.header = QW::CSlice<unsigned>(TicoxsEncoder::MAX_HEADER_WORDS);
    EXPECT_FALSE(encoder.Configure(config));
    // No calls at all means that the length is checked before the core is touched.
    EXPECT_TRUE(Ticoxs::GetCoreRecord(0x93000).calls.empty());
    EXPECT_EQ(log.Lines().back(),
              "ERROR Configure() codestream header of 64 words is longer than the core holds");
}

TEST_F(TicoxsCoreTest, DecoderLinePeriodFromHeightAndRate)
{
    struct Case_t
    {
        uint32_t height, rate;
        uint16_t period;
    };
    // The periods agree with 200,000,000 / (height x rate), cut to a whole number: 1080 x 30 is
    // 32400, which gives 6172.8 and so 6172. A height or rate of 0 gives 0 instead of a division
    // by zero.
    const Case_t cases[] = {{2160, 60, 1543}, {1080, 30, 6172}, {1080, 60, 3086}, {0, 60, 0}, {2160, 0, 0}};
    for (const Case_t& c : cases)
    {
        EXPECT_EQ(TicoxsDecoder::GetLinePeriod(c.height, c.rate), c.period) << c.height << "@" << c.rate;
    }
}

TEST_F(TicoxsCoreTest, DecoderConfigurationStopsSendsAndStarts)
{
    LogCapture log("ticoxsdecoder");
    TicoxsDecoder decoder;
    TicoxsDecoder::Config_t config{1920, 1080, 60, 1, 0x203, 4};
    EXPECT_TRUE(decoder.Configure(config));
    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(0x95000);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"ipx_dec_stop", "ipx_dec_send_cfg", "ipx_dec_start"}));
    // The rate of 60 is replaced by the line period, 3086 for 1080 lines; the other fields pass
    // through unchanged.
    EXPECT_EQ(record.decoderConfig, (ipx_dec_cfg_t{1920, 1080, 3086, 1, 0x203, 4}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DEBUG Configure()"}));
}

TEST_F(TicoxsCoreTest, StatusReadsTheCoreRegistersInOrder)
{
    TicoxsEncoder encoder;
    m_Mem.SetWord(0x91050, 3);
    m_Mem.SetWord(0x91054, 5);
    TicoxsEncoder::Status_t rates;
    encoder.GetStatus(rates);
    // The raw words are scaled: 3 x 144 = 432 and 5 x 64 = 320.
    EXPECT_EQ(rates.inputRate, 432u);
    EXPECT_EQ(rates.outputRate, 320u);

    TicoxsDecoder decoder;
    // Serves twice, first to preset the registers and then as the list of expected reads, so the
    // order of the rows is part of the test.
    const std::vector<std::pair<uint32_t, uint32_t>> registers = {
        {0x96000, 1280}, {0x96004, 720},        {0x9600c, 0x1230A}, {0x91830, 0xFC3},
        {0x91838, 0},    {0x91834, 0x3C000002}, {0x918a4, 10},      {0x918a8, 11},
        {0x91890, 12},   {0x91894, 13},         {0x91898, 1},
    };
    for (const auto& [offset, value] : registers)
    {
        m_Mem.SetWord(offset, value);
    }
    // Drops the encoder's reads from the record; the register words stay, or the decoder would
    // have nothing to read.
    m_Mem.ClearRecord();
    TicoxsDecoder::Status_t status;
    EXPECT_TRUE(decoder.GetStatus(status));
    std::vector<Access_t> reads;
    for (const auto& [offset, value] : registers)
    {
        reads.push_back({false, offset, value});
    }
    EXPECT_EQ(m_Mem.Accesses(), reads);
    // Some words are changed on the way: 0x1230A keeps its low 16 bits, 0x230A, 10 x 64 gives 640
    // and 11 x 4 gives 44.
    EXPECT_EQ(status, (TicoxsDecoder::Status_t{1280, 720, 12, 0x230A, 1, 0x3C000002, 640, 44, 12, 13, true}));

    // Only the FIP profile or none sets the flag; only 1 is locked.
    m_Mem.SetWord(0x91838, 0x4A40);
    m_Mem.SetWord(0x91898, 2);
    // The status is filled in even when the result is false: the flag goes from 1 to 0 in the same
    // call.
    EXPECT_FALSE(decoder.GetStatus(status));
    EXPECT_EQ(status.profileFlag, 0);
}
}  // namespace
