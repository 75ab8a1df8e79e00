// An encoder and a decoder server, each on a simulated board root of its own, running side by side
// and driven with korvalen-ctl as a user drives them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/CommandRun.h"
#include "../support/EncoderRing.h"
#include "../support/NpmPeers.h"
#include "../support/ServerProcess.h"
#include "../support/SimDevicesProcess.h"
#include "../support/TempFolder.h"
#include "../support/TestPictureCheck.h"
#include "COid.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace
{
const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";
const std::string kSchema = std::string(KORVALEN_SOURCE_DIR) + "/schema";

// One korvalen-server on a board root that korvalen-sim made, reached with korvalen-ctl and
// stopped with SIGTERM as a user's Ctrl-C or a service manager stops it.
class CUnit
{
public:
    // `prepare`, when given, changes the board root between its making and the server's start;
    // `initOptions` go to korvalen-sim init.
    CUnit(const fs::path& base, const std::string& mode,
          const std::function<void(const fs::path&)>& prepare = {},
          const std::vector<std::string>& initOptions = {})
        : m_Root(base / mode), m_Port(TestSupport::ServerProcess::FreePort())
    {
        std::vector<std::string> init = {kSim, "init", "--mode", mode};
        init.insert(init.end(), initOptions.begin(), initOptions.end());
        init.push_back(m_Root.string());
        const TestSupport::CommandResult made = TestSupport::RunCommand(init, base);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        if (made.status == 0 && prepare)
            prepare(m_Root);
        // The board's devices run beside the server, as run-sim starts them.
        m_Up = made.status == 0 && m_Devices.Start(m_Root) &&
               m_Server.Start(m_Root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady();
    }

    bool IsUp() const { return m_Up; }
    std::string Console() const { return m_Server.Console(); }
    uint16_t Port() const { return m_Port; }

    TestSupport::CommandResult Ctl(const std::vector<std::string>& args) const
    {
        return TestSupport::RunCommand(CtlArgs(args), m_Root.parent_path());
    }

    std::string CtlLine(const std::vector<std::string>& args) const
    {
        return TestSupport::CommandLine(CtlArgs(args));
    }

    // Stops the server in order and starts it again on the same root and port, the board's
    // devices running on; true once it is ready again.
    bool Restart()
    {
        int code = -1;
        m_Up = m_Server.Signal(SIGTERM) && m_Server.WaitExit(std::chrono::seconds(30), code) && code == 0 &&
               m_Server.Start(m_Root, m_Port, {"--schema", kSchema}) && m_Server.WaitReady();
        return m_Up;
    }

    // The exit status of an orderly stop, -1 when the server did not end by itself in time.
    int Stop()
    {
        int code = -1;
        if (!m_Server.Signal(SIGTERM) || !m_Server.WaitExit(std::chrono::seconds(30), code))
            return -1;
        const int devices = m_Devices.Stop();
        return devices != 0 ? 100 + devices : code;
    }

private:
    std::vector<std::string> CtlArgs(const std::vector<std::string>& args) const
    {
        // Only the root: the client finds each server at the address it recorded there.
        std::vector<std::string> argv = {kCtl, "--root", m_Root.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    fs::path m_Root;
    uint16_t m_Port;
    TestSupport::SimDevicesProcess m_Devices{kSim};
    TestSupport::ServerProcess m_Server{kServer};
    bool m_Up = false;
};

class SimulatedUnitsSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_Base.empty()); }

    TestSupport::CTempFolder m_Folder{"korvalen-system"};
    const fs::path m_Base = m_Folder.Path();
};

TEST_F(SimulatedUnitsSystemTest, EncoderAndDecoderRunSideBySide)
{
    CUnit encoder(m_Base, "encoder");
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_TRUE(decoder.IsUp());

    for (const CUnit* unit : {&encoder, &decoder})
    {
        // The log is on the console while the server runs, not only once it ends.
        const std::string listening =
            "INFO zel.server: management API on 127.0.0.1:" + std::to_string(unit->Port());
        EXPECT_NE(unit->Console().find(listening), std::string::npos) << unit->Console();
        const TestSupport::CommandResult status = unit->Ctl({"get", "unitServerStatus", ".0"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_EQ(status.out, "1\n");

        // A status variable is the server's alone: refused with the server's reason, unchanged.
        // Said once: one line, and the server's message in it once.
        const TestSupport::CommandResult refused = unit->Ctl({"set", "unitServerStatus", ".0", "0"});
        EXPECT_EQ(refused.status, 1);
        const std::string line = "korvalen-ctl: refused: unitServerStatus .0: ";
        EXPECT_EQ(refused.err.rfind(line, 0), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        const std::string message = refused.err.substr(line.size(), refused.err.size() - line.size() - 1);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(refused.err.find(message), refused.err.rfind(message)) << refused.err;
        EXPECT_EQ(unit->Ctl({"get", "unitServerStatus", ".0"}).out, "1\n");
    }

    // A change on the encoder reaches its watcher; the decoder, a unit of its own, keeps its value.
    const std::string before = decoder.Ctl({"get", "datetimeTimeZone", ".0"}).out;
    FILE* watch =
        ::popen((encoder.CtlLine({"watch", "--count", "1", "datetimeTimeZone.0"}) + " 2>&1").c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char line[512];
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "korvalen-ctl: watching datetimeTimeZone.0\n");
    const TestSupport::CommandResult set = encoder.Ctl({"set", "datetimeTimeZone", ".0", "Europe/Berlin"});
    EXPECT_EQ(set.status, 0) << set.err;
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "datetimeTimeZone .0 Europe/Berlin\n");
    const int watchStatus = ::pclose(watch);
    EXPECT_TRUE(WIFEXITED(watchStatus) && WEXITSTATUS(watchStatus) == 0);
    EXPECT_EQ(decoder.Ctl({"get", "datetimeTimeZone", ".0"}).out, before);

    EXPECT_EQ(encoder.Stop(), 0);
    EXPECT_EQ(decoder.Stop(), 0);

    // Whatever the servers started was a stand-in of their board.
    for (const char* mode : {"encoder", "decoder"})
    {
        std::istringstream calls(TestSupport::ReadWhole(m_Base / mode / "var/log/sim-commands.log"));
        for (std::string call; std::getline(calls, call);)
        {
            const std::string program = call.substr(0, call.find(' '));
            EXPECT_TRUE(fs::is_regular_file(m_Base / mode / program.substr(1))) << mode << ": " << call;
        }
    }
}
// The media plane of each unit carries its IPMX streams: a decoder lists the receive rows of both
// IP groups, an encoder the transmit rows of both outputs.
TEST_F(SimulatedUnitsSystemTest, EachUnitListsTheIpmxStreamsOfBothGroups)
{
    struct Expected_t
    {
        const char* mode;
        const char* label;
        size_t rowsPerGroup;
    };
    for (const Expected_t& expected :
         {Expected_t{"decoder", "ipmxinputLabel", 6}, Expected_t{"encoder", "ipmxoutputLabel", 6}})
    {
        SCOPED_TRACE(expected.mode);
        CUnit unit(m_Base, expected.mode);
        ASSERT_TRUE(unit.IsUp());
        const TestSupport::CommandResult rows = unit.Ctl({"list", expected.label});
        EXPECT_EQ(rows.status, 0) << rows.err;
        std::istringstream lines(rows.out);
        std::map<std::string, size_t> groups;
        for (std::string line; std::getline(lines, line);)
        {
            const std::string inst = line.substr(line.find(' ') + 1);
            ++groups[inst.substr(0, inst.find('.', 1))];
        }
        const std::map<std::string, size_t> both = {{".1", expected.rowsPerGroup},
                                                    {".2", expected.rowsPerGroup}};
        EXPECT_EQ(groups, both) << rows.out;
        EXPECT_EQ(unit.Stop(), 0);
    }
}
// The value of label at inst once it reads expected or changes from what it read: a watch that is
// subscribed before the read sees a change that comes after it, so a value the server's start-up
// (or a periodic publication) has still to write is waited for without guessing a time.
std::string ValueOnceSettled(const CUnit& unit, const std::string& label, const std::string& expected,
                             const std::string& inst = ".0")
{
    const std::string watchLine =
        "echo $$; exec " + unit.CtlLine({"watch", "--count", "1", label + inst}) + " 2>&1";
    FILE* watch = ::popen(watchLine.c_str(), "r");
    if (watch == nullptr)
        return "<no watch>";
    char line[512];
    const pid_t pid = std::fgets(line, sizeof line, watch) != nullptr ? pid_t(std::atoi(line)) : 0;
    const bool watching = std::fgets(line, sizeof line, watch) != nullptr;  // "watching ..."
    std::string value = unit.Ctl({"get", label, inst}).out;
    if (value == expected + "\n" || !watching)
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    else if (std::fgets(line, sizeof line, watch) != nullptr)
    {
        value = unit.Ctl({"get", label, inst}).out;
    }
    ::pclose(watch);
    return value;
}

// The register word at an offset of the FPGA window, as the board's memory file holds it.
uint32_t WindowWord(const fs::path& root, uint32_t offset)
{
    std::ifstream mem(root / "dev/mem", std::ios::binary);
    mem.seekg(std::streamoff(0x80000000) + offset);
    uint32_t word = 0xdeadbeef;
    mem.read(reinterpret_cast<char*>(&word), sizeof word);
    return word;
}

// Looks every half second until `done` holds, `limit` at most.
bool PollFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

// A decoder supervises its clock recovery from the start, with the settings in use and the
// statistics it publishes; an encoder has told the FPGA its RTCP packet lengths and lets it send
// the packets the server writes.
TEST_F(SimulatedUnitsSystemTest, TheDecoderRecoversTheClockAndTheEncoderDescribesItsStreams)
{
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    EXPECT_EQ(decoder.Ctl({"get", "clockrecoveryAdjustValue", ".1"}).out, "30\n");
    EXPECT_EQ(ValueOnceSettled(decoder, "clockrecoveryMinRecoveryClock", "4294967295", ".1"), "4294967295\n");
    EXPECT_EQ(decoder.Stop(), 0);

    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_EQ(WindowWord(m_Base / "encoder", 0x91284), 152u);
    EXPECT_EQ(WindowWord(m_Base / "encoder", 0x91278), 0u);
    EXPECT_EQ(encoder.Stop(), 0);
}

// Waits until label at inst reads expected: a watch subscribed before each read sees the next
// change, so each change is waited for without guessing a time (30 s at most for one).
bool WaitForValue(const CUnit& unit, const std::string& label, const std::string& inst,
                  const std::string& expected)
{
    for (int change = 0; change < 20; ++change)
    {
        const std::string watchLine =
            "echo $$; exec timeout 30 " + unit.CtlLine({"watch", "--count", "1", label + inst}) + " 2>&1";
        FILE* watch = ::popen(watchLine.c_str(), "r");
        if (watch == nullptr)
            return false;
        char line[512];
        const pid_t pid = std::fgets(line, sizeof line, watch) != nullptr ? pid_t(std::atoi(line)) : 0;
        const bool watching = std::fgets(line, sizeof line, watch) != nullptr;  // "watching ..."
        const bool reads = unit.Ctl({"get", label, inst}).out == expected + "\n";
        const bool changed = !reads && watching && std::fgets(line, sizeof line, watch) != nullptr;
        if (pid > 0 && (reads || !changed))
            ::kill(pid, SIGTERM);
        ::pclose(watch);
        if (reads)
            return true;
        if (!changed)
            return false;
    }
    return false;
}

// The encoder's HDMI input, a locked 1920x1080p60 source on the simulated receiver, is read on
// the tenth status poll; a hot-plug event the FPGA counts at the HDMI output (written into the
// board's register window with korvalen-sim reg) raises the output's flag and is cleared.
TEST_F(SimulatedUnitsSystemTest, EncoderPublishesItsHdmiInputAndSeesAnOutputHotPlug)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_TRUE(WaitForValue(encoder, "hdmiinputVideoFormat", ".1", "42"));
    EXPECT_EQ(encoder.Ctl({"get", "hdmiinputConnectionStatus", ".1"}).out, "1\n");
    EXPECT_EQ(encoder.Ctl({"get", "hdmiinputAudioChannelSamples", ".1"}).out, "48000\n");
    EXPECT_EQ(encoder.Ctl({"get", "hdmiinputHdcpKeyStatus", ".1"}).out, "1\n");

    const std::string root = (m_Base / "encoder").string();
    EXPECT_EQ(encoder.Ctl({"get", "hdmioutputHpdFlag", ".1"}).out, "0\n");
    const TestSupport::CommandResult plugged =
        TestSupport::RunCommand({kSim, "reg", root, "0x90074", "1"}, m_Base);
    ASSERT_EQ(plugged.status, 0) << plugged.err;
    EXPECT_TRUE(WaitForValue(encoder, "hdmioutputHpdFlag", ".1", "1"));
    EXPECT_EQ(TestSupport::RunCommand({kSim, "reg", root, "0x90070"}, m_Base).out, "0x00000000\n")
        << "the counter cleared with 0, 1, 0";
    EXPECT_EQ(encoder.Stop(), 0);
}

// Each unit shows what it is after start: its model, serial number and compliance, the model and
// hardware tables of its board, and the unit mode, which the start-up writes as 2 on either board
// (a decoder runs as one until it starts again).
TEST_F(SimulatedUnitsSystemTest, EachUnitShowsItsModelModeAndHardware)
{
    struct Expected_t
    {
        const char* mode;
        const char* serial;
    };
    for (const Expected_t& expected :
         {Expected_t{"encoder", "KSIM-E-000001"}, Expected_t{"decoder", "KSIM-D-000001"}})
    {
        SCOPED_TRACE(expected.mode);
        CUnit unit(m_Base, expected.mode);
        ASSERT_TRUE(unit.IsUp());
        const std::pair<const char*, std::string> values[] = {
            {"unitModel", "K-TRV-4"},
            {"unitSerialNumber", expected.serial},
            {"unitComplianceStatus", "1"},
            {"unitStatus", "1"},
        };
        for (const auto& [label, value] : values)
        {
            const TestSupport::CommandResult got = unit.Ctl({"get", label, ".0"});
            EXPECT_EQ(got.status, 0) << label << ": " << got.err;
            EXPECT_EQ(got.out, value + "\n") << label;
        }
        // The decoder's stored 1 is corrected a moment after the server answers clients.
        EXPECT_EQ(ValueOnceSettled(unit, "unitMode", "2"), "2\n");
        EXPECT_EQ(unit.Ctl({"list", "model%"}).out,
                  "modelId .1 0614-01\nmodelName .1 K-TRV-4\nmodelType .1 TRANSCEIVER\n");
        EXPECT_NE(unit.Ctl({"list", "hardware%"}).out.find("hardwareName .1 0614\n"), std::string::npos);
        EXPECT_EQ(unit.Stop(), 0);

        // The boot-failure count went back to 0 on the boot-configuration partition.
        EXPECT_EQ(TestSupport::ReadWhole(m_Base / expected.mode / "media/bootconf/boot_failure_cnt"),
                  "boot_failure_cnt=0\n\n");
    }
}
}  // namespace

// Waits until the file holds the text, told of each write to it by inotify; false after the
// limit of real time, which only keeps a hung server from holding the test up.
bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit)
{
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0 || ::inotify_add_watch(fd, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0)
    {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!(found = TestSupport::ReadWhole(file).find(text) != std::string::npos))
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0)
            break;
        char events[4096];
        while (::read(fd, events, sizeof events) > 0)
        {
        }
    }
    ::close(fd);
    return found;
}

// Holding the reset key for three polls marks the boot-configuration partition, resets the
// stored settings, runs the factory reset and restarts the unit, all through the board's programs.
TEST_F(SimulatedUnitsSystemTest, HoldingTheResetKeyResetsAndRestartsTheUnit)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_EQ(encoder.Ctl({"set", "datetimeTimeZone", ".0", "Europe/Berlin"}).status, 0);
    const fs::path root = m_Base / "encoder";
    const fs::path calls = root / "var/log/sim-commands.log";
    // The start's own write of the boot-failure count is over.
    ASSERT_TRUE(WaitForText(calls, "/bin/umount", std::chrono::seconds(30)));
    const size_t before = TestSupport::ReadWhole(calls).size();
    std::ofstream(root / "sys/class/gpio/gpio364/value") << "0\n";
    ASSERT_TRUE(WaitForText(calls, "/usr/sbin/reboot.sh", std::chrono::seconds(30)));
    std::ofstream(root / "sys/class/gpio/gpio364/value") << "1\n";

    std::istringstream lines(TestSupport::ReadWhole(calls).substr(before));
    std::vector<std::string> programs;
    for (std::string line; std::getline(lines, line);)
        programs.push_back(line.substr(0, line.find(' ')));
    // The H.264/HEVC encoder's QoS script runs at its commits, whenever the input settles.
    std::erase(programs, "/etc/init.d/vcu_qos");
    const std::vector<std::string> expected = {"/bin/mount", "/bin/sync", "/bin/umount", "/usr/sbin/default",
                                               "/usr/sbin/reboot.sh"};
    EXPECT_EQ(programs, expected);
    EXPECT_EQ(TestSupport::ReadWhole(root / "media/bootconf/boot_caused_by_reset"),
              "boot_caused_by_reset=1\n\n");
    EXPECT_EQ(encoder.Ctl({"get", "datetimeTimeZone", ".0"}).out, "UTC\n");
    EXPECT_EQ(encoder.Stop(), 0);
}

// A simulated encoder opens its two I2C buses, answered by the board's chip models, first bus
// first, builds the receiver bridge on the second, and stops cleanly.
TEST_F(SimulatedUnitsSystemTest, EncoderOpensBothI2cBusesInOrder)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_EQ(encoder.Stop(), 0);
    const std::string log = TestSupport::ReadWhole(m_Base / "encoder/var/log/server/server.log");
    const size_t first = log.find("i2c_open_bus i2c-0 open successfully");
    const size_t second = log.find("i2c_open_bus i2c-1 open successfully");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_EQ(log.find("fail to open"), std::string::npos);
    // The receiver bridge is built on the second bus once it is open, and its model answers.
    const size_t receiver = log.find("kvz.lt8668sxcontrolhal: LT8668SX chip ID = 0x1901 is correct");
    ASSERT_NE(receiver, std::string::npos) << log;
    EXPECT_LT(second, receiver);
    EXPECT_NE(log.find("simulated I2C bus 1: chips at 0x32 0x33 0x34 0x35 0x43"), std::string::npos);
}

// A firmware dropped into a simulated board's "/srv/lontium/" is programmed into the receiver
// bridge when the server starts: srec_cat writes its Intel HEX file, and the chip model's flash
// file holds the image and, at 0x00FFFF, its CRC-8 (polynomial 0x31 over the image and 0xFF up to
// 65535 bytes).
TEST_F(SimulatedUnitsSystemTest, AFirmwareDroppedIntoTheBoardIsProgrammedIntoTheReceiverAtStart)
{
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 29 + 3);
    std::ofstream(m_Base / "firmware.bin", std::ios::binary) << image;
    const fs::path hex = m_Base / "LT8668SX_HDMI+TypeC_To_2Port_DSI_V2.1_20250101.hex";
    const TestSupport::CommandResult written =
        TestSupport::RunCommand({"srec_cat", (m_Base / "firmware.bin").string(), "-binary", "-o",
                                 hex.string(), "-intel", "-address-length=2"},
                                m_Base);
    ASSERT_EQ(written.status, 0) << written.err;

    CUnit encoder(m_Base, "encoder",
                  [&](const fs::path& root) { fs::copy_file(hex, root / "srv/lontium" / hex.filename()); });
    ASSERT_TRUE(encoder.IsUp());
    const std::string console = encoder.Console();
    EXPECT_EQ(encoder.Stop(), 0);

    EXPECT_NE(console.find("LT8668SX firmware current version=1.0, try to update the new firmware!"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("fw check ok"), std::string::npos) << console;
    const std::string flash =
        TestSupport::ReadWhole(m_Base / "encoder/var/lib/korvalen-sim/i2c/i2c-1-0x43.flash");
    ASSERT_EQ(flash.size(), 512u * 1024u);
    EXPECT_TRUE(flash.compare(0, image.size(), image) == 0);
    EXPECT_EQ(flash.find_first_not_of('\xFF', image.size()), 0xFFFFu);
    uint8_t crc = 0;
    for (size_t i = 0; i < 65535; ++i)
    {
        crc ^= i < image.size() ? static_cast<uint8_t>(image[i]) : 0xFF;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x31 : crc << 1);
    }
    EXPECT_EQ(static_cast<uint8_t>(flash[0xFFFF]), crc);
    EXPECT_FALSE(fs::exists(m_Base / "encoder/tmp/lt8668sx.bin"));
}

// The Ethernet ports' status and names; then 802.1X switched on by a management client: after the
// settle delay the unit force-kills any supplicant (none has a pid file yet) and starts the
// board's wpa_supplicant on each adapter.
TEST_F(SimulatedUnitsSystemTest, PortsShowTheirAliasesAndEnablingDot1xStartsTheSupplicant)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path log = m_Base / "encoder/var/log/sim-commands.log";
    EXPECT_EQ(TestSupport::ReadWhole(log).find("/usr/sbin/wpa_supplicant"), std::string::npos);
    // The port status rows, beside the adapters' display aliases given at the first start.
    EXPECT_EQ(encoder.Ctl({"get", "networkconnectName", ".1"}).out, "eth0\n");
    EXPECT_EQ(encoder.Ctl({"get", "networkadapterAlias", ".1"}).out, "ETH1/POE+\n");
    EXPECT_EQ(encoder.Ctl({"get", "networkadapterAlias", ".3"}).out, "SFP\n");
    const TestSupport::CommandResult set = encoder.Ctl({"set", "dot1xsupplicantEnable", ".1", "1"});
    ASSERT_EQ(set.status, 0) << set.out << set.err;

    // The server is another process: its progress can only be looked at.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string calls;
    while ((calls = TestSupport::ReadWhole(log)).find("wired") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(encoder.Stop(), 0);
    EXPECT_NE(calls.find("/usr/bin/pkill '-9' 'wpa_supplicant'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/usr/sbin/wpa_supplicant '-i' 'eth0' '-D' 'wired' '-c' '" +
                         (m_Base / "encoder/tmp/ieee8021x.conf").string() + "' '-B'"),
              std::string::npos)
        << calls;
}

namespace
{
// The line of the NMOS library's log that holds the text, or "".
std::string LogLine(const fs::path& file, const std::string& text)
{
    std::istringstream lines(TestSupport::ReadWhole(file));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find(text) != std::string::npos)
            return line;
    }
    return "";
}
}  // namespace

// An encoder registers its NMOS device with its type and model, and a change of a variable a
// device tag mirrors re-registers the device with the new value.
TEST_F(SimulatedUnitsSystemTest, TheEncoderRegistersItsNmosDeviceAndFollowsItsOutputState)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path log = m_Base / "encoder/var/log/server/nmos.log";
    ASSERT_TRUE(WaitForText(log, "StartNmos()", std::chrono::seconds(30))) << TestSupport::ReadWhole(log);
    const std::string model = encoder.Ctl({"get", "unitModel", ".0"}).out;
    ASSERT_FALSE(model.empty());
    const std::string added = LogLine(log, "UpdateDevice(0, device, false)");
    EXPECT_NE(added.find("deviceType: [TX]"), std::string::npos) << added;
    EXPECT_NE(added.find("deviceUnitModel: [" + model.substr(0, model.size() - 1) + "]"), std::string::npos) << added;
    EXPECT_NE(LogLine(log, "UpdateVideoSender(0, ").find("streamInst: [.1.1.1.1]"), std::string::npos);
    EXPECT_EQ(encoder.Ctl({"get", "nmosStartup", ".0"}).out, "1\n");

    const TestSupport::CommandResult set = encoder.Ctl({"set", "outputState", ".0", "2"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(WaitForText(log, "deviceOutputCtl: [2]", std::chrono::seconds(30))) << TestSupport::ReadWhole(log);
    EXPECT_NE(LogLine(log, "deviceOutputCtl: [2]").find("UpdateDevice(2, device, true)"), std::string::npos);
    EXPECT_EQ(encoder.Stop(), 0);
    EXPECT_NE(LogLine(log, "StopNmos()"), "");
}

namespace
{
// Sets a register of the window as the hardware would.
bool SetWindowWord(const fs::path& root, uint32_t offset, uint32_t word)
{
    const int fd = ::open((root / "dev/mem").c_str(), O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && ::pwrite(fd, &word, sizeof word, off_t(0x80000000u) + off_t(offset)) == ssize_t(sizeof word);
    if (fd >= 0)
        ::close(fd);
    return written;
}
}  // namespace

// A user sets the analog port of a simulated encoder to a line output at volume 150: the audio
// controller programs the window with volume code 24 and the output switched on (9).
//
// The commit runs on the root schedule, like the controller's status poll every 2000 ms. A write
// after the transaction (which the framework takes only once the transaction's end has posted the
// commit) is the barrier; then the analog output's signal register goes on and off again, and the
// second status published from it comes from a poll that fell due after the commit was posted, so
// the commit has run by then.
TEST_F(SimulatedUnitsSystemTest, TheAnalogOutputVolumeReachesTheEncodersWindow)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path root = m_Base / "encoder";
    const TestSupport::CommandResult set = TestSupport::RunCommand(
        {kCtl, "--root", root.string(), "txn", "-"}, m_Base,
        R"([{"label": "analogaudioOutputVolumeControl", "inst": ".1", "value": "150"},
            {"label": "analogaudioDirection", "inst": ".1", "value": "2"},
            {"label": "analogaudioOutputEnable", "inst": ".1", "value": "1"}])");
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    ASSERT_EQ(encoder.Ctl({"set", "analogaudioOutputMuteEnable", ".1", "2"}).status, 0);

    const std::string watchLine =
        "exec " + encoder.CtlLine({"watch", "--count", "2", "analogaudioOutputStatus.1"}) + " 2>&1";
    FILE* watch = ::popen(watchLine.c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char line[512];
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);  // "watching ..."
    ASSERT_TRUE(SetWindowWord(root, 0x90678, 1));
    std::string changes;
    if (std::fgets(line, sizeof line, watch) != nullptr)
        changes += line;
    ASSERT_TRUE(SetWindowWord(root, 0x90678, 0));
    if (std::fgets(line, sizeof line, watch) != nullptr)
        changes += line;
    ::pclose(watch);
    ASSERT_EQ(changes, "analogaudioOutputStatus .1 1\nanalogaudioOutputStatus .1 2\n");

    EXPECT_EQ(WindowWord(root, 0x90650), 24u);
    EXPECT_EQ(WindowWord(root, 0x90644), 9u);
    EXPECT_EQ(encoder.Stop(), 0);
}

// A firmware image made with the host's tar, gzip and md5sum, uploaded with korvalen-ctl: the
// unit accepts it, installs it with the board's tar, gzip and cp on updateStart, and points the
// active link at the new folder with the unit's configuration carried over.
TEST_F(SimulatedUnitsSystemTest, AnUploadedImageIsCheckedAndInstalled)
{
    const fs::path image = m_Base / "image";
    fs::create_directories(image / "tree/korvalen-2.0.0/etc");
    fs::create_directories(image / "tree/korvalen-2.0.0/boot");
    const std::string block = "version=2.0.0\nproductId=KORVALEN-LITE\nkorvalenDir=korvalen-2.0.0\n";
    std::ofstream(image / "tree/korvalen-2.0.0/etc/version") << block;
    std::ofstream(image / "tree/korvalen-2.0.0/boot/lite_transmit.bit") << "tx 2\n";
    std::ofstream(image / "tree/korvalen-2.0.0/boot/lite_receive.bit") << "rx 2\n";
    std::ofstream(image / "version") << block;
    const std::string q = TestSupport::ShellQuoted(image.string());
    const TestSupport::CommandResult made = TestSupport::RunCommand(
        {"/bin/sh", "-c",
         "cd " + q + "/tree && find korvalen-2.0.0 -type f | xargs md5sum > md5s && tar -czf ../korvalen-2.0.0.tgz "
         "korvalen-2.0.0 md5s && cd .. && tar -cf image.tar version korvalen-2.0.0.tgz"},
        m_Base);
    ASSERT_EQ(made.status, 0) << made.err;

    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path root = m_Base / "encoder";
    std::ofstream(root / "rfs/active/var/config/unit.conf") << "kept\n";
    const TestSupport::CommandResult upload = encoder.Ctl({"upload", "ImageUpdate", (image / "image.tar").string()});
    ASSERT_EQ(upload.status, 0) << upload.out << upload.err;
    EXPECT_EQ(ValueOnceSettled(encoder, "updateFileStatus", "1"), "1\n");
    EXPECT_EQ(encoder.Ctl({"get", "updateUploadVersion", ".0"}).out, "2.0.0\n");
    const TestSupport::CommandResult start = encoder.Ctl({"set", "updateStart", ".0", "1"});
    ASSERT_EQ(start.status, 0) << start.out << start.err;
    EXPECT_EQ(ValueOnceSettled(encoder, "updateCompletionCode", "1"), "1\n") << encoder.Console();
    EXPECT_EQ(fs::read_symlink(root / "rfs/active").string(), "korvalen-2.0.0");
    EXPECT_EQ(TestSupport::ReadWhole(root / "rfs/active/var/config/unit.conf"), "kept\n");
    EXPECT_FALSE(fs::exists(root / "rfs/korvalen-1.0.0"));
    EXPECT_EQ(encoder.Stop(), 0);
}

// A user switches the first encoder of a simulated encoder off and on: the JPEG XS service switches
// its FPGA video output at once (bit 0 of the output enables, read with korvalen-sim reg), and the
// status poll publishes the state of both encoders.
TEST_F(SimulatedUnitsSystemTest, TheEncoderStateReachesTheVideoOutputEnableAndBothEncodersReportStatus)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const std::string root = (m_Base / "encoder").string();
    const auto outputEnable = [&]
    {
        const std::string text = TestSupport::RunCommand({kSim, "reg", root, "0x9A144"}, m_Base).out;
        return std::stoul(text, nullptr, 16) & 1u;
    };
    ASSERT_EQ(encoder.Ctl({"set", "videoencodeState", ".1", "2"}).status, 0);
    EXPECT_EQ(outputEnable(), 0u);
    ASSERT_EQ(encoder.Ctl({"set", "videoencodeState", ".1", "1"}).status, 0);
    EXPECT_EQ(outputEnable(), 1u);

    // The H.264/HEVC service is not coding yet; the JPEG XS one says whether it codes.
    EXPECT_TRUE(WaitForValue(encoder, "videoencodeStatus", ".2", "2"));
    const std::string jpegXs = encoder.Ctl({"get", "videoencodeStatus", ".1"}).out;
    EXPECT_TRUE(jpegXs == "1\n" || jpegXs == "2\n") << jpegXs;
    EXPECT_EQ(encoder.Ctl({"get", "videoencodeInputFormat", ".2"}).status, 0);
    EXPECT_EQ(encoder.Stop(), 0);
}

// Each unit starts on its primary input; a switch-over that a client asks for makes the secondary
// the active source, and an encoder keeps it across a restart. A decoder has set its FPGA input
// switching for the JPEG XS group without fast switching.
TEST_F(SimulatedUnitsSystemTest, ASwitchOverMakesTheSecondaryInputActiveAndSurvivesARestart)
{
    CUnit encoder(m_Base, "encoder");
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_TRUE(decoder.IsUp());
    for (CUnit* unit : {&encoder, &decoder})
    {
        EXPECT_EQ(ValueOnceSettled(*unit, "inputselectionActiveSrc", "1"), "1\n");
        const TestSupport::CommandResult set = unit->Ctl({"set", "inputSelectionManualSwitchover", ".0", "1"});
        ASSERT_EQ(set.status, 0) << set.out << set.err;
        EXPECT_EQ(ValueOnceSettled(*unit, "inputSelectionActive", "2"), "2\n");
        EXPECT_EQ(ValueOnceSettled(*unit, "inputselectionActiveSrc", "2"), "2\n");
    }
    EXPECT_EQ(WindowWord(m_Base / "decoder", 0x9A07C), 0x21u);
    EXPECT_EQ(decoder.Stop(), 0);

    ASSERT_TRUE(encoder.Restart()) << encoder.Console();
    EXPECT_EQ(encoder.Ctl({"get", "inputSelectionActive", ".0"}).out, "2\n");
    EXPECT_EQ(ValueOnceSettled(encoder, "inputselectionActiveSrc", "2"), "2\n");
    EXPECT_EQ(encoder.Stop(), 0);
}

// The NDI settings of a running encoder: korvalen-ctl's rows are refused while a name, a source URL
// or a stream name is empty, each with the one message that names it.
TEST_F(SimulatedUnitsSystemTest, NdiRowsNeedTheirNamesAndUrl)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp()) << encoder.Console();
    const auto refusal = [&](const std::vector<std::string>& args)
    {
        const TestSupport::CommandResult made = encoder.Ctl(args);
        EXPECT_NE(made.status, 0) << made.out;
        return made.err;
    };
    const std::string name = "The ndi input name cannot be empty";
    const std::string url = "The ndi input source url cannot be empty";
    const std::string both = refusal({"row", "create", "NdiInput", ".1.1"});
    EXPECT_NE(both.find(name), std::string::npos) << both;
    EXPECT_EQ(both.find(url), std::string::npos) << both;
    const std::string noUrl = refusal({"row", "create", "NdiInput", ".1.1", "ndiinputName=Camera"});
    EXPECT_NE(noUrl.find(url), std::string::npos) << noUrl;
    const std::string noStream = refusal({"row", "create", "NdiOutput", ".1.1", "ndioutputStreamName="});
    EXPECT_NE(noStream.find("The ndi output stream name cannot be empty"), std::string::npos) << noStream;

    const TestSupport::CommandResult made =
        encoder.Ctl({"row", "create", "NdiInput", ".1.1", "ndiinputName=Camera", "ndiinputSourceUrl=ndi://studio"});
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(encoder.Ctl({"get", "ndiinputSourceUrl", ".1.1"}).out, "ndi://studio\n");
    EXPECT_EQ(encoder.Stop(), 0);
}

// The JPEG preview of a running encoder: switched on with korvalen-ctl, it publishes the input's
// status and writes a picture of the preview size that ffprobe reads.
TEST_F(SimulatedUnitsSystemTest, ASwitchedOnPreviewWritesAJpegOfItsSize)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp()) << encoder.Console();
    EXPECT_EQ(ValueOnceSettled(encoder, "inputselectionActiveInputStatus", "1"), "1\n");
    const fs::path jpeg = m_Base / "encoder/rfs/active/preview/videopreview.jpeg";
    EXPECT_FALSE(fs::exists(jpeg)) << "the preview is off until a client switches it on";
    const TestSupport::CommandResult set = encoder.Ctl({"set", "videopreviewState", ".1", "1"});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(ValueOnceSettled(encoder, "videopreviewStatus", "1", ".1"), "1\n");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(jpeg) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(jpeg));
    const TestSupport::CommandResult probe =
        TestSupport::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                 "csv=p=0", jpeg.string()},
                                m_Base);
    EXPECT_EQ(probe.out, "mjpeg,640,360\n") << probe.err;
    EXPECT_EQ(encoder.Stop(), 0);
}

// The encoder writes its SDP files when a client asks, curl fetches the video file where the API
// serves it and sdp-transform reads it; the decoder, given the file with korvalen-ctl upload,
// receives the stream at the file's destination.
TEST_F(SimulatedUnitsSystemTest, TheEncodersVideoSdpFileConnectsTheDecoder)
{
    const fs::path file = m_Base / "video.sdp";
    std::string eth0;
    {
        CUnit encoder(m_Base, "encoder");
        ASSERT_TRUE(encoder.IsUp());
        // The address of eth0 (the adapter row .1), which sends both paths.
        eth0 = encoder.Ctl({"get", "networkadapterIpAddress", ".1"}).out;
        ASSERT_FALSE(eth0.empty());
        eth0.pop_back();
        ASSERT_EQ(encoder.Ctl({"set", "sdpoutputSdpGenerate", ".0", "1"}).status, 0);
        EXPECT_EQ(ValueOnceSettled(encoder, "sdpoutputSdpGenerateStatus", "1"), "1\n");
        EXPECT_EQ(encoder.Ctl({"get", "sdpoutputVideoSdpUrl", ".0"}).out, "/sdp/video_korvalen.sdp\n");
        const TestSupport::CommandResult fetched = TestSupport::RunCommand(
            {"curl", "-sSf", "-o", file.string(),
             "http://127.0.0.1:" + std::to_string(encoder.Port()) + "/sdp/video_korvalen.sdp"},
            m_Base);
        ASSERT_EQ(fetched.status, 0) << fetched.err;
        EXPECT_EQ(encoder.Stop(), 0);
    }
    const TestSupport::CommandResult read =
        TestSupport::RunCommand(TestSupport::SdpTransformRead({file.string()}), m_Base);
    ASSERT_EQ(read.status, 0) << "node with sdp-transform in " << TestSupport::kNpmModules
                              << " (scripts/setup installs both): " << read.err;
    const nlohmann::json sdp = nlohmann::json::parse(read.out).at(0);
    EXPECT_EQ(sdp["origin"]["address"], eth0);
    ASSERT_EQ(sdp["media"].size(), 2u);
    for (const nlohmann::json& media : sdp["media"])
    {
        EXPECT_EQ(media["type"], "video");
        EXPECT_EQ(media["rtp"][0]["codec"], "jxsv");
        EXPECT_EQ(media["sourceFilter"]["srcList"], eth0);
    }
    const std::string destination = sdp["media"][0]["sourceFilter"]["destAddress"].get<std::string>();

    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    const TestSupport::CommandResult uploaded = decoder.Ctl({"upload", "VideoSdp", file.string()});
    ASSERT_EQ(uploaded.status, 0) << uploaded.err;
    const std::string row = ZEL::COid::Str2Oid("VideoSdp").OidStr();
    EXPECT_EQ(ValueOnceSettled(decoder, "uploadFileStatus", "1", row), "1\n");
    EXPECT_EQ(ValueOnceSettled(decoder, "ipmxinputIpAddress", destination, ".1.1.1.1"), destination + "\n");
    EXPECT_EQ(decoder.Stop(), 0);
}

// A user switches the compressed-audio encoder of a simulated encoder on and off: the FPGA's second
// audio output follows (0x916A4: 0 on, 1 off), and switching off publishes that nothing is encoded.
// On a board with the Dante module, choosing Dante as the analog output's source starts the Dante
// service (the fake module of the simulated board), and the audio it receives reaches the unit:
// the Dante input publishes its two channels and, after a second of the module's tone, that it is
// active.
TEST_F(SimulatedUnitsSystemTest, ChoosingDanteStartsTheDanteModuleAndItsAudioArrives)
{
    CUnit encoder(m_Base, "encoder", {}, {"--dante"});
    ASSERT_TRUE(encoder.IsUp()) << encoder.Console();
    const fs::path root = m_Base / "encoder";
    ASSERT_EQ(encoder.Ctl({"set", "analogaudioInputAudioSource", ".1", "2"}).status, 0);
    EXPECT_TRUE(WaitForText(root / "var/log/sim-commands.log", "/etc/init.d/dante 'start'",
                            std::chrono::seconds(30)))
        << TestSupport::ReadWhole(root / "var/log/sim-commands.log");
    EXPECT_TRUE(WaitForValue(encoder, "danteaudioinputChannels", ".1", "2"));
    EXPECT_TRUE(WaitForValue(encoder, "danteaudioinputActiveStatus", ".1", "1"))
        << TestSupport::ReadWhole(root / "var/log/sim-dante.log");
    EXPECT_EQ(encoder.Stop(), 0);
}

TEST_F(SimulatedUnitsSystemTest, TheAudioEncoderStateSwitchesTheSecondAudioOutputAndItsStatus)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    // The commit runs on the server's schedule after the transaction: the word is waited for
    // (10 s at most, a guard against a hang only).
    const auto secondOutputBecomes = [&](uint32_t expected)
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (WindowWord(m_Base / "encoder", 0x916A4) == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_EQ(encoder.Ctl({"set", "audioencodeState", ".1", "1"}).status, 0);
    EXPECT_TRUE(secondOutputBecomes(0));
    ASSERT_EQ(encoder.Ctl({"set", "audioencodeState", ".1", "2"}).status, 0);
    EXPECT_TRUE(secondOutputBecomes(1));
    EXPECT_TRUE(WaitForValue(encoder, "audioencodeStatus", ".1", "2"));
    EXPECT_TRUE(WaitForValue(encoder, "audioencodeOutputBitrate", ".1", "0"));
    EXPECT_EQ(encoder.Ctl({"set", "audioencodeBitrate", ".1", "19"}).status, 1) << "out of range";
    EXPECT_EQ(encoder.Stop(), 0);
}

// A simulated decoder builds the compressed-audio decoder service: its input is not the IP audio
// of the H.264/HEVC group, so it publishes once that nothing is decoded.
TEST_F(SimulatedUnitsSystemTest, TheAudioDecoderOfASimulatedDecoderPublishesThatNothingIsDecoded)
{
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    EXPECT_TRUE(WaitForValue(decoder, "audiodecodeSampleRate", ".1", "0"));
    EXPECT_EQ(decoder.Ctl({"get", "audiodecodeStatus", ".1"}).out, "2\n");
    EXPECT_EQ(decoder.Ctl({"get", "audiodecodeChannelNumber", ".1"}).out, "0\n");
    EXPECT_EQ(decoder.Ctl({"set", "audiodecodeStatus", ".1", "1"}).status, 1) << "status only the server writes";
    EXPECT_EQ(decoder.Stop(), 0);
}

namespace
{
// The instance text of a row of "EdidInfoList": the group, then one component per byte of the
// name.
std::string EdidRow(int group, const std::string& name)
{
    std::string row = ".1." + std::to_string(group);
    for (unsigned char c : name)
        row += "." + std::to_string(unsigned(c));
    return row;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// edid-decode's verdict on an EDID file, compared with what the unit lists for it.
void ExpectDecodesAsListed(const CUnit& unit, const fs::path& file, const std::string& row, const fs::path& scratch)
{
    SCOPED_TRACE(file.string());
    const TestSupport::CommandResult decoded = TestSupport::RunCommand({"edid-decode", "--check", file.string()}, scratch);
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_NE(decoded.out.find("EDID conformity: PASS"), std::string::npos) << decoded.out;
    const std::string manufacturer = Trimmed(unit.Ctl({"get", "edidinfolistManufacturerName", row}).out);
    const std::string code = Trimmed(unit.Ctl({"get", "edidinfolistProductCode", row}).out);
    const std::string format = Trimmed(unit.Ctl({"get", "edidinfolistVideoFormat", row}).out);
    ASSERT_FALSE(code.empty());
    EXPECT_NE(decoded.out.find("Manufacturer: " + manufacturer + "\n"), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("Model: " + std::to_string(std::stoul(code, nullptr, 16)) + "\n"), std::string::npos)
        << decoded.out;
    EXPECT_NE(decoded.out.find("DTD 1:  " + format.substr(0, format.find('p')) + " "), std::string::npos)
        << format << "\n" << decoded.out;
}
}  // namespace

// The simulated encoder carries its default and two pre-defined EDIDs; a user lists them, uploads
// one and applies the 2160p60 HDR one with korvalen-ctl, and the receiver's flash then holds it.
// edid-decode judges every EDID the unit carries, takes and writes.
TEST_F(SimulatedUnitsSystemTest, TheEncoderListsItsEdidsAndAppliesOneIntoTheReceiver)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path root = m_Base / "encoder";
    const std::string defaultRow = EdidRow(0, "default");
    EXPECT_EQ(ValueOnceSettled(encoder, "edidLastAppliedEdid", defaultRow, ".1"), defaultRow + "\n")
        << encoder.Console();
    const std::map<std::string, fs::path> stored = {
        {defaultRow, root / "srv/edid/default/default.bin"},
        {EdidRow(1, "1080p60"), root / "srv/edid/pre-defined/1080p60.bin"},
        {EdidRow(1, "2160p60-HDR"), root / "srv/edid/pre-defined/2160p60-HDR.bin"},
    };
    const TestSupport::CommandResult listed = encoder.Ctl({"list", "edidinfolistFileName%"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
    for (const auto& [row, file] : stored)
    {
        EXPECT_EQ(Trimmed(encoder.Ctl({"get", "edidinfolistFileName", row}).out), file.stem().string());
        ExpectDecodesAsListed(encoder, file, row, m_Base);
    }
    EXPECT_EQ(Trimmed(encoder.Ctl({"get", "edidinfolistHdrSupport", EdidRow(1, "2160p60-HDR")}).out), "HDR");

    // An upload of the 1080p60 one under another name is checked, stored and listed.
    fs::copy_file(root / "srv/edid/pre-defined/1080p60.bin", m_Base / "monitor.bin");
    const TestSupport::CommandResult upload = encoder.Ctl({"upload", "Edid", (m_Base / "monitor.bin").string()});
    ASSERT_EQ(upload.status, 0) << upload.out << upload.err;
    const std::string uploadRow = EdidRow(3, "monitor");
    EXPECT_EQ(ValueOnceSettled(encoder, "edidinfolistFileName", "monitor", uploadRow), "monitor\n");
    EXPECT_EQ(Trimmed(encoder.Ctl({"get", "uploadFileStatus", ".69.100.105.100"}).out), "1");
    ExpectDecodesAsListed(encoder, root / "srv/edid/upload/monitor.bin", uploadRow, m_Base);

    const std::string hdrRow = EdidRow(1, "2160p60-HDR");
    const TestSupport::CommandResult apply = encoder.Ctl({"set", "edidApplyEdid", ".1", hdrRow});
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_EQ(ValueOnceSettled(encoder, "edidLastAppliedEdid", hdrRow, ".1"), hdrRow + "\n") << encoder.Console();
    EXPECT_EQ(Trimmed(encoder.Ctl({"get", "edidHandleEventState", ".1"}).out), "3");
    EXPECT_EQ(Trimmed(encoder.Ctl({"get", "edidUpdateFlag", ".1"}).out), "1");

    // The receiver's flash (its EDID region at 0x070000) holds the applied bytes.
    const std::string applied = TestSupport::ReadWhole(stored.at(hdrRow));
    const std::string flash = TestSupport::ReadWhole(root / "var/lib/korvalen-sim/i2c/i2c-1-0x43.flash");
    ASSERT_GE(flash.size(), 0x070000u + applied.size());
    EXPECT_TRUE(flash.compare(0x070000, applied.size(), applied) == 0);
    std::ofstream(m_Base / "held.bin", std::ios::binary) << flash.substr(0x070000, applied.size());
    ExpectDecodesAsListed(encoder, m_Base / "held.bin", hdrRow, m_Base);
    EXPECT_EQ(encoder.Stop(), 0);
}

// A decoder lists the keyboard on its front panel's port 1 in "UsbDevice", under the row its bus
// id names.
TEST_F(SimulatedUnitsSystemTest, ADecoderListsTheKeyboardItExports)
{
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    ASSERT_EQ(ValueOnceSettled(decoder, "usbdeviceBusId", "1-1.2", ".1.1.2"), "1-1.2\n");
    const TestSupport::CommandResult rows = decoder.Ctl({"list", "usbdevice%"});
    EXPECT_EQ(rows.status, 0) << rows.err;
    for (const char* row : {"usbdeviceBusId .1.1.2 1-1.2\n", "usbdevicePort .1.1.2 1\n", "usbdeviceType .1.1.2 1\n",
                            "usbdeviceConnect .1.1.2 1\n", "usbdeviceProduct .1.1.2 USB Keyboard\n"})
        EXPECT_NE(rows.out.find(row), std::string::npos) << row << rows.out;
    EXPECT_EQ(decoder.Stop(), 0);
}

// The video processing path has told the FPGA where the frame buffers and the JPEG XS memory lie.
TEST_F(SimulatedUnitsSystemTest, TheEncodersProcessingPathKnowsItsFrameBuffers)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_EQ(WindowWord(m_Base / "encoder", 0x9A0A0), 0x60000000u);
    EXPECT_EQ(WindowWord(m_Base / "encoder", 0x9A0D0), 8u);
    EXPECT_EQ(WindowWord(m_Base / "encoder", 0x900C0), 0x70000000u);
    EXPECT_EQ(encoder.Stop(), 0);
}

// A decoder set up as panel 6 of a 2x2 wall with bezels crops its cell of the 3840x2160 picture.
TEST_F(SimulatedUnitsSystemTest, ADecoderPanelOfAVideoWallShowsItsCropWindow)
{
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    const TestSupport::CommandResult set = TestSupport::RunCommand(
        {kCtl, "--root", (m_Base / "decoder").string(), "txn", "-"}, m_Base,
        R"([{"label": "videowallMode", "inst": ".1", "value": "1"},
            {"label": "videowallMatrix", "inst": ".1", "value": "2"},
            {"label": "videowallPanelId", "inst": ".1", "value": "6"},
            {"label": "videowallLeftPixels", "inst": ".1", "value": "10"},
            {"label": "videowallRightPixels", "inst": ".1", "value": "10"},
            {"label": "videowallTopPixels", "inst": ".1", "value": "5"},
            {"label": "videowallBottomPixels", "inst": ".1", "value": "5"}])");
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(ValueOnceSettled(decoder, "videowallCropX", "1930", ".1"), "1930\n");
    EXPECT_EQ(ValueOnceSettled(decoder, "videowallCropY", "1085", ".1"), "1085\n");
    EXPECT_EQ(ValueOnceSettled(decoder, "videowallCropWidth", "1900", ".1"), "1900\n");
    EXPECT_EQ(ValueOnceSettled(decoder, "videowallCropHeight", "1070", ".1"), "1070\n");
    EXPECT_EQ(decoder.Stop(), 0);
}

// The H.264/HEVC encoder of a simulated encoder codes H.264 or HEVC only: a codec it cannot code
// comes back as HEVC, and its expert list reads with the values it starts from.
TEST_F(SimulatedUnitsSystemTest, TheVcuEncoderCorrectsItsCodecAndShowsItsExpertRow)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    ASSERT_EQ(encoder.Ctl({"set", "videoencodeCodec", ".2", "3"}).status, 0);
    EXPECT_EQ(ValueOnceSettled(encoder, "videoencodeCodec", "2", ".2"), "2\n");
    const TestSupport::CommandResult row = encoder.Ctl({"list", "vcuencode%"});
    EXPECT_EQ(row.status, 0) << row.err;
    EXPECT_NE(row.out.find("vcuencodeOutputFpgaState .1 1\n"), std::string::npos) << row.out;
    EXPECT_NE(row.out.find("vcuencodeInputDelayRatio .1 35\n"), std::string::npos) << row.out;
    EXPECT_EQ(encoder.Ctl({"get", "vcuencodeLatencyMode", ".1"}).out, "3\n");
    EXPECT_EQ(encoder.Stop(), 0);
}

// A simulated encoder codes its HDMI source's test picture for real: the transmit ring fills
// (its write position moves) with H.264, then HEVC, that ffprobe reads at 1920x1080 and 60 frames
// a second, and whose first pictures show the colour bars and a frame counter that runs.
TEST_F(SimulatedUnitsSystemTest, TheEncoderCodesTheTestPictureIntoItsTransmitRing)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    const fs::path root = m_Base / "encoder";
    for (const auto& [codec, format] : {std::pair<std::string, std::string>{"1", "h264"}, {"2", "hevc"}})
    {
        SCOPED_TRACE(format);
        ASSERT_EQ(encoder.Ctl({"set", "videoencodeCodec", ".2", codec}).status, 0);
        // The chain settles on the source (a start restarts the ring) and codes a few pictures.
        const fs::path file = m_Base / ("ring." + format);
        std::map<std::string, std::string> probe;
        const auto settled = [&] {
            const std::string bytes = TestSupport::EncoderRingBytes(root);
            if (bytes.size() < 256 * 1024)
                return false;
            std::ofstream(file, std::ios::binary) << bytes;
            probe = TestSupport::ProbeElementaryStream(file, format);
            return probe["codec_name"] == format && probe["width"] == "1920";
        };
        EXPECT_TRUE(PollFor(settled, std::chrono::seconds(120)));
        EXPECT_EQ(probe["codec_name"], format);
        EXPECT_EQ(probe["width"], "1920");
        EXPECT_EQ(probe["height"], "1080");
        EXPECT_EQ(probe["r_frame_rate"], "60/1");
        const uint32_t written = TestSupport::EncoderRingWritePos(root);
        EXPECT_TRUE(PollFor([&] { return TestSupport::EncoderRingWritePos(root) != written; }, std::chrono::seconds(30)))
            << "the write position moves on";

        const std::string rgb = TestSupport::DecodeToRgb(file, format, 2);
        const size_t picture = size_t(1920) * 1080 * 3;
        ASSERT_EQ(rgb.size(), 2 * picture);
        const auto* first = reinterpret_cast<const uint8_t*>(rgb.data());
        TestSupport::ExpectBars(first, 1920, 1080, 12);
        const uint32_t counter = CTestPicture::ReadCounter(first, 1920, 1080, 1920 * 3);
        const uint32_t next = CTestPicture::ReadCounter(first + picture, 1920, 1080, 1920 * 3);
        EXPECT_GE(next, counter + 1) << "the counter runs";
        EXPECT_LE(next, counter + 10);
    }
    EXPECT_EQ(encoder.Stop(), 0);
}

// The fan of a simulated encoder follows its die temperature, 45 degrees on the board, at the
// level for it; a client then runs it at a percentage of its own.
TEST_F(SimulatedUnitsSystemTest, TheFanFollowsTheTemperatureUntilAClientSetsAPercentage)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_TRUE(WaitForValue(encoder, "tempReading", ".0", "4500"));
    EXPECT_TRUE(WaitForValue(encoder, "fanspeedStatus", ".0", "40"));
    ASSERT_EQ(encoder.Ctl({"set", "fanspeedControlMode", ".0", "2"}).status, 0);
    ASSERT_EQ(encoder.Ctl({"set", "fanspeedPercentage", ".0", "60"}).status, 0);
    EXPECT_EQ(encoder.Ctl({"get", "fanspeedPercentage", ".0"}).out, "60\n");
    EXPECT_TRUE(WaitForValue(encoder, "fanspeedStatus", ".0", "60"));
    EXPECT_EQ(encoder.Stop(), 0);
}

// The front panel of a simulated encoder shows its locked HDMI source, in the data model and in
// the LED register of the board's FPGA window, and the on-screen display opens the board's font.
TEST_F(SimulatedUnitsSystemTest, TheHdmiLedShowsTheSourceAndTheDisplayOpensItsFont)
{
    CUnit encoder(m_Base, "encoder");
    ASSERT_TRUE(encoder.IsUp());
    EXPECT_TRUE(WaitForValue(encoder, "ledHdmi", ".1", "1"));
    EXPECT_NE(WindowWord(m_Base / "encoder", 0x90018) & (1u << 18), 0u);
    EXPECT_EQ(encoder.Stop(), 0);
    const std::string log = TestSupport::ReadWhole(m_Base / "encoder/var/log/server/server.log");
    EXPECT_EQ(log.find("Open font"), std::string::npos);
}

// The H.264/HEVC decoder of a simulated decoder holds its chain from the first start, idle on a
// window that reads zero: its expert row lists its 21 values, and a decode mode written reads back.
TEST_F(SimulatedUnitsSystemTest, TheVcuDecoderShowsItsExpertRowAndTakesADecodeMode)
{
    CUnit decoder(m_Base, "decoder");
    ASSERT_TRUE(decoder.IsUp());
    const TestSupport::CommandResult row = decoder.Ctl({"list", "vcudecode%"});
    EXPECT_EQ(row.status, 0) << row.err;
    EXPECT_EQ(std::count(row.out.begin(), row.out.end(), '\n'), 21) << row.out;
    EXPECT_NE(row.out.find("vcudecodeMode .1 1\n"), std::string::npos) << row.out;
    EXPECT_NE(row.out.find("vcudecodeOutputDelay1 .1 -1\n"), std::string::npos) << row.out;
    ASSERT_EQ(decoder.Ctl({"set", "vcudecodeMode", ".1", "4"}).status, 0);
    EXPECT_EQ(decoder.Ctl({"get", "vcudecodeMode", ".1"}).out, "4\n");
    EXPECT_EQ(decoder.Stop(), 0);
}
