// Nca9555ControlHal with its two expanders answering on simulated buses (expander A on bus 0,
// expander B on bus 1, so a swapped bus object shows) and its pins on a private sysfs tree.

#include <gtest/gtest.h>

#include <thread>

#include "Clock.h"
#include "ExpanderChip.h"
#include "GpioTestSupport.h"
#include "I2cTestSupport.h"
#include "Nca9555ControlHal.h"
#include "SimI2cDev.h"

namespace
{
using Hal = Nca9555ControlHal;
using Port = Hal::Nca9555PortId_e;

// One write to an expander, with the access window's level (EMIO 18, sysfs 430) as it was.
struct Write_t
{
    // The letter is derived from the chip's bus address, not from the bus it was reached on.
    char expander;  // 'A' or 'B'
    uint8_t reg;
    std::string window;
    bool operator==(const Write_t&) const = default;
};
// GoogleTest prints a failed comparison through this. The register is cast to int because a
// uint8_t would be streamed as a character; {'A', 6, "0"} prints as A6@0.
std::ostream& operator<<(std::ostream& out, const Write_t& w)
{
    return out << w.expander << int(w.reg) << "@" << w.window;
}

// Member order is part of the set-up: the sysfs tree and bus paths come first, then the bus models
// and their routes, then the communicators that open those buses, and the HAL last. Destruction
// runs the other way, so the HAL is gone before anything it refers to.
class Nca9555ControlHalTest : public ::testing::Test
{
protected:
    Nca9555ControlHalTest()
    {
        // The chips and observers are attached in the constructor body, after all members are
        // built, so m_Writes holds nothing from the construction of m_Hal.
        m_BusA.Attach(Hal::EXPANDER_A_ADDR, std::make_unique<CExpanderChip>());
        m_BusB.Attach(Hal::EXPANDER_B_ADDR, std::make_unique<CExpanderChip>());
        for (CI2cBusModel* bus : {&m_BusA, &m_BusB})
        {
            // The window's level is read inside the callback, at the moment of the transfer;
            // reading it afterwards would show just the final level. Reads are not recorded.
            bus->SetObserver([this](const CI2cBusModel::Transfer_t& transfer) {
                if (transfer.kind == CI2cBusModel::Kind_e::Write)
                    m_Writes.push_back({transfer.address == Hal::EXPANDER_A_ADDR ? 'A' : 'B', transfer.reg,
                                        m_Root.File(430, "value")});
            });
        }
    }

    CExpanderChip& A() { return *m_BusA.FindAs<CExpanderChip>(Hal::EXPANDER_A_ADDR); }
    CExpanderChip& B() { return *m_BusB.FindAs<CExpanderChip>(Hal::EXPANDER_B_ADDR); }

    // The pins and bus paths exist before the communicators open their buses.
    bool PrepareRoot()
    {
        m_Root.Export(430, "out\n", "0");
        m_Root.Export(358, "out\n", "1\n");
        I2cTest::AddBusPaths();
        return true;
    }

    GpioTest::CGpioRoot m_Root;
    // The flag exists for its initializer, which makes PrepareRoot run after m_Root is built and
    // before the communicators below.
    bool m_Prepared = PrepareRoot();
    CI2cBusModel m_BusA{0};
    CI2cBusModel m_BusB{1};
    SimI2cDev::CScopedBus m_RouteA{m_BusA};
    SimI2cDev::CScopedBus m_RouteB{m_BusB};
    std::vector<Write_t> m_Writes;
    I2cCommunicator m_I2c0{"/dev/i2c-0"};
    I2cCommunicator m_I2c1{"/dev/i2c-1"};
    GpioController m_Gpio;
    // Bus 1, with expander B, is the first argument and bus 0 the second; exchanging them would
    // send each address to a bus without that chip.
    Hal m_Hal{m_I2c1, m_I2c0, m_Gpio};
};

TEST_F(Nca9555ControlHalTest, PortIdsReachTheirExpanderRegisterAndBitOnly)
{
    // Ids 0 to 15 belong to expander A and 16 to 31 to B, eight to a register. Id 21 is 21 - 16 =
    // 5, so bit 5 of output register 2 on B: 0x41 | 0x20 = 0x61.
    B().WriteRegister(2, 0x41);
    EXPECT_EQ(m_Hal.SetPortValue(Port(21), 1), 0);
    EXPECT_EQ(B().Get(2), 0x61) << "bit 5 set, the others kept";
    EXPECT_EQ(m_Hal.SetPortValue(Port(21), 2), 0) << "only bit 0 of the value counts";
    EXPECT_EQ(B().Get(2), 0x41);

    A().WriteRegister(3, 0x00);
    EXPECT_EQ(m_Hal.SetPortValue(Port(12), 1), 0);
    EXPECT_EQ(A().Get(3), 0x10);

    // Id 30 is pin 14 of B, bit 6 of direction register 7. A cleared bit means output: 0xFF
    // without 0x40 is 0xBF.
    EXPECT_EQ(m_Hal.SetPortIo(Port(30), Hal::PORT_OUTPUT), 0);
    EXPECT_EQ(B().Get(7), 0xBF);
    EXPECT_EQ(m_Hal.SetPortIo(Port(30), Hal::PORT_INPUT), 0);
    EXPECT_EQ(B().Get(7), 0xFF);

    B().SetPinLevel(9, false);
    EXPECT_EQ(m_Hal.GetPortValue(Port(25)), 0) << "bit 1 of input register 1 on 0x21";
    B().SetPinLevel(9, true);
    EXPECT_EQ(m_Hal.GetPortValue(Port(25)), 1);
    // This call takes a bus, a chip address and a pin from 0 to 15 instead of a port id; pin 9
    // here is port 25.
    EXPECT_EQ(m_Hal.Nca9555InvertIo(m_I2c1, Hal::EXPANDER_B_ADDR, 9), 0);
    EXPECT_EQ(B().Get(5), 0x02);
    EXPECT_EQ(m_Hal.GetPortValue(Port(25)), 0) << "read through the polarity inversion";

    // An id past 31 fails with -1 on a write, but a read returns 0, which looks the same as a low
    // pin.
    EXPECT_EQ(m_Hal.SetPortValue(Port(32), 1), -1);
    EXPECT_EQ(m_Hal.GetPortValue(Port(200)), 0);
}

TEST_F(Nca9555ControlHalTest, InitIoFramesItsOutputWritesWithTheAccessWindowThenPulsesTheReset)
{
    QW::Clock::CManualScope clock;
    std::vector<std::string> resetDuringWaits;
    // InitIo blocks on the manual clock, so it runs on its own thread while this one samples the
    // reset pin and advances the time.
    std::thread init([&] { EXPECT_TRUE(m_Hal.InitIo()); });
    for (int wait = 0; wait < 2; ++wait)
    {
        // A wait that ends after now is the next one; the one an advance ended is on its way out.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(1, QW::Clock::NowNs() + 1));
        resetDuringWaits.push_back(m_Root.File(358, "value"));
        QW::Clock::AdvanceMs(Hal::RESET_PULSE_MS);
    }
    init.join();

    // Repeated registers are separate one-bit updates, so the order of the list is part of the
    // check. The first nine writes, mostly directions, happen with the window at 0; the last six,
    // all outputs, with it at 1.
    const std::vector<Write_t> expected = {
        {'A', 6, "0"}, {'A', 6, "0"}, {'A', 6, "0"}, {'A', 7, "0"}, {'B', 6, "0"}, {'B', 6, "0"},
        {'B', 6, "0"}, {'B', 2, "0"}, {'B', 6, "0"}, {'A', 2, "1"}, {'A', 2, "1"}, {'A', 3, "1"},
        {'A', 2, "1"}, {'B', 2, "1"}, {'B', 2, "1"},
    };
    EXPECT_EQ(m_Writes, expected);
    EXPECT_EQ(m_Root.File(430, "value"), "0");
    EXPECT_EQ(resetDuringWaits, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(m_Root.File(358, "value"), "0");
    // Outputs from power-on (all high): A 7 high, 6, 5 and 12 low; B 16, 18 and 21 low.
    EXPECT_EQ(A().Get(2), 0x9F);
    EXPECT_EQ(A().Get(3), 0xEF);
    EXPECT_EQ(B().Get(2), 0xDA);
    EXPECT_EQ(A().Get(6), 0x1F);
    EXPECT_EQ(A().Get(7), 0xEF);
    // 0x9A has bits 0, 2, 5 and 6 clear, so ports 16, 18, 21 and 22 are outputs. Port 22 is
    // missing from the low outputs in 0xDA, so it stays high.
    EXPECT_EQ(B().Get(6), 0x9A);
}

TEST_F(Nca9555ControlHalTest, ModesPowerAndRs232SwitchTheirBits)
{
    m_Hal.SetHdbtTxMode();
    // The mask 0xE0 covers ports 5 to 7 of A. Transmit mode sets 5 and 6 and clears 7; receive
    // mode is the exact inverse, and port 16 on B follows ports 5 and 6.
    EXPECT_EQ(A().Get(2) & 0xE0, 0x60);
    EXPECT_EQ(B().Get(2) & 0x01, 0x01);
    EXPECT_EQ(m_Writes.front().window, "1");
    EXPECT_EQ(m_Writes.back().window, "1");
    m_Hal.SetHdbtRxMode();
    EXPECT_EQ(A().Get(2) & 0xE0, 0x80);
    EXPECT_EQ(B().Get(2) & 0x01, 0x00);
    EXPECT_EQ(m_Root.File(430, "value"), "0");

    B().WriteRegister(2, 0x00);
    m_Hal.PseModeSelect(Hal::PSE_MODE_1);
    m_Hal.PseSwitch(Hal::ENABLE);
    m_Hal.EnableRs232();
    // 0x64 is bits 2, 5 and 6. Bit 2 is the RS-232 one, as it survives when both PSE calls below
    // clear theirs. The out-of-range enable value 2 acts as off, because bit 0 of it is 0.
    EXPECT_EQ(B().Get(2), 0x64);
    m_Hal.PseSwitch(static_cast<Hal::Enable_e>(2));
    m_Hal.PseModeSelect(Hal::PSE_MODE_0);
    EXPECT_EQ(B().Get(2), 0x04);
}
}  // namespace
