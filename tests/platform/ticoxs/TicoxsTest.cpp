/*
 * Drives the ipx_enc and ipx_dec calls and checks what Ticoxs keeps of them: one record per core
 * address, holding the call names, configuration, header and state. State changes are also passed
 * to a register writer, which the fixture points at m_Marks so a test can compare the writes in
 * order. Records and writer are shared by the whole process, so the fixture clears both before and
 * after a test.
 */
#include "Ticoxs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
class TicoxsTest : public ::testing::Test
{
protected:
    TicoxsTest()
    {
        Ticoxs::ClearCoreRecords();
        Ticoxs::SetRegisterWriter([this](uint32_t offset, uint32_t value)
                                  { m_Marks.emplace_back(offset, value); });
    }
    ~TicoxsTest() override
    {
        // The writer's lambda captures this fixture, so it has to go before m_Marks does; a later
        // call would otherwise append to a destroyed vector.
        Ticoxs::SetRegisterWriter(nullptr);
        Ticoxs::ClearCoreRecords();
    }

    std::vector<std::pair<uint32_t, uint32_t>> m_Marks;
};

TEST_F(TicoxsTest, EncoderCoreKeepsItsConfigurationHeaderAndState)
{
    ipx_enc_cfg_t config;
    config.width = 1920;
    config.height = 1080;
    config.colorMode = IPX_COLOR_MODE_YUV422;
    config.depth = 10;
    config.budget = 777600;
    config.profile = 0x4A50;
    config.level = 0x2406;
    const uint32_t header[] = {0x2A000000, 0x7376706A, 0x16000000};

    ipx_enc_send_cfg(0x93000, &config);
    ipx_enc_load_pre_header(0x93000, header, 12, 1, 26);
    ipx_enc_start(0x93000);

    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(0x93000);
    EXPECT_EQ(record.calls,
              (std::vector<std::string>{"ipx_enc_send_cfg", "ipx_enc_load_pre_header", "ipx_enc_start"}));
    EXPECT_EQ(record.encoderConfig, config);
    EXPECT_EQ(record.header, (std::vector<uint32_t>(std::begin(header), std::end(header))));
    // The length counts bytes, not words: three 32-bit words make 12.
    EXPECT_EQ(record.headerLength, 12u);
    EXPECT_EQ(record.headerMode, 1u);
    EXPECT_EQ(record.headerSlot, 26u);
    EXPECT_EQ(record.state, Ticoxs::CORE_STATE_RUNNING);
    // Three calls give two marks: sending the configuration writes 1 and starting writes 2, while
    // loading the header writes nothing.
    EXPECT_EQ(m_Marks, (std::vector<std::pair<uint32_t, uint32_t>>{{0x93000, 1}, {0x93000, 2}}));
    // Each core has its own record.
    EXPECT_TRUE(Ticoxs::GetCoreRecord(0x95000).calls.empty());
}

TEST_F(TicoxsTest, DecoderCoreStopsConfiguresAndStarts)
{
    const ipx_dec_cfg_t config{3840, 2160, 1543, 0, 0, 11};
    ipx_dec_stop(0x95000);
    ipx_dec_send_cfg(0x95000, &config);
    ipx_dec_start(0x95000);
    ipx_dec_stop(0x95000);

    const Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(0x95000);
    EXPECT_EQ(record.calls.size(), 4u);
    EXPECT_EQ(record.decoderConfig, config);
    EXPECT_EQ(record.state, Ticoxs::CORE_STATE_STOPPED);
    // A stop writes 0, so the sequence stop, configure, start, stop reads 0, 1, 2, 0.
    EXPECT_EQ(m_Marks, (std::vector<std::pair<uint32_t, uint32_t>>{
                           {0x95000, 0}, {0x95000, 1}, {0x95000, 2}, {0x95000, 0}}));
}

TEST_F(TicoxsTest, MissingRecordsAndHeadersAreTakenAsNothing)
{
    ipx_enc_send_cfg(0x93000, nullptr);
    ipx_dec_send_cfg(0x95000, nullptr);
    // The length of 60 must not be believed when the header is null.
    ipx_enc_load_pre_header(0x93000, nullptr, 60, 1, 26);
    Ticoxs::CoreRecord_t record = Ticoxs::GetCoreRecord(0x93000);
    // The two calls are still logged by name, though they leave no configuration, header or mark.
    EXPECT_EQ(record.calls.size(), 2u);
    EXPECT_FALSE(record.encoderConfig.has_value());
    EXPECT_TRUE(record.header.empty());
    EXPECT_FALSE(Ticoxs::GetCoreRecord(0x95000).decoderConfig.has_value());
    EXPECT_TRUE(m_Marks.empty());

    // Without a writer the state is still kept.
    Ticoxs::SetRegisterWriter(nullptr);
    ipx_enc_start(0x93000);
    EXPECT_EQ(Ticoxs::GetCoreRecord(0x93000).state, Ticoxs::CORE_STATE_RUNNING);
    EXPECT_TRUE(m_Marks.empty());

    Ticoxs::ClearCoreRecords();
    EXPECT_TRUE(Ticoxs::GetCoreRecord(0x93000).calls.empty());
}
}  // namespace
