// korvalen-sim devices: the UIO interrupt device of a simulated board, reached by InterruptHandler
// as the server reaches it, with interrupts raised by a shell writing into the board's FIFO.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/CommandRun.h"
#include "../support/FfmpegPicture.h"
#include "../support/MemoryPicture.h"
#include "../support/SimDevicesProcess.h"
#include "../support/TempFolder.h"
#include "InterruptHandler.h"
#include "Path.h"

namespace fs = std::filesystem;

namespace
{
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";

class SimDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Base.empty());
        const TestSupport::CommandResult made = TestSupport::RunCommand({kSim, "init", "--mode", "encoder", m_Root.string()}, m_Base);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Raises interrupts as a user would: bytes written into the FIFO by the shell.
    void RaiseInterrupts(const std::string& bytes)
    {
        const fs::path fifo = m_Root / "run/korvalen-sim/uio4-interrupt";
        const TestSupport::CommandResult wrote = TestSupport::RunCommand(
            {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", bytes, fifo.string()}, m_Base);
        EXPECT_EQ(wrote.status, 0) << wrote.err;
    }

    TestSupport::CTempFolder m_Folder{"korvalen-sim-devices"};
    const fs::path m_Base = m_Folder.Path();
    const fs::path m_Root = m_Base / "encoder";
};

TEST_F(SimDevicesTest, EachFifoByteWakesOneWaitAndUnmasksWakeNone)
{
    TestSupport::SimDevicesProcess devices(kSim);
    ASSERT_TRUE(devices.Start(m_Root)) << devices.ReadyLine();
    EXPECT_TRUE(fs::is_symlink(m_Root / "dev/uio4"));
    {
        QW::Path::CScopedRoot root(m_Root.string());
        InterruptHandler uio("/dev/uio4");
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: uio4 interrupt unmasked (1)");
        EXPECT_FALSE(uio.WaitForInterrupt(0)) << "an unmask is never read back as an interrupt";

        RaiseInterrupts("x");
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: uio4 interrupt 1 raised");
        EXPECT_TRUE(uio.WaitForInterrupt(-1));
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: uio4 interrupt unmasked (2)");
        EXPECT_FALSE(uio.WaitForInterrupt(0)) << "one byte, one interrupt";

        RaiseInterrupts("ab");
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: uio4 interrupt 2 raised");
        EXPECT_EQ(devices.NextLine(), "korvalen-sim: uio4 interrupt 3 raised");
        EXPECT_TRUE(uio.WaitForInterrupt(-1));
        EXPECT_TRUE(uio.WaitForInterrupt(-1));
        EXPECT_FALSE(uio.WaitForInterrupt(0));
    }
    EXPECT_EQ(devices.Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Root / "dev/uio4")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Root / "run/korvalen-sim/uio4-interrupt")));
}

// The frame-buffer write IP on the root's memory file, started and stopped through its registers as
// the encoder's capture stage does.
TEST_F(SimDevicesTest, TheFrameBufferWriteIpWritesFramesOnlyWhileTheServerRunsIt)
{
    const int mem = ::open((m_Root / "dev/mem").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mem, 0);
    const auto word = [&](uint32_t offset) -> uint32_t
    {
        uint32_t value = 0;
        EXPECT_EQ(::pread(mem, &value, 4, off_t(0x80000000u + offset)), 4);
        return value;
    };
    const auto set = [&](uint32_t offset, uint32_t value)
    { EXPECT_EQ(::pwrite(mem, &value, 4, off_t(0x80000000u + offset)), 4); };
    // Waits, with a generous deadline, for the word to read `value`.
    const auto reaches = [&](uint32_t offset, uint32_t value)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (word(offset) != value && std::chrono::steady_clock::now() < deadline)
            ::usleep(1000);
        return word(offset) == value;
    };

    TestSupport::SimDevicesProcess devices(kSim);
    ASSERT_TRUE(devices.Start(m_Root)) << devices.ReadyLine();
    set(0x98000, 0x01);  // the IP started, the block not enabled: no frame
    set(0x98130, 0x7B000000);
    set(0x98120, 0x40000000);
    set(0x98150, 0);  // the address update's pulse
    set(0x98118, 1);
    EXPECT_EQ(devices.NextLine(), "korvalen-sim: frame-buffer write IP started");
    ASSERT_TRUE(reaches(0x981B0, 1)) << "a frame ends";
    // The planes handed on take one frame, then with nothing more handed on the safe pair follows.
    EXPECT_TRUE(reaches(0x98140, 0x7B000000));
    EXPECT_EQ(word(0x98030), 0x7B000000u);

    set(0x98000, 0x20);
    EXPECT_TRUE(reaches(0x98000, 0x64)) << "the stop is acknowledged";
    const std::string stopped = devices.NextLine();
    EXPECT_EQ(stopped.rfind("korvalen-sim: frame-buffer write IP stopped after ", 0), 0u) << stopped;
    EXPECT_EQ(devices.Stop(), 0);
    ::close(mem);
}

// The frame-buffer read IP on the root's memory file, programmed and fed as the decoder's output
// stage does, with its picture in the root's memory: ffmpeg reads the display's PNG as that picture.
TEST_F(SimDevicesTest, TheFrameBufferReadIpShowsThePicturesHandedOnAsAPng)
{
    const int mem = ::open((m_Root / "dev/mem").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mem, 0);
    const auto set = [&](uint32_t offset, uint32_t value)
    { EXPECT_EQ(::pwrite(mem, &value, 4, off_t(0x80000000u + offset)), 4); };
    const TestSupport::MemoryPicture_t picture{23, 320, 180, 512, 0x60000000, 0x60100000};
    TestSupport::PutPicture(mem, picture,
                            [&](uint32_t x, uint32_t y) { return TestSupport::BarsOverBlack(picture, x, y); });
    const auto handOn = [&]
    {
        set(0x97120, uint32_t(picture.luma));
        set(0x97128, uint32_t(picture.chroma));
        set(0x97150, 0);  // the address update's pulse (1, then 0), its last word
    };

    TestSupport::SimDevicesProcess devices(kSim);
    ASSERT_TRUE(devices.Start(m_Root)) << devices.ReadyLine();
    const fs::path display = m_Root / "var/lib/korvalen-sim/display";
    EXPECT_EQ(TestSupport::ReadWhole(display / "frames-shown"), "0\n");
    set(0x97010, picture.width);
    set(0x97018, picture.height);
    set(0x97020, picture.stride);
    set(0x97028, picture.format);
    handOn();
    set(0x97118, 1);
    set(0x97000, 0x01);
    EXPECT_EQ(devices.NextLine(), "korvalen-sim: frame-buffer read IP started");
    set(0x97154, 1);  // the output on
    handOn();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(display / "latest.png") && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    const TestSupport::PictureProbe_t probe = TestSupport::ProbePicture(display / "latest.png");
    EXPECT_EQ(probe.codec, "png");
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 180);
    const std::string rgb = TestSupport::DecodePictureAs(display / "latest.png", "rgb24");
    ASSERT_EQ(rgb.size(), size_t(320 * 180 * 3));
    for (uint32_t bar = 0; bar < 4; ++bar)
    {
        const size_t pixel = (size_t(40) * 320 + bar * 80 + 40) * 3;
        EXPECT_NEAR(uint8_t(rgb[pixel]), TestSupport::kBars[bar].r, 3) << bar;
        EXPECT_NEAR(uint8_t(rgb[pixel + 1]), TestSupport::kBars[bar].g, 3) << bar;
        EXPECT_NEAR(uint8_t(rgb[pixel + 2]), TestSupport::kBars[bar].b, 3) << bar;
    }

    // Stopped with the devices: the count of pictures shown is told and left in its file.
    EXPECT_EQ(devices.Stop(), 0);
    const std::string stopped = devices.NextLine();
    const std::string prefix = "korvalen-sim: frame-buffer read IP stopped after ";
    ASSERT_EQ(stopped.rfind(prefix, 0), 0u) << stopped;
    EXPECT_EQ(stopped.substr(prefix.size()), "1 frames shown");
    EXPECT_EQ(TestSupport::ReadWhole(display / "frames-shown"), "1\n");
    ::close(mem);
}

// The transmit ring of a board whose output sends to a receiver on the loopback: what the test
// writes into the ring as the encoder's writer does is read behind the write position and arrives
// as RTP with the payload type and SSRC the registers hold, from the connector's address.
TEST_F(SimDevicesTest, TheTransmitRingIsReadAndSentAsRtpToTheOutputsDestination)
{
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    timeval timeout{20, 0};
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);
    // A loopback address of its own as the board's eth0, so its fixed source port is free.
    std::ofstream(m_Root / "etc/korvalen/network.json") << R"({"interfaces": {"eth0": {"address": "127.0.0.83"}}})";
    fs::create_directories(m_Root / "var/config/zel");
    std::ofstream(m_Root / "var/config/zel/saved.json")
        << R"({"values": {"ipmxoutputDestinationIpAddress": {".2.1.1.1": "127.0.0.1"}, )"
        << R"("ipmxoutputDestinationPort": {".2.1.1.1": ")" << port << R"("}}})";

    const int mem = ::open((m_Root / "dev/mem").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mem, 0);
    const auto set = [&](uint32_t offset, uint32_t value)
    { EXPECT_EQ(::pwrite(mem, &value, 4, off_t(0x80000000u + offset)), 4); };
    const auto word = [&](uint32_t offset) -> uint32_t
    {
        uint32_t value = 0;
        EXPECT_EQ(::pread(mem, &value, 4, off_t(0x80000000u + offset)), 4);
        return value;
    };
    // The unit's marker with its stamp, one slice, the frame's closing filler; each closed unit
    // padded to the next 512-byte block.
    std::string ring(3 * 512, '\0');
    ring.replace(0, 20, std::string("\0\0\1\x0C\xAB\xCD\xEF\x80\0\0\0\0\0\0\0\0\x12\x34\x56\x78", 20));
    ring.replace(512, 8, std::string("\0\0\1\x65\x88\x84\x21\xA0", 8));
    ring.replace(1024, 7, std::string("\0\0\1\x0C\xEE\xEE\x80", 7));
    ASSERT_EQ(::pwrite(mem, ring.data(), ring.size(), off_t(0x87D000000ull)), ssize_t(ring.size()));

    TestSupport::SimDevicesProcess devices(kSim);
    ASSERT_TRUE(devices.Start(m_Root)) << devices.ReadyLine();
    set(0x91634, 96);
    set(0x91214, 0x12345678);
    set(0x9a144, 2);
    set(0x99024, 8);
    set(0x99020, 0x7D000000);
    set(0x99034, 0x1000000);
    set(0x99038, uint32_t(ring.size()));
    set(0x99030, 1);
    EXPECT_EQ(devices.NextLine(), "korvalen-sim: transmit ring reading started");
    EXPECT_EQ(devices.NextLine(), "korvalen-sim: H.264/HEVC output sending RTP from 127.0.0.83:5004 to 127.0.0.1:" +
                                      std::to_string(port));
    uint8_t packet[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(receiver, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_EQ(got, 12 + 5);
    EXPECT_EQ(packet[1], 0x80 | 96) << "the unit's only packet, marked";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet) + 4, 8), std::string("\x12\x34\x56\x78\x12\x34\x56\x78", 8));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet) + 12, 5), std::string("\x65\x88\x84\x21\xA0", 5));
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000053u);
    EXPECT_EQ(ntohs(from.sin_port), 5004);
    EXPECT_EQ(word(0x9903C), uint32_t(ring.size())) << "read up to the write position";

    EXPECT_EQ(devices.Stop(), 0);
    ::close(mem);
    ::close(receiver);
}

// The devices mark the board started in its marker, once however often they run; a refused run
// marks nothing.
TEST_F(SimDevicesTest, ALinkLeftBehindIsReplacedAndForeignFilesAreRefused)
{
    const fs::path marker = m_Root / ".korvalen-sim";
    const std::string made = "korvalen-sim board root\nmode=encoder\n";
    std::ofstream(m_Root / "dev/uio4") << "a file of the user's";
    EXPECT_EQ(TestSupport::RunCommand({kSim, "devices", m_Root.string()}, m_Base).status, 1);
    EXPECT_EQ(TestSupport::ReadWhole(marker), made);
    fs::remove(m_Root / "dev/uio4");

    fs::create_symlink("/nonexistent/pts", m_Root / "dev/uio4");
    for (int run = 0; run < 2; ++run)
    {
        TestSupport::SimDevicesProcess devices(kSim);
        ASSERT_TRUE(devices.Start(m_Root)) << devices.ReadyLine();
        EXPECT_NE(fs::read_symlink(m_Root / "dev/uio4").string(), "/nonexistent/pts");
        EXPECT_EQ(TestSupport::ReadWhole(marker), made + "started=yes\n");
        EXPECT_EQ(devices.Stop(SIGINT), 0);
    }
    EXPECT_FALSE(fs::exists(m_Root / ".korvalen-sim.new"));
    std::ofstream(m_Root / "dev/uio4") << "a file of the user's";
    const TestSupport::CommandResult refused = TestSupport::RunCommand({kSim, "devices", m_Root.string()}, m_Base);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("dev/uio4 exists and is not a link; refusing to replace it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(TestSupport::ReadWhole(m_Root / "dev/uio4"), "a file of the user's");
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Root / "run/korvalen-sim/uio4-interrupt")));

    const fs::path foreign = m_Base / "foreign";
    fs::create_directories(foreign);
    const TestSupport::CommandResult notOurs = TestSupport::RunCommand({kSim, "devices", foreign.string()}, m_Base);
    EXPECT_EQ(notOurs.status, 1);
    EXPECT_NE(notOurs.err.find("is not a board root made by korvalen-sim init"), std::string::npos) << notOurs.err;
    EXPECT_TRUE(fs::is_empty(foreign));
    EXPECT_EQ(TestSupport::RunCommand({kSim, "devices"}, m_Base).status, 2);
    EXPECT_EQ(TestSupport::RunCommand({kSim, "devices", "a", "b"}, m_Base).status, 2);
}
}  // namespace
