#pragma once

// A KorvalenServer on a private board root: the board files the root reads, the FPGA window on a
// recording store, outside programs answered by a recording stand-in, and the schema of this
// checkout with a few declarations of the test's own.

#include "../BoardFiles.h"

#include "DiscoverFeatures.h"
#include "FpgaMemAdapter.h"
#include "KorvalenServer.h"
#include "MipiControlHal.h"
#include "RecordingMemAdapter.h"

#include "CServerOpts.h"
#include "Clock.h"
#include "Path.h"
#include "Process.h"
#include "../../support/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RootTest
{
// Records every program the server starts, with the clock time of the start, and answers with a
// status chosen per program (0 unless told).
class CProgramRunner
{
public:
    struct Call_t
    {
        std::vector<std::string> argv;
        uint64_t atMs;
    };

    // A program by its board path; a fixed shell line by its text, the board root taken out of it.
    static std::string ProgramOf(const std::vector<std::string>& argv)
    {
        if (argv.size() != 3 || argv[0] != "/bin/sh" || argv[1] != "-c")
            return argv.empty() ? "" : argv[0];
        std::string line = argv[2];
        const std::string root = QW::Path::Root();
        for (size_t at = 0; root != "/" && (at = line.find(root, at)) != std::string::npos;)
            line.erase(at, root.size());
        return line;
    }

    static constexpr const char* QOS_SCRIPT = "/etc/init.d/vcu_qos";

    CProgramRunner()
    {
        QW::Process::SetRunner([this](const std::vector<std::string>& argv, const QW::Process::Options&) {
            const std::string program = ProgramOf(argv);
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                hook = m_Hook;
            }
            // The H.264/HEVC encoder runs its QoS script at each commit, whenever its input settles;
            // the root's own programs are what these tests follow.
            if (program == QOS_SCRIPT)
                return 0;
            if (hook)
                hook(program);
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back({argv, QW::Clock::NowMs()});
            m_Ran.notify_all();
            const auto status = m_Status.find(program);
            return status == m_Status.end() ? 0 : status->second;
        });
    }
    ~CProgramRunner() { QW::Process::SetRunner({}); }
    CProgramRunner(const CProgramRunner&) = delete;
    CProgramRunner& operator=(const CProgramRunner&) = delete;

    void SetStatus(const std::string& program, int status)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Status[program] = status;
    }
    std::vector<Call_t> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // The programs started so far, in order.
    std::vector<std::string> Programs() const
    {
        std::vector<std::string> programs;
        for (const Call_t& call : Calls())
            programs.push_back(ProgramOf(call.argv));
        return programs;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }
    // Called with each program, on the starting thread, before the start is recorded.
    void SetHook(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hook = std::move(hook);
    }
    // Waits until the program has been started (count times, at least), at most 10 s of real time.
    bool WaitForProgram(const std::string& program, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Ran.wait_for(lock, std::chrono::seconds(10), [&] {
            size_t found = 0;
            for (const Call_t& call : m_Calls)
                found += ProgramOf(call.argv) == program ? 1 : 0;
            return found >= count;
        });
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ran;
    std::function<void(const std::string&)> m_Hook;
    std::vector<Call_t> m_Calls;
    std::map<std::string, int> m_Status;
};

// The feature list with every feature of the table named, so a list replaces what an earlier
// one left in the process's feature table.
inline std::string FeatureList(bool jpegXs, bool avcHevc, bool aliasFirst = false, bool aliasSecond = false)
{
    auto entry = [](int feature, bool supported) {
        return "\"F" + std::to_string(feature) + "\": {\"Feature_e\": " + std::to_string(feature) +
               ", \"SupportState\": \"" + (supported ? "Supported" : "Unsupported") + "\"}";
    };
    return "{\"BaseFeatures\": {" + entry(0, false) + ", " + entry(1, jpegXs) + ", " + entry(2, avcHevc) + ", " +
           entry(3, false) + ", " + entry(4, true) + ", " + entry(5, aliasFirst) + ", " + entry(6, aliasSecond) +
           ", " + entry(7, false) + "}}";
}

class RootFixture : public ::testing::Test
{
protected:
    static constexpr const char* BOOT = "/rfs/active/boot/";

    void SetUp() override
    {
        ASSERT_TRUE(BoardFiles::CopyFixture("encoder"));
        ASSERT_TRUE(BoardFiles::Put(DiscoverFeatures::FEATURES_FILE, FeatureList(true, true)));
        // Both MIPI ports of the input carry a picture, so the HDMI input's supervision never
        // restarts the receiver bridge (which waits on the clock) in the root's schedule.
        m_Store.SetWord(MipiControlHal::REG_RX_PORT0_FORMAT, DISPLAY_TYPE_1920x1080P_6000);
        m_Store.SetWord(MipiControlHal::REG_RX_PORT1_FORMAT, DISPLAY_TYPE_1920x1080P_6000);
        ASSERT_TRUE(BoardFiles::Put(std::string(BOOT) + "lite_transmit.bit", "encoder image\n"));
        ASSERT_TRUE(BoardFiles::Put(std::string(BOOT) + "lite_receive.bit", "decoder image\n"));
        LinkImage("lite_transmit.bit");
        ASSERT_TRUE(BoardFiles::Put("/etc/timezone", "/etc/zoneinfo/UTC\n"));
        for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo"})
            ASSERT_TRUE(BoardFiles::Put(std::string("/etc/zoneinfo/") + zone, "zone\n"));
        std::filesystem::create_directories(QW::Path::Resolve("/rfs/active/var/config"));
        std::filesystem::create_directories(QW::Path::Resolve("/media/bootconf"));

        // The variables the start-up correction reads, declared here (saved, so a test can
        // store them) until their owners declare them.
        m_SchemaDir = m_Root.Folder() + "-schema";
        std::filesystem::create_directories(m_SchemaDir);
        for (const auto& file : std::filesystem::directory_iterator(std::string(KORVALEN_SOURCE_DIR) + "/schema"))
        {
            if (file.path().extension() == ".json")
                std::filesystem::copy_file(file.path(), m_SchemaDir + "/" + file.path().filename().string());
        }
        std::ofstream(m_SchemaDir + "/zz-test.json") << R"({"version": "1", "tables": {
          "Output": {"kind": "group", "variables": {"outputVideoMode": {"type": "integer", "saved": true}}}}})";
        std::filesystem::create_directories(QW::Path::Resolve("/var/config/zel"));
    }

    void TearDown() override
    {
        m_Server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_SchemaDir, ec);
    }

    // Points the boot image link at one of the images.
    void LinkImage(const std::string& image)
    {
        const std::string link = QW::Path::Resolve(std::string(BOOT) + "system.bit");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(image, link);
    }
    std::string LinkedImage() const
    {
        return std::filesystem::read_symlink(QW::Path::Resolve(std::string(BOOT) + "system.bit")).string();
    }

    // Values the engine restores at start: label -> instance -> value.
    void Saved(const std::map<std::string, std::map<std::string, std::string>>& values)
    {
        std::string json = "{\"values\": {";
        const char* sep = "";
        for (const auto& [label, insts] : values)
        {
            json += sep + ("\"" + label + "\": {");
            const char* instSep = "";
            for (const auto& [inst, value] : insts)
            {
                json += instSep + ("\"" + inst + "\": \"" + value + "\"");
                instSep = ", ";
            }
            json += "}";
            sep = ", ";
        }
        ASSERT_TRUE(BoardFiles::Put("/var/config/zel/saved.json", json + "}}"));
    }

    // Builds the root. The boot-configuration mount of the start fails, so building takes no
    // second of settling; a test of that step lets it succeed.
    KorvalenServer& Build(bool mountAtStart = false)
    {
        m_Runner.SetStatus("/bin/mount", mountAtStart ? 0 : 32);
        m_Opts = TestSupport::MakeServerOpts(
            {"korvalen-server", "--root", m_Root.Folder(), "--schema", m_SchemaDir, "--listen", "127.0.0.1:0"});
        EXPECT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<KorvalenServer>(*m_Opts);
        Engine().WaitForEvents();
        m_Runner.SetStatus("/bin/mount", 0);
        return *m_Server;
    }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetServer().GetDataEngine(); }

    std::string Value(const std::string& label, const std::string& inst = ".0")
    {
        return Engine().GetVar(DB_AUTH_USER, label, ZEL::COid(inst)).Val().ToString("<none>");
    }
    // A server-side write, delivered to the subscribers before it returns.
    void Write(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, ZEL::COid(inst), value);
        Engine().WaitForEvents();
    }
    // A management client's write, delivered to the subscribers before it returns.
    ZEL::CRet ClientWrite(const std::string& label, const std::string& inst, const std::string& value)
    {
        ZEL::CRet ret = Engine().Transact("test", {ZEL::COp(label, ZEL::COid(inst), ZEL::CParam(value))});
        Engine().WaitForEvents();
        return ret;
    }

    static std::string ReadBoardFile(const std::string& boardPath, const std::string& missing = "<missing>")
    {
        std::ifstream in(QW::Path::Resolve(boardPath), std::ios::binary);
        if (!in)
            return missing;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs fn on a thread of its own while the manual clock is advanced in steps, until fn returns:
    // what fn sleeps passes at once in real time.
    template <class Fn>
    static auto OnManualClock(Fn fn)
    {
        auto done = std::async(std::launch::async, fn);
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QW::Clock::AdvanceMs(100);
        return done.get();
    }

    QW::Path::CScopedRoot m_Root;
    std::string m_SchemaDir;
    RecordingMemAdapter m_Store;
    FpgaMemAdapter::CScopedStore m_Window{m_Store};
    CProgramRunner m_Runner;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<KorvalenServer> m_Server;
};
}  // namespace RootTest
