/*
 * Tests Rs232Hal along its two paths: the UART registers, checked on a recording store, and the
 * terminal device, checked on a pseudo-terminal linked at the board's path. The plain fixture
 * leaves the device closed; the derived one adds a scoped root and the pseudo-terminal, opens the
 * port and sets raw mode before each test. SetSpeed and the read to be interrupted both block, so
 * they run on another thread while the test moves the clock or interrupts.
 */
#include "Rs232Hal.h"

#include "../../support/Pty.h"
#include "../LogCapture.h"
#include "RecordingMemAdapter.h"

#include "CThread.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

// The slice points into the string's own storage, so a read fills the text in place. The string
// must outlive the call and keep its size.
QW::CSlice<unsigned char> Bytes(std::string& text)
{
    return QW::CSlice<unsigned char>(reinterpret_cast<unsigned char*>(text.data()), text.size());
}

class Rs232HalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Store;
    Rs232Hal m_Uart{m_Store};
};

// The device on a pseudo-terminal linked at the board path, in raw mode.
class Rs232HalPtyTest : public Rs232HalTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Pty.IsOpen());
        // The link has to exist before Open looks up the path.
        ASSERT_TRUE(m_Pty.LinkAt(m_Root("/dev/ttyUL2")));
        ASSERT_TRUE(m_Uart.Open("/dev/ttyUL2"));
        m_Uart.SetRawInputMode();
    }

    QW::Path::CScopedRoot m_Root;
    TestSupport::CPty m_Pty;
};
}  // namespace

TEST_F(Rs232HalTest, SpeedWritesRateAndClockThenPulsesTheStrobeForOneMillisecond)
{
    struct Case_t
    {
        uint32_t value;
        uint32_t rate;
    };
    // Values 0, 12 and 99 end up at 115200, the same rate as value 8.
    const Case_t cases[] = {{0, 115200},  {1, 1200},    {4, 9600},   {8, 115200},
                            {11, 921600}, {12, 115200}, {99, 115200}};
    QW::Clock::CManualScope clock;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.value);
        m_Store.ClearRecord();
        // SetSpeed waits out the strobe on a clock that stands still until this thread moves it,
        // hence the second thread.
        auto setting = std::async(std::launch::async, [&] { m_Uart.SetSpeed(SerialSpeed_e(c.value)); });
        // Once the call is waiting, its first three writes are done. Moving the clock earlier
        // could happen before the wait begins.
        ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
        // The strobe is up and stays up until a millisecond has passed.
        EXPECT_EQ(m_Store.Writes(),
                  (std::vector<Write_t>{{0x50101c, c.rate}, {0x501020, 6250000}, {0x501024, 1}}));
        QW::Clock::AdvanceUs(999);
        EXPECT_EQ(m_Store.WritesTo(0x501024), std::vector<uint32_t>{1});
        QW::Clock::AdvanceUs(1);
        // Joins the thread, so the write that lowers the strobe is in the record.
        setting.get();
        EXPECT_EQ(
            m_Store.Writes(),
            (std::vector<Write_t>{{0x50101c, c.rate}, {0x501020, 6250000}, {0x501024, 1}, {0x501024, 0}}));
    }
}

TEST_F(Rs232HalTest, LineFormatAndFlowControlChangeOnlyTheirField)
{
    struct Case_t
    {
        const char* what;
        void (*set)(Rs232Hal&, uint32_t);
        uint32_t value;
        uint32_t offset;
        uint32_t before;
        uint32_t after;
    };
    // Without captures, each lambda converts to the plain function pointer in Case_t. The casts
    // let a case pass a number such as parity 7.
    const auto dataBits = [](Rs232Hal& uart, uint32_t v) { uart.SetDataBits(SerialDataBits_e(v)); };
    const auto stopBits = [](Rs232Hal& uart, uint32_t v) { uart.SetStopBits(SerialStopBits_e(v)); };
    const auto parity = [](Rs232Hal& uart, uint32_t v) { uart.SetParity(SerialParity_e(v)); };
    const auto flow = [](Rs232Hal& uart, uint32_t v) { uart.SetFlowControl(SerialFlowControl_e(v)); };
    const auto irq = [](Rs232Hal& uart, uint32_t v) { uart.SetInterrupt(Enable_e(v)); };
    // Register 0x501028 holds parity in bits 11:8, stop bits in 7:4 and data bits in 3:0. Parity 5
    // is stored as 4 and stop bits 2 as 1, one less than the value, while parity 7 becomes 0. Data
    // bits are stored as 4 minus the value, so 3 gives 1. Flow control 1, 2 and 3 become 0, 0xC
    // and 3 in the low four bits of 0x50102c. The interrupt is bit 4 of 0x50100c: 1 sets it and 2
    // clears it.
    const Case_t cases[] = {
        {"parity 5", parity, 5, 0x501028, 0xFFFFF0FF, 0xFFFFF4FF},
        {"parity 1", parity, 1, 0x501028, 0x12345F78, 0x12345078},
        {"parity 2", parity, 2, 0x501028, 0x00000033, 0x00000133},
        {"parity 7", parity, 7, 0x501028, 0x00000F00, 0x00000000},
        {"stop bits 2", stopBits, 2, 0x501028, 0x00000F23, 0x00000F13},
        {"stop bits 1", stopBits, 1, 0x501028, 0x00000F33, 0x00000F03},
        {"data bits 1", dataBits, 1, 0x501028, 0x00000F30, 0x00000F33},
        {"data bits 3", dataBits, 3, 0x501028, 0x00000F3F, 0x00000F31},
        {"data bits 4", dataBits, 4, 0x501028, 0x00000F3F, 0x00000F30},
        {"flow 2", flow, 2, 0x50102c, 0xABCDEF01, 0xABCDEF0C},
        {"flow 3", flow, 3, 0x50102c, 0x000000F0, 0x000000F3},
        {"flow 1", flow, 1, 0x50102c, 0x0000000F, 0x00000000},
        {"interrupt on", irq, 1, 0x50100c, 0x00000001, 0x00000011},
        {"interrupt 2", irq, 2, 0x50100c, 0xFFFFFFFF, 0xFFFFFFEF},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The bits around the field start with known content, so a setter that touched them would
        // show in the written value.
        m_Store.SetWord(c.offset, c.before);
        m_Store.ClearRecord();
        c.set(m_Uart, c.value);
        EXPECT_EQ(m_Store.Writes(), (std::vector<Write_t>{{c.offset, c.after}}));
        EXPECT_TRUE(m_Store.WritesTo(0x501024).empty());  // no strobe
    }
}

TEST_F(Rs232HalTest, RegisterDataPath)
{
    // ReadByte looks at the status before taking a byte and again afterwards, so these four values
    // serve two calls: 1, 0 and then 0, 1.
    m_Store.ScriptReads(0x501008, {1, 0, 0, 1});
    // The byte is the low 8 bits of the data word: 0x1A5 gives 0xA5.
    m_Store.SetWord(0x501000, 0x1A5);
    unsigned char byte = 0;
    EXPECT_TRUE(m_Uart.ReadByte(byte));  // taken, none after it
    EXPECT_EQ(byte, 0xA5);
    byte = 0;
    // A true result does not prove that a byte was stored: here the variable keeps its 0, and true
    // announces a byte for the next call.
    EXPECT_TRUE(m_Uart.ReadByte(byte));  // none taken, one waiting now
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(m_Uart.ReadByte(byte));

    std::string text = "ab\r";
    m_Store.ClearRecord();
    m_Uart.WriteBytes(Bytes(text));
    EXPECT_EQ(m_Store.Writes(), (std::vector<Write_t>{{0x501004, 'a'}, {0x501004, 'b'}, {0x501004, '\r'}}));
}

TEST_F(Rs232HalTest, WithoutTheDeviceEveryTransferDoesNothing)
{
    // With an empty root the path cannot reach a real port of the machine that runs the test.
    const QW::Path::CScopedRoot root;
    LogCapture log("korvalen.rs232Hal");
    EXPECT_FALSE(m_Uart.Open("/dev/ttyUL2"));
    EXPECT_EQ(log.Lines().back(), "ERROR Error opening port: No such file or directory");
    EXPECT_FALSE(m_Uart.IsOpen());
    m_Uart.SetRawInputMode();
    std::string text = "x";
    // Even the read without a timeout has to return instead of blocking when nothing is open.
    EXPECT_EQ(m_Uart.Read(Bytes(text)), 0u);
    EXPECT_EQ(m_Uart.Read(Bytes(text), 10), 0u);
    EXPECT_EQ(m_Uart.NonBlockingRead(reinterpret_cast<unsigned char*>(text.data()), 1), 0u);
    EXPECT_EQ(m_Uart.Write(Bytes(text)), 0u);
    EXPECT_FALSE(m_Uart.Flush());
    EXPECT_TRUE(m_Uart.Close());
}

TEST_F(Rs232HalPtyTest, ControlBytesPassUnchangedBothWays)
{
    // The length is explicit because the text contains a zero byte. Outside raw mode a terminal
    // may convert CR and LF, take 0x03 as an interrupt, 0x11 and 0x13 as flow control and 0x7F as
    // erase.
    const std::string line("\x0D\x0A\x03\x11\x13\x7F\xFF\x00 end\n", 13);
    ASSERT_TRUE(m_Pty.Write(line));
    std::string got(64, '\0');
    // One read may return just part of the 13 bytes, so later reads append behind what has already
    // arrived.
    size_t count = m_Uart.Read(Bytes(got));
    while (count < line.size())
        count += m_Uart.Read(
            QW::CSlice<unsigned char>(reinterpret_cast<unsigned char*>(got.data()) + count, 64 - count));
    EXPECT_EQ(got.substr(0, count), line);

    std::string out = line;
    EXPECT_EQ(m_Uart.Write(Bytes(out)), line.size());
    EXPECT_TRUE(m_Uart.Flush());
    EXPECT_EQ(m_Pty.Read(line.size()), line);
}

TEST_F(Rs232HalPtyTest, NonBlockingReadTakesOnlyWhatIsWaiting)
{
    unsigned char buffer[16] = {};
    EXPECT_EQ(m_Uart.NonBlockingRead(buffer, sizeof buffer), 0u);
    ASSERT_TRUE(m_Pty.Write("abc"));
    std::string first(1, '\0');
    ASSERT_EQ(m_Uart.Read(Bytes(first)), 1u);  // waits for the bytes; the rest stays waiting
    EXPECT_EQ(m_Uart.NonBlockingRead(buffer, 0), 0u);
    EXPECT_EQ(m_Uart.NonBlockingRead(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "bc");
    // The descriptor blocks again afterwards: a timed read waits for input.
    std::string later(4, '\0');
    EXPECT_EQ(m_Uart.Read(Bytes(later), 0), 0u);
    ASSERT_TRUE(m_Pty.Write("d"));
    EXPECT_EQ(m_Uart.Read(Bytes(later), 5000), 1u);
}

TEST_F(Rs232HalPtyTest, InterruptEndsABlockedReadAndAHangUpBreaksReading)
{
    std::string buffer(8, '\0');
    auto reading = std::async(std::launch::async, [&] { return m_Uart.Read(Bytes(buffer)); });
    // The other thread may not have entered Read yet. An interrupt that comes first must still end
    // the read, or get() would hang.
    m_Uart.Interrupt();
    EXPECT_EQ(reading.get(), 0u);
    EXPECT_FALSE(m_Uart.IsReadBroken());

    // Nobody interrupts this second port, so the 0 from its read comes from the hang-up, which,
    // unlike an interrupt, marks reading as broken.
    Rs232Hal second(m_Store);
    ASSERT_TRUE(second.Open("/dev/ttyUL2"));
    m_Pty.CloseMaster();
    EXPECT_EQ(second.Read(Bytes(buffer)), 0u);
    EXPECT_TRUE(second.IsReadBroken());
    EXPECT_TRUE(second.Close());
    EXPECT_FALSE(second.IsOpen());
}
