// The I2C bus layer and I2cCommunicator on a recording ioctl: the i2c-dev requests each operation
// makes, what it hands back, and what it prints when something fails.

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "../LogCapture.h"
#include "I2cCommunicator.h"
#include "I2cTestSupport.h"

using I2cTest::Call_t;

namespace
{
// Drives bus 1 through the function table of its handle and compares the i2c-dev requests that
// reach a recording ioctl with the ones expected. An operation on a register or block sends an
// address request and then a transfer, while a raw message carries its address itself. The fixture
// initialises the handle, fetches it and opens it, in that order, and the recorder is in place
// before the first request. Errors are checked through the return value and the text on standard
// output. The later suites work without the fixture, on the bus lookup and on I2cCommunicator,
// which opens its bus when built and closes it when destroyed.
class I2cBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(i2c_init_handle(1), 1);
        m_Bus = i2c_get_handle(1);
        ASSERT_EQ(m_Bus->ops.open(m_Bus), 0);
    }
    void TearDown() override
    {
        // A test may have closed the bus itself, which leaves fd at -1; a second close would fail
        // and print an error.
        if (m_Bus->fd >= 0)
            m_Bus->ops.close(m_Bus);
    }

    // What `call` printed to standard output.
    template <class Call>
    static std::string Printed(Call&& call)
    {
        // Only one capture of standard output can be active, so calls to this helper must not be
        // nested. A failed expectation inside the call prints into the captured text as well.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    I2cTest::CBoardRoot m_Root;
    // Built before SetUp and destroyed after TearDown, so no request of a test bypasses it. The
    // recorder is reached through one static pointer, so only one may exist at a time.
    I2cTest::CRecordingIoctl m_Ioctl;
    I2cHandle* m_Bus = nullptr;
};

TEST_F(I2cBusTest, BlockReadsAskForAtMostOneBlockAndFillTheWholeBuffer)
{
    struct Case_t
    {
        int length;
        int answered;  // bytes the device returns, -1 for as many as asked
        int size;
        int count;
        int filled;  // bytes of data in the buffer, zeros behind them
    };
    // A request for 32 bytes uses the BROKEN size code and a shorter one the DATA code. 40 is cut
    // to 32, so it takes the same path as 32. In the last case 20 bytes are asked for and 3 come
    // back, so bytes 3 onwards must be zero.
    const Case_t cases[] = {
        {32, -1, I2C_SMBUS_I2C_BLOCK_BROKEN, 32, 32},
        {31, -1, I2C_SMBUS_I2C_BLOCK_DATA, 31, 31},
        {40, -1, I2C_SMBUS_I2C_BLOCK_BROKEN, 32, 32},
        {5, -1, I2C_SMBUS_I2C_BLOCK_DATA, 5, 5},
        {20, 3, I2C_SMBUS_I2C_BLOCK_DATA, 20, 3},
    };
    // The answer holds 40 bytes, 0xA0 to 0xC7, more than one block, so what limits the data is the
    // count in the request.
    for (uint8_t i = 0; i < 40; ++i)
        m_Ioctl.answer.push_back(static_cast<uint8_t>(0xA0 + i));
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.length);
        m_Ioctl.answerCount = c.answered;
        // Transfers leaves out address requests, so this index finds the read of the current case.
        const size_t before = m_Ioctl.Transfers().size();
        std::array<uint8_t, I2C_BLOCK_SIZE> buffer;
        // The filler shows any byte the read leaves alone. The whole buffer is overwritten even
        // for length 5, so a caller must always supply I2C_BLOCK_SIZE bytes.
        buffer.fill(0x55);
        ASSERT_EQ(m_Bus->ops.read_block(m_Bus, 0x2B, 0x10, c.length, buffer.data(), 0x0706), 0);
        const Call_t call = m_Ioctl.Transfers().at(before);
        EXPECT_EQ(call.readWrite, I2C_SMBUS_READ);
        EXPECT_EQ(call.command, 0x10);
        EXPECT_EQ(call.size, c.size);
        // The recorder copies the block before it fills in the answer, so this is the count asked
        // for: 20 in the last case, not the 3 returned.
        EXPECT_EQ(call.block.at(0), c.count);
        for (int b = 0; b < I2C_BLOCK_SIZE; ++b)
            EXPECT_EQ(buffer[b], b < c.filled ? 0xA0 + b : 0) << "byte " << b;
    }
}

TEST_F(I2cBusTest, BlockWriteSendsAtMostTheFirst32Bytes)
{
    std::array<uint8_t, 40> data;
    for (uint8_t i = 0; i < data.size(); ++i)
        data[i] = i;
    // The result is 0 although the last 8 of the 40 bytes are not sent, so a caller with more than
    // 32 bytes has to split them itself.
    ASSERT_EQ(m_Bus->ops.write_block(m_Bus, 0x2B, 0x20, 40, data.data(), 0x0706), 0);
    ASSERT_EQ(m_Bus->ops.write_block(m_Bus, 0x2B, 0x21, 3, data.data(), 0x0706), 0);
    const std::vector<Call_t> transfers = m_Ioctl.Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].readWrite, I2C_SMBUS_WRITE);
    EXPECT_EQ(transfers[0].size, I2C_SMBUS_I2C_BLOCK_BROKEN);
    // The block is the count byte followed by the data, 1 + 32 = 33.
    ASSERT_EQ(transfers[0].block.size(), 33u);
    EXPECT_EQ(transfers[0].block[0], 32);
    EXPECT_EQ(std::vector<uint8_t>(transfers[0].block.begin() + 1, transfers[0].block.end()),
              std::vector<uint8_t>(data.begin(), data.begin() + 32));
    EXPECT_EQ(transfers[1].block, (std::vector<uint8_t>{3, 0, 1, 2}));
}

TEST_F(I2cBusTest, RegisterAccessAddressesTheDeviceThenMovesOneByte)
{
    m_Ioctl.answer = {0x5A};
    uint8_t value = 0;
    // The last argument selects the address request: 0x0706 leads to I2C_SLAVE_FORCE here, and the
    // 0 in the read below to I2C_SLAVE.
    ASSERT_EQ(m_Bus->ops.write(m_Bus, 0x34, 0x3F, 0xFF, 0x0706), 0);
    ASSERT_EQ(m_Bus->ops.read(m_Bus, 0x35, 0x16, &value, 0), 0);
    EXPECT_EQ(value, 0x5A);
    const std::vector<Call_t> calls = m_Ioctl.Calls();
    // Two operations make four requests, an address request and a transfer each.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].request, unsigned(I2C_SLAVE_FORCE));
    EXPECT_EQ(calls[0].address, 0x34u);
    EXPECT_EQ(calls[1].request, unsigned(I2C_SMBUS));
    EXPECT_EQ(calls[1].readWrite, I2C_SMBUS_WRITE);
    EXPECT_EQ(calls[1].command, 0x3F);
    EXPECT_EQ(calls[1].size, I2C_SMBUS_BYTE_DATA);
    EXPECT_EQ(calls[1].block, std::vector<uint8_t>{0xFF});
    // Force 0 addresses without forcing.
    EXPECT_EQ(calls[2].request, unsigned(I2C_SLAVE));
    EXPECT_EQ(calls[2].address, 0x35u);
    EXPECT_EQ(calls[3].readWrite, I2C_SMBUS_READ);
    EXPECT_EQ(calls[3].command, 0x16);
}

TEST_F(I2cBusTest, FailuresArePrintedAndReturnMinusOne)
{
    uint8_t value = 0x77;
    std::array<uint8_t, I2C_BLOCK_SIZE> block{};
    // Only the request named here fails. With the address refused, both the address step and the
    // operation print a line, and no transfer follows.
    m_Ioctl.failing = I2C_SLAVE_FORCE;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write(m_Bus, 0x34, 0x3F, 1, 0x0706), -1); }),
              "Could not set address to 0x34,ret = -1.\ni2c1_write Could not set address to 0x34,ret = -1.\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.read_block(m_Bus, 0x43, 0, 8, block.data(), 0x0706), -1); }),
              "Could not set address to 0x43,ret = -1.\ni2c1_read Could not set address to 0x43,ret = -1.\n");
    EXPECT_TRUE(m_Ioctl.Transfers().empty());

    m_Ioctl.failing = I2C_SMBUS;
    // The offset is cut to its low byte, so 0x13F is printed as 0x3F, which is 63. The ret value
    // is -1 shown in hexadecimal.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.read(m_Bus, 0x34, 0x13F, &value, 0x0706), -1); }),
              "i2c1_read address[0x34]:read offset 63 error,ret = ffffffff \r\n");
    EXPECT_EQ(value, 0x77) << "a failed read stores nothing";
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_block(m_Bus, 0x34, 0x16, 3, block.data(), 0x0706), -1); }),
              "i2c1_write address[0x34]:write offset 22 error,ret = ffffffff.\n");

    m_Ioctl.failing = I2C_RDWR;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.receive_msg(m_Bus, 0x34, block.data(), 4), -1); }),
              "i2c1_read_msg address[0x34]: error,ret = ffffffff.\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_msg(m_Bus, 0x34, block.data(), 4), -1); }),
              "i2c1_write_msg address[0x34]: error,ret = ffffffff.\n");
    // This variant returns 0 and prints nothing even when the request fails, so its result says
    // nothing about delivery.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_msg_no_ack(m_Bus, 0x34, block.data(), 4), 0); }), "");
}

TEST_F(I2cBusTest, RawMessagesCarryTheLowAddressByteAndEmptyOnesAreNotSent)
{
    uint8_t bytes[3] = {0x3F, 0xFF, 0x00};
    // Only the low byte of the address is used: 0x134 goes out as 0x34.
    ASSERT_EQ(m_Bus->ops.write_msg(m_Bus, 0x134, bytes, 3), 0);
    ASSERT_EQ(m_Bus->ops.receive_msg(m_Bus, 0x35, bytes, 2), 0);
    const std::vector<Call_t> calls = m_Ioctl.Calls();
    ASSERT_EQ(calls.size(), 2u) << "no address request before a raw message";
    EXPECT_EQ(calls[0].request, unsigned(I2C_RDWR));
    EXPECT_EQ(calls[0].address, 0x34u);
    EXPECT_EQ(calls[0].flags, 0);
    EXPECT_EQ(calls[0].block, (std::vector<uint8_t>{0x3F, 0xFF, 0x00}));
    EXPECT_EQ(calls[1].flags, I2C_M_RD);
    EXPECT_EQ(calls[1].length, 2);

    // A message of length 0 reports the same error as a failed transfer, yet no request is made:
    // the count below stays at 2. The variant without acknowledgement again returns 0 in silence.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_msg(m_Bus, 0x34, bytes, 0), -1); }),
              "i2c1_write_msg address[0x34]: error,ret = ffffffff.\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_msg_no_ack(m_Bus, 0x34, bytes, 0), 0); }), "");
    EXPECT_EQ(m_Ioctl.Calls().size(), 2u);
}

TEST_F(I2cBusTest, LengthsNoTransferCanCarryAreRefusedBeforeTheBus)
{
    std::array<uint8_t, I2C_BLOCK_SIZE> block{};
    // rfind with position 0 can match only at the start, so this checks how the text begins and
    // leaves the rest open.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.write_block(m_Bus, 0x34, 0, -1, block.data(), 0x0706), -1); })
                  .rfind("Params Error, index = 1 length = -1", 0),
              0u);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(m_Bus->ops.read_block(m_Bus, 0x34, 0, -5, block.data(), 0x0706), -1); })
                  .rfind("Params Error, index = 1 length = -5", 0),
              0u);
    // Calls also includes address requests, so the length is refused before the device is even
    // addressed.
    EXPECT_TRUE(m_Ioctl.Calls().empty());
}

TEST_F(I2cBusTest, ClosingMarksTheBusClosed)
{
    EXPECT_EQ(m_Bus->ops.close(m_Bus), 0);
    // The -1 is what later operations test: the second close and the read both print it and fail.
    EXPECT_EQ(m_Bus->fd, -1);
    uint8_t value = 0;
    EXPECT_EQ(Printed([&] {
                  EXPECT_EQ(m_Bus->ops.close(m_Bus), -1);
                  EXPECT_EQ(m_Bus->ops.read(m_Bus, 0x34, 0, &value, 0x0706), -1);
              }),
              "Params Error, index = 1 fd = -1\nParams Error, index = 1 fd = -1\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(i2c_close_bus(nullptr), -1); }), "Params Error, pI2cHandle = (nil)\n");
}

TEST_F(I2cBusTest, TransfersFromTwoThreadsNeverInterleaveOnOneBus)
{
    // Each thread writes its own address as the value: a transfer that went out after the other
    // thread's address request would carry a value that is not its address.
    auto hammer = [this](uint8_t address) {
        // The recorder locks only one request at a time, so keeping the address request and its
        // transfer together is up to the bus. If 0x20 were set between the two requests of the
        // first thread, its value 0x10 would be recorded under address 0x20.
        for (int i = 0; i < 500; ++i)
            m_Bus->ops.write(m_Bus, address, 0, address, 0x0706);
    };
    std::thread first(hammer, uint8_t{0x10});
    std::thread second(hammer, uint8_t{0x20});
    first.join();
    second.join();
    const std::vector<Call_t> transfers = m_Ioctl.Transfers();
    ASSERT_EQ(transfers.size(), 1000u);
    // A transfer is recorded with the address set last, whichever thread set it.
    for (const Call_t& call : transfers)
        ASSERT_EQ(call.address, call.block.at(0));
}

TEST(I2cBusTable, NamesAndIndexesOutsideTheTwoBusesAreRefused)
{
    EXPECT_EQ(i2c_get_index("/dev/i2c-0"), 0);
    EXPECT_EQ(i2c_get_index("/dev/i2c-1"), 1);
    // A name must match exactly; a trailing space or a missing leading slash is enough to refuse
    // it.
    for (const char* name : {"/dev/i2c-2", "/dev/i2c-0 ", "dev/i2c-0", ""})
        EXPECT_EQ(i2c_get_index(name), I2C_FAILURE) << name;
    EXPECT_EQ(i2c_get_index(nullptr), I2C_FAILURE);

    testing::internal::CaptureStdout();
    EXPECT_EQ(i2c_get_handle(2), nullptr);
    EXPECT_EQ(i2c_init_handle(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Params Error, index = 2\nParams Error, index = -1\n");
}

TEST(I2cCommunicatorTest, AddressesEveryDeviceWithForce)
{
    I2cTest::CBoardRoot root;
    I2cTest::CRecordingIoctl ioctl;
    LogCapture log("kvz.i2ccommunicator");
    {
        I2cCommunicator bus("/dev/i2c-1");
        uint8_t value = 0;
        uint8_t bytes[2] = {1, 2};
        EXPECT_EQ(bus.I2cWriteRegister(0x34, 0x00, 0x40), 0);
        EXPECT_EQ(bus.I2cReadRegister(0x34, 0x00, &value), 0);
        EXPECT_EQ(bus.I2cSmbusReg8bitWrite(0x35, 0x01, 0x02), 0);
        EXPECT_EQ(bus.I2cSmbusReg8bitRead(0x35, 0x01, &value), 0);
        // Raw messages make no separate address request, so the six operations leave only the four
        // of the register calls.
        EXPECT_EQ(bus.I2cReg8bitWrite(0x36, bytes, 2), 0);
        EXPECT_EQ(bus.I2cReg8bitRead(0x36, bytes, 2), 0);
    }
    std::vector<unsigned long> addressRequests;
    for (const Call_t& call : ioctl.Calls())
    {
        // Whatever is not a transfer counts as an address request, so an unforced one would show
        // up in the comparison too.
        if (call.request != I2C_SMBUS && call.request != I2C_RDWR)
            addressRequests.push_back(call.request);
    }
    EXPECT_EQ(addressRequests, std::vector<unsigned long>(4, 0x0706));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"DEBUG i2c_open_bus i2c-1 open successfully"});
}

TEST(I2cCommunicatorTest, OnABusThatFailedToOpenEveryOperationFails)
{
    // Without the bus paths the open fails, but the object is still built, and each operation then
    // reports the failure through its return value.
    I2cTest::CBoardRoot root(false);
    I2cTest::CRecordingIoctl ioctl;
    LogCapture log("kvz.i2ccommunicator");
    testing::internal::CaptureStdout();
    {
        I2cCommunicator bus("/dev/i2c-1");
        uint8_t value = 0x11;
        uint8_t bytes[2] = {};
        EXPECT_EQ(bus.I2cWriteRegister(0x34, 0, 0), -1);
        EXPECT_EQ(bus.I2cReadRegister(0x34, 0, &value), -1);
        EXPECT_EQ(bus.I2cSmbusReg8bitWrite(0x34, 0, 0), -1);
        EXPECT_EQ(bus.I2cSmbusReg8bitRead(0x34, 0, &value), -1);
        EXPECT_EQ(bus.I2cReg8bitWrite(0x34, bytes, 2), -1);
        EXPECT_EQ(bus.I2cReg8bitRead(0x34, bytes, 2), -1);
        EXPECT_EQ(value, 0x11);
    }
    // The failed open prints first, before any operation runs.
    std::string expected = "i2c_dev_open:open[/dev/i2c-1] error.\n";
    // Six operations, then the close at destruction.
    for (int i = 0; i < 7; ++i)
        expected += "Params Error, index = 1 fd = -1\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    // The closed bus is noticed before the ioctl, so not even an address request is made.
    EXPECT_TRUE(ioctl.Calls().empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ERROR i2c_open_bus i2c-1 fail to open"});
}

TEST(I2cCommunicatorDeathTest, APathThatIsNoBusStopsTheProcess)
{
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // so threads of the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An unknown path is treated more strictly than a known bus that cannot be opened: its lookup
    // gives I2C_FAILURE and construction ends the process.
    EXPECT_DEATH(I2cCommunicator("/dev/i2c-7"), "m_Index != I2C_FAILURE");
}
}  // namespace
