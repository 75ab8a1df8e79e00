#include "Dot1xSupplicant.h"

#include "ProductConstants.h"

#include "CFs.h"
#include "CFunctor.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "Path.h"
#include "Process.h"
#include "Str.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace
{
const char* const GROUP = "Dot1xSupplicant";
const char* const LOG_CATEGORY = "Dot1xSupplicant";
const char* const UPLOAD_LIST = "Upload";
const char* const UPLOAD_PROCESS_FILE = "uploadProcessFile";
const char* const WPA_SUPPLICANT_NAME = "wpa_supplicant";
// Installed certificates and keys are the unit's secrets: private folders, private files.
constexpr unsigned ACCESS_FOLDER_MODE = 0700;
constexpr unsigned INSTALLED_FILE_MODE = 0600;
// OpenSSL's printed texts are kept to this many bytes.
constexpr size_t MAX_PRINTED = 256;

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using File_t = std::unique_ptr<FILE, FileCloser>;
struct X509Free
{
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

File_t OpenForReading(const std::string& path)
{
    const std::string resolved = QW::Path::Resolve(path);
    return File_t(resolved.empty() ? nullptr : std::fopen(resolved.c_str(), "rb"));
}

// A key protected by a password is refused, never asked for on a terminal.
int NoPassword(char*, int, int, void*) { return 0; }

// What the BIO holds now, at most MAX_PRINTED bytes; the BIO is emptied.
std::string Drain(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text = size > 0 ? std::string(data, std::min<size_t>(size_t(size), MAX_PRINTED)) : std::string();
    (void)BIO_reset(bio);
    return text;
}

// The regular file at the board path, looked at without following a link.
bool IsRegularFile(const std::string& path)
{
    const std::string resolved = QW::Path::Resolve(path);
    struct stat info{};
    return !resolved.empty() && ::lstat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Creates the folder private to the server, also one an earlier version made open to all.
void MakePrivateFolder(const std::string& folder)
{
    QW::CFs::MkDir(folder, ACCESS_FOLDER_MODE);
    const std::string resolved = QW::Path::Resolve(folder);
    struct stat info{};
    if (!resolved.empty() && ::lstat(resolved.substr(0, resolved.size() - 1).c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode))
    {
        ::chmod(resolved.c_str(), ACCESS_FOLDER_MODE);
    }
}

// The name after the folder when `path` names an entry right inside `folder` (a folder text
// ending in "/"); "" otherwise.
std::string EntryIn(const std::string& path, const std::string& folder)
{
    if (path.compare(0, folder.size(), folder) != 0)
        return "";
    const std::string name = path.substr(folder.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "";
    return name;
}
}  // namespace

Dot1xSupplicant::Dot1xSupplicant(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_UploadCaCertInst(ZEL::COid::Str2Oid("CaCert", false)),
      m_UploadClientCertInst(ZEL::COid::Str2Oid("ClientCert", false)),
      m_UploadPrivateKeyInst(ZEL::COid::Str2Oid("PrivateKey", false)),
      m_Worker(QW::MakeFunctor(this, &Dot1xSupplicant::HandleSupplicantEvent), "SUPPLICANT-EVENT-WORKER",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Inst(".1"),
      m_Log(log4cpp::Category::getInstance(LOG_CATEGORY))
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup(GROUP, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    for (const ZEL::COid* row : {&m_UploadCaCertInst, &m_UploadClientCertInst, &m_UploadPrivateKeyInst})
    {
        m_Engine.InsertRow(UPLOAD_LIST, ZEL::COid(".0"), *row, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
        m_Engine.Subscribe(UPLOAD_PROCESS_FILE, this, *row);
    }
    m_Log.debug("m_UploadCaCertInst %s", m_UploadCaCertInst.OidStr().c_str());
    m_Log.debug("m_UploadClientCertInst %s", m_UploadClientCertInst.OidStr().c_str());
    m_Log.debug("m_UploadPrivateKeyInst %s", m_UploadPrivateKeyInst.OidStr().c_str());
    MakePrivateFolder(ACCESS_FOLDER);
    InitSupplicantConfig();
    m_StopWorker = false;
    m_Worker.SetCancelHook(QW::MakeFunctor(this, &Dot1xSupplicant::ClearSupplicantEvent));
    m_Worker.Run();
    Start();
}

Dot1xSupplicant::~Dot1xSupplicant()
{
    // No transaction end or upload may arm a restart once the object starts to go.
    m_Server.UnregZelEventHandler(this);
    for (const ZEL::COid* row : {&m_UploadCaCertInst, &m_UploadClientCertInst, &m_UploadPrivateKeyInst})
    {
        m_Engine.Unsubscribe(UPLOAD_PROCESS_FILE, this, *row);
    }
    {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        m_StopWorker = true;
    }
    m_EventCondition.notify_all();
    ClearSupplicantEvent();
    m_Worker.Cancel();
    StopSupplicant();
    m_ScheduleEvent.Cancel();
}

std::string Dot1xSupplicant::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToString("");
}

uint32_t Dot1xSupplicant::ReadNumber(const std::string& label) const
{
    uint32_t number = 0;
    QW::Str::FromStr(ReadText(label, m_Inst), number);
    return number;
}

void Dot1xSupplicant::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Engine.UpdateVar(label, inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void Dot1xSupplicant::PublishStatus(const ZEL::COid& instance, uint32_t status)
{
    Publish("uploadFileStatus", instance, QW::Str::ToStr(status));
}

void Dot1xSupplicant::InitSupplicantConfig()
{
    m_Enable = ReadNumber("dot1xsupplicantEnable") == 1;
    m_ServerCertificateEnable = ReadNumber("dot1xsupplicantServerCertificateEnable") == 1;
    m_EapInfo.eapType = ReadNumber("dot1xsupplicantEapType");
    m_EapInfo.userName = ReadText("dot1xsupplicantUserName", m_Inst);
    m_EapInfo.password = ReadText("dot1xsupplicantPassword", m_Inst);
    m_EapInfo.caCert = ReadText("dot1xsupplicantCaCert", m_Inst);
    m_EapInfo.clientCert = ReadText("dot1xsupplicantClientCert", m_Inst);
    m_EapInfo.privateKey = ReadText("dot1xsupplicantPrivateKey", m_Inst);
    m_EapInfo.privateKeyPassword = ReadText("dot1xsupplicantPrivateKeyPassword", m_Inst);
    m_ConfigDirty = false;
}

// ---- Recording and committing ------------------------------------------------------------------

void Dot1xSupplicant::ExecuteOp(ZEL::COpS& op, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = op.Label();
    m_Log.debug("%s(%u) %s ", "ExecuteOp", unsigned(__LINE__), label.c_str());
    const ZEL::CParam& value = op.Value();
    auto number = [&]
    {
        uint32_t n = 0;
        QW::Str::FromStr(value.ToString(""), n);
        return n;
    };
    if (label == "dot1xsupplicantEnable")
        m_Enable = number() == 1;
    else if (label == "dot1xsupplicantEapType")
        m_EapInfo.eapType = number();
    else if (label == "dot1xsupplicantUserName")
        m_EapInfo.userName = value.ToString("");
    else if (label == "dot1xsupplicantPassword")
        m_EapInfo.password = value.ToString("");
    else if (label == "dot1xsupplicantServerCertificateEnable")
        m_ServerCertificateEnable = number() == 1;
    else if (label == "dot1xsupplicantPrivateKeyPassword")
        m_EapInfo.privateKeyPassword = value.ToString("");
    else
    {
        if (label == "dot1xsupplicantApply")
            m_Log.debug("dot1xsupplicantApply");
        return;
    }
    m_ConfigDirty = true;
}

void Dot1xSupplicant::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (event == ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN && m_ConfigDirty)
    {
        CommitConfig();
    }
}

void Dot1xSupplicant::Arm(void (Dot1xSupplicant::*handler)())
{
    m_ScheduleEvent.Cancel();
    m_ScheduleEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, handler), COMMIT_DELAY_MS, false);
}

void Dot1xSupplicant::CommitConfig()
{
    if (!m_ConfigDirty)
        return;
    Arm(m_Enable ? &Dot1xSupplicant::InsertSupplicantEnableEvent : &Dot1xSupplicant::InsertSupplicantDisableEvent);
    m_ConfigDirty = false;
}

void Dot1xSupplicant::Start() { Arm(&Dot1xSupplicant::EnableSupplicant); }

void Dot1xSupplicant::EnableSupplicant()
{
    if (m_Enable)
        InsertSupplicantEnableEvent();
}

void Dot1xSupplicant::DisableSupplicant() { InsertSupplicantDisableEvent(); }

void Dot1xSupplicant::InsertSupplicantEnableEvent()
{
    m_Log.debug("InsertSupplicantEnableEvent");
    InsertSupplicantEvent({SUPPLICANT_EVENT_ENABLE, m_EapInfo});
}

void Dot1xSupplicant::InsertSupplicantDisableEvent()
{
    m_Log.debug("InsertSupplicantDisableEvent");
    InsertSupplicantEvent({SUPPLICANT_EVENT_DISABLE, SupplicantEapInfo_t()});
}

void Dot1xSupplicant::InsertSupplicantEvent(const SupplicantEvent_t& event)
{
    {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        m_EventQueue.push_back(event);
    }
    m_EventCondition.notify_all();
}

void Dot1xSupplicant::ClearSupplicantEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        m_EventQueue.clear();
    }
    m_EventCondition.notify_all();
}

// ---- The worker --------------------------------------------------------------------------------

bool Dot1xSupplicant::HandleSupplicantEvent()
{
    SupplicantEvent_t event;
    {
        std::unique_lock<std::mutex> lock(m_EventMutex);
        m_EventCondition.wait(lock, [&] { return m_StopWorker || !m_EventQueue.empty(); });
        if (m_StopWorker)
            return false;
        event = m_EventQueue.front();
        m_EventQueue.pop_front();
    }
    if (event.type == SUPPLICANT_EVENT_ENABLE)
    {
        m_Log.debug("Handle supplicant enable event %s", event.eapInfo.userName.c_str());
        StopSupplicant();
        StartSupplicant(event.eapInfo);
    }
    else if (event.type == SUPPLICANT_EVENT_DISABLE)
    {
        m_Log.debug("Handle supplicant disable event");
        StopSupplicant();
    }
    return true;
}

bool Dot1xSupplicant::IsSafeInterfaceName(const std::string& name)
{
    return !name.empty() && name.size() <= MAX_INTERFACE_NAME && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::vector<std::string> Dot1xSupplicant::AdapterNames() const
{
    ZEL::CAttachedThread attached(m_Engine);
    const ZEL::CRet read = m_Engine.ReadColumns(DB_AUTH_USER, ZEL::CParam("networkadapterName"));
    const ZEL::CParam& column = read.Val()["networkadapterName"];
    std::vector<std::string> names;
    for (size_t i = 0; i < column.Length(); ++i)
    {
        const std::string name = column[i].ToString("");
        if (IsSafeInterfaceName(name))
        {
            names.push_back(name);
        }
        else
        {
            m_Log.error("Interface name %s cannot name a pid file", name.c_str());
        }
    }
    return names;
}

void Dot1xSupplicant::StartSupplicant(SupplicantEapInfo_t& info)
{
    std::string caCert;
    std::string clientCert;
    std::string privateKey;
    {
        ZEL::CAttachedThread attached(m_Engine);
        if (ReadNumber("dot1xsupplicantServerCertificateEnable") == 1)
            caCert = ReadText("dot1xsupplicantCaCertificateFile", m_Inst);
        clientCert = ReadText("dot1xsupplicantClientCertificateFile", m_Inst);
        privateKey = ReadText("dot1xsupplicantPrivateKeyFile", m_Inst);
    }
    const std::vector<std::string> names = AdapterNames();

    // wpa_supplicant opens these itself, so it is given them resolved under the root.
    if (!Dot1xConfigGenerator::GenerateDotx1Config(
            CONFIG_FILE, info.userName, info.password, caCert.empty() ? "" : QW::Path::Resolve(caCert),
            clientCert.empty() ? "" : QW::Path::Resolve(clientCert),
            privateKey.empty() ? "" : QW::Path::Resolve(privateKey), info.privateKeyPassword,
            Dot1xConfigGenerator::EapType(int32_t(info.eapType))))
    {
        m_Log.error("Generate8021xConfig failed");
        return;
    }
    for (const std::string& name : names)
    {
        const std::string pidFile = PID_FILE_PREFIX + name + ".pid";
        const std::string logFile = LOG_FILE_PREFIX + name + ".log";
        m_Log.debug("Starting Dot1xSupplicant for interface %s config %s pid %s", name.c_str(), CONFIG_FILE,
                    pidFile.c_str());
        const std::vector<std::string> argv = {WPA_SUPPLICANT, "-i", name, "-D", "wired", "-c",
                                               QW::Path::Resolve(CONFIG_FILE), "-B", "-P",
                                               QW::Path::Resolve(pidFile), "-f", QW::Path::Resolve(logFile)};
        if (QW::Process::Run(argv) != 0)
        {
            m_Log.error("Start Dot1xSupplicant for interface %s fail", name.c_str());
        }
    }
}

void Dot1xSupplicant::StopSupplicant()
{
    bool force = false;
    for (const std::string& name : AdapterNames())
    {
        const std::string pidFile = PID_FILE_PREFIX + name + ".pid";
        std::ifstream in(QW::Path::Resolve(pidFile));
        if (!in.is_open())
        {
            m_Log.error("Check pid file %s fail", pidFile.c_str());
            force = true;
            continue;
        }
        long pid = 0;
        in >> pid;
        if (!in || pid <= 0 || pid > INT32_MAX)
            continue;
        // A pid is the kernel's, so its name is the kernel's /proc; a pid file naming any other
        // program counts as a failed stop rather than a signal to a stranger.
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string command;
        std::getline(comm, command);
        if (command != WPA_SUPPLICANT_NAME || ::kill(pid_t(pid), SIGTERM) != 0)
        {
            m_Log.error("Stopping Dot1xSupplicant for pid %s fail", pidFile.c_str());
            force = true;
        }
    }
    if (force)
    {
        m_Log.debug("Force kill wpa_supplicant");
        if (QW::Process::Run({PKILL, "-9", WPA_SUPPLICANT_NAME}) != 0)
        {
            m_Log.error("Force kill wpa_supplicant fail");
        }
    }
}

void Dot1xSupplicant::Stop() { StopSupplicant(); }

// ---- Uploads -----------------------------------------------------------------------------------

bool Dot1xSupplicant::IsUploadedFile(const std::string& path)
{
    return QW::CFs::IsRegularFileIn(path, UPLOAD_FOLDER);
}

void Dot1xSupplicant::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                  const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    if (label == UPLOAD_PROCESS_FILE && newValue == "1")
    {
        const std::string path = ReadText("uploadFilePath", inst);
        if (!IsUploadedFile(path))
        {
            m_Log.error("%s()%d: The %s file is not exist", "HandleEvent", __LINE__, path.c_str());
            PublishStatus(inst, ZEL::CZelServer::FILE_STATUS_NOT_FOUND);
            return;
        }
        PublishStatus(inst, ZEL::CZelServer::FILE_STATUS_ACCEPTED);
        bool applied = false;
        if (inst == m_UploadCaCertInst)
            applied = ApplyCaCertInfo(path, inst);
        else if (inst == m_UploadClientCertInst)
            applied = ApplyClientCertInfo(path, inst);
        else if (inst == m_UploadPrivateKeyInst)
            applied = ApplyPrivateKeyInfo(path, inst);
        if (applied)
            m_ConfigDirty = true;
    }
    if (m_ConfigDirty)
    {
        HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
    }
}

std::string Dot1xSupplicant::Install(const std::string& path, const ZEL::COid& instance, const Install_t& install)
{
    const std::string uploadedName = ReadText("uploadFileName", instance);
    const std::string earlier = ReadText(install.pathVariable, m_Inst);
    const std::string target = QW::CFs::NormalizeFilename(
        install.folder + uploadedName.substr(uploadedName.find_last_of('/') + 1), "c");
    MakePrivateFolder(install.folder);
    // Only an earlier install of this row is deleted: a path variable naming anything else (a
    // restored or damaged value) leaves that file alone.
    if (!EntryIn(earlier, install.folder).empty() && IsRegularFile(earlier))
    {
        QW::CFs::DelFile(earlier);
    }
    if (QW::CFs::MoveFile(path, target))
    {
        ::chmod(QW::Path::Resolve(target).c_str(), INSTALLED_FILE_MODE);
    }
    return target;
}

bool Dot1xSupplicant::ApplyCertificate(const std::string& path, const ZEL::COid& instance, const Install_t& install,
                                       CertificateInfo_t& info, const char* issuerVariable)
{
    if (!ValidateCertFile(path))
    {
        m_Log.error("%s(): Certificate has invalid contents.", install.function);
        QW::CFs::DelFile(path);
        PublishStatus(instance, ZEL::CZelServer::FILE_STATUS_UNREADABLE);
        return false;
    }
    const std::string target = Install(path, instance, install);
    ParseCertificateInfo(target, info);
    Publish(issuerVariable, m_Inst, info.issuer);
    Publish(install.pathVariable, m_Inst, target);
    return true;
}

bool Dot1xSupplicant::ApplyCaCertInfo(const std::string& path, const ZEL::COid& instance)
{
    return ApplyCertificate(path, instance,
                            {"ApplyCaCertInfo", CA_CERT_FOLDER, "dot1xsupplicantCaCertificateFile"}, m_CaCertInfo,
                            "dot1xsupplicantCaCertificate");
}

bool Dot1xSupplicant::ApplyClientCertInfo(const std::string& path, const ZEL::COid& instance)
{
    return ApplyCertificate(path, instance,
                            {"ApplyClientCertInfo", CLIENT_CERT_FOLDER, "dot1xsupplicantClientCertificateFile"},
                            m_ClientCertInfo, "dot1xsupplicantClientCertificate");
}

bool Dot1xSupplicant::ApplyPrivateKeyInfo(const std::string& path, const ZEL::COid& instance)
{
    const std::string target =
        Install(path, instance, {"ApplyPrivateKeyInfo", PRIVATE_KEY_FOLDER, "dot1xsupplicantPrivateKeyFile"});
    Publish("dot1xsupplicantPrivateKey", m_Inst, ReadText("uploadFileName", instance));
    Publish("dot1xsupplicantPrivateKeyFile", m_Inst, target);
    return true;
}

bool Dot1xSupplicant::ValidateCertFile(const std::string& path)
{
    log4cpp::Category& log = log4cpp::Category::getInstance(LOG_CATEGORY);
    const File_t file = OpenForReading(path);
    if (!file)
    {
        log.error("unable to open: %s", path.c_str());
        return false;
    }
    const std::unique_ptr<X509, X509Free> cert(PEM_read_X509(file.get(), nullptr, NoPassword, nullptr));
    if (!cert)
    {
        log.error("unable to parse certificate in: %s", path.c_str());
        return false;
    }
    return true;
}

bool Dot1xSupplicant::ValidatePrivateKeyFile(const std::string& path)
{
    log4cpp::Category& log = log4cpp::Category::getInstance(LOG_CATEGORY);
    const File_t file = OpenForReading(path);
    if (!file)
    {
        log.error("unable to open: %s", path.c_str());
        return false;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, NoPassword, nullptr);
    if (key == nullptr)
    {
        log.error("unable to parse private key in: %s", path.c_str());
        return false;
    }
    EVP_PKEY_free(key);
    return true;
}

bool Dot1xSupplicant::ParseCertificateInfo(const std::string& path, CertificateInfo_t& info)
{
    log4cpp::Category& log = log4cpp::Category::getInstance(LOG_CATEGORY);
    std::unique_ptr<X509, X509Free> cert;
    {
        const File_t file = OpenForReading(path);
        if (!file)
        {
            log.error("Open certificate file failed");
            return false;
        }
        cert.reset(PEM_read_X509(file.get(), nullptr, NoPassword, nullptr));
    }
    if (!cert)
    {
        log.error("Parse certificate file failed");
        return false;
    }
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return false;
    X509_NAME_print_ex(bio.get(), X509_get_issuer_name(cert.get()), 0, XN_FLAG_RFC2253);
    info.issuer = Drain(bio.get());
    log.debug("Issuer: %s", info.issuer.c_str());
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert.get()), 0, XN_FLAG_RFC2253);
    info.subject = Drain(bio.get());
    log.debug("Subject: %s", info.subject.c_str());
    ASN1_TIME_print(bio.get(), X509_get0_notBefore(cert.get()));
    info.notBefore = Drain(bio.get());
    log.debug("Not Before: %s", info.notBefore.c_str());
    ASN1_TIME_print(bio.get(), X509_get0_notAfter(cert.get()));
    info.notAfter = Drain(bio.get());
    log.debug("Not After: %s", info.notAfter.c_str());

    const std::unique_ptr<BIGNUM, BnFree> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr));
    char* hex = serial ? BN_bn2hex(serial.get()) : nullptr;
    info.serialNumber = hex != nullptr ? hex : "";
    OPENSSL_free(hex);
    log.debug("serialNumber: %s", info.serialNumber.c_str());

    const EVP_PKEY* key = X509_get0_pubkey(cert.get());
    const char* keyType = key != nullptr ? OBJ_nid2ln(EVP_PKEY_get_base_id(key)) : nullptr;
    info.publicKeyType = keyType != nullptr ? keyType : "";
    log.debug("publicKeyType: %s", info.publicKeyType.c_str());
    const char* signature = OBJ_nid2ln(X509_get_signature_nid(cert.get()));
    info.signature = signature != nullptr ? signature : "";
    log.debug("Signature: %s", info.signature.c_str());
    info.isCa = X509_check_ca(cert.get()) != 0;
    log.debug("CA: %s", info.isCa ? "YES" : "NO");
    return true;
}
