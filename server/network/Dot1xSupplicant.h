#pragma once

#include "Dot1xConfigGenerator.h"

#include "CSchedule.h"
#include "CThread.h"
#include "COid.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// Wired 802.1X: keeps the settings of the group "Dot1xSupplicant", writes the one wpa_supplicant
// configuration and runs one wpa_supplicant per network adapter, restarting them all 1000 ms after
// a change; installs the CA certificate, client certificate and private key uploaded to its three
// "Upload" rows. Processes are started and stopped on a worker thread of its own, so neither the
// framework nor the root schedule waits for them.
class Dot1xSupplicant : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t COMMIT_DELAY_MS = 1000;
    static constexpr const char* WPA_SUPPLICANT = "/usr/sbin/wpa_supplicant";
    static constexpr const char* PKILL = "/usr/bin/pkill";
    static constexpr const char* CONFIG_FILE = "/tmp/ieee8021x.conf";
    static constexpr const char* PID_FILE_PREFIX = "/run/wpa_supplicant_";
    static constexpr const char* LOG_FILE_PREFIX = "/tmp/wpa_supplicant_";
    static constexpr const char* ACCESS_FOLDER = "/var/config/access/";
    static constexpr const char* CA_CERT_FOLDER = "/var/config/access/caCert/";
    static constexpr const char* CLIENT_CERT_FOLDER = "/var/config/access/clientCert/";
    static constexpr const char* PRIVATE_KEY_FOLDER = "/var/config/access/privateKey/";
    static constexpr const char* UPLOAD_FOLDER = "/mnt/upload/";
    // Longest network interface name the kernel accepts.
    static constexpr size_t MAX_INTERFACE_NAME = 15;

    struct SupplicantEapInfo_t
    {
        uint32_t eapType = 0;
        std::string caCert;
        std::string clientCert;
        std::string privateKey;
        std::string privateKeyPassword;
        std::string userName;
        std::string password;
    };
    enum SupplicantEventType_e : uint32_t
    {
        SUPPLICANT_EVENT_ENABLE = 0,
        SUPPLICANT_EVENT_DISABLE = 1,
    };
    struct SupplicantEvent_t
    {
        uint32_t type = SUPPLICANT_EVENT_ENABLE;
        SupplicantEapInfo_t eapInfo;
    };
    struct CertificateInfo_t
    {
        std::string issuer;
        std::string subject;
        std::string notBefore;
        std::string notAfter;
        std::string serialNumber;
        std::string publicKeyType;
        std::string signature;
        bool isCa = false;
    };

    Dot1xSupplicant(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~Dot1xSupplicant() override;
    Dot1xSupplicant(const Dot1xSupplicant&) = delete;
    Dot1xSupplicant& operator=(const Dot1xSupplicant&) = delete;

    // A change of a watched upload row.
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event) override;
    // Records one operation on the group; never refuses one.
    void ExecuteOp(ZEL::COpS& op, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    void CommitConfig();
    void Start();
    void EnableSupplicant();
    void DisableSupplicant();
    void InsertSupplicantEnableEvent();
    void InsertSupplicantDisableEvent();
    void InsertSupplicantEvent(const SupplicantEvent_t& event);
    void ClearSupplicantEvent();
    // The worker's body: handles one queued event; false once the component is going away.
    bool HandleSupplicantEvent();
    void StartSupplicant(SupplicantEapInfo_t& info);
    void StopSupplicant();
    void Stop();
    void InitSupplicantConfig();

    bool ApplyCaCertInfo(const std::string& path, const ZEL::COid& instance);
    bool ApplyClientCertInfo(const std::string& path, const ZEL::COid& instance);
    bool ApplyPrivateKeyInfo(const std::string& path, const ZEL::COid& instance);
    // Readers of uploaded files (they need no object; failures are logged in the category).
    static bool ValidateCertFile(const std::string& path);
    static bool ValidatePrivateKeyFile(const std::string& path);
    static bool ParseCertificateInfo(const std::string& path, CertificateInfo_t& info);

    // An interface name that can be part of a file name: 1 to 15 bytes, no "/", not "." or "..".
    static bool IsSafeInterfaceName(const std::string& name);
    // A path the upload service could have written: a regular file (not a link) right inside
    // UPLOAD_FOLDER.
    static bool IsUploadedFile(const std::string& path);

    const CertificateInfo_t& CaCertInfo() const { return m_CaCertInfo; }
    const CertificateInfo_t& ClientCertInfo() const { return m_ClientCertInfo; }

private:
    struct Install_t
    {
        const char* function;
        const char* folder;
        const char* pathVariable;
    };
    std::string ReadText(const std::string& label, const ZEL::COid& inst) const;
    uint32_t ReadNumber(const std::string& label) const;
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);
    void PublishStatus(const ZEL::COid& instance, uint32_t status);
    std::vector<std::string> AdapterNames() const;
    void Arm(void (Dot1xSupplicant::*handler)());
    bool ApplyCertificate(const std::string& path, const ZEL::COid& instance, const Install_t& install,
                          CertificateInfo_t& info, const char* issuerVariable);
    // Moves the upload into the row's folder, replacing the earlier install; the new path.
    std::string Install(const std::string& path, const ZEL::COid& instance, const Install_t& install);

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    QW::CSchedule::CEvent m_ScheduleEvent;
    ZEL::COid m_UploadCaCertInst;
    ZEL::COid m_UploadClientCertInst;
    ZEL::COid m_UploadPrivateKeyInst;
    std::atomic<bool> m_StopWorker{false};
    QW::CThread m_Worker;
    std::condition_variable m_EventCondition;
    std::deque<SupplicantEvent_t> m_EventQueue;
    std::mutex m_EventMutex;
    const ZEL::COid m_Inst;
    bool m_Enable = false;
    bool m_ServerCertificateEnable = false;
    SupplicantEapInfo_t m_EapInfo;
    bool m_ConfigDirty = false;
    CertificateInfo_t m_CaCertInfo;
    CertificateInfo_t m_ClientCertInfo;
    log4cpp::Category& m_Log;
};
