#include "EdidController.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "CDirectory.h"
#include "CFs.h"
#include "CParam.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CThread.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "LogText.h"
#include "Lt8668sxControlHal.h"
#include "Lt9611uxcControlHal.h"
#include "Path.h"
#include "RemoteList.h"
#include "Wget.h"

namespace
{
const char* const REQUESTER = "zel.server";
const char* const UPLOAD_LIST = "Upload";
const char* const UPLOAD_ROW = "Edid";
const char* const UPLOAD_PROCESS_FILE = "uploadProcessFile";
const char* const HPD_FLAG = "hdmioutputHpdFlag";
const char* const REMOTE_PATH = "edidRemoteFtpPath";
const char* const FILE_NAME = "edidinfolistFileName";
const char* const LAST_APPLIED = "edidLastAppliedEdid";
const ZEL::COid UNIT_INST(".0");
const ZEL::COid HDMI_INST(".1");
// One attempt, given up after 10 s without an answer.
const char* const WGET_TRIES = "--tries=1";
const char* const WGET_TIMEOUT = "--timeout=10";
constexpr size_t TWO_BLOCKS = 256;
constexpr size_t EXTENSION_COUNT = 126;
constexpr uint8_t HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

const std::map<uint32_t, std::string>& StoreFolders()
{
    static const std::map<uint32_t, std::string> folders = {
        {EDID_GROUP_DEFAULT, "/srv/edid/default/"},
        {EDID_GROUP_PRE_DEFINED, "/srv/edid/pre-defined/"},
        {EDID_GROUP_COPY, "/srv/edid/copy/"},
        {EDID_GROUP_UPLOAD, "/srv/edid/upload/"},
    };
    return folders;
}

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when the board path names an entry right inside the folder (a text ending in "/") once its
// "." and ".." are taken away.
bool IsInside(const std::string& path, const std::string& folder)
{
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string name = normal.substr(folder.size());
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

uint8_t BlockSum(const EdidController::Bytes_t& edid, size_t begin, size_t end)
{
    unsigned sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += edid[i];
    return static_cast<uint8_t>(sum);
}

// The checksum byte of a block: the one that makes its 128 bytes sum to 0 modulo 256.
uint8_t BlockCheckSum(const EdidController::Bytes_t& edid, size_t begin)
{
    const uint8_t sum = BlockSum(edid, begin, begin + EdidController::BLOCK_SIZE - 1);
    const uint8_t checksum = static_cast<uint8_t>(256 - sum);
    log4cpp::Category::getInstance("kvz.edidController")
        .debug("%s(): Upload edid file checksum = %u", "CalculateCheckSum", unsigned(checksum));
    return checksum;
}

}  // namespace

EdidController::EdidController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                               Lt8668sxControlHal& lt8668sxControlHal,
                               Lt9611uxcControlHal& lt9611uxcControlHal)
    : m_Log(log4cpp::Category::getInstance("kvz.edidController")),
      m_Inst(inst),
      m_UploadInst(ZEL::COid::Str2Oid(UPLOAD_ROW, false)),
      m_Engine(server.GetDataEngine()),
      m_Dispatcher(m_Engine, QW::CFunctor<bool()>(this, &EdidController::ApplyRemoteEdidThreadFunc),
                   QW::CThread::GetValidPriority(2)),
      m_Schedule(schedule),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_Lt9611uxcControlHal(lt9611uxcControlHal)
{
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_OpTable.emplace("edidApplyEdid", QW::CFunctor<void(ZEL::COid)>(this, &EdidController::HandleApplyEdid));
        m_OpTable.emplace("edidDeleteEdid", QW::CFunctor<void(ZEL::COid)>(this, &EdidController::HandleDeleteEdid));
    }
    m_Engine.CreateGroup("Edid", m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList("EdidInfoList", m_Inst, this);
    m_Engine.Subscribe(HPD_FLAG, this, HDMI_INST);
    m_Engine.InsertRow(UPLOAD_LIST, UNIT_INST, m_UploadInst, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.Subscribe(UPLOAD_PROCESS_FILE, this, m_UploadInst);
    InitializeEdidList();

    const std::string last = ReadText(LAST_APPLIED, m_Inst);
    if (last.empty())
    {
        m_Work.Post([this] { RestoreDefaultEdid(); });
        return;
    }
    const QW::CSlice<uint8_t> held = m_Lt8668sxControlHal.ReadEdid();
    const std::string heldCode = GetProductCode(held);
    const ZEL::COid row(last);
    const std::string listedCode = ReadText("edidinfolistProductCode", row);
    if (!listedCode.empty() && listedCode != heldCode)
    {
        m_Log.debug("Edid changed, reapply");
        m_Work.Post([this, row] { HandleApplyEdid(row); });
    }
}

EdidController::~EdidController()
{
    m_Work.Close();
    m_Engine.Unsubscribe(HPD_FLAG, this, HDMI_INST);
    m_Engine.Unsubscribe(UPLOAD_PROCESS_FILE, this, m_UploadInst);
    m_Engine.UnregisterHandler(this);
    // No new request; the downloads of the last ones stop their wget and end.
    m_Dispatcher.Cancel();
    {
        std::unique_lock<std::mutex> lock(m_Fetch->mutex);
        m_Fetch->stopping = true;
        m_Fetch->stop.Signal();
        m_Fetch->idle.wait(lock, [this] { return m_Fetch->running == 0; });
    }
    // Work of this controller running on the schedule now ends before the controller goes.
    m_Schedule.Flush();
}

// ---- Data model ------------------------------------------------------------------------------

std::string EdidController::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(REQUESTER, label, inst).Val().ToString("");
}

void EdidController::Publish(const std::string& label, const std::string& value, bool force)
{
    m_Engine.UpdateVar(label, m_Inst, value, force, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void EdidController::SetState(EdidHandleEventState_e state)
{
    Publish("edidHandleEventState", std::to_string(state));
}

void EdidController::SetUploadStatus(uint32_t status)
{
    m_Engine.UpdateVar("uploadFileStatus", m_UploadInst, std::to_string(status), false,
                       ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

std::string EdidController::StoreFolder(uint32_t group)
{
    const auto folder = StoreFolders().find(group);
    return folder == StoreFolders().end() ? std::string() : folder->second;
}

std::string EdidController::StoreFile(uint32_t group, const std::string& name)
{
    // The name as it is stored: an upload's name may hold characters a file name does not.
    return QW::CFs::NormalizeFilename(StoreFolder(group) + name + EDID_EXTENSION, "c");
}

ZEL::COid EdidController::RowInst(uint32_t group, const std::string& name) const
{
    return m_Inst + ZEL::COid(group) + ZEL::COid::Str2Oid(name, false);
}

void EdidController::AddEdid(uint32_t group, const std::string& name, const EdidInfo_t& info)
{
    ZEL::CParam row(ZEL::CParam::PT_OBJECT);
    row[FILE_NAME] = ZEL::CParam(name);
    row["edidinfolistVideoFormat"] = ZEL::CParam(info.videoFormat);
    row["edidinfolistManufacturerName"] = ZEL::CParam(info.manufacturerName);
    row["edidinfolistProductCode"] = ZEL::CParam(info.productCode);
    row["edidinfolistProductName"] = ZEL::CParam(info.productName);
    row["edidinfolistAudioInfo"] = ZEL::CParam(info.audioInfo);
    row["edidinfolistHdrSupport"] = ZEL::CParam(info.hdrSupport);
    m_Engine.InsertRow("EdidInfoList", m_Inst, RowInst(group, name), row);
}

void EdidController::RemoveEdid(uint32_t group, const std::string& name)
{
    m_Engine.RemoveRow("EdidInfoList", m_Inst, RowInst(group, name));
}

// ---- Stores ----------------------------------------------------------------------------------

bool EdidController::ReadEdidFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const std::string resolved = QW::Path::Resolve(path);
    std::ifstream in(resolved, std::ios::binary);
    if (resolved.empty() || !in)
        return false;
    bytes.resize(TWO_BLOCKS + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return true;
}

void EdidController::ProcessEdidFile(const std::string& folder,
                                     const std::function<void(const std::string&)>& callable)
{
    QW::CDirectory directory;
    if (!directory.Open(folder))
    {
        m_Log.error("%s Could not open edid directory: %s", "ProcessEdidFile", folder.c_str());
        return;
    }
    for (std::string name = directory.GetNextFile(); !name.empty(); name = directory.GetNextEntry())
    {
        if (IsFileExtensionBin(name))
            callable(QW::CFs::RemoveExtension(name));
    }
    directory.Close();
}

void EdidController::CleanCopyEdidPath()
{
    const std::string folder = StoreFolder(EDID_GROUP_COPY);
    ProcessEdidFile(folder,
                    [this, &folder](const std::string& name)
                    {
                        if (ZEL::COid(ReadText(LAST_APPLIED, m_Inst)) != RowInst(EDID_GROUP_COPY, name))
                            QW::CFs::DelFile(folder + name + EDID_EXTENSION);
                    });
}

void EdidController::InitializeEdidList()
{
    CleanCopyEdidPath();
    if (m_UnitMode == UNIT_MODE_DECODER)
        return;
    for (const auto& store : StoreFolders())
    {
        const uint32_t group = store.first;
        const std::string& folder = store.second;
        ProcessEdidFile(folder,
                        [this, group, &folder](const std::string& name)
                        {
                            std::vector<uint8_t> bytes;
                            ReadEdidFile(folder + name + EDID_EXTENSION, bytes);
                            AddEdid(group, name, GetInfoFromEdid(Bytes_t(bytes.data(), bytes.size())));
                        });
    }
}

// ---- Validity --------------------------------------------------------------------------------

bool EdidController::IsBlockSizeValid(size_t length)
{
    return length == BLOCK_SIZE || length == TWO_BLOCKS;
}

bool EdidController::IsHeaderValid(const Bytes_t& edid)
{
    return IsBlockSizeValid(edid.Length()) && std::equal(std::begin(HEADER), std::end(HEADER), edid.begin());
}

bool EdidController::IsExtenstionFlagValid(const Bytes_t& edid)
{
    if (edid.Length() == BLOCK_SIZE)
        return edid[EXTENSION_COUNT] == 0;
    if (edid.Length() == TWO_BLOCKS)
        return edid[EXTENSION_COUNT] == 1;
    return false;
}

bool EdidController::IsCheckSumValid(const Bytes_t& edid)
{
    if (!IsBlockSizeValid(edid.Length()))
        return false;
    for (size_t block = 0; block < edid.Length(); block += BLOCK_SIZE)
    {
        if (BlockCheckSum(edid, block) != edid[block + BLOCK_SIZE - 1])
            return false;
    }
    return true;
}

bool EdidController::IsEdidValid(const Bytes_t& edid)
{
    return IsHeaderValid(edid) && IsExtenstionFlagValid(edid) && IsCheckSumValid(edid);
}

uint8_t EdidController::CalculateCheckSum(const Bytes_t& edid, size_t begin, size_t end)
{
    if (end == 0 || begin >= end - 1 || end - 1 > edid.Length())
        return 0;
    const uint8_t checksum = static_cast<uint8_t>(256 - BlockSum(edid, begin, end - 1));
    log4cpp::Category::getInstance("kvz.edidController")
        .debug("%s(): Upload edid file checksum = %u", "CalculateCheckSum", unsigned(checksum));
    return checksum;
}

// ---- Events and operations -------------------------------------------------------------------

void EdidController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                 const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    if (label == UPLOAD_PROCESS_FILE && newValue == "1")
        m_Work.Post([this] { CheckFile(false); });
}

void EdidController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = ops.Label();
    const auto handler = m_OpTable.find(label);
    if (handler != m_OpTable.end())
    {
        const std::string value = ops.Value().ToString("");
        m_Log.debug("%s() %s = %s\n", "ExecuteOp", label.c_str(), ZEL::LogText(value).c_str());
        const ZEL::COid row(value);
        const QW::CFunctor<void(ZEL::COid)> call = handler->second;
        m_Work.Post([call, row] { call(row); });
        ops.MarkExecuted(true);
        return;
    }
    if (label == REMOTE_PATH)
    {
        HandleRemoteEdid(ops);
        return;
    }
    m_Log.error("%s() No handler registered for op: %s", "ExecuteOp", label.c_str());
}

// ---- Upload ----------------------------------------------------------------------------------

void EdidController::CheckFile(bool remote)
{
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    const std::string path = ReadText("uploadFilePath", m_UploadInst);
    const std::string name = QW::CFs::RemoveExtension(LastComponent(ReadText("uploadFileName", m_UploadInst)));
    if (!ValidateEdidFile(path, name, remote))
        return;
    const std::string target = StoreFile(EDID_GROUP_UPLOAD, name);
    std::vector<uint8_t> bytes;
    if (!QW::CFs::MoveFile(path, target) || !ReadEdidFile(target, bytes))
    {
        m_Log.error("%s(): Cannot store the edid file as %s", "CheckFile", target.c_str());
        QW::CFs::DelFile(path);
        SetUploadStatus(ZEL::CZelServer::FILE_STATUS_UNREADABLE);
        return;
    }
    AddEdid(EDID_GROUP_UPLOAD, name, GetInfoFromEdid(Bytes_t(bytes.data(), bytes.size())));
}

bool EdidController::ValidateEdidFile(const std::string& path, const std::string& name, bool remote)
{
    m_Log.debug("%s(): Uploaded edid name is: %s", "ValidateEdidFile", ZEL::LogText(name).c_str());
    if (path.empty())
    {
        m_Log.error("%s(): File path is empty", "ValidateEdidFile");
        SetUploadStatus(ZEL::CZelServer::FILE_STATUS_NOT_FOUND);
        return false;
    }
    // Only a file of the upload folder is taken (and moved, or deleted).
    if (!IsInside(path, REMOTE_FOLDER))
    {
        m_Log.error("%s(): File path is outside %s: %s", "ValidateEdidFile", REMOTE_FOLDER,
                    ZEL::LogText(path).c_str());
        SetUploadStatus(ZEL::CZelServer::FILE_STATUS_NOT_FOUND);
        return false;
    }
    if (!ReadText(FILE_NAME, RowInst(EDID_GROUP_UPLOAD, name)).empty())
    {
        m_Log.error("%s(): File already exist", "ValidateEdidFile");
        QW::CFs::DelFile(path);
        SetUploadStatus(remote ? ZEL::CZelServer::FILE_STATUS_ACCEPTED : ZEL::CZelServer::FILE_STATUS_EXISTS);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!QW::CFs::IsRegularFileIn(path, REMOTE_FOLDER) || !ReadEdidFile(path, bytes))
    {
        m_Log.error("%s(): Cannot open file", "ValidateEdidFile");
        SetUploadStatus(ZEL::CZelServer::FILE_STATUS_UNREADABLE);
        QW::CFs::DelFile(path);
        return false;
    }
    if (IsEdidValid(Bytes_t(bytes.data(), bytes.size())))
    {
        m_Log.debug("%s(): Upload edid file valid", "ValidateEdidFile");
        SetUploadStatus(ZEL::CZelServer::FILE_STATUS_ACCEPTED);
        return true;
    }
    m_Log.debug("%s(): Upload edid file has an invalid format, deleted.", "ValidateEdidFile");
    SetUploadStatus(ZEL::CZelServer::FILE_STATUS_INVALID);
    QW::CFs::DelFile(path);
    return false;
}

// ---- Apply and delete ------------------------------------------------------------------------

bool EdidController::WriteReceiver(const std::string& file, const ZEL::COid& row)
{
    if (!m_Lt8668sxControlHal.UpdateEdid(file))
        return false;
    SetState(EDID_STATE_SUCCEEDED);
    Publish(LAST_APPLIED, row.OidStr());
    // Every write is news for the HDMI input, also one of the EDID it held before.
    Publish("edidUpdateFlag", std::to_string(ACTION_UPDATE), true);
    return true;
}

void EdidController::HandleApplyEdid(ZEL::COid row)
{
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    SetState(EDID_STATE_STARTED);
    const uint32_t group = uint32_t(row.GetDigitL(1));
    if (StoreFolder(group).empty())
    {
        m_Log.error("%s(): Edid's inst invalid, apply fail", "HandleApplyEdid");
        SetState(EDID_STATE_FAILED);
        return;
    }
    const std::string name = ReadText(FILE_NAME, row);
    if (name.empty())
    {
        m_Log.error("%s(): Edid file not exist, apply fail", "HandleApplyEdid");
        SetState(EDID_STATE_FAILED);
        return;
    }
    if (WriteReceiver(StoreFile(group, name), row))
    {
        m_Log.debug("%s(): Edid Apply success.", "HandleApplyEdid");
        return;
    }
    m_Log.error("%s(): Edid Apply fail, restore default edid.", "HandleApplyEdid");
    SetState(EDID_STATE_FAILED);
    RestoreDefaultEdid();
}

void EdidController::HandleDeleteEdid(ZEL::COid row)
{
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    SetState(EDID_STATE_STARTED);
    if (row.GetDigitL(1) != EDID_GROUP_UPLOAD)
    {
        m_Log.error("%s(): Wrong edid path selected.", "HandleDeleteEdid");
        SetState(EDID_STATE_FAILED);
        return;
    }
    const std::string name = ReadText(FILE_NAME, row);
    QW::CFs::DelFile(StoreFile(EDID_GROUP_UPLOAD, name));
    RemoveEdid(EDID_GROUP_UPLOAD, name);
    SetState(EDID_STATE_SUCCEEDED);
    if (ZEL::COid(ReadText(LAST_APPLIED, m_Inst)) == row)
    {
        m_Log.debug("%s(): Last apply edid was deleted, restore default edid.", "HandleDeleteEdid");
        RestoreDefaultEdid();
    }
}

void EdidController::RestoreDefaultEdid()
{
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    if (WriteReceiver(StoreFile(EDID_GROUP_DEFAULT, DEFAULT_EDID_NAME), RowInst(EDID_GROUP_DEFAULT, DEFAULT_EDID_NAME)))
    {
        m_Log.debug("%s(): Restore default edid success.", "RestoreDefaultEdid");
        return;
    }
    m_Log.error("%s(): Restore default edid fail, need reboot.", "RestoreDefaultEdid");
    SetState(EDID_STATE_FAILED);
    Publish(LAST_APPLIED, "");
}

bool EdidController::ApplyEdid(const std::string& path)
{
    m_Log.debug("%s(): Apply EDID from: %s", "ApplyEdid", ZEL::LogText(path).c_str());
    if (path.empty())
    {
        m_Log.error("%s(): EDID file path is empty", "ApplyEdid");
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadEdidFile(path, bytes))
    {
        m_Log.error("%s(): Cannot open EDID file: %s", "ApplyEdid", ZEL::LogText(path).c_str());
        return false;
    }
    const Bytes_t edid(bytes.data(), bytes.size());
    if (!IsEdidValid(edid))
    {
        m_Log.error("%s(): EDID file format is invalid: %s", "ApplyEdid", ZEL::LogText(path).c_str());
        return false;
    }
    const EdidInfo_t info = GetInfoFromEdid(edid);
    const std::string name = QW::CFs::RemoveExtension(LastComponent(path));
    const std::string target = StoreFile(EDID_GROUP_COPY, name);
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    if (target != path && !QW::CFs::ReplaceFile(target, std::string(bytes.begin(), bytes.end()), 0644))
    {
        m_Log.error("%s(): Cannot create target EDID file: %s", "ApplyEdid", target.c_str());
        return false;
    }
    const ZEL::COid row = RowInst(EDID_GROUP_COPY, name);
    {
        ZEL::CAttachedThread attached(m_Engine);
        if (!ReadText(FILE_NAME, row).empty())
            RemoveEdid(EDID_GROUP_COPY, name);
        AddEdid(EDID_GROUP_COPY, name, info);
        SetState(EDID_STATE_STARTED);
    }
    if (m_Lt8668sxControlHal.UpdateEdid(target))
    {
        ZEL::CAttachedThread attached(m_Engine);
        SetState(EDID_STATE_SUCCEEDED);
        Publish(LAST_APPLIED, row.OidStr());
        Publish("edidUpdateFlag", std::to_string(ACTION_UPDATE), true);
        return true;
    }
    m_Log.error("%s(): Failed to apply EDID to device: %s", "ApplyEdid", target.c_str());
    ZEL::CAttachedThread attached(m_Engine);
    SetState(EDID_STATE_FAILED);
    RestoreDefaultEdid();
    return false;
}

// ---- Remote fetch ----------------------------------------------------------------------------

void EdidController::HandleRemoteEdid(const ZEL::COpS& op)
{
    m_Log.debug("%s():", "HandleRemoteEdid");
    {
        std::lock_guard<std::mutex> lock(m_Fetch->mutex);
        m_RemoteFtpPath = op.Value().ToString("");
    }
    m_Dispatcher.Run();
}

bool EdidController::ApplyRemoteEdidThreadFunc()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_Fetch->mutex);
        text = m_RemoteFtpPath;
    }
    std::vector<std::string> urls;
    std::string fileName;
    std::string error;
    if (!RemoteList::Expand(text, urls, fileName, error))
    {
        m_Log.error("%s(): The remote address %s is refused: %s.", "ApplyRemoteEdidThreadFunc",
                    ZEL::LogText(RemoteList::HideUserInfo(text, "***")).c_str(), error.c_str());
        return false;
    }
    const std::string target = std::string(REMOTE_FOLDER) + fileName;
    const auto taken = std::make_shared<uint32_t>(0);
    for (size_t i = 0; i < urls.size(); ++i)
    {
        {
            std::lock_guard<std::mutex> lock(m_Fetch->mutex);
            if (m_Fetch->stopping)
                return false;
            m_Fetch->queue.push(FtpThreadArgs{urls[i], target, fileName, i, taken});
            ++m_Fetch->running;
        }
        std::shared_ptr<Fetch_t> fetch = m_Fetch;
        std::thread worker = QW::CThread::StartWorker(
            QW::CFunctor<void()>::FromCallable([this, fetch] { GetFtpFileThread(this, fetch); }), 1);
        if (worker.joinable())
        {
            worker.detach();
            continue;
        }
        std::lock_guard<std::mutex> lock(m_Fetch->mutex);
        m_Fetch->queue.pop();
        --m_Fetch->running;
        m_Fetch->idle.notify_all();
    }
    return false;
}

bool EdidController::Download(const FtpThreadArgs& args, const std::string& partPath, int stopFd)
{
    Wget::Request_t request;
    request.url = args.url;
    request.outputPath = partPath;
    request.options = {WGET_TRIES, WGET_TIMEOUT};
    request.workFolderPattern = WORK_FOLDER_PATTERN;
    request.shownUserInfo = "***";
    request.stopFd = stopFd;
    request.function = "GetFtpFileThread";
    return Wget::Download(request, m_Log);
}

void EdidController::GetFtpFileThread(EdidController* controller, std::shared_ptr<Fetch_t> fetch)
{
    // The last thing a download does is to say so; the controller waits for that before it goes.
    struct Done_t
    {
        Fetch_t& fetch;
        ~Done_t()
        {
            std::lock_guard<std::mutex> lock(fetch.mutex);
            --fetch.running;
            fetch.idle.notify_all();
        }
    } done{*fetch};

    FtpThreadArgs args;
    {
        std::lock_guard<std::mutex> lock(fetch->mutex);
        if (fetch->queue.empty())
            return;
        args = fetch->queue.front();
        fetch->queue.pop();
        if (fetch->stopping)
            return;
    }
    const std::string partPath = args.targetPath + "." + std::to_string(args.index) + ".part";
    const bool downloaded = controller->Download(args, partPath, fetch->stop.Fd());
    bool won = false;
    {
        std::lock_guard<std::mutex> lock(fetch->mutex);
        if (*args.taken != 0 || fetch->stopping)
        {
        }
        else if (!downloaded)
        {
            controller->m_Log.warn("Get the remote ftp file failed.");
        }
        else
        {
            *args.taken = 1;
            won = true;
        }
    }
    if (!won || !QW::CFs::MoveFile(partPath, args.targetPath))
    {
        QW::CFs::DelFile(partPath);
        return;
    }
    ZEL::CServerDataEngine& engine = controller->m_Engine;
    ZEL::CAttachedThread attached(engine);
    std::lock_guard<std::recursive_mutex> hold(controller->m_StoreMutex);
    engine.UpdateVar("uploadFilePath", controller->m_UploadInst, args.targetPath, false,
                     ZEL::CParam(ZEL::CParam::PT_NULL), true);
    engine.UpdateVar("uploadFileName", controller->m_UploadInst, args.fileName, false,
                     ZEL::CParam(ZEL::CParam::PT_NULL), true);
    controller->CheckFile(true);
    if (controller->ReadText("uploadFileStatus", controller->m_UploadInst) ==
        std::to_string(ZEL::CZelServer::FILE_STATUS_ACCEPTED))
    {
        controller->HandleApplyEdid(
            controller->RowInst(EDID_GROUP_UPLOAD, QW::CFs::RemoveExtension(args.fileName)));
    }
}

// ---- The display's EDID ----------------------------------------------------------------------

void EdidController::SaveEdidFile(const Bytes_t& edid, const std::string& name)
{
    const std::string file = StoreFile(EDID_GROUP_COPY, name);
    if (!QW::CFs::ReplaceFile(file, std::string(edid.begin(), edid.end()), 0644))
    {
        m_Log.error("%s(): Cannot open file", "SaveEdidFile");
        return;
    }
    m_Log.debug("%s(): Save new edid file, fileName: %s", "SaveEdidFile", ZEL::LogText(name).c_str());
}

void EdidController::UpdateDownStreamEdid()
{
    std::lock_guard<std::recursive_mutex> hold(m_StoreMutex);
    const QW::CSlice<uint8_t> edid = m_Lt9611uxcControlHal.GetDownstreamEdid();
    if (edid.Length() == 0)
    {
        RemoveEdid(EDID_GROUP_COPY, m_DownStreamName);
        return;
    }
    if (!IsEdidValid(edid))
    {
        m_Log.error("%s(): Downstream display's edid invalid", "UpdateDownStreamEdid");
        return;
    }
    const EdidInfo_t info = GetInfoFromEdid(edid);
    if (!std::equal(edid.begin(), edid.end(), m_DownStreamEdid.begin(), m_DownStreamEdid.end()))
    {
        m_DownStreamEdid.assign(edid.begin(), edid.end());
        std::string name = info.manufacturerName + "-" + info.productCode + " " + info.videoFormat;
        if (info.audioInfo != "--")
            name += " " + info.audioInfo;
        if (info.hdrSupport != "Non-HDR")
            name += " " + info.hdrSupport;
        if (m_UnitMode == UNIT_MODE_ENCODER)
            name = "Loop through (" + name + ")";
        if (ZEL::COid(ReadText(LAST_APPLIED, m_Inst)) != RowInst(EDID_GROUP_COPY, m_DownStreamName))
        {
            QW::CFs::DelFile(StoreFile(EDID_GROUP_COPY, m_DownStreamName));
            RemoveEdid(EDID_GROUP_COPY, m_DownStreamName);
        }
        m_DownStreamName = name;
        SaveEdidFile(edid, m_DownStreamName);
    }
    AddEdid(EDID_GROUP_COPY, m_DownStreamName, info);
}
