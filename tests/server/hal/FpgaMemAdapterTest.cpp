#include "FpgaMemAdapter.h"
#include "RecordingMemAdapter.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

class FpgaMemAdapterTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Store;
    FpgaMemAdapter m_Window{m_Store};
};

TEST_F(FpgaMemAdapterTest, BitFieldSetsAndClearsOneBitAndIgnoresBitsPast31)
{
    m_Store.SetWord(0x9a098, 0xF0);
    m_Window.WriteBitField(0x9a098, 2, true);
    EXPECT_EQ(m_Store.Word(0x9a098), 0xF4U);
    m_Window.WriteBitField(0x9a098, 7, false);
    EXPECT_EQ(m_Store.Word(0x9a098), 0x74U);
    m_Window.WriteBitField(0x9a090, 31, true);
    EXPECT_EQ(m_Store.Word(0x9a090), 0x80000000U);

    m_Store.ClearRecord();
    m_Window.WriteBitField(0x9a098, 32, true);
    m_Window.WriteBitField(0x9a098, 0xFFFFFFFF, false);
    EXPECT_EQ(m_Store.Word(0x9a098), 0x74U);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(FpgaMemAdapterTest, BitFieldsOfOneRegisterFromManyThreadsKeepEveryUpdate)
{
    std::vector<std::thread> threads;
    for (uint32_t bit = 0; bit < 8; ++bit)
    {
        threads.emplace_back(
            [this, bit]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    m_Window.WriteBitField(0x901bc, bit, i % 2 == 0);
                }
                m_Window.WriteBitField(0x901bc, bit, true);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(m_Store.Word(0x901bc), 0xFFU);
}

TEST_F(FpgaMemAdapterTest, OrPolarityIsOneWhileAnyUserIsEnabled)
{
    m_Window.RegisterCommonSwitchReg(0x9a084, "A", false);
    m_Window.RegisterCommonSwitchReg(0x9a084, "B", false);
    EXPECT_TRUE(m_Store.Accesses().empty()) << "registration writes nothing";

    m_Window.WriteCommonSwitchReg(0x9a084, "A", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "B", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "A", false);
    m_Window.WriteCommonSwitchReg(0x9a084, "B", false);
    EXPECT_EQ(m_Store.WritesTo(0x9a084), (std::vector<uint32_t>{1, 1, 1, 0}));
    EXPECT_EQ(m_Window.Read(0x9a084), 0U);
}

TEST_F(FpgaMemAdapterTest, AndPolarityIsOneOnlyWhileEveryUserIsEnabled)
{
    m_Window.RegisterCommonSwitchReg(0x9a084, "A", true);
    m_Window.RegisterCommonSwitchReg(0x9a084, "B", true);

    m_Window.WriteCommonSwitchReg(0x9a084, "A", false);
    m_Window.WriteCommonSwitchReg(0x9a084, "A", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "B", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "B", false);
    EXPECT_EQ(m_Store.WritesTo(0x9a084), (std::vector<uint32_t>{0, 0, 1, 0}));
}

TEST_F(FpgaMemAdapterTest, UnregisteredUserChangesNoVoteButTheRegisterIsStillWritten)
{
    m_Window.RegisterCommonSwitchReg(0x9a084, "A", false);
    m_Window.RegisterCommonSwitchReg(0x9a084, "B", false);
    m_Window.WriteCommonSwitchReg(0x9a084, "A", true);

    m_Window.WriteCommonSwitchReg(0x9a084, "C", false);
    EXPECT_EQ(m_Store.WritesTo(0x9a084), (std::vector<uint32_t>{1, 1}));

    m_Window.WriteCommonSwitchReg(0x9a084, "A", false);
    m_Window.WriteCommonSwitchReg(0x9a084, "C", true);
    EXPECT_EQ(m_Store.WritesTo(0x9a084), (std::vector<uint32_t>{1, 1, 0, 0}));
}

TEST_F(FpgaMemAdapterTest, NeverRegisteredOffsetIsNotWritten)
{
    m_Window.RegisterCommonSwitchReg(0x9a084, "A", false);
    m_Window.WriteCommonSwitchReg(0x9a088, "A", true);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(FpgaMemAdapterTest, SecondRegistrationKeepsTheVoteAndSetsPolarityForAllUsers)
{
    m_Window.RegisterCommonSwitchReg(0x9a084, "A", false);
    m_Window.RegisterCommonSwitchReg(0x9a084, "B", false);
    m_Window.WriteCommonSwitchReg(0x9a084, "A", true);  // OR: 1

    // B registers again with AND polarity: A keeps its vote, B is still disabled, so AND gives 0.
    m_Window.RegisterCommonSwitchReg(0x9a084, "B", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "C", true);
    m_Window.WriteCommonSwitchReg(0x9a084, "B", true);
    EXPECT_EQ(m_Store.WritesTo(0x9a084), (std::vector<uint32_t>{1, 0, 1}));
}

TEST_F(FpgaMemAdapterTest, PhysicalAddressFormsMeetTheOffsetForms)
{
    m_Store.SetWord(0x400010, 0x12345678);
    EXPECT_EQ(m_Window.ReadPhysicalAddr(0x80000000 + 0x400010), m_Window.Read(0x400010));
    EXPECT_EQ(m_Window.ReadPhysicalAddr(0x80400010), 0x12345678U);

    m_Window.WritePhysicalAddr(0x80420000, 7);
    EXPECT_EQ(m_Store.Writes(), (std::vector<Write_t>{{0x420000, 7}}));

    // Below the base or past the end of the window: refused.
    m_Store.ClearRecord();
    EXPECT_EQ(m_Window.ReadPhysicalAddr(0x7ffffffc), 0U);
    m_Window.WritePhysicalAddr(0xA0000000, 1);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(FpgaMemAdapterTest, OffsetsOutsideTheWindowOrUnalignedAreRefused)
{
    LogCapture log("korvalen.memadapter");
    m_Window.Write(FpgaMemAdapter::WINDOW_SIZE - 4, 1);
    m_Window.Write(FpgaMemAdapter::WINDOW_SIZE, 2);
    m_Window.Write(0xFFFFFFFC, 3);
    m_Window.Write(0x90002, 4);
    EXPECT_EQ(m_Window.Read(0x90001), 0U);
    EXPECT_EQ(m_Store.Accesses(),
              (std::vector<RecordingMemAdapter::Access_t>{{true, FpgaMemAdapter::WINDOW_SIZE - 4, 1}}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "ERROR Write(): offset 0x20000000 refused (window size 0x20000000, 4-aligned "
                               "words only)"}));
}

TEST_F(FpgaMemAdapterTest, InvalidWindowReadsZeroAndDropsWrites)
{
    LogCapture log("korvalen.memadapter");
    m_Store.SetWord(0x90018, 5);
    m_Store.SetValid(false);
    EXPECT_FALSE(m_Window.IsValid());
    EXPECT_EQ(m_Window.Read(0x90018), 0U);
    m_Window.Write(0x90018, 9);
    m_Window.WriteBitField(0x90018, 1, true);
    EXPECT_TRUE(m_Store.Accesses().empty());
    EXPECT_EQ(m_Store.Word(0x90018), 5U);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "ERROR Read(): window at physical 0x80000000 is not mapped: reads give 0, "
                               "writes are dropped"}));
}

TEST(FpgaMemAdapterInstanceTest, ProcessWideWindowRunsOverAStore)
{
    RecordingMemAdapter first;
    {
        FpgaMemAdapter::CScopedStore scope(first);
        FpgaMemAdapter* window = FpgaMemAdapter::Instance();
        EXPECT_EQ(window, FpgaMemAdapter::Instance());
        EXPECT_TRUE(window->IsValid());
        window->Write(0x90140, 0x80);
        window->RegisterCommonSwitchReg(0x9a084, "InputController", false);
        window->WriteCommonSwitchReg(0x9a084, "InputController", true);
        IMemAdapter& asInterface = *FpgaMemAdapter::Instance();
        EXPECT_EQ(asInterface.Read(0x90140), 0x80U);
    }
    EXPECT_EQ(first.Writes(), (std::vector<Write_t>{{0x90140, 0x80}, {0x9a084, 1}}));

    // A new store is a fresh board: no shared-switch users survive from the last one.
    RecordingMemAdapter second;
    FpgaMemAdapter::CScopedStore scope(second);
    FpgaMemAdapter::Instance()->WriteCommonSwitchReg(0x9a084, "InputController", true);
    EXPECT_TRUE(second.Accesses().empty());
    EXPECT_TRUE(first.Writes().size() == 2);
}
}  // namespace
