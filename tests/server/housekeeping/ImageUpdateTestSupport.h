#pragma once

// A KorvalenUpdate on a private board root with a running image "korvalen-1.0.0", this checkout's
// schema, and the host's tar, gzip, cp, sh and sync linked into the root, so installations run
// the real tools. Update images are made with the host's tar, gzip, md5sum and openssl.

#include "KorvalenUpdate.h"

#include "../../support/CommandRun.h"
#include "../../support/ManualClockRun.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"

#include "CDataEngine.h"
#include "COp.h"
#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CServerOpts.h"
#include "CTxnS.h"
#include "CZelServer.h"
#include "Clock.h"
#include "IManagedEventSink.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ImageUpdateTest
{
namespace fs = std::filesystem;

// Every change of the watched labels, as "label=value", in order.
class CChangeSink : public ZEL::IManagedEventSink
{
public:
    void HandleEvent(const std::string& label, const ZEL::COid&, const std::string&,
                     const std::string& newValue, const ZEL::CParam&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changes.push_back(label + "=" + newValue);
        m_Changed.notify_all();
    }
    // Waits until the change has come (at most 30 s of real time).
    bool WaitFor(const std::string& change)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(
            lock, std::chrono::seconds(30),
            [&] { return std::find(m_Changes.begin(), m_Changes.end(), change) != m_Changes.end(); });
    }
    std::vector<std::string> Changes()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Changes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changes.clear();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Changes;
};

// What an update image holds.
struct Image_t
{
    std::string version = "2.0.0";
    std::string productId = "KORVALEN-LITE";
    std::string folder = "korvalen-2.0.0";
    std::string script;           // update.sh, none when empty
    bool badDigest = false;       // one md5s entry does not match its file
    bool corruptArchive = false;  // the inner archive is cut in its middle
    std::string extraTarArgs;     // more members of the inner archive (words for tar -C tree)
    std::string keyFile;          // signs the image with this private key when given
    bool tamperAfterSigning = false;
};

class ImageUpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QW::Clock::UseManual();
        ASSERT_TRUE(m_Opts.IsValid()) << m_Opts.GetError();
        m_Server.StartServer();
        for (const char* folder :
             {"/bin", "/tmp", "/mnt/upload", "/rfs/korvalen-1.0.0/etc", "/rfs/korvalen-1.0.0/boot",
              "/rfs/korvalen-1.0.0/var/config/zel", "/usr/sbin"})
            fs::create_directories(m_Root(folder));
        for (const char* tool : {"tar", "gzip", "cp", "sh", "sync"})
            fs::create_symlink(std::string("/bin/") + tool, m_Root(std::string("/bin/") + tool));
        Put("/rfs/korvalen-1.0.0/etc/version",
            "version=1.0.0\nproductId=KORVALEN-LITE\nkorvalenDir=korvalen-1.0.0\n");
        Put("/rfs/korvalen-1.0.0/etc/unitinfo.json", R"({"Unit":{"ProductID":"KORVALEN-LITE"}})");
        Put("/rfs/korvalen-1.0.0/var/config/zel/saved.json", "{\"kept\":1}\n");
        Put("/rfs/korvalen-1.0.0/boot/lite_transmit.bit", "tx 1\n");
        Put("/rfs/korvalen-1.0.0/boot/lite_receive.bit", "rx 1\n");
        fs::create_symlink("lite_transmit.bit", m_Root("/rfs/korvalen-1.0.0/boot/system.bit"));
        fs::create_symlink("korvalen-1.0.0", m_Root("/rfs/active"));
        Engine().UpdateVar("unitMode", ".0", "2");
    }
    void TearDown() override
    {
        if (m_Update)
        {
            Engine().Unsubscribe("updateProgress", &m_Sink, ".0");
            Engine().Unsubscribe("updateStage", &m_Sink, ".0");
            Engine().Unsubscribe("updateCompletionCode", &m_Sink, ".0");
        }
        m_Update.reset();
        m_Server.Stop();
        QW::Clock::UseReal();
    }

    ZEL::CServerDataEngine& Engine() { return m_Server.GetDataEngine(); }
    void Build()
    {
        m_Update = std::make_unique<KorvalenUpdate>(Engine());
        for (const char* label : {"updateProgress", "updateStage", "updateCompletionCode"})
            Engine().Subscribe(label, &m_Sink, ".0");
    }
    std::string Value(const std::string& label, const ZEL::COid& inst = ZEL::COid(".0"))
    {
        return Engine().GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
    std::string UploadStatus() { return Value("uploadFileStatus", ZEL::COid::Str2Oid("ImageUpdate")); }

    void Put(const std::string& boardPath, const std::string& text)
    {
        fs::create_directories(fs::path(m_Root(boardPath)).parent_path());
        std::ofstream(m_Root(boardPath), std::ios::binary) << text;
    }
    std::string Read(const std::string& boardPath) { return TestSupport::ReadWhole(m_Root(boardPath)); }
    bool Exists(const std::string& boardPath)
    {
        std::error_code ec;
        return fs::symlink_status(m_Root(boardPath), ec).type() != fs::file_type::not_found;
    }
    std::string Active() { return fs::read_symlink(m_Root("/rfs/active")).string(); }

    // Runs a shell line of the host for making test data; its output when it fails.
    void Host(const std::string& line)
    {
        const TestSupport::CommandResult result =
            TestSupport::RunCommand({"/bin/sh", "-c", line}, m_Scratch.Path());
        ASSERT_EQ(result.status, 0) << line << "\n" << result.out << result.err;
    }

    // Makes the image at the board path (an update file in /mnt/upload/ unless told otherwise).
    void MakeImage(const Image_t& image, const std::string& boardPath = "/mnt/upload/upload-1")
    {
        const fs::path work = m_Scratch.Path() / "image";
        fs::remove_all(work);
        const fs::path tree = work / "tree";
        const fs::path out = work / "out";
        fs::create_directories(tree / image.folder / "etc");
        fs::create_directories(tree / image.folder / "boot");
        fs::create_directories(tree / image.folder / "bin");
        fs::create_directories(out);
        const std::string block = "version=" + image.version + "\nproductId=" + image.productId +
                                  "\nkorvalenDir=" + image.folder + "\n";
        std::ofstream(tree / image.folder / "etc/version") << block;
        std::ofstream(tree / image.folder / "bin/app") << "app " << image.version << "\n";
        std::ofstream(tree / image.folder / "boot/lite_transmit.bit") << "tx " << image.version << "\n";
        std::ofstream(tree / image.folder / "boot/lite_receive.bit") << "rx " << image.version << "\n";
        std::ofstream(out / "version") << block;
        const std::string q = TestSupport::ShellQuoted(tree.string());
        const std::string folder = TestSupport::ShellQuoted(image.folder);
        Host("cd " + q + " && find " + folder + " -type f | sort | xargs md5sum > md5s");
        if (image.badDigest)
            std::ofstream(tree / image.folder / "bin/app", std::ios::app) << "changed after its digest\n";
        const std::string archive = TestSupport::ShellQuoted((out / (image.folder + ".tgz")).string());
        Host("tar -czf " + archive + " -C " + q + " " + folder + " md5s " + image.extraTarArgs);
        if (image.corruptArchive)
            Host("truncate -s 100 " + archive + " && printf 'broken-bytes' >> " + archive);
        std::string members = "version " + folder + ".tgz";
        if (!image.script.empty())
        {
            std::ofstream(out / "update.sh") << image.script;
            members += " update.sh";
        }
        const std::string o = TestSupport::ShellQuoted(out.string());
        if (!image.keyFile.empty())
        {
            Host("cd " + o + " && sha256sum " + members + " | openssl dgst -sha256 -sign " +
                 TestSupport::ShellQuoted(image.keyFile) + " -out signature");
            members += " signature";
        }
        if (image.tamperAfterSigning)
            Host("cd " + o + " && printf x >> version");
        fs::create_directories(fs::path(m_Root(boardPath)).parent_path());
        Host("tar -cf " + TestSupport::ShellQuoted(m_Root(boardPath)) + " -C " + o + " " + members);
    }

    // A key pair made by the openssl tool; the public half is the unit's update key when asked.
    std::string MakeKey(const std::string& name, bool install)
    {
        const std::string key = (m_Scratch.Path() / (name + ".pem")).string();
        Host("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
             TestSupport::ShellQuoted(key) + " 2>/dev/null");
        if (install)
            Host("openssl pkey -in " + TestSupport::ShellQuoted(key) + " -pubout -out " +
                 TestSupport::ShellQuoted(m_Root(CImageUpdate::UPDATE_KEY_FILE)));
        return key;
    }

    // An upload as the upload service leaves it: the file, then name, path and "1".
    void Upload(const std::string& name, const std::string& path = "/mnt/upload/upload-1")
    {
        const ZEL::COid inst = ZEL::COid::Str2Oid("ImageUpdate");
        Engine().UpdateVar("uploadFileName", inst, name);
        Engine().UpdateVar("uploadFilePath", inst, path);
        ASSERT_TRUE(Engine()
                        .Transact("zel.upload", {ZEL::COp("uploadProcessFile", inst, ZEL::CParam("1"))})
                        .Success());
        Engine().WaitForEvents();
    }

    // One operation straight to the handler, as the root sends its reboot.
    void Op(const std::string& label, const std::string& value)
    {
        ZEL::COpS ops(ZEL::COp(label, ZEL::COid(".0"), ZEL::CParam(value)));
        ZEL::CTxnS txn;
        ZEL::CAttachedThread attached(Engine());
        m_Update->ExecuteOp(ops, txn, Engine());
    }

    // One installation of the checked file, its waits run on the manual clock.
    uint32_t Install()
    {
        const uint32_t code = TestSupport::RunOnManualClock(
            [this]
            {
                ZEL::CAttachedThread attached(Engine());
                return m_Update->UpdateUnit();
            });
        Engine().WaitForEvents();
        return code;
    }

    QW::Path::CScopedRoot m_Root;
    TestSupport::CTempFolder m_Scratch{"korvalen-image"};
    char m_Program[16] = "korvalen-server";
    char* m_Argv[2] = {m_Program, nullptr};
    ZEL::CServerOpts m_Opts{1, m_Argv, std::string(KORVALEN_SOURCE_DIR) + "/schema", m_Root.Folder()};
    ZEL::CZelServer m_Server{m_Opts};
    LogCapture m_Log{"CImageUpdate"};
    CChangeSink m_Sink;
    std::unique_ptr<KorvalenUpdate> m_Update;
};
}  // namespace ImageUpdateTest
