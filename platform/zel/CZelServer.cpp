#include "CZelServer.h"

#include "CFs.h"

#include <filesystem>

#include <log4cpp/Category.hh>

#include "CApiServer.h"
#include "CEngineApiBackend.h"
#include "COid.h"
#include "CServerOpts.h"
#include "CVersions.h"
#include "IZelHandler.h"
#include "Path.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.server"); }

constexpr const char* UPLOAD_LIST = "Upload";
constexpr const char* VERSION_LIST = "Version";

bool HoldsDeclarations(const std::string& folder)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    {
        if (entry.path().extension() == ".json")
        {
            return true;
        }
    }
    return false;
}
}  // namespace

std::string CZelServer::ChooseSchemaDir(const CServerOpts& opts)
{
    const std::string& folder = opts.GetSchemaDir();
    if (HoldsDeclarations(folder))
    {
        return folder;
    }
#ifdef KORVALEN_SCHEMA_SOURCE_DIR
    if (HoldsDeclarations(KORVALEN_SCHEMA_SOURCE_DIR))
    {
        Log().info("no declarations in %s; using the source tree's %s", folder.c_str(), KORVALEN_SCHEMA_SOURCE_DIR);
        return KORVALEN_SCHEMA_SOURCE_DIR;
    }
#endif
    Log().error("no data-model declarations in %s", folder.c_str());
    return folder;
}

CEngineConfig CZelServer::EngineConfig(const std::string& schemaDir)
{
    CEngineConfig config;
    config.schemaPaths = {schemaDir};
    return config;
}

CZelServer::CZelServer(CServerOpts& opts)
    : m_SchemaDir(ChooseSchemaDir(opts)),
      m_ListenAddress(opts.GetListenAddress()),
      m_ListenPort(opts.GetListenPort()),
      m_ApiThreads(opts.GetApiThreads()),
      m_ApiConnections(opts.GetApiConnections()),
      m_Simulated(opts.GetSim() || !QW::Path::IsBoardRoot()),
      m_Engine(EngineConfig(m_SchemaDir))
{
    for (const auto& error : m_Engine.GetSchema().Errors())
    {
        Log().error("schema: %s", error.c_str());
    }
    m_Engine.CreateList(UPLOAD_LIST, COid(".0"), nullptr);
    m_Engine.CreateList(VERSION_LIST, COid(".0"), nullptr);
    for (const auto& entry : CVersions::GetVersions())
    {
        AddVersion(entry.key, entry.label, entry.version, entry.extra);
    }
}

CZelServer::~CZelServer()
{
    Stop();
}

void CZelServer::RegZelEventHandler(IZelHandler* handler)
{
    m_Engine.RegZelEventHandler(handler);
}

void CZelServer::UnregZelEventHandler(IZelHandler* handler)
{
    m_Engine.UnregZelEventHandler(handler);
}

void CZelServer::StartServer()
{
    m_Stopped = false;
    m_Engine.Start();
}

void CZelServer::StartListening()
{
    if (m_Api)
    {
        return;
    }
    CApiServer::CConfig config;
    config.address = m_ListenAddress;
    config.port = m_ListenPort;
    config.ioThreads = m_ApiThreads;
    config.maxConnections = m_ApiConnections;
    config.tokenFile = API_TOKEN_FILE;
    config.uploadDir = UPLOAD_DIR;
    config.sdpDir = SDP_DIR;
    m_Backend = std::make_unique<CEngineApiBackend>(m_Engine, UPLOAD_DIR);
    auto api = std::make_unique<CApiServer>(*m_Backend, config);
    if (!api->Start())
    {
        Log().error("the management API cannot listen on %s:%u", m_ListenAddress.c_str(), m_ListenPort);
        return;
    }
    m_Api = std::move(api);
    Log().info("management API on %s:%u", m_ListenAddress.c_str(), m_Api->GetPort());
    // An IPv6 address is bracketed in a URL, so its colons are not read as the port's.
    const bool v6 = m_ListenAddress.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + m_ListenAddress + "]" : m_ListenAddress;
    const std::string url = "http://" + host + ":" + std::to_string(m_Api->GetPort()) + "\n";
    if (!QW::CFs::ReplaceFile(API_ADDRESS_FILE, url, 0644))
    {
        Log().warn("the API address cannot be recorded in %s", API_ADDRESS_FILE);
    }
}

CRet CZelServer::AddVersion(const std::string& key, const std::string& label, const std::string& version,
                            const std::string& extra)
{
    CRet ret = CVersions::AddVersion(key, label, version, extra);
    if (ret.Success())
    {
        CParam row(CParam::PT_OBJECT);
        row["versionKey"] = CParam(key);
        row["versionLabel"] = CParam(label);
        row["versionVersion"] = CParam(version);
        row["versionExtra"] = CParam(extra);
        m_Engine.InsertRow(VERSION_LIST, COid(".0"), COid::Str2Oid(key, false), row);
    }
    return ret;
}

void CZelServer::Stop()
{
    if (m_Stopped)
    {
        return;
    }
    m_Stopped = true;
    if (m_Api)
    {
        m_Api->Stop();
        m_Api.reset();
        QW::CFs::DelFile(API_ADDRESS_FILE);
    }
    m_Backend.reset();
    m_Engine.Stop();
}

uint16_t CZelServer::GetListenPort() const
{
    return m_Api ? m_Api->GetPort() : 0;
}
}  // namespace ZEL
