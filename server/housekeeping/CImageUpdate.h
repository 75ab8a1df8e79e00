#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDbThread.h"
#include "CMutex.h"
#include "COid.h"
#include "CPtrRef.h"
#include "CTarBall.h"
#include "CUpdate.h"
#include "CWakeEvent.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "RemoteList.h"
#include "Wget.h"

namespace ZEL
{
class COp;
}

// The unit's firmware image handler: the group "ImageUpdate" and its row of the "Upload" list.
// It publishes the running image's identity, checks an uploaded or downloaded update image,
// installs it on a thread of its own (the installation itself is the derived class's UpdateUnit),
// and reboots, powers off or power-cycles the unit.
//
// An update image is a tar archive of "version" (a key=value block with version, productId and
// korvalenDir), "<korvalenDir>.tgz" (the image folder and its md5s list), an optional "update.sh"
// and, when the unit holds an update key (UPDATE_KEY_FILE, a PEM public key), "signature": the
// SHA-256 signature of what sha256sum prints for the other members in that order, as made by
//     sha256sum version <korvalenDir>.tgz [update.sh] | openssl dgst -sha256 -sign key.pem -out signature
class CImageUpdate : public ZEL::IZelHandler, public ZEL::IManagedEventSink, public CUpdate
{
public:
    static constexpr const char* VERSION_FILE = "/rfs/active/etc/version";
    static constexpr const char* PRODUCT_SHARE_DIR = "/rfs/";
    static constexpr const char* ACTIVE_LINK = "/rfs/active";
    static constexpr const char* UPLOAD_FOLDER = "/mnt/upload/";
    // A public key here makes a signed image the only kind the unit takes.
    static constexpr const char* UPDATE_KEY_FILE = "/rfs/active/etc/update-key.pem";
    static constexpr const char* REBOOT_PROGRAM = "/usr/sbin/reboot.sh";
    static constexpr const char* TAR_PROGRAM = "/bin/tar";
    static constexpr const char* CP_PROGRAM = "/bin/cp";
    static constexpr const char* SYNC_PROGRAM = "/bin/sync";
    static constexpr const char* SHELL_PROGRAM = "/bin/sh";
    static constexpr const char* WGET_PROGRAM = Wget::PROGRAM;
    static constexpr const char* WORK_FOLDER_PATTERN = "/tmp/korvalen-update-XXXXXX";
    static constexpr uint32_t HARD_CYCLE_WAKE_SECONDS = 30;
    // The pending count of a download is 8 bits wide.
    static constexpr size_t MAX_DOWNLOAD_ALTERNATIVES = RemoteList::MAX_ALTERNATIVES;

    enum CompletionCode_e : uint32_t
    {
        COMPLETION_NONE = 0,
        COMPLETION_INSTALLED = 1,
        COMPLETION_EXTRACT_FAILED = 2,
        COMPLETION_MD5_FAILED = 4,
        COMPLETION_WRONG_PRODUCT = 5,
        COMPLETION_SWITCH_FAILED = 6,
        COMPLETION_CONFIG_COPY_FAILED = 7,
    };

    enum FileStatus_e : uint32_t
    {
        FILE_DOWNLOAD_STARTED = 0,
        FILE_VALID = 1,
        FILE_DELETED = 2,
        FILE_DOWNLOAD_FAILED = 3,
        FILE_WRONG_PRODUCT = 4,
        FILE_NOT_UPDATE = 5,
    };

    // The work of one download worker.
    struct FtpThreadArgs
    {
        std::string url;
        std::string targetPath;
        std::string fileName;
        size_t index = 0;  // of the alternative, names its partial file
        QW::CPtrRef<uint32_t> success;
        QW::CPtrRef<uint8_t> pending;
    };

    CImageUpdate(ZEL::CServerDataEngine& engine, const std::string& versionFile);
    ~CImageUpdate() override;

    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    ZEL::CParam GetVolatileVal(const std::string& label, const ZEL::COid& inst,
                               ZEL::CServerDataEngine& engine) const override;
    void Progress(unsigned done, unsigned total) override;
    // The installation: the completion code.
    virtual uint32_t UpdateUnit() = 0;
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Operation handlers.
    void UpdateStart(const ZEL::COp& op);
    void SetValidateState(const ZEL::COp& op);
    void DeleteFile(const ZEL::COp& op);
    void CheckFile(const ZEL::COp& op);
    void RebootUnit(const ZEL::COp& op);
    void ShutdownUnit(const ZEL::COp& op);
    void HardCycleUnit(const ZEL::COp& op);
    void RemoteUpdate(const ZEL::COp& op);

    void RebootUnit();
    void ShutdownUnit();
    void SetWakeTimer(int32_t seconds);

    bool UpdateThreadFunc();
    bool RemoteUpdateThreadFunc();
    static void GetFtpFileThread(CImageUpdate* handler);

    void InitData();
    std::string GetProductId() const;
    std::string GetSoftwareProductId() const;

    bool ValidateUpdateFile();
    void DeleteFile();
    void UpdateUploadStatus(FileStatus_e status);
    static std::string GetContainingDirectory(const std::string& path);

    // The installation of the image at the update file path (run on the update thread).
    uint32_t PerformUpdate();
    static bool ValidateMd5sFile(const std::string& listPath, const std::string& prefix);
    static bool GetMd5Value(const std::string& path, std::vector<unsigned char>& digest);
    // Points ACTIVE_LINK at the folder `name` under PRODUCT_SHARE_DIR in one step: a reader finds
    // the old target or the new one, never no link.
    bool SwitchActiveLink(const std::string& name);
    bool RenameActiveDirectory(const std::string& oldName, const std::string& newName);
    bool DeleteDirectory(const std::string& path);

    // A korvalenDir that names one folder right under PRODUCT_SHARE_DIR and none of the names the
    // installation uses for itself.
    static bool IsValidImageFolderName(const std::string& name);
    // The image archive may create only the image folder and the md5s list beside it: no absolute
    // name, no "..", no member written through a link of the archive, no link that leads out of
    // the folder, nothing but files, folders, links and device nodes. False with the reason.
    static bool CheckImageArchiveMembers(const std::vector<QW::CTarBall::Entry>& entries,
                                         const std::string& folder, std::string& error);
    // The bytes of a digest text, two hexadecimal digits a byte; none for an odd or bad text.
    static std::vector<unsigned char> HexBytes(const std::string& text);
    // The text the signature of an image signs: one "<sha256 hex>  <member>" line per signed
    // member, in the order given, as sha256sum prints them.
    static std::string SignedManifest(const std::vector<std::pair<std::string, std::string>>& memberDigests);
    // The remote address text with every "user:password@" left out.
    static std::string WithoutCredentials(const std::string& url);
    // The URLs of a remote address text ("{a,b}" alternatives), false when it is refused.
    static bool ExpandRemoteList(const std::string& text, std::vector<std::string>& urls,
                                 std::string& fileName, std::string& error);

    const std::string& UpdateFilePath() const { return m_UpdateFilePath; }
    bool IsBusy() const { return m_Busy.load(); }
    bool RebootAfterInstall() const { return m_RebootAfterInstall.load(); }

protected:
    // Withdraws the handler and ends the threads and download workers; a derived class calls it
    // first in its destructor, so no run reaches its UpdateUnit while it goes. Idempotent.
    void StopWork();
    // Publishes updateStage and remembers it as the stage last published.
    void PublishStage(uint32_t stage);
    void PublishCompletionCode(uint32_t code);

private:
    using OpHandler_t = void (CImageUpdate::*)(const ZEL::COp&);
    struct ImageMembers_t;

    void Publish(const std::string& label, const std::string& value);
    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;
    void RaiseUpdateFailed();
    bool IsUploadedFile(const std::string& path) const;
    // The member layout of an update image at `path` (a board path), false when it is none.
    bool ReadImageMembers(const std::string& path, ImageMembers_t& members, std::string& error) const;
    // The signature check of the members lying in `folder` (a board path), when a key is held.
    bool VerifySignature(const std::string& folder, const ImageMembers_t& members, std::string& error) const;
    bool HasUpdateKey() const;
    uint32_t Install(const std::string& updateFile, const std::string& workFolder);
    uint32_t ZUpdate(const std::string& imageArchive, const std::string& newFolder,
                     const std::string& scriptPath, const std::string& removeFolder);
    // Runs a program of the installation; false (logged) unless it started and exited with 0.
    bool RunStep(const char* function, const std::vector<std::string>& argv);
    void JoinFinishedWorkers();
    // Gives the busy flag back once per run.
    void EndRun();
    bool Download(const FtpThreadArgs& args, const std::string& partPath);

    ZEL::CServerDataEngine& m_Engine;
    ZEL::CDbThread m_UpdateThread;
    ZEL::CDbThread m_DownloadThread;
    const ZEL::COid m_UploadInst;
    const ZEL::COid m_GroupInst;
    std::map<std::string, OpHandler_t> m_OpTable;
    log4cpp::Category& m_Log;
    std::string m_UpdateFilePath;
    std::string m_UnitProductId;
    std::string m_CurrentVersion;
    std::string m_CurrentFolder;
    std::atomic<bool> m_RebootAfterInstall{false};

    // Guards the remote address text and the download queue with its counters.
    QW::CMutex m_DownloadMutex;
    std::string m_RemoteFtpPath;
    std::queue<FtpThreadArgs> m_DownloadQueue;

    // Claimed by a start, given back when its run has published its end.
    std::atomic<bool> m_Busy{false};
    std::atomic<bool> m_RunEnded{true};
    // Held for a whole check or installation, so a check never changes the file under a run.
    std::mutex m_FileMutex;
    std::atomic<int32_t> m_ValidateState{1};
    const std::string m_VersionFile;
    std::string m_HardwareBoardId;

    // Download workers, joined at destruction; the wake event ends their downloads then.
    struct Worker_t
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_WorkersMutex;  // guards m_Workers
    std::vector<Worker_t> m_Workers;
    QW::CWakeEvent m_Stop;
};
