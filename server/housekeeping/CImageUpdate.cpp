/*
 * Takes a firmware image from upload or remote download through its checks to installation.
 * CheckFile gives an uploaded file its final name and ValidateUpdateFile accepts or deletes it; a
 * download joins the same path once one of its addresses has delivered. UpdateStart wakes the
 * update thread, and the installation extracts into a private folder, checks the members again,
 * unpacks the image beside the running one and switches the active link. m_FileMutex keeps the
 * file unchanged meanwhile, m_Busy admits one start at a time, and m_DownloadMutex guards the
 * download queue and its counters. Clients follow progress and results through data-engine
 * variables.
 */
#include "CImageUpdate.h"

#include "CEnvBlock.h"
#include "CFs.h"
#include "COp.h"
#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CTarBall.h"
#include "CThread.h"
#include "CommonInterface.h"
#include "LogText.h"
#include "Path.h"
#include "Process.h"
#include "ProductConstants.h"
#include "RemoteList.h"
#include "Str.h"
#include "Time.h"
#include "UnitInfo.h"
#include "Wget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace
{
const char* const REQUESTER = "zel.server";
const char* const UPLOAD_LIST = "Upload";
const char* const UPLOAD_ROW = "ImageUpdate";
const char* const UPLOAD_PROCESS_FILE = "uploadProcessFile";
const char* const UPDATE_FAILED_EVENT = "updateUpdateFailed";
const char* const MD5S_NAME = "md5s";
const char* const VERSION_MEMBER = "version";
const char* const SCRIPT_MEMBER = "update.sh";
const char* const SIGNATURE_MEMBER = "signature";
// Files are hashed in blocks of 128 KiB, so an image archive need not fit in memory.
constexpr size_t MD5_BLOCK = 131072;
constexpr size_t MAX_MD5S_FIELD = 4095;
// The extracted signature is read into a buffer one byte larger than this, which is how an
// oversized file is noticed.
constexpr size_t MAX_SIGNATURE_BYTES = 16384;
constexpr size_t MAX_FOLDER_NAME = 255;
constexpr uint32_t INSTALL_PAUSE_MS = 1000;
// Download attempts and their network time-out, in seconds.
const char* const WGET_TRIES = "--tries=6";
const char* const WGET_TIMEOUT = "--timeout=10";

using QW::Str::HexDigit;

std::string WithoutDotSlash(std::string name)
{
    // "./version" becomes "version" and "././x" becomes "x", so archives packed with or without
    // the prefix compare alike. "./" becomes empty, which ReadImageMembers takes for the top
    // folder.
    while (name.size() >= 2 && name[0] == '.' && name[1] == '/')
        name.erase(0, 2);
    return name;
}

// A path of the board as a word of a fixed shell line: kept as it is when it has nothing the
// shell would interpret, else in single quotes.
std::string ShellWord(const std::string& text)
{
    const bool plain = std::all_of(
        text.begin(), text.end(),
        [](char c)
        { return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-", c) != nullptr; });
    if (plain && !text.empty())
        return text;
    // A single quote cannot stand inside single quotes, so it closes the text, adds an escaped
    // quote and opens the text again: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The line is for log messages: it adds no quoting and is not run.
std::string Joined(const std::vector<std::string>& argv)
{
    std::string line;
    for (const auto& arg : argv)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

// The components of a relative path; false for an absolute one or one with "..".
bool RelativeComponents(const std::string& path, std::vector<std::string>& parts)
{
    // Empty and "." parts are dropped, so "a//./b" gives a and b. A path such as "./" succeeds
    // with no parts at all, which is why CheckImageArchiveMembers also tests for an empty list.
    parts.clear();
    if (path.empty() || path.front() == '/')
        return false;
    size_t at = 0;
    while (at <= path.size())
    {
        // Without a further slash the part runs to the end of the text, and the step past it ends
        // the loop.
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    return true;
}

// A count below the number of parts gives a parent: a, b, c with count 2 gives "a/b".
std::string JoinedPath(const std::vector<std::string>& parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        path += (i == 0 ? "" : "/") + parts[i];
    return path;
}

// Streaming SHA-256 or MD5 through OpenSSL's EVP interface.
class CDigest
{
public:
    explicit CDigest(const EVP_MD* md) : m_Ctx(EVP_MD_CTX_new())
    {
        // m_Ok remembers the first failure. A context that could not be made, set up or fed makes
        // later updates fail and Final return nothing, so a caller may look at the result once, at
        // the end.
        m_Ok = m_Ctx != nullptr && EVP_DigestInit_ex(m_Ctx, md, nullptr) == 1;
    }
    ~CDigest() { EVP_MD_CTX_free(m_Ctx); }
    CDigest(const CDigest&) = delete;
    CDigest& operator=(const CDigest&) = delete;

    bool Update(const unsigned char* data, size_t n)
    {
        m_Ok = m_Ok && EVP_DigestUpdate(m_Ctx, data, n) == 1;
        return m_Ok;
    }
    // The digest's bytes; none after a failure.
    std::vector<unsigned char> Final()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (!m_Ok || EVP_DigestFinal_ex(m_Ctx, out, &n) != 1)
            return {};
        return std::vector<unsigned char>(out, out + n);
    }
    // Feeds the whole file at the resolved path; false when it cannot be read.
    bool UpdateFromFile(const std::string& resolved)
    {
        std::ifstream in(resolved, std::ios::binary);
        if (!in)
            return false;
        std::vector<char> block(MD5_BLOCK);
        while (in)
        {
            // The last read is usually short and sets the fail bit together with the end bit, so
            // gcount and not the stream state says how many bytes to hash.
            in.read(block.data(), std::streamsize(block.size()));
            if (in.gcount() > 0 &&
                !Update(reinterpret_cast<unsigned char*>(block.data()), size_t(in.gcount())))
                return false;
        }
        // Stopping for another reason than the end of the file counts as a read error. An empty
        // file ends at once and succeeds.
        return in.eof();
    }

private:
    EVP_MD_CTX* m_Ctx;
    bool m_Ok = false;
};

// 0xAB becomes "ab". The case matters, because this text goes into the signed manifest and the
// signing side has to write the same letters.
std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A fresh private folder (mode 0700) under the board's /tmp/; its resolved path, "" on failure.
std::string MakeWorkFolder()
{
    std::string pattern = QW::Path::Resolve(CImageUpdate::WORK_FOLDER_PATTERN);
    // mkdtemp puts the chosen name into the string itself, so pattern holds the real folder when
    // the call returns.
    if (pattern.empty() || ::mkdtemp(pattern.data()) == nullptr)
        return "";
    return pattern;
}

// The board path of a resolved path under the root.
std::string BoardPath(const std::string& resolved)
{
    // With a root of "/" both forms are the same; otherwise the root prefix is cut off. Install
    // needs this because it knows the work folder by its resolved path but hands board paths to
    // the tar reader, the version block and VerifySignature.
    const std::string root = QW::Path::Root();
    if (root == "/")
        return resolved;
    return resolved.compare(0, root.size(), root) == 0 ? resolved.substr(root.size()) : resolved;
}

void RemoveResolved(const std::string& resolved)
{
    // Errors are collected here and dropped: this is only tidying up and must not change the
    // result of an installation.
    std::error_code ec;
    if (!resolved.empty())
        std::filesystem::remove_all(resolved, ec);
}

bool IsRegularResolved(const std::string& resolved)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link fails here even when it points at a regular
    // file.
    return ::lstat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

// What an update image holds, from its member list and its version block.
struct CImageUpdate::ImageMembers_t
{
    std::string version;
    std::string productId;
    std::string folder;  // korvalenDir
    bool hasScript = false;
    bool hasSignature = false;
    bool badFolder = false;  // the version block names no valid image folder

    std::string ArchiveName() const { return folder + ".tgz"; }
    // The members a signature covers, in the order the signed text lists them.
    std::vector<std::string> SignedMembers() const
    {
        // ReadImageMembers has to run first, as folder and hasScript decide the list. A script
        // that is present is always listed, so adding one to a signed image changes the manifest
        // and the signature no longer matches.
        std::vector<std::string> names = {VERSION_MEMBER, ArchiveName()};
        if (hasScript)
            names.push_back(SCRIPT_MEMBER);
        return names;
    }
};

CImageUpdate::CImageUpdate(ZEL::CServerDataEngine& engine, const std::string& versionFile)
    : m_Engine(engine),
      m_UpdateThread(engine, QW::CFunctor<bool()>(this, &CImageUpdate::UpdateThreadFunc),
                     QW::CThread::GetValidPriority(2)),
      m_DownloadThread(engine, QW::CFunctor<bool()>(this, &CImageUpdate::RemoteUpdateThreadFunc),
                       QW::CThread::GetValidPriority(2)),
      m_UploadInst(ZEL::COid::Str2Oid(UPLOAD_ROW)),
      m_GroupInst(0),
      m_OpTable{{"updateStart", &CImageUpdate::UpdateStart},
                {"updateDeleteFile", &CImageUpdate::DeleteFile},
                {"updateCheckFile", &CImageUpdate::CheckFile},
                {"updateRebootUnit", &CImageUpdate::RebootUnit},
                {"updateShutdownUnit", &CImageUpdate::ShutdownUnit},
                {"updateHardCycleUnit", &CImageUpdate::HardCycleUnit},
                {"updateRemoteFtpPath", &CImageUpdate::RemoteUpdate},
                {"updateValidateState", &CImageUpdate::SetValidateState}},
      m_Log(log4cpp::Category::getInstance("CImageUpdate")),
      m_VersionFile(versionFile)
{
    // The group comes before the upload row and the subscription, and InitData comes last because
    // it publishes into that group.
    m_Engine.CreateGroup("ImageUpdate", m_GroupInst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.InsertRow(UPLOAD_LIST, m_GroupInst, m_UploadInst, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.Subscribe(UPLOAD_PROCESS_FILE, this, m_UploadInst);
    InitData();
}

CImageUpdate::~CImageUpdate()
{
    StopWork();
}

void CImageUpdate::StopWork()
{
    // The order keeps anything from starting behind a step already done. Events are cut off first,
    // so no new request comes in. The download thread ends before the workers are joined, as it is
    // the one that adds them. The update thread is cancelled last, because a worker that completes
    // its download may still call UpdateStart.
    m_Engine.Unsubscribe(UPLOAD_PROCESS_FILE, this, m_UploadInst);
    m_Engine.UnregisterHandler(this);
    // Downloads under way end now rather than after their tries.
    m_Stop.Signal();
    m_DownloadThread.Cancel();
    {
        // The workers themselves do not take m_WorkersMutex, so joining them while it is held
        // cannot block them.
        std::lock_guard<std::mutex> lock(m_WorkersMutex);
        for (Worker_t& worker : m_Workers)
            if (worker.thread.joinable())
                worker.thread.join();
        m_Workers.clear();
    }
    m_UpdateThread.Cancel();
}

// ---- Data model ---------------------------------------------------------------------------------

void CImageUpdate::Publish(const std::string& label, const std::string& value)
{
    m_Engine.UpdateVar(label, m_GroupInst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

std::string CImageUpdate::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(REQUESTER, label, inst).Val().ToString("");
}

void CImageUpdate::PublishStage(uint32_t stage)
{
    // A client that reads the end of a run may start the next one at once.
    if (stage == UPDATE_STAGE_DONE)
        EndRun();
    m_Stage = stage;
    // Recorded as published, so that the next Progress call does not send the same stage again.
    m_PublishedStage = stage;
    Publish("updateStage", std::to_string(stage));
}

void CImageUpdate::PublishCompletionCode(uint32_t code)
{
    Publish("updateCompletionCode", std::to_string(code));
}

void CImageUpdate::RaiseUpdateFailed()
{
    m_Engine.RaiseSysEvent(UPDATE_FAILED_EVENT, m_GroupInst, ZEL::CParam());
}

void CImageUpdate::InitData()
{
    const QW::CEnvBlock version(m_VersionFile);
    m_CurrentVersion = version.GetValue("version", "");
    Publish("updateCurrentVersion", m_CurrentVersion);
    m_CurrentFolder = version.GetValue("korvalenDir", "");
    // The product and board checks, at upload as well as at installation, compare an image with
    // the values stored here.
    m_UnitProductId = GetProductId();
    Publish("updateProductId", m_UnitProductId);
    Publish("updateSoftwareProductId", GetSoftwareProductId());
    m_ValidateState = m_Engine.GetVar(REQUESTER, "updateValidateState", m_GroupInst).Val().ToInt32(0);
    m_HardwareBoardId = ReadText("hardwareName", ZEL::COid(".1"));
}

std::string CImageUpdate::GetProductId() const
{
    ZEL::CParam unitInfo;
    // The unit's own record wins. The id from the version file is used when that record cannot be
    // read or has no "Unit" part.
    if (unitInfo.DeserializeFile(UNIT_INFO_FILE) && unitInfo.KeyExists("Unit"))
        return unitInfo["Unit"]["ProductID"].ToString("");
    return GetSoftwareProductId();
}

std::string CImageUpdate::GetSoftwareProductId() const
{
    const std::string productId = QW::CEnvBlock(m_VersionFile).GetValue("productId", "");
    // The lite id is translated here, so both the published software id and the fallback in
    // GetProductId give the model id instead.
    return productId == PRODUCT_ID_LITE ? MODEL_KTRV4 : productId;
}

void CImageUpdate::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const ZEL::COp& op = ops.GetOp();
    // An op without an entry in the table is logged and left unmarked; MarkExecuted follows only
    // when a handler was found and has returned. The handler gets op itself, so hiding the
    // credentials in value below affects the log alone.
    const auto handler = m_OpTable.find(op.Label());
    if (handler == m_OpTable.end())
    {
        m_Log.error("%s() No handler registered for op. %s", "ExecuteOp", ZEL::LogText(op.Label()).c_str());
        return;
    }
    // A remote address may carry a password, which never reaches the log.
    std::string value = op.Value().ToString("");
    if (op.Label() == "updateRemoteFtpPath")
        value = WithoutCredentials(value);
    m_Log.debug("%s() %s = %s", "ExecuteOp", op.Label().c_str(), ZEL::LogText(value).c_str());
    (this->*handler->second)(op);
    ops.MarkExecuted(true);
}

ZEL::CParam CImageUpdate::GetVolatileVal(const std::string& label, const ZEL::COid&,
                                         ZEL::CServerDataEngine&) const
{
    if (label == "updateValidateState")
        return ZEL::CParam(int32_t(m_ValidateState.load()));
    return ZEL::CParam();
}

void CImageUpdate::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string&,
                               const std::string& newValue, const ZEL::CParam&)
{
    // Other labels and values pass without effect. The check itself reads the file's path and name
    // from the upload row, not from this event.
    if (label == UPLOAD_PROCESS_FILE && newValue == "1")
        CheckFile(ZEL::COp(label, inst, ZEL::CParam(newValue)));
}

void CImageUpdate::UpdateStart(const ZEL::COp& op)
{
    const int32_t value = op.Value().ToInt32(0);
    m_Log.debug("%s() val=%i", "UpdateStart", value);
    // Both values start the same installation. A start refused below only logs a warning, so the
    // progress and codes of the running installation stay as they are.
    if (value == 1 || value == 2)
    {
        // The start claims the run, so a start while one is under way does not install the same
        // file again after it.
        if (m_Busy.exchange(true))
        {
            m_Log.warn("%s(): An installation is running; this start is ignored.", "UpdateStart");
            return;
        }
        m_UpdateThread.Run();
        return;
    }
    m_Log.error("%s(): Unknown enum value, %d", "UpdateStart", value);
}

void CImageUpdate::SetValidateState(const ZEL::COp& op)
{
    m_Log.debug("%s():", "SetValidateState");
    m_ValidateState = int32_t(op.Value().ToUInt32(0));
}

bool CImageUpdate::UpdateThreadFunc()
{
    // Each pass answers one claimed start (UpdateStart).
    m_RunEnded = false;
    {
        // Held for the whole installation. CheckFile and the delete op only try this mutex, so
        // they give up at once instead of changing or removing the image being installed.
        std::lock_guard<std::mutex> lock(m_FileMutex);
        UpdateUnit();
    }
    // Covers a run that ended without publishing the final stage; after one that did, this call
    // changes nothing.
    EndRun();
    // The flag is set when a downloaded image starts its own installation. It is looked at after
    // the file mutex has been released.
    if (m_RebootAfterInstall)
        RebootUnit();
    return false;
}

// Gives up the claim once per run. Say the final stage is published and clears m_Busy, and a
// client starts the next run, which sets it again. When UpdateThreadFunc then calls here a second
// time, m_RunEnded is already true and the new claim survives.
void CImageUpdate::EndRun()
{
    if (!m_RunEnded.exchange(true))
        m_Busy = false;
}

// Publishes only what has changed: the percentage, and a stage that was set directly in m_Stage,
// as ZUpdate does. A total of 0 counts as 0 percent. The product is formed in 64 bits because done
// * 100 no longer fits 32 bits from 42949673 on.
void CImageUpdate::Progress(unsigned done, unsigned total)
{
    m_Percent = total == 0 ? 0 : uint32_t(uint64_t(done) * 100u / total);
    if (m_Percent != m_PublishedPercent)
    {
        Publish("updateProgress", std::to_string(m_Percent));
        m_PublishedPercent = m_Percent;
    }
    if (m_Stage != m_PublishedStage)
    {
        Publish("updateStage", std::to_string(m_Stage));
        m_PublishedStage = m_Stage;
    }
}

// ---- File check ---------------------------------------------------------------------------------

std::string CImageUpdate::GetContainingDirectory(const std::string& path)
{
    // Either kind of separator counts, and the last one is kept so that a name can be appended
    // directly: "/a/b.tgz" gives "/a/". A bare name gives an empty string.
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool CImageUpdate::IsUploadedFile(const std::string& path) const
{
    return QW::CFs::IsRegularFileIn(path, UPLOAD_FOLDER);
}

void CImageUpdate::CheckFile(const ZEL::COp&)
{
    // Called from event delivery, ops and download workers, so it tries the lock rather than wait
    // out an installation. When the lock is taken, no status is published and the new file stays
    // where it is.
    std::unique_lock<std::mutex> lock(m_FileMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        m_Log.error("%s(): An installation is running; the file is left as it is.", "CheckFile");
        return;
    }
    const std::string uploadPath = ReadText("uploadFilePath", m_UploadInst);
    const std::string uploadName = ReadText("uploadFileName", m_UploadInst);
    // Tested before anything is moved. The path comes from a variable, and a file that lies
    // elsewhere must be neither renamed nor later deleted as a rejected image.
    if (!IsUploadedFile(uploadPath))
    {
        m_Log.error("%s(): %s is no file of the upload folder %s; it is left as it is.", "CheckFile",
                    ZEL::LogText(uploadPath).c_str(), UPLOAD_FOLDER);
        UpdateUploadStatus(FILE_DOWNLOAD_FAILED);
        return;
    }
    // The name the client gave counts by its last component, in the upload folder.
    const size_t separator = uploadName.find_last_of("/\\");
    // A client may give its full local path: "C:\fw\image.tar" counts as "image.tar".
    const std::string name = separator == std::string::npos ? uploadName : uploadName.substr(separator + 1);
    // ValidateUpdateFile reads this path, DeleteFile removes it and PerformUpdate extracts it, so
    // it has to be set before the check starts.
    m_UpdateFilePath = QW::CFs::NormalizeFilename(GetContainingDirectory(uploadPath) + name, "c");
    if (m_UpdateFilePath != uploadPath)
        QW::CFs::MoveFile(uploadPath, m_UpdateFilePath);
    ValidateUpdateFile();
}

// The name becomes a folder directly under the image share, where it is unpacked, linked and
// recursively deleted, so it must be one plain component. "active" and "md5s" are refused because
// the link and the checksum list use these names there. "a/b", ".." and names of more than 255
// characters fail as well.
bool CImageUpdate::IsValidImageFolderName(const std::string& name)
{
    // A leading "." also keeps the temporary name of the active link free.
    if (name.empty() || name.size() > MAX_FOLDER_NAME || name.front() == '.' || name == "active" ||
        name == MD5S_NAME)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c)
                        { return c == '/' || c == '\\' || std::iscntrl(static_cast<unsigned char>(c)); });
}

// Accepts an image only as a flat set of known regular files: the version block, the archive named
// after its folder and, optionally, the script and the signature. members is filled step by step,
// so after a failure hasScript and hasSignature say nothing. Install chooses its completion code
// by badFolder.
bool CImageUpdate::ReadImageMembers(const std::string& path, ImageMembers_t& members,
                                    std::string& error) const
{
    QW::CTarBall tar(path);
    // Read before the members are listed, because this block names the archive that the list must
    // contain.
    const QW::CEnvBlock version(tar.Find(VERSION_MEMBER, QW::CEnvBlock::kMaxBytes));
    members.version = version.GetValue("version", "");
    members.productId = version.GetValue("productId", "");
    members.folder = version.GetValue("korvalenDir", "");
    if (!IsValidImageFolderName(members.folder))
    {
        members.badFolder = true;
        error = "korvalenDir '" + ZEL::LogText(members.folder) + "' names no image folder";
        return false;
    }
    std::vector<QW::CTarBall::Entry> entries;
    if (!tar.List(entries))
    {
        error = "the members cannot be listed";
        return false;
    }
    std::set<std::string> seen;
    for (const QW::CTarBall::Entry& entry : entries)
    {
        const std::string name = WithoutDotSlash(entry.name);
        if ((name.empty() || name == ".") && entry.type == '5')
            continue;  // the archive's own top folder
        const bool known = name == VERSION_MEMBER || name == members.ArchiveName() || name == SCRIPT_MEMBER ||
                           name == SIGNATURE_MEMBER;
        // Type '0' is a regular file, so a link or folder is refused even under a known name. A
        // second member of the same name is refused because the copy that was checked could differ
        // from the one extraction leaves on disk.
        if (!known || entry.type != '0' || !seen.insert(name).second)
        {
            error = "unexpected member '" + ZEL::LogText(entry.name) + "'";
            return false;
        }
    }
    // The version member needs no such test: a valid folder name can only have come from it.
    if (seen.count(members.ArchiveName()) == 0)
    {
        error = "no member " + members.ArchiveName();
        return false;
    }
    members.hasScript = seen.count(SCRIPT_MEMBER) != 0;
    members.hasSignature = seen.count(SIGNATURE_MEMBER) != 0;
    return true;
}

// Builds the text the signature is made over, one line per member in the form sha256sum prints:
// digest, two blanks, name, newline. A change to the spacing, order or letter case here would make
// existing signatures fail.
std::string CImageUpdate::SignedManifest(
    const std::vector<std::pair<std::string, std::string>>& memberDigests)
{
    std::string text;
    for (const auto& [member, digest] : memberDigests)
        text += digest + "  " + member + "\n";
    return text;
}

bool CImageUpdate::HasUpdateKey() const
{
    // The presence of the key file switches the signature check on. It is looked up at each use,
    // so a key put in place after the upload already counts at the installation.
    return QW::CFs::FsNodeExists(UPDATE_KEY_FILE);
}

namespace
{
// Checks the signature bytes over the text with the public key at the board path.
bool VerifyWithKey(const std::string& keyFile, const std::string& text,
                   const std::vector<unsigned char>& signature, std::string& error)
{
    FILE* file = std::fopen(QW::Path::Resolve(keyFile).c_str(), "rb");
    if (file == nullptr)
    {
        error = "the update key cannot be read";
        return false;
    }
    EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    // The parsed key does not depend on the open file, so the file can be closed before either
    // outcome is handled.
    std::fclose(file);
    if (key == nullptr)
    {
        error = "the update key is no public key";
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value for
    // other errors, so the result is compared with 1 and not used as a truth value. A context that
    // could not be made counts as a failure too, and freeing it as null is allowed.
    const bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok)
        error = "the signature does not match the image";
    return ok;
}
}  // namespace

// Hashes the signed members, rebuilds the manifest from the digests and checks the signature over
// that text. ValidateUpdateFile has it read the update file itself, before anything is extracted.
// Install has it read the extracted files, so the bytes checked there are the ones used
// afterwards.
bool CImageUpdate::VerifySignature(const std::string& folder, const ImageMembers_t& members,
                                   std::string& error) const
{
    // folder "": the members lie in the update file; otherwise they were extracted into that
    // board folder.
    if (!members.hasSignature)
    {
        error = "the image is not signed";
        return false;
    }
    QW::CTarBall tar(m_UpdateFilePath);
    std::vector<std::pair<std::string, std::string>> digests;
    // The digests must follow the order of SignedMembers, since the signature covers the manifest
    // as plain text.
    for (const std::string& member : members.SignedMembers())
    {
        CDigest sha(EVP_sha256());
        const bool read = folder.empty() ? tar.ReadMember(member, [&](const unsigned char* data, size_t n)
                                                          { return sha.Update(data, n); })
                                         : sha.UpdateFromFile(QW::Path::Resolve(folder + "/" + member));
        // Final gives nothing after a failed update, so a read error and a digest error both end
        // in the test below.
        const std::vector<unsigned char> digest = sha.Final();
        if (!read || digest.empty())
        {
            error = "member " + member + " cannot be read";
            return false;
        }
        digests.emplace_back(member, Hex(digest));
    }
    std::vector<unsigned char> signature;
    bool tooLarge = false;
    // Collects the signature piece by piece. The limit is tested before the insert, so the buffer
    // stays within 16384 bytes, and tooLarge later selects the right error text.
    const auto keep = [&](const unsigned char* data, size_t n)
    {
        tooLarge = signature.size() + n > MAX_SIGNATURE_BYTES;
        if (!tooLarge)
            signature.insert(signature.end(), data, data + n);
        return !tooLarge;
    };
    bool read = false;
    if (folder.empty())
        read = tar.ReadMember(SIGNATURE_MEMBER, keep);
    else
    {
        std::ifstream in(QW::Path::Resolve(folder + "/" + SIGNATURE_MEMBER), std::ios::binary);
        // One byte beyond the limit is enough: a file of 16384 bytes passes, while a longer one
        // fills the buffer with 16385 bytes and is refused by keep. A normal file is shorter than
        // the buffer and sets the fail bit, so gcount decides below.
        std::vector<char> bytes(MAX_SIGNATURE_BYTES + 1);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        read = in.gcount() > 0 && keep(reinterpret_cast<unsigned char*>(bytes.data()), size_t(in.gcount()));
    }
    if (!read)
    {
        error = tooLarge ? "the signature is too large" : "the signature cannot be read";
        return false;
    }
    return VerifyWithKey(UPDATE_KEY_FILE, SignedManifest(digests), signature, error);
}

// Runs with m_FileMutex held by CheckFile. The checks go from the archive, the version block and
// the member list to the signature and then the product. Each failure leaves through reject, which
// deletes the file, so FILE_VALID is reached only when no check on the way has failed.
bool CImageUpdate::ValidateUpdateFile()
{
    const char* const function = "ValidateUpdateFile";
    Publish("updateUploadVersion", "");
    Publish("updateUploadProduct", "");
    // DeleteFile replaces the version and product texts published so far with "none". The status
    // follows last, so a client that reacts to it finds the other variables settled.
    const auto reject = [this](FileStatus_e status)
    {
        DeleteFile();
        UpdateUploadStatus(status);
        return false;
    };
    QW::CTarBall tar(m_UpdateFilePath);
    if (!tar.IsFileOk())
    {
        m_Log.error("%s(): Failed tarball IsFileOk() check.", function);
        return reject(FILE_NOT_UPDATE);
    }
    const QW::CSlice<unsigned char> versionBytes = tar.Find(VERSION_MEMBER, QW::CEnvBlock::kMaxBytes);
    if (!versionBytes.HasBuffer())
    {
        m_Log.error("%s(): Version file not found.", function);
        return reject(FILE_NOT_UPDATE);
    }
    const QW::CEnvBlock block(versionBytes);
    const std::string version = block.GetValue("version", "");
    if (version.empty())
    {
        m_Log.error("%s(): Update version not found.", function);
        return reject(FILE_NOT_UPDATE);
    }
    // Published before the remaining checks; a later failure replaces it with "none" through
    // reject.
    Publish("updateUploadVersion", version);
    const std::string productId = block.GetValue("productId", "");
    if (productId.empty())
    {
        m_Log.error("%s(): Update product ID not found.", function);
        return reject(FILE_NOT_UPDATE);
    }
    Publish("updateUploadProduct", productId);
    m_Log.debug("%s(): version='%s' product id='%s'", function, ZEL::LogText(version).c_str(),
                ZEL::LogText(productId).c_str());
    ImageMembers_t members;
    std::string error;
    if (!ReadImageMembers(m_UpdateFilePath, members, error))
    {
        m_Log.error("%s(): Not an update image: %s.", function, error.c_str());
        return reject(FILE_NOT_UPDATE);
    }
    if (HasUpdateKey())
    {
        if (!VerifySignature("", members, error))
        {
            m_Log.error("%s(): Signature check failed: %s.", function, error.c_str());
            return reject(FILE_NOT_UPDATE);
        }
    }
    // State 2 lifts only the product and board comparisons; the structure and signature checks
    // above have already run.
    if (m_ValidateState == 2)
    {
        m_Log.debug("%s(): Ignore productId validate.", function);
    }
    else if (!CommonInterface::IsProductIdMatch(m_UnitProductId, productId))
    {
        m_Log.warn("%s(): Invalid update, product IDs don't match. (%s != %s)", function,
                   ZEL::LogText(productId).c_str(), ZEL::LogText(m_UnitProductId).c_str());
        return reject(FILE_WRONG_PRODUCT);
    }
    else if (!CommonInterface::IsHardwareBoardIdMatch(m_HardwareBoardId, productId))
    {
        m_Log.warn("%s(): Invalid update, hardware board id(%s) and product IDs(%s) don't match.", function,
                   ZEL::LogText(m_HardwareBoardId).c_str(), ZEL::LogText(productId).c_str());
        return reject(FILE_WRONG_PRODUCT);
    }
    UpdateUploadStatus(FILE_VALID);
    m_Log.debug("%s(): Update file is valid.", function);
    return true;
}

// Takes no lock itself, so the caller must hold m_FileMutex. It publishes no file status either;
// each caller adds its own, FILE_DELETED after a client's request or the reason after a failed
// check.
void CImageUpdate::DeleteFile()
{
    if (!m_UpdateFilePath.empty())
        QW::CFs::DelFile(m_UpdateFilePath);
    Publish("updateUploadVersion", "none");
    Publish("updateUploadProduct", "none");
    Publish("updateShutdownRequired", "2");
}

void CImageUpdate::DeleteFile(const ZEL::COp&)
{
    // While an installation holds the mutex the request is dropped, not queued, and the file
    // status stays as it was.
    std::unique_lock<std::mutex> lock(m_FileMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        m_Log.error("%s(): An installation is running; the file is kept.", "DeleteFile");
        return;
    }
    DeleteFile();
    UpdateUploadStatus(FILE_DELETED);
}

void CImageUpdate::UpdateUploadStatus(FileStatus_e status)
{
    // The same number goes to two variables: one in the update group and one in the upload row,
    // where GetFtpFileThread reads it back to decide on the installation.
    const std::string text = std::to_string(uint32_t(status));
    Publish("updateFileStatus", text);
    m_Engine.UpdateVar("uploadFileStatus", m_UploadInst, text, false, ZEL::CParam(ZEL::CParam::PT_NULL),
                       true);
}

// ---- Installation ---------------------------------------------------------------------------------

bool CImageUpdate::RunStep(const char* function, const std::vector<std::string>& argv)
{
    const int status = QW::Process::Run(argv);
    if (status == 0)
        return true;
    // The signal case is tested first, because a step ended by a signal has no exit status of its
    // own to report.
    if (QW::Process::DiedBySignal(status))
        m_Log.warn("%s(): system() call %s failed: ended by signal %d.", function, Joined(argv).c_str(),
                   QW::Process::SignalOf(status));
    else if (status == QW::Process::kCannotStart)
        m_Log.warn("%s(): system() call %s failed.", function, Joined(argv).c_str());
    else
        m_Log.warn("%s(): system() call %s failed: exit status %d.", function, Joined(argv).c_str(), status);
    return false;
}

bool CImageUpdate::SwitchActiveLink(const std::string& name)
{
    // The link gets the bare folder name as its target, so it is relative to the folder the link
    // lies in.
    if (QW::CFs::ReplaceLink(ACTIVE_LINK, name))
        return true;
    m_Log.warn("%s(): cannot point %s at %s: %s", "SwitchActiveLink", ACTIVE_LINK, name.c_str(),
               std::strerror(errno));
    return false;
}

// Renames a folder of the share and points the active link at the new name. Between the two steps
// the link names a folder that is gone, so a failed switch takes the rename back. Install uses
// this in both directions, to set the running image aside and to restore it.
bool CImageUpdate::RenameActiveDirectory(const std::string& oldName, const std::string& newName)
{
    const std::string share = PRODUCT_SHARE_DIR;
    if (!QW::CFs::MoveFile(share + oldName, share + newName))
        return false;
    if (!SwitchActiveLink(newName))
    {
        QW::CFs::MoveFile(share + newName, share + oldName);
        return false;
    }
    return true;
}

bool CImageUpdate::DeleteDirectory(const std::string& path)
{
    const std::string resolved = QW::Path::Resolve(path);
    std::error_code ec;
    if (resolved.empty())
        return false;
    // Removing a folder that does not exist is no error, so ZUpdate can clean up before anything
    // has been unpacked.
    std::filesystem::remove_all(resolved, ec);
    if (ec)
    {
        m_Log.warn("%s(): removing %s failed: %s", "DeleteDirectory", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// "0a1f" gives 10 and 31. An odd length or a character that is no hex digit gives an empty result,
// not the bytes read so far.
std::vector<unsigned char> CImageUpdate::HexBytes(const std::string& text)
{
    std::vector<unsigned char> bytes;
    if (text.size() % 2 != 0)
        return bytes;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

bool CImageUpdate::GetMd5Value(const std::string& path, std::vector<unsigned char>& digest)
{
    const std::string resolved = QW::Path::Resolve(path);
    if (resolved.empty())
        return false;
    CDigest md5(EVP_md5());
    if (!md5.UpdateFromFile(resolved))
        return false;
    const std::vector<unsigned char> result = md5.Final();
    // An MD5 digest has 16 bytes. The caller's vector is written only after the whole file has
    // been read and hashed; on a failure it keeps what it held.
    if (result.size() != 16)
        return false;
    digest.assign(result.begin(), result.end());
    return true;
}

// Goes through the list line by line and stops at the first entry that fails. The prefix is put
// before each name, so with the share folder as prefix the entry "img/bin/app" is looked up in the
// unpacked image.
bool CImageUpdate::ValidateMd5sFile(const std::string& listPath, const std::string& prefix)
{
    log4cpp::Category& log = log4cpp::Category::getInstance("CImageUpdate");
    const std::string resolved = QW::Path::Resolve(listPath);
    std::ifstream list(resolved);
    if (resolved.empty() || !list)
        return false;
    std::string line;
    while (std::getline(list, line))
    {
        std::vector<std::string> fields;
        size_t at = 0;
        // Takes the first two fields, the digest and the name, and ignores the rest of the line. A
        // carriage return counts as a blank, so a list with CRLF line ends reads the same.
        while (fields.size() < 2)
        {
            at = line.find_first_not_of(" \t\r\v\f", at);
            if (at == std::string::npos)
                break;
            const size_t end = std::min(line.find_first_of(" \t\r\v\f", at), line.size());
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
        // Empty lines and lines with a single word are passed over.
        if (fields.size() < 2)
            continue;
        const std::string& name = fields[1];
        std::vector<std::string> parts;
        // Tested before the file is opened, so a name with a leading "/" or a ".." part is refused
        // instead of being read from outside the prefix.
        if (fields[0].size() > MAX_MD5S_FIELD || name.size() > MAX_MD5S_FIELD ||
            !RelativeComponents(name, parts))
        {
            log.warn("%s(): The entry [%s] of the md5s list is not valid.", "ValidateMd5sFile",
                     ZEL::LogText(name.substr(0, 256)).c_str());
            return false;
        }
        const std::string path = prefix + name;
        std::vector<unsigned char> computed;
        GetMd5Value(path, computed);
        if (computed != HexBytes(fields[0]))
        {
            log.warn("%s(): The file[%s] md5 verify failed.", "ValidateMd5sFile", ZEL::LogText(path).c_str());
            return false;
        }
    }
    return true;
}

// Judges from the listing alone whether unpacking stays inside the image folder, with the md5s
// list as the one exception. Install calls it before ZUpdate unpacks into the share folder, where
// the running image lies too.
bool CImageUpdate::CheckImageArchiveMembers(const std::vector<QW::CTarBall::Entry>& entries,
                                            const std::string& folder, std::string& error)
{
    // Holds the symbolic links met so far. Members are looked at in archive order, the order in
    // which they are unpacked, so a link is recorded before a later member could be written
    // through it.
    std::set<std::string> links;
    for (const QW::CTarBall::Entry& entry : entries)
    {
        std::vector<std::string> parts;
        if (!RelativeComponents(entry.name, parts) || parts.empty())
        {
            error = "member name '" + ZEL::LogText(entry.name) + "' leaves the image folder";
            return false;
        }
        const std::string name = JoinedPath(parts, parts.size());
        // The checksum list may lie beside the image folder, but only at the top and as a regular
        // file.
        const bool isList = name == MD5S_NAME && entry.type == '0';
        if (!isList && parts.front() != folder)
        {
            error = "member '" + ZEL::LogText(entry.name) + "' lies outside " + folder;
            return false;
        }
        // A single component that is not the list is the image folder itself. As a link it could
        // send everything unpacked below it somewhere else.
        if (parts.size() == 1 && !isList && entry.type != '5')
        {
            error = "the image folder is not a folder";
            return false;
        }
        // Tests the parents and not the name itself: for a/b/c these are "a" and "a/b".
        for (size_t n = 1; n < parts.size(); ++n)
            if (links.count(JoinedPath(parts, n)) != 0)
            {
                error = "member '" + ZEL::LogText(entry.name) + "' lies behind a link";
                return false;
            }
        // strchr also finds the null that ends its string, so a type of '\0' has to be refused by
        // a test of its own.
        if (std::strchr("01234567", entry.type) == nullptr || entry.type == '\0')
        {
            error = "member '" + ZEL::LogText(entry.name) + "' has an unknown type";
            return false;
        }
        if (entry.type == '1' || entry.type == '2')
        {
            // A symbolic link's target counts from the link's folder, a hard link's from the top.
            std::string target = entry.linkName;
            // The link img/lib/x with the target "../b" becomes "img/lib/../b" here.
            if (entry.type == '2' && !target.empty() && target.front() != '/')
                target = JoinedPath(parts, parts.size() - 1) + "/" + target;
            std::vector<std::string> targetParts;
            bool inside = !target.empty() && target.front() != '/';
            // ".." is taken by its text here, as the link's own folder chain holds no link.
            std::vector<std::string> stack;
            size_t at = 0;
            while (inside && at <= target.size())
            {
                const size_t slash = std::min(target.find('/', at), target.size());
                const std::string part = target.substr(at, slash - at);
                if (part == "..")
                {
                    // The first part, the top folder, may not be taken off. "img/lib/../b" drops
                    // lib and ends as img/b, which is inside. "img/lib/../../b" drops lib and then
                    // meets a second ".." with only img left, so the link is refused.
                    if (stack.size() <= 1)
                        inside = false;
                    else
                        stack.pop_back();
                }
                else if (!part.empty() && part != ".")
                    stack.push_back(part);
                at = slash + 1;
            }
            if (!inside || stack.empty() || stack.front() != folder)
            {
                error = "link '" + ZEL::LogText(entry.name) + "' leads out of the image folder";
                return false;
            }
            if (entry.type == '2')
                links.insert(name);
        }
    }
    return true;
}

uint32_t CImageUpdate::PerformUpdate()
{
    m_Log.debug("%s(): Extract the update file.", "PerformUpdate");
    const std::string work = MakeWorkFolder();
    if (work.empty())
    {
        m_Log.warn("%s(): no work folder in /tmp/: %s", "PerformUpdate", std::strerror(errno));
        RaiseUpdateFailed();
        return COMPLETION_EXTRACT_FAILED;
    }
    // Install leaves the work folder behind on each of its return paths, so it is removed here
    // whatever the code is. A code other than COMPLETION_INSTALLED also raises the failure event.
    const uint32_t code = Install(m_UpdateFilePath, work);
    RemoveResolved(work);
    if (code == COMPLETION_INSTALLED)
        m_Log.debug("Done.\n");
    else
        RaiseUpdateFailed();
    return code;
}

// Checks the update file again, then its extracted members, and only then lets anything under the
// share folder change. Another version goes straight to ZUpdate; the version that is already
// running first has its folder set aside under a backup name.
uint32_t CImageUpdate::Install(const std::string& updateFile, const std::string& work)
{
    const char* const function = "PerformUpdate";
    // The running image as the link names it now, so a second installation replaces the first.
    const std::string currentVersion = QW::CEnvBlock(m_VersionFile).GetValue("version", "");
    const std::string linked = CommonInterface::GetSoftLinkFileName(ACTIVE_LINK);
    // Empty when the link gives no usable folder name. Another version can still be installed
    // then, with no old folder to remove, but a reinstallation stops further down.
    const std::string currentFolder = IsValidImageFolderName(linked) ? linked : "";

    ImageMembers_t members;
    std::string error;
    if (!QW::CTarBall(updateFile).IsFileOk())
    {
        m_Log.error("%s(): The update file %s is no readable tar archive.", function,
                    ZEL::LogText(updateFile).c_str());
        return COMPLETION_EXTRACT_FAILED;
    }
    if (!ReadImageMembers(updateFile, members, error))
    {
        m_Log.error("%s(): The update file is no update image: %s.", function, error.c_str());
        // A bad folder name is reported as a wrong product, other faults of the member list as a
        // failed extraction.
        return members.badFolder ? COMPLETION_WRONG_PRODUCT : COMPLETION_EXTRACT_FAILED;
    }
    // The cleanup steps remove "/rfs/<korvalenDir>": never the running folder for another version.
    const bool sameVersion = members.version == currentVersion;
    if (!sameVersion && members.folder == currentFolder)
    {
        m_Log.error("%s(): The image of version %s would replace the running folder %s.", function,
                    ZEL::LogText(members.version).c_str(), currentFolder.c_str());
        return COMPLETION_WRONG_PRODUCT;
    }
    // With --no-same-owner the files belong to the user that runs tar, not to the owners recorded
    // in the archive.
    if (!RunStep(function,
                 {TAR_PROGRAM, "--no-same-owner", "-xf", QW::Path::Resolve(updateFile), "-C", work}))
        return COMPLETION_EXTRACT_FAILED;
    const std::string versionFile = work + "/" + VERSION_MEMBER;
    const std::string imageArchive = work + "/" + members.ArchiveName();
    const std::string scriptPath = work + "/" + SCRIPT_MEMBER;
    // The listing was checked by name and type; this confirms what now lies on disk, without
    // following links, before the files are opened by their paths.
    for (const std::string& member : members.SignedMembers())
        if (!IsRegularResolved(work + "/" + member))
        {
            m_Log.error("%s(): The member %s was not extracted as a file.", function, member.c_str());
            return COMPLETION_EXTRACT_FAILED;
        }
    // The version block as extracted must be the one the members were checked against.
    const QW::CEnvBlock version(BoardPath(versionFile));
    if (version.GetValue("korvalenDir", "") != members.folder ||
        version.GetValue("version", "") != members.version)
    {
        m_Log.error("%s(): The extracted version file differs from the checked one.", function);
        return COMPLETION_EXTRACT_FAILED;
    }
    const std::string productId = version.GetValue("productId", "");
    // The same decision as in ValidateUpdateFile, made again because the validate state can be
    // changed between upload and installation.
    if (m_ValidateState == 2)
    {
        m_Log.debug("%s(): Ignore productId validate.", function);
    }
    else
    {
        m_Log.debug("%s(): Checking for compatible productId.", function);
        if (!CommonInterface::IsProductIdMatch(m_UnitProductId, productId))
        {
            m_Log.error("%s(): Wrong productId. (%s != %s)", function, ZEL::LogText(productId).c_str(),
                        ZEL::LogText(m_UnitProductId).c_str());
            return COMPLETION_WRONG_PRODUCT;
        }
        if (!CommonInterface::IsHardwareBoardIdMatch(m_HardwareBoardId, productId))
        {
            m_Log.error("%s(): Wrong productId, the hardware board id(%s) and product IDs(%s) don't match.",
                        function, ZEL::LogText(m_HardwareBoardId).c_str(), ZEL::LogText(productId).c_str());
            return COMPLETION_WRONG_PRODUCT;
        }
    }
    if (HasUpdateKey())
    {
        if (!VerifySignature(BoardPath(work), members, error))
        {
            m_Log.error("%s(): Signature check failed: %s.", function, error.c_str());
            // A failed signature shares its completion code with a failed checksum list.
            return COMPLETION_MD5_FAILED;
        }
    }
    else
    {
        m_Log.warn("%s(): No update key at %s: installing an unsigned image.", function, UPDATE_KEY_FILE);
    }
    std::vector<QW::CTarBall::Entry> entries;
    // error is still empty when the listing itself fails, because the checks before this one fill
    // it only when they fail. The message below uses that to tell the two causes apart.
    if (!QW::CTarBall(BoardPath(imageArchive)).List(entries) ||
        !CheckImageArchiveMembers(entries, members.folder, error))
    {
        m_Log.error("%s(): The image archive is refused: %s.", function,
                    error.empty() ? "not a readable archive" : error.c_str());
        return COMPLETION_EXTRACT_FAILED;
    }

    // Another version has a folder of its own, so the running one stays untouched until ZUpdate
    // has switched the link, and is deleted after that.
    if (!sameVersion)
        return ZUpdate(imageArchive, members.folder, scriptPath,
                       currentFolder.empty() ? "" : PRODUCT_SHARE_DIR + currentFolder);
    if (currentFolder.empty())
    {
        m_Log.error("%s(): %s names no image folder; the running image cannot be set aside.", function,
                    ACTIVE_LINK);
        return COMPLETION_SWITCH_FAILED;
    }
    // The tick count keeps the name apart from backups that earlier runs may have left.
    const std::string backup = currentFolder + "_bak_" + std::to_string(QW::Time::GetTicks1M());
    // The link moves along to the backup name, so the running image stays reachable while its old
    // name becomes free for the new copy.
    if (!RenameActiveDirectory(currentFolder, backup))
        return COMPLETION_SWITCH_FAILED;
    const uint32_t code = ZUpdate(imageArchive, members.folder, scriptPath, PRODUCT_SHARE_DIR + backup);
    // Brings the running image back when ZUpdate failed before its link switch, since its cleanup
    // has then removed the new folder and the old name is free. When a folder of that name exists,
    // for instance after a failed script, nothing is moved.
    if (code != COMPLETION_INSTALLED && !QW::CFs::FsNodeExists(PRODUCT_SHARE_DIR + currentFolder))
        RenameActiveDirectory(backup, currentFolder);
    return code;
}

// Unpacks, verifies and activates one image. Up to the link switch a failed step runs cleanUp, and
// the image the link names stays active. After the switch the new folder is the live one, so a
// failure only returns its code and must not run cleanUp.
uint32_t CImageUpdate::ZUpdate(const std::string& imageArchive, const std::string& newFolder,
                               const std::string& scriptPath, const std::string& removeFolder)
{
    const char* const function = "ZUpdate";
    const std::string share = PRODUCT_SHARE_DIR;
    const std::string newFolderPath = share + newFolder;
    const std::string md5sPath = share + MD5S_NAME;
    // The checksum list is unpacked beside the image folder and not into it, so it has to be
    // removed separately.
    const auto cleanUp = [&]
    {
        QW::CFs::DelFile(md5sPath);
        DeleteDirectory(newFolderPath);
    };

    // Set without publishing; the Progress call that follows sends the stage together with the
    // percentage.
    m_Stage = UPDATE_STAGE_INSTALL;
    Progress(20, 100);
    QW::CThread::Sleep(INSTALL_PAUSE_MS);
    // What an earlier, broken run left under the new name goes first: the folder holds exactly
    // the image.
    cleanUp();
    if (!RunStep(function,
                 {TAR_PROGRAM, "--no-same-owner", "-xzf", imageArchive, "-C", QW::Path::Resolve(share)}))
    {
        cleanUp();
        return COMPLETION_EXTRACT_FAILED;
    }
    // Checked before the configuration is copied in, while the folder holds just what the archive
    // brought. The names in the list begin with the image folder, so the share folder is the
    // prefix.
    if (!ValidateMd5sFile(md5sPath, share))
    {
        m_Log.error("%s(): Validate md5s file failed.", function);
        cleanUp();
        return COMPLETION_MD5_FAILED;
    }
    Progress(40, 100);
    // The folder has to exist before the copy: cp -R puts config into an existing var, but would
    // otherwise create var itself as a copy of config.
    QW::CFs::MkDir(newFolderPath + "/var", 0755);
    // Reads through the active link and so must come before the switch. During a reinstallation
    // the link names the backup folder, which supplies the configuration.
    if (!RunStep(function, {CP_PROGRAM, "-R", "--", QW::Path::Resolve("/rfs/active/var/config"),
                            QW::Path::Resolve(newFolderPath + "/var")}))
    {
        cleanUp();
        return COMPLETION_CONFIG_COPY_FAILED;
    }
    Progress(80, 100);
    // The new folder reaches the disk before the link names it.
    if (!RunStep(function, {SYNC_PROGRAM}) || !SwitchActiveLink(newFolder))
    {
        cleanUp();
        return COMPLETION_SWITCH_FAILED;
    }
    QW::CFs::DelFile(md5sPath);
    // The old image goes only now, as up to the switch it was the one to fall back on. The
    // comparison keeps the new folder from being deleted when both paths are the same.
    if (!removeFolder.empty() && removeFolder != newFolderPath)
        DeleteDirectory(removeFolder);
    CommonInterface::SetUnitMode(ReadText("unitMode", ZEL::COid(".0")), m_Log);
    // The script is optional and is skipped when the image brought none. It runs after the switch,
    // so it finds the new image behind the active link.
    if (IsRegularResolved(scriptPath) && !RunStep(function, {SHELL_PROGRAM, scriptPath}))
        return COMPLETION_SWITCH_FAILED;
    // Sends the switched link, the removal and the script's changes to the disk before success is
    // reported.
    if (!RunStep(function, {SYNC_PROGRAM}))
        return COMPLETION_SWITCH_FAILED;
    QW::CThread::Sleep(INSTALL_PAUSE_MS);
    Progress(100, 100);
    return COMPLETION_INSTALLED;
}

// ---- Power --------------------------------------------------------------------------------------

void CImageUpdate::RebootUnit(const ZEL::COp&)
{
    RebootUnit();
}

void CImageUpdate::RebootUnit()
{
    m_Log.debug("%s():", "RebootUnit");
    // The "&" lets the shell return at once, so the caller is not held up, and the status can only
    // tell whether the shell itself started. The path goes through ShellWord because it becomes
    // part of a shell line.
    if (QW::Process::RunShellLine(ShellWord(QW::Path::Resolve(REBOOT_PROGRAM)) + "&") ==
        QW::Process::kCannotStart)
        m_Log.warn("%s(): system() call failed.", "RebootUnit");
}

void CImageUpdate::ShutdownUnit(const ZEL::COp&)
{
    ShutdownUnit();
}

void CImageUpdate::ShutdownUnit()
{
    m_Log.debug("%s():", "ShutdownUnit");
    if (QW::Process::RunShellLine("systemctl poweroff&") == QW::Process::kCannotStart)
        m_Log.warn("%s(): system() call failed.", "ShutdownUnit");
}

void CImageUpdate::SetWakeTimer(int32_t seconds)
{
    m_Log.debug("%s():", "SetWakeTimer");
    if (QW::Process::RunShellLine("rtcwake --seconds=" + std::to_string(seconds)) ==
        QW::Process::kCannotStart)
        m_Log.warn("%s(): system() call failed.", "SetWakeTimer");
}

void CImageUpdate::HardCycleUnit(const ZEL::COp&)
{
    m_Log.debug("%s():", "HardCycleUnit");
    // The wake timer has to be requested first, since nothing can set it once the shutdown is
    // under way.
    SetWakeTimer(int32_t(HARD_CYCLE_WAKE_SECONDS));
    ShutdownUnit();
}

// ---- Remote download ----------------------------------------------------------------------------

std::string CImageUpdate::WithoutCredentials(const std::string& url)
{
    return RemoteList::HideUserInfo(url, "");
}

bool CImageUpdate::ExpandRemoteList(const std::string& text, std::vector<std::string>& urls,
                                    std::string& fileName, std::string& error)
{
    return RemoteList::Expand(text, urls, fileName, error);
}

void CImageUpdate::RemoteUpdate(const ZEL::COp& op)
{
    m_Log.debug("%s():", "RemoteUpdate");
    {
        // The op only stores the address and wakes the thread, so its caller does not wait for the
        // network. A newer address replaces one the thread has not read yet.
        QW::CMutex::Guard guard(m_DownloadMutex);
        m_RemoteFtpPath = op.Value().ToString("");
    }
    m_DownloadThread.Run();
}

void CImageUpdate::JoinFinishedWorkers()
{
    std::lock_guard<std::mutex> lock(m_WorkersMutex);
    // Destroying a std::thread that is still joinable would end the program, so a finished worker
    // is joined before its entry is erased. Workers that are still busy are passed over, as
    // waiting for them would hold up the new download.
    for (auto it = m_Workers.begin(); it != m_Workers.end();)
    {
        if (it->done->load())
        {
            if (it->thread.joinable())
                it->thread.join();
            it = m_Workers.erase(it);
        }
        else
            ++it;
    }
}

// Turns one request into a race: each address gets a worker of its own, they share one target
// file, and the first complete download is used.
bool CImageUpdate::RemoteUpdateThreadFunc()
{
    std::string text;
    {
        QW::CMutex::Guard guard(m_DownloadMutex);
        text = m_RemoteFtpPath;
    }
    JoinFinishedWorkers();
    // Set before any worker starts. It also replaces a FILE_VALID left by an earlier file, which
    // GetFtpFileThread could otherwise take for the result of its own check.
    UpdateUploadStatus(FILE_DOWNLOAD_STARTED);
    std::vector<std::string> urls;
    std::string fileName;
    std::string error;
    if (!ExpandRemoteList(text, urls, fileName, error))
    {
        m_Log.error("%s(): The remote address %s is refused: %s.", "RemoteUpdateThreadFunc",
                    ZEL::LogText(WithoutCredentials(text)).c_str(), error.c_str());
        UpdateUploadStatus(FILE_DOWNLOAD_FAILED);
        return false;
    }
    fileName = QW::CFs::NormalizeFilename(fileName, "c");
    const std::string target = std::string(UPLOAD_FOLDER) + fileName;
    // Both counters are made anew for each request and shared by its workers, so a worker left
    // over from an earlier request does not touch them. They are read and changed under
    // m_DownloadMutex.
    QW::CPtrRef<uint32_t> success(new uint32_t(0), &QW::PtrRefDeleters::DeleteUInt32);
    QW::CPtrRef<uint8_t> pending(new uint8_t(0), &QW::PtrRefDeleters::DeleteUInt8);
    for (size_t i = 0; i < urls.size(); ++i)
    {
        {
            QW::CMutex::Guard guard(m_DownloadMutex);
            ++*pending;
            // Queued before the worker starts, so that there is an entry for it to take. It may
            // get the entry meant for another worker, which makes no difference, as the entry
            // carries everything the download needs.
            m_DownloadQueue.push(FtpThreadArgs{urls[i], target, fileName, i, success, pending});
        }
        // Shared by the worker and its list entry. It becomes true only after GetFtpFileThread has
        // returned, so a join on a finished worker waits for no more than the end of the thread.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker = QW::CThread::StartWorker(QW::CFunctor<void()>::FromCallable(
                                                          [this, done]
                                                          {
                                                              GetFtpFileThread(this);
                                                              *done = true;
                                                          }),
                                                      1);
        std::lock_guard<std::mutex> lock(m_WorkersMutex);
        m_Workers.push_back(Worker_t{std::move(worker), done});
    }
    return false;
}

bool CImageUpdate::Download(const FtpThreadArgs& args, const std::string& partPath)
{
    Wget::Request_t request;
    request.url = args.url;
    request.outputPath = partPath;
    request.options = {WGET_TRIES, WGET_TIMEOUT};
    request.workFolderPattern = WORK_FOLDER_PATTERN;
    // StopWork signals this descriptor to end a transfer that is still running.
    request.stopFd = m_Stop.Fd();
    request.function = "GetFtpFileThread";
    return Wget::Download(request, m_Log);
}

// Downloads one address into a part file of its own, then settles under m_DownloadMutex whether it
// was the first to finish. The winner renames its file, has it checked and starts the
// installation; the others delete theirs.
void CImageUpdate::GetFtpFileThread(CImageUpdate* handler)
{
    FtpThreadArgs args;
    {
        QW::CMutex::Guard guard(handler->m_DownloadMutex);
        if (handler->m_DownloadQueue.empty())
            return;
        args = handler->m_DownloadQueue.front();
        handler->m_DownloadQueue.pop();
    }
    // The index keeps parallel downloads of one target apart: the second address writes to the
    // target name with ".1.part" added.
    const std::string partPath = args.targetPath + "." + std::to_string(args.index) + ".part";
    const bool downloaded = handler->Download(args, partPath);
    bool won = false;
    {
        QW::CMutex::Guard guard(handler->m_DownloadMutex);
        // Another address has already won, so this worker only signs off, whether or not its own
        // download succeeded.
        if (*args.success == 1)
        {
            --*args.pending;
        }
        else if (!downloaded)
        {
            handler->m_Log.warn("Get the remote ftp file failed.");
            // The failure is published by the worker that brings the count to 0, so one dead
            // address reports nothing while others are still counted.
            if (--*args.pending == 0)
            {
                ZEL::CAttachedThread attached(handler->m_Engine);
                handler->UpdateUploadStatus(FILE_DOWNLOAD_FAILED);
            }
        }
        else
        {
            *args.success = 1;
            // The win is claimed under the lock and carried out after it is released, so moving
            // and checking the file does not hold up the other workers.
            won = true;
        }
    }
    if (!won)
    {
        QW::CFs::DelFile(partPath);
        return;
    }
    {
        ZEL::CAttachedThread attached(handler->m_Engine);
        if (!QW::CFs::MoveFile(partPath, args.targetPath))
        {
            handler->UpdateUploadStatus(FILE_DOWNLOAD_FAILED);
        }
        else
        {
            ZEL::CServerDataEngine& engine = handler->m_Engine;
            // CheckFile takes the path and the name from these two variables, so both must be set
            // before it is called.
            engine.UpdateVar("uploadFilePath", handler->m_UploadInst, args.targetPath, false,
                             ZEL::CParam(ZEL::CParam::PT_NULL), true);
            engine.UpdateVar("uploadFileName", handler->m_UploadInst, args.fileName, false,
                             ZEL::CParam(ZEL::CParam::PT_NULL), true);
            handler->CheckFile(ZEL::COp());
            // CheckFile returns nothing, so its verdict is read back from the upload row. If an
            // installation was running, the check did not take place and set no FILE_VALID.
            if (engine.GetVar(REQUESTER, "uploadFileStatus", handler->m_UploadInst).Val().ToUInt32(0) ==
                FILE_VALID)
            {
                // Set before the start, because the update thread may finish the whole
                // installation before this worker gets to run again.
                handler->m_RebootAfterInstall = true;
                handler->UpdateStart(ZEL::COp("updateStart", handler->m_UploadInst, ZEL::CParam("1")));
            }
        }
    }
    QW::CMutex::Guard guard(handler->m_DownloadMutex);
    --*args.pending;
}
