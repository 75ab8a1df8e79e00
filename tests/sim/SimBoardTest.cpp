// The simulated board maker, run as a user runs it: the roots it makes, the folders it refuses and
// the stand-in programs it puts in place.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <log4cpp/Category.hh>
#include <log4cpp/PropertyConfigurator.hh>
#include <nlohmann/json.hpp>

#include "../support/CommandRun.h"
#include "../support/TempFolder.h"
#include "CEnvBlock.h"
#include "CMacAddress.h"
#include "DanteBuffers.h"
#include "I2cBusDescription.h"
#include "Path.h"
#include "Process.h"
#include "UnitInfo.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const std::string kSim = std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim";

using TestSupport::ReadWhole;

json ReadJson(const fs::path& path)
{
    // The last argument turns exceptions off: text that is no JSON gives a discarded value, for
    // which is_object() is false. The assertions on is_object() rely on that.
    return json::parse(ReadWhole(path), nullptr, false);
}

// Every entry below a folder, as relative paths, so a test can see that nothing changed.
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // The iterator's order is unspecified, so two listings of an unchanged folder can be compared
    // only once they are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Splits one line of the command log back into its argument vector (sh single quoting).
std::vector<std::string> Words(const std::string& line)
{
    // Inside quotes every character but the closing quote is literal, a backslash too; outside
    // them a backslash takes the next character as it is. So 'it'\''s' is read as the quoted it,
    // an escaped quote and the quoted s, which join into the one word it's.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (quoted)
        {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        }
        else if (c == '\'')
        {
            quoted = true;
            // An opening quote alone starts a word, so '' comes back as an empty argument and is
            // not lost.
            inWord = true;
        }
        else if (c == '\\' && i + 1 < line.size())
        {
            word += line[++i];
            inWord = true;
        }
        else if (c == ' ')
        {
            // Without this check a second space in a row would add an empty word.
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    // No space follows the last word, so it is added here. An empty line gives no words at all.
    if (inWord)
        words.push_back(word);
    return words;
}

// A temporary folder of its own for each test, removed afterwards.
class SimTest : public ::testing::Test
{
protected:
    // With an empty base, the paths built from it would be relative and land in the working
    // directory. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(m_Base.empty()); }

    struct SimResult
    {
        int status = -1;
        std::string output;  // standard output and standard error together
    };

    SimResult RunSim(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {kSim};
        argv.insert(argv.end(), args.begin(), args.end());
        const TestSupport::CommandResult result = TestSupport::RunCommand(argv, m_Base);
        // All of standard output comes first and standard error after it, whatever order the
        // program wrote them in.
        return {result.status, result.out + result.err};
    }

    // Makes a root and fails the test when the maker does not succeed.
    fs::path MakeRoot(const std::string& mode, const std::string& name)
    {
        const fs::path root = m_Base / name;
        const SimResult result = RunSim({"init", "--mode", mode, root.string()});
        // The fatal ASSERT macros need a function that returns void, so a failure is recorded here
        // and the caller still gets the path.
        EXPECT_EQ(result.status, 0) << result.output;
        return root;
    }

    std::vector<std::vector<std::string>> CommandLog(const fs::path& root)
    {
        std::vector<std::vector<std::string>> calls;
        std::istringstream lines(ReadWhole(root / "var/log/sim-commands.log"));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(Words(line));
        return calls;
    }

    TestSupport::CTempFolder m_Folder{"korvalen-sim-test"};
    // Members are initialised in the order they are declared, so m_Folder has to stay above this
    // line.
    const fs::path m_Base = m_Folder.Path();
};

// What differs between the two boards. The rest of the checks in the loop that uses it are the
// same for both.
struct ModeCase
{
    const char* mode;
    // The saved unit mode, as text: saved.json holds a string and not a number.
    const char* unitMode;
    const char* image;
    const char* eth0;
    const char* named;  // as the maker's message names the board
};

const ModeCase kModes[] = {
    {"encoder", "2", "lite_transmit.bit", "10.0.0.61", "an encoder"},
    {"decoder", "1", "lite_receive.bit", "10.0.0.62", "a decoder"},
};

TEST_F(SimTest, EncoderAndDecoderRootsCarryTheirBoard)
{
    // Both lists are filled over the two rounds, three addresses and one serial number a round,
    // and compared after the loop.
    std::vector<std::string> macs;
    std::vector<std::string> serials;
    for (const ModeCase& c : kModes)
    {
        SCOPED_TRACE(c.mode);
        const fs::path root = m_Base / c.mode;
        const SimResult made = RunSim({"init", "--mode", c.mode, root.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        // An exact comparison of both streams together, so a further line or a warning from the
        // maker fails the test.
        EXPECT_EQ(made.output,
                  "korvalen-sim: made " + std::string(c.named) + " board root in " + root.string() + "\n");

        // The board description: one main board "0614" whose port addresses are those of the
        // network settings.
        const json config = ReadJson(root / "tmp/systemconfig.json");
        ASSERT_TRUE(config.is_object());
        ASSERT_EQ(config["Boards"].size(), 1u);
        const json& board = config["Boards"]["1"];
        EXPECT_EQ(board["BoardInfo"]["Board"], "0614");
        for (const char* key : {"Assembly", "PI", "Rev", "BCS", "Run", "Serial"})
            EXPECT_TRUE(board["BoardInfo"][key].is_string()) << key;
        EXPECT_EQ(config["Unit"]["ProductID"], "KORVALEN-LITE");
        serials.push_back(config["Unit"]["UnitSerial"]);

        const json network = ReadJson(root / "etc/korvalen/network.json");
        ASSERT_TRUE(network.is_object());
        EXPECT_EQ(network["interfaces"]["eth0"]["address"], c.eth0);
        for (const char* port : {"eth0", "eth1", "eth2"})
        {
            const json& iface = network["interfaces"][port];
            EXPECT_EQ(iface["mask"], "255.255.255.0") << port;
            EXPECT_TRUE(iface["gateway"].is_string()) << port;
            EXPECT_TRUE(QW::CMacAddress(iface["mac"].get<std::string>()).IsValid()) << port;
            macs.push_back(iface["mac"]);
        }
        EXPECT_EQ(board["Configuration"]["MAC"], network["interfaces"]["eth0"]["mac"]);
        EXPECT_EQ(board["Configuration"]["MAC1"], network["interfaces"]["eth1"]["mac"]);

        // The model table, a framework file whose body lists a module for the board.
        const json models = ReadJson(root / "usr/share/oem/models.json");
        ASSERT_TRUE(models["Body"]["Modules"].is_array());
        // The table may list modules for other boards as well; for this one there has to be
        // exactly one.
        int forBoard = 0;
        for (const json& module : models["Body"]["Modules"])
        {
            if (module["HardwareId"] == "0614")
            {
                ++forBoard;
                EXPECT_EQ(module["Model"], "K-TRV-4");
                EXPECT_TRUE(module["Key"].is_string());
                EXPECT_TRUE(module["Description"].is_string());
            }
        }
        EXPECT_EQ(forBoard, 1);

        // The feature list: states as the feature discovery compares them, letter case included.
        const json features = ReadJson(root / "usr/share/subsystems/baseFeatures.json");
        // Keyed by the feature number, so the entries' names and their order do not matter.
        // Comparing the whole map also catches a number that is missing or one too many.
        std::map<unsigned, std::string> states;
        for (const auto& [name, entry] : features["BaseFeatures"].items())
            states[entry["Feature_e"].get<unsigned>()] = entry["SupportState"];
        const std::map<unsigned, std::string> expected = {{1, "Supported"},   {2, "Supported"},
                                                          {3, "Unsupported"}, {4, "Supported"},
                                                          {5, "Unsupported"}, {6, "Unsupported"}};
        EXPECT_EQ(states, expected);

        // The version file, the unit information and the running image, read as the server reads them.
        {
            // The scope ends with this block. Inside it the version file and the unit information
            // are found by their board paths; the checks after it name the root themselves.
            QW::Path::CScopedRoot scope(root.string());
            QW::CEnvBlock version("/rfs/active/etc/version");
            ASSERT_TRUE(version.IsLoaded());
            EXPECT_EQ(version.GetValue("productId", ""), "KORVALEN-LITE");
            // Compared with the text of the link rfs/active itself, not with the folder it finally
            // leads to.
            EXPECT_EQ(version.GetValue("korvalenDir", ""), fs::read_symlink(root / "rfs/active").string());
            EXPECT_FALSE(version.GetValue("version", "").empty());
            // The unit's own product id is that of its software and its board description, so the
            // compliance check finds them belonging together.
            const json unitInfo = ReadJson(QW::Path::Resolve(UNIT_INFO_FILE));
            ASSERT_TRUE(unitInfo.is_object());
            EXPECT_EQ(unitInfo["Unit"]["ProductID"], "KORVALEN-LITE");
        }

        // The FPGA image link: relative, naming the mode's image; both images are there.
        EXPECT_EQ(fs::read_symlink(root / "rfs/active/boot/system.bit"), c.image);
        EXPECT_TRUE(fs::is_regular_file(root / "rfs/active/boot/lite_transmit.bit"));
        EXPECT_TRUE(fs::is_regular_file(root / "rfs/active/boot/lite_receive.bit"));

        // The saved unit mode, private like every saved value.
        const fs::path saved = root / "var/config/zel/saved.json";
        EXPECT_EQ(ReadJson(saved)["values"]["unitMode"][".0"], c.unitMode);
        // The mask leaves all permission bits in the comparison, so the mode has to be exactly
        // 0600, with nothing for group or others.
        EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

        // The log configuration: console and a file under /var/log/server/ of this root.
        const std::string log = ReadWhole(root / "etc/log4cpp/server-log4cpp.init");
        EXPECT_NE(log.find("=ConsoleAppender"), std::string::npos);
        // The file name holds the full path of the root, so a root that is moved would still log
        // to its former place until it is made again.
        EXPECT_NE(log.find("fileName=" + root.string() + "/var/log/server/"), std::string::npos);

        // The GPIO tree: every pin the server uses is exported; the keys read released.
        for (unsigned pin : {334u, 341u, 343u, 364u, 369u, 417u, 420u, 424u, 429u, 430u})
        {
            const fs::path folder = root / ("sys/class/gpio/gpio" + std::to_string(pin));
            EXPECT_TRUE(fs::is_regular_file(folder / "direction")) << pin;
            EXPECT_TRUE(fs::is_regular_file(folder / "edge")) << pin;
            EXPECT_TRUE(fs::is_regular_file(folder / "value")) << pin;
        }
        // The value file reads 1 for a key that is not pressed, with the line break that is part
        // of its text.
        EXPECT_EQ(ReadWhole(root / "sys/class/gpio/gpio364/value"), "1\n");
        EXPECT_EQ(ReadWhole(root / "sys/class/gpio/gpio369/value"), "1\n");
        EXPECT_EQ(ReadWhole(root / "sys/class/gpio/gpio369/direction"), "in\n");
        EXPECT_TRUE(fs::is_regular_file(root / "sys/class/gpio/export"));
        EXPECT_TRUE(fs::is_regular_file(root / "dev/allegroIP"));
        EXPECT_TRUE(fs::is_regular_file(root / "dev/allegroDecodeIP"));
        EXPECT_TRUE(fs::is_regular_file(root / "dev/xlnxsync0"));

        // The folders the server opens at start.
        for (const char* folder :
             {"srv/edid/default", "srv/edid/pre-defined", "srv/edid/copy", "srv/edid/upload", "srv/lontium",
              "mnt/media/.coredump", "mnt/upload", "rfs/active/sdp", "rfs/active/preview", "var/log/server",
              "media/bootconf", "etc/zoneinfo"})
            EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
        // Drops the first character and the line break at the end: "/a/b\n" has 5 characters, and
        // substr(1, 3) leaves "a/b". A path that kept its leading slash would replace the root in
        // the / operation and be looked up on the host.
        EXPECT_TRUE(fs::exists(
            root / ReadWhole(root / "etc/timezone").substr(1, ReadWhole(root / "etc/timezone").size() - 2)));

        // No link of the root leads out of it.
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            if (entry.is_symlink())
            {
                // An absolute target would be followed from the host's own root directory and not
                // from the board's.
                EXPECT_TRUE(fs::read_symlink(entry.path()).is_relative()) << entry.path();
            }
        }
    }
    // Two units side by side share no MAC address and no serial number.
    std::sort(macs.begin(), macs.end());
    // adjacent_find compares neighbours, so the sort before it is what brings equal addresses
    // together.
    EXPECT_EQ(std::adjacent_find(macs.begin(), macs.end()), macs.end());
    EXPECT_NE(serials[0], serials[1]);
}

TEST_F(SimTest, EachI2cBusPathDescribesTheChipsOnThatBus)
{
    const fs::path root = MakeRoot("encoder", "encoder");
    // Indexed by bus number, with the addresses of each bus in the ascending order in which the
    // model returns them.
    const std::vector<std::vector<uint8_t>> expected = {{0x2B, 0x4D}, {0x32, 0x33, 0x34, 0x35, 0x43}};
    for (int bus = 0; bus < 2; ++bus)
    {
        SCOPED_TRACE(bus);
        std::vector<std::string> errors;
        // The bus paths in the root are text files that describe the chips, so their content goes
        // to the parser and must pass without an error.
        const std::unique_ptr<CI2cBusModel> model = I2cBusDescription::MakeBus(
            bus, ReadWhole(root / ("dev/i2c-" + std::to_string(bus))), "/var/lib/korvalen-sim/i2c", errors);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(model->Addresses(), expected[bus]);
    }
    EXPECT_TRUE(fs::is_directory(root / "var/lib/korvalen-sim/i2c"));
}

TEST_F(SimTest, PhysicalMemoryFileIsSparseAndMapsEveryArea)
{
    const fs::path root = MakeRoot("encoder", "board");
    const fs::path mem = root / "dev/mem";
    struct stat info = {};
    ASSERT_EQ(::stat(mem.c_str(), &info), 0);
    // The highest area starts at 0x87E000000 and is 32 MiB long, so the file ends with the area's
    // last byte, at 0x880000000 or 34 GiB.
    EXPECT_EQ(static_cast<unsigned long long>(info.st_size), 0x87E000000ULL + (32ULL << 20));
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Less than 16
    // MiB in use for a file of 34 GiB shows that the rest is holes.
    EXPECT_LT(static_cast<unsigned long long>(info.st_blocks) * 512, 16ULL << 20);

    const int fd = ::open(mem.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The FPGA register window and the last page of the highest area.
    for (unsigned long long offset : {0x80000000ULL, 0x87E000000ULL + (32ULL << 20) - 4096})
    {
        // mmap takes offsets that are multiples of the page size; the second one is 0x87FFFF000.
        // MAP_SHARED is what carries a store into the file, where other programs see it.
        void* page =
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
        ASSERT_NE(page, MAP_FAILED) << std::hex << offset;
        // volatile makes the compiler really load the word again after the store, instead of
        // reusing the value it has just written.
        auto* word = static_cast<volatile uint32_t*>(page);
        EXPECT_EQ(word[0], 0u);
        word[0] = 0x12345678u;
        EXPECT_EQ(word[0], 0x12345678u);
        ::munmap(page, 4096);
    }
    ::close(fd);
}

TEST_F(SimTest, EthernetControllersShowTheirPhyManagementIdle)
{
    const fs::path root = MakeRoot("decoder", "board");
    const int fd = ::open((root / "dev/mem").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Network status (0x08) of GEM0 to GEM2; GEM3 carries no PHY of the board.
    for (auto [base, status] :
         {std::pair<off_t, uint32_t>{0xFF0B0000, 4}, {0xFF0C0000, 4}, {0xFF0D0000, 4}, {0xFF0E0000, 0}})
    {
        // The start value differs from all the expected ones, so a word that was never filled
        // cannot pass.
        uint32_t word = 0xFFFFFFFF;
        ASSERT_EQ(::pread(fd, &word, sizeof word, base + 8), ssize_t(sizeof word));
        EXPECT_EQ(word, status) << std::hex << base;
        ASSERT_EQ(::pread(fd, &word, sizeof word, base + 0x34), ssize_t(sizeof word));
        EXPECT_EQ(word, 0u);
    }
    ::close(fd);
}

TEST_F(SimTest, RegReadsAndWritesAWordOfTheRegisterWindow)
{
    const fs::path root = MakeRoot("encoder", "board");
    // The HDMI input's MIPI ports and audio rate are seeded as the receiver's source has them.
    EXPECT_EQ(RunSim({"reg", root.string(), "0x90180"}).output, "0x0000002a\n");
    EXPECT_EQ(RunSim({"reg", root.string(), "0x90184"}).output, "0x0000002a\n");
    // 0xbb80 is 48000, the audio rate in Hz.
    EXPECT_EQ(RunSim({"reg", root.string(), "0x906b4"}).output, "0x0000bb80\n");

    const SimResult written = RunSim({"reg", root.string(), "0x90074", "0x101"});
    EXPECT_EQ(written.status, 0) << written.output;
    // A write prints nothing; its effect is looked up in the memory file below.
    EXPECT_EQ(written.output, "");
    const int fd = ::open((root / "dev/mem").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint32_t word = 0;
    // The offsets given to reg count from the start of the register window at 0x80000000, so
    // 0x90074 is at 0x80090074 in the file.
    ASSERT_EQ(::pread(fd, &word, sizeof word, 0x80090074), ssize_t(sizeof word));
    ::close(fd);
    EXPECT_EQ(word, 0x101u);
    // 589940 is 0x90074, the word written above.
    EXPECT_EQ(RunSim({"reg", root.string(), "589940"}).output, "0x00000101\n") << "decimal offsets too";

    // Offsets outside the window or between words, values beyond 32 bits: usage errors.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"reg", root.string(), "0x90075"},
                                                {"reg", root.string(), "0x20000000"},
                                                {"reg", root.string(), "-4"},
                                                {"reg", root.string(), "0x90074", "0x100000000"},
                                                {"reg", root.string(), "0x90074", "1", "2"},
                                                {"reg", root.string()},
                                                {"reg", root.string(), "4x"}})
    {
        const SimResult refused = RunSim(bad);
        // Status 2 stands for a usage error and 1, further down, for a folder that is refused.
        EXPECT_EQ(refused.status, 2) << bad.back();
        EXPECT_NE(refused.output.find("usage:"), std::string::npos);
    }
    // A folder that korvalen-sim did not make is not touched.
    const fs::path foreign = m_Base / "foreign";
    fs::create_directories(foreign / "dev");
    // The file that reg works on is there but the marker of a board root is not, so the refusal
    // has to come from the marker. A word written at this offset would have made the empty file
    // grow, which the size check below would show.
    std::ofstream(foreign / "dev/mem") << "";
    const SimResult refused = RunSim({"reg", foreign.string(), "0x90074", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("not a board root made by korvalen-sim"), std::string::npos)
        << refused.output;
    EXPECT_EQ(fs::file_size(foreign / "dev/mem"), 0u);
}

TEST_F(SimTest, LogConfigurationLoadsAndWritesItsFile)
{
    const fs::path root = MakeRoot("decoder", "board");
    log4cpp::PropertyConfigurator::configure((root / "etc/log4cpp/server-log4cpp.init").string());
    log4cpp::Category::getInstance("kvz.simtest").debug("debug line for the file");
    // log4cpp keeps its categories for the whole process. Without this the root category would
    // hold on to appenders whose file lies in a folder that is removed after the test.
    log4cpp::Category::getRoot().removeAllAppenders();
    const std::string written = ReadWhole(root / "var/log/server/server.log");
    EXPECT_NE(written.find("kvz.simtest: debug line for the file"), std::string::npos) << written;
}

TEST_F(SimTest, ForeignFoldersAreRefusedAndLeftUntouched)
{
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which is why the cases
        // get their folder as an argument.
        void (*prepare)(const fs::path& folder);
    };
    const Case cases[] = {
        {"a user's files",
         [](const fs::path& folder)
         {
             fs::create_directories(folder / "notes");
             std::ofstream(folder / "notes/todo.txt") << "keep me\n";
         }},
        {"a marker that is a link",
         [](const fs::path& folder)
         {
             fs::create_directories(folder);
             // This text is the first line of a genuine marker, so the folder is refused because
             // its marker is a link and not because of what the marker says.
             std::ofstream(folder / "real-marker") << "korvalen-sim board root\n";
             fs::create_symlink("real-marker", folder / ".korvalen-sim");
         }},
        {"a marker of other content",
         [](const fs::path& folder)
         {
             fs::create_directories(folder);
             std::ofstream(folder / ".korvalen-sim") << "my own file\n";
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case's name is also the folder's name, so the program is given paths with spaces and
        // an apostrophe as well.
        const fs::path folder = m_Base / c.name;
        c.prepare(folder);
        // Taken after prepare() and before the program runs, so that any entry added, removed or
        // renamed by the refused call shows up as a difference.
        const std::vector<std::string> before = Listing(folder);
        const SimResult result = RunSim({"init", "--mode", "encoder", folder.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("was not made by korvalen-sim"), std::string::npos) << result.output;
        EXPECT_EQ(Listing(folder), before);
    }
    // A path that names a file and not a folder has a refusal of its own, and the file keeps its
    // content.
    const fs::path file = m_Base / "a-file";
    std::ofstream(file) << "plain file\n";
    const SimResult result = RunSim({"init", "--mode", "decoder", file.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("is not a folder"), std::string::npos) << result.output;
    EXPECT_EQ(ReadWhole(file), "plain file\n");
}

TEST_F(SimTest, OwnRootIsMadeAgainFromScratch)
{
    const fs::path root = MakeRoot("encoder", "board");
    // Two traces of use: a file that a new root does not have, and an entry in a log that starts
    // out empty.
    std::ofstream(root / "mnt/upload/left-over.bin") << "old";
    std::ofstream(root / "var/log/sim-commands.log") << "/sbin/reboot\n";
    // The same folder in the other mode. The marker from the first run is what lets the maker
    // replace it without a refusal.
    MakeRoot("decoder", "board");
    EXPECT_FALSE(fs::exists(root / "mnt/upload/left-over.bin"));
    EXPECT_EQ(ReadWhole(root / "var/log/sim-commands.log"), "");
    EXPECT_EQ(fs::read_symlink(root / "rfs/active/boot/system.bit"), "lite_receive.bit");
    EXPECT_EQ(ReadJson(root / "var/config/zel/saved.json")["values"]["unitMode"][".0"], "1");
    // The marker's first line names the maker and its second the mode. The cases for foreign
    // folders build on the first line, so a change of this text affects them too.
    EXPECT_EQ(ReadWhole(root / ".korvalen-sim"), "korvalen-sim board root\nmode=decoder\n");

    // An empty folder that exists is used as well.
    fs::create_directories(m_Base / "empty");
    MakeRoot("encoder", "empty");
    EXPECT_TRUE(fs::exists(m_Base / "empty/tmp/systemconfig.json"));
}

TEST_F(SimTest, BadArgumentsAreRefusedWithUsage)
{
    // The folder that the calls name. It does not exist beforehand, so its absence after each call
    // proves that the arguments were refused before anything was made.
    const std::string dir = (m_Base / "never").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"make", "--mode", "encoder", dir},
        {"init", dir},
        {"init", "--mode", "both", dir},
        {"init", "--mode=Encoder", dir},
        {"init", "--mode"},
        {"init", "--mode", "encoder"},
        {"init", "--mode", "encoder", dir, dir + "2"},
        {"init", "--mode", "encoder", "--mode", "decoder", dir},
        {"init", "--force", "--mode", "encoder", dir},
        {"init", "--mode", "encoder", ""},
        {"devices", "--dante", dir},
    };
    for (const auto& args : cases)
    {
        // The brackets keep empty arguments visible in a failure message: the case with an empty
        // folder name reads [init][--mode][encoder][].
        std::string shown;
        for (const auto& arg : args)
            shown += "[" + arg + "]";
        const SimResult result = RunSim(args);
        EXPECT_NE(result.status, 0) << shown;
        EXPECT_NE(result.output.find("korvalen-sim: "), std::string::npos) << shown << result.output;
        EXPECT_FALSE(fs::exists(dir)) << shown;
    }
    const SimResult help = RunSim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: korvalen-sim init --mode encoder|decoder [--dante] DIR"), std::string::npos);
}

TEST_F(SimTest, StandInsRecordTheirCallsAndReachNoSystemProgram)
{
    const fs::path root = MakeRoot("encoder", "board");
    QW::Path::CScopedRoot scope(root.string());

    // Arguments that a shell would act on reach the log as they were given.
    const std::vector<std::string> awkward = {"two words", "it's", "$(/sbin/poweroff)", "; reboot", "*", ""};
    struct Case
    {
        const char* program;
        int status;
    };
    const Case cases[] = {
        {"/bin/mount", 0},      {"/bin/umount", 0},         {"/bin/sync", 0},
        {"/sbin/reboot", 0},    {"/sbin/poweroff", 0},      {"/usr/sbin/rtcwake", 0},
        {"/usr/bin/wget", 4},   {"/usr/sbin/default", 0},   {"/usr/sbin/reboot.sh", 0},
        {"/etc/init.d/ssh", 0}, {"/etc/init.d/vcu_qos", 0}, {"/usr/sbin/wpa_supplicant", 0},
        {"/bin/systemctl", 0},  {"/sbin/modprobe", 0},      {"/usr/bin/pkill", 1},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {c.program};
        // The last of these arguments is empty. It is in the expected list too, so the log has to
        // record it as a pair of quotes for Words to return it.
        argv.insert(argv.end(), awkward.begin(), awkward.end());
        EXPECT_EQ(QW::Process::Run(argv), c.status) << c.program;
        // The log is compared as a whole at the end, so the calls are collected here in the order
        // they are made.
        expected.push_back(argv);
    }
    // Programs named in a shell line are found among the stand-ins, never on the host.
    EXPECT_EQ(QW::Process::RunShellLine("sync && mount /dev/mmcblk0p2 /media/bootconf/ && reboot"), 0);
    expected.push_back({"/bin/sync"});
    expected.push_back({"/bin/mount", "/dev/mmcblk0p2", "/media/bootconf/"});
    expected.push_back({"/sbin/reboot"});
    EXPECT_EQ(CommandLog(root), expected);

    // A test decides what a stand-in answers.
    std::ofstream(root / "var/lib/korvalen-sim/exit/reboot") << "3\n";
    // A file in the exit folder, named after the program, sets its status. The temporary stream
    // above is closed at the end of its statement, so the text is in the file before the program
    // starts.
    EXPECT_EQ(QW::Process::Run({"/sbin/reboot"}), 3);
}

TEST_F(SimTest, DanteScriptKeepsTheServiceState)
{
    const fs::path root = MakeRoot("decoder", "board");
    QW::Path::CScopedRoot scope(root.string());
    // In a new root the service is not running, for which check answers 1; 0 means running. Each
    // call is a process of its own, so the state has to outlast the script that set it.
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "check"}), 1);
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "start"}), 0);
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "check"}), 0);
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "stop"}), 0);
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "check"}), 1);
    // The two starts and stops are logged and so are the three checks.
    EXPECT_EQ(CommandLog(root).size(), 5u);
}

TEST_F(SimTest, ADanteBoardStartsAndStopsItsDanteModule)
{
    const fs::path plain = MakeRoot("encoder", "plain");
    // A search in the text and not in parsed JSON, so the spacing and the order of the two keys in
    // the file matter here.
    EXPECT_NE(TestSupport::ReadWhole(plain / "usr/share/subsystems/baseFeatures.json")
                  .find(R"("Feature_e": 3, "SupportState": "Unsupported")"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(plain / "usr/lib/korvalen-sim/dante-module"));

    const fs::path root = m_Base / "dante";
    const SimResult made = RunSim({"init", "--mode", "encoder", "--dante", root.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(TestSupport::ReadWhole(root / "usr/share/subsystems/baseFeatures.json")
                  .find(R"("Feature_e": 3, "SupportState": "Supported")"),
              std::string::npos);
    QW::Path::CScopedRoot scope(root.string());
    Dante::Buffers buffers;
    // Before the service starts, the name DanteEP does not exist; ENOENT is also what a stopped
    // module leaves behind at the end of the test.
    EXPECT_EQ(buffers.connect("DanteEP", false), ENOENT);
    ASSERT_EQ(QW::Process::Run({"/etc/init.d/dante", "start"}), 0);
    ASSERT_EQ(buffers.connect("DanteEP", false), 0) << "the module's segments are there once start returns";
    EXPECT_EQ(buffers.getHeader()->rx_channels, 2u);
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "check"}), 0);
    // The same object connects again after the restart, so it first lets go of the segments of the
    // module that is about to end.
    buffers.disconnect();
    // An ending module takes its names away, and the new one uses the same names. Connecting after
    // the restart shows that the old module's exit did not remove those of its successor.
    ASSERT_EQ(QW::Process::Run({"/etc/init.d/dante", "restart"}), 0);
    EXPECT_EQ(buffers.connect("DanteEP", false), 0) << "the new module's names stay";
    buffers.disconnect();
    ASSERT_EQ(QW::Process::Run({"/etc/init.d/dante", "stop"}), 0);
    EXPECT_EQ(buffers.connect("DanteEP", false), ENOENT) << "the module has ended and taken its names";
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/dante", "check"}), 1);
    // The process id file must go with the module, or it would name a process that has ended.
    EXPECT_FALSE(fs::exists(root / "run/sim-dante.pid"));
}

TEST_F(SimTest, FileToolsWorkOnlyInsideTheRoot)
{
    const fs::path root = MakeRoot("encoder", "board");
    QW::Path::CScopedRoot scope(root.string());

    // The ssh port rewrite as the serial tunnel runs it; the script still runs afterwards.
    const std::string ssh = QW::Path::Resolve("/etc/init.d/ssh");
    // The line breaks on both sides make the search match the whole line, so 22 is not found
    // within 2222.
    ASSERT_NE(ReadWhole(ssh).find("\nSERIAL_CLIENT_PORT=22\n"), std::string::npos);
    EXPECT_EQ(
        QW::Process::RunShellLine("sed -i 's/SERIAL_CLIENT_PORT=[0-9]\\+/SERIAL_CLIENT_PORT=2222/g' " + ssh),
        0);
    EXPECT_NE(ReadWhole(ssh).find("\nSERIAL_CLIENT_PORT=2222\n"), std::string::npos);
    // sed rewrote the script in place, so this also shows that the file can still be executed.
    EXPECT_EQ(QW::Process::Run({"/etc/init.d/ssh", "restart"}), 0);

    // Copies and links inside the root work; relative paths are taken inside the root.
    EXPECT_EQ(QW::Process::Run({"/bin/cp", "-R", QW::Path::Resolve("/rfs/active/var/config"),
                                QW::Path::Resolve("/mnt/upload/config-copy")}),
              0);
    EXPECT_TRUE(fs::is_directory(root / "mnt/upload/config-copy"));
    EXPECT_EQ(QW::Process::Run({"/bin/rm", "-r", "mnt/upload/config-copy"}), 0);
    EXPECT_FALSE(fs::exists(root / "mnt/upload/config-copy"));

    // Archives are made and read inside the root; a name with ":" is a local file, not a host's.
    EXPECT_EQ(QW::Process::Run({"/bin/tar", "cf", "mnt/upload/a:b.tar", "etc/timezone"}), 0);
    EXPECT_EQ(QW::Process::Run({"/bin/tar", "-xf", "mnt/upload/a:b.tar", "-C", "mnt/upload"}), 0);
    // -C sets the folder for unpacking, and the member keeps its relative name: etc/timezone
    // arrives at mnt/upload/etc/timezone.
    EXPECT_EQ(ReadWhole(root / "mnt/upload/etc/timezone"), ReadWhole(root / "etc/timezone"));

    // Paths outside the root are refused, whichever way they are spelt, and so is whatever would
    // make a tool run a command or keep an absolute member name.
    const fs::path outside = m_Base / "outside.txt";
    // The file lies next to the root in the test's folder, so "../outside.txt" from the root and
    // the path with "/../" in it both lead to it.
    std::ofstream(outside) << "host file\n";
    // Run by a shell inside the root, this line would replace the text of the outside file, which
    // the check of its content after the loop would show.
    const std::string escape = "cd ..; echo taken >outside.txt";
    const std::vector<std::vector<std::string>> refused = {
        {"/bin/rm", "-f", outside.string()},
        {"/bin/rm", "-f", root.string() + "/../outside.txt"},
        {"/bin/cp", "--target-directory=" + m_Base.string(), QW::Path::Resolve("/etc/timezone")},
        {"/bin/rm", "-f", "../outside.txt"},
        {"/bin/sed", "-n", "1e " + escape, "etc/timezone"},
        {"/bin/sed", "-n", "w outside.txt", "etc/timezone"},
        {"/bin/tar", "--to-command=" + escape, "-xf", "mnt/upload/a:b.tar"},
        {"/bin/tar", "--checkpoint=1", "--checkpoint-act=exec=" + escape, "-cf", "mnt/upload/c.tar", "etc"},
        {"/bin/tar", "-xI", "sh", "-f", "mnt/upload/a:b.tar"},
        {"/bin/tar", "-cPf", "mnt/upload/c.tar", "etc"},
        {"/bin/tar", "xIf", "sh", "mnt/upload/a:b.tar"},
    };
    // Status 1 marks the refusal; rm -f on the existing file would have answered 0. The message
    // reads three entries, so a new case needs at least that many.
    for (const auto& argv : refused)
        EXPECT_EQ(QW::Process::Run(argv), 1) << argv[0] << " " << argv[1] << " " << argv[2];
    EXPECT_EQ(ReadWhole(outside), "host file\n");
    // This is where the w command of sed would have put its file, since relative paths are taken
    // inside the root.
    EXPECT_FALSE(fs::exists(root / "outside.txt"));
}
}  // namespace
