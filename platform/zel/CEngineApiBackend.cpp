#include "CEngineApiBackend.h"

#include <filesystem>
#include <iterator>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "COp.h"
#include "CServerDataEngine.h"
#include "Path.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.api"); }

constexpr const char* UPLOAD_LIST = "Upload";
constexpr uint64_t SDP_LIMIT = 4096;
constexpr uint64_t SMALL_FILE_LIMIT = 64 * 1024;
constexpr uint64_t IMAGE_LIMIT = 512ULL * 1024 * 1024;

// The schema files' words for types and access, in the order of the enumerations.
const char* TypeName(CSchema::Type_e type)
{
    static const char* const names[] = {"text", "integer", "enum", "boolean", "address"};
    return static_cast<size_t>(type) < std::size(names) ? names[type] : "text";
}

const char* AccessName(CSchema::Access_e access)
{
    static const char* const names[] = {"rw", "status", "action"};
    return static_cast<size_t>(access) < std::size(names) ? names[access] : "rw";
}

std::string Int128Text(__int128 value)
{
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string text;
    do
    {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + text : text;
}

// The answer for a transaction the engine ran (or refused); savedGen: what its saved values wait for.
IApiBackend::CResult FromTransaction(const CRet& ret, uint64_t savedGen)
{
    const CParam& ops = ret.Val()["ops"];
    if (ret.Success())
    {
        // (Not an initializer list, which would copy the answer.)
        nlohmann::json body = nlohmann::json::object();
        body["ops"] = ops.ToSortedJson();
        IApiBackend::CResult result = IApiBackend::CResult::Ok(std::move(body));
        result.pendingSave = savedGen;
        return result;
    }
    if (!ops.IsArray() || ret.Code() == CServerDataEngine::CODE_NOT_SAVED)
    {
        return IApiBackend::CResult::Fail(IApiBackend::STATUS_FAILED, ret.Message());
    }
    IApiBackend::CResult result = IApiBackend::CResult::Fail(IApiBackend::STATUS_REFUSED, ret.Message());
    for (size_t i = 0; i < ops.Length(); ++i)
    {
        const CParam& op = ops[i];
        if (!op["message"].ToString().empty())
        {
            result.refused.push_back(
                {i, op["label"].ToString(), op["inst"].ToString(), op["message"].ToString()});
        }
    }
    return result;
}

bool ParseInst(const std::string& text, COid& inst)
{
    return COid::Parse(text, inst) && !inst.IsEmpty();
}

// The list and the row instance a row request names; false with the answer when it names none.
bool RowTarget(const CSchema& schema, const std::string& list, const std::string& row, const CSchema::CTable*& table,
               COid& inst, IApiBackend::CResult& failure)
{
    table = schema.FindTable(list);
    if (table == nullptr || !table->isList)
    {
        failure = IApiBackend::CResult::Fail(IApiBackend::STATUS_NOT_FOUND, "no such list: " + list);
        return false;
    }
    if (!ParseInst(row, inst))
    {
        failure = IApiBackend::CResult::Fail(IApiBackend::STATUS_INVALID,
                                             "\"" + row + "\" is not a row instance such as \".1.2\"");
        return false;
    }
    return true;
}

CParam NamePatterns(const std::vector<std::string>& namePatterns)
{
    CParam patterns(CParam::PT_LIST);
    for (const auto& pattern : namePatterns)
    {
        patterns.Append(CParam(pattern));
    }
    return patterns;
}

IApiBackend::CResult FromRead(const CRet& ret)
{
    if (!ret.Success())
    {
        return IApiBackend::CResult::Fail(IApiBackend::STATUS_INVALID,
                                          ret.Message().empty() ? "the names cannot be read" : ret.Message());
    }
    // The engine's values keep their order; the API's JSON sorts object members, which is fine for
    // clients that look values up by name.
    return IApiBackend::CResult::Ok(ret.Val().IsNull() ? nlohmann::json::object() : ret.Val().ToSortedJson());
}
}  // namespace

CEngineApiBackend::CEngineApiBackend(CServerDataEngine& engine, const std::string& boardUploadDir)
    : m_Engine(engine), m_UploadDir(QW::Path::Resolve(boardUploadDir)), m_BoardUploadDir(boardUploadDir)
{
    if (!m_BoardUploadDir.empty() && m_BoardUploadDir.back() != '/')
    {
        m_BoardUploadDir += '/';
    }
}

IApiBackend::CResult CEngineApiBackend::Read(const std::vector<std::string>& namePatterns)
{
    CAttachedThread attached(m_Engine);
    return FromRead(m_Engine.ClientRead(REQUESTER, NamePatterns(namePatterns)));
}

bool CEngineApiBackend::TryRead(const std::vector<std::string>& namePatterns, CResult& result)
{
    CAttachedThread attached(m_Engine);
    CRet ret;
    if (!m_Engine.TryClientRead(NamePatterns(namePatterns), ret))
    {
        return false;
    }
    result = FromRead(ret);
    return true;
}

bool CEngineApiBackend::Submit(std::function<void()> job)
{
    // What comes in while a batch waits for the framework thread joins it: one hand-off for all.
    std::lock_guard<std::mutex> lock(m_BatchMutex);
    m_Batch.push_back(std::move(job));
    if (m_BatchQueued)
    {
        return true;
    }
    if (!m_Engine.PostClientWork([this] { RunBatch(); }))
    {
        m_Batch.pop_back();
        return false;
    }
    m_BatchQueued = true;
    return true;
}

void CEngineApiBackend::RunBatch()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        batch.swap(m_Batch);
        m_BatchQueued = false;
    }
    // Each job is a request of its own, all or nothing as when it runs alone, in the order they came.
    for (auto& job : batch)
    {
        try
        {
            job();
        }
        catch (const std::exception& e)
        {
            Log().error("a management API request failed: %s", e.what());
        }
    }
}

IApiBackend::CResult CEngineApiBackend::Transaction(const std::vector<COpRequest>& ops)
{
    std::vector<COp> engineOps;
    engineOps.reserve(ops.size());
    for (size_t i = 0; i < ops.size(); ++i)
    {
        COid inst;
        if (!ParseInst(ops[i].inst, inst))
        {
            return CResult::Fail(STATUS_INVALID, "operation " + std::to_string(i) + ": \"" + ops[i].inst +
                                                     "\" is not an instance such as \".0\"");
        }
        engineOps.emplace_back(ops[i].label, inst, CParam(ops[i].value));
    }
    CAttachedThread attached(m_Engine);
    uint64_t savedGen = 0;
    CRet ret = m_Engine.Transact(REQUESTER, engineOps, &savedGen);
    return FromTransaction(ret, savedGen);
}

IApiBackend::CResult CEngineApiBackend::RowCreate(const std::string& list, const std::string& row,
                                                  const nlohmann::json& columns)
{
    const CSchema::CTable* table = nullptr;
    COid inst;
    if (CResult failure; !RowTarget(m_Engine.GetSchema(), list, row, table, inst, failure))
    {
        return failure;
    }
    CParam rowData(CParam::PT_OBJECT);
    for (auto it = columns.begin(); it != columns.end(); ++it)
    {
        if (!it.value().is_string())
        {
            return CResult::Fail(STATUS_INVALID, "column " + it.key() + ": the value must be a text");
        }
        rowData[it.key()] = CParam(it.value().get<std::string>());
    }
    CAttachedThread attached(m_Engine);
    if (table->rowStatus.empty())
    {
        return CResult::Fail(STATUS_REFUSED, "rows of " + list + " are made by the server");
    }
    uint64_t savedGen = 0;
    CRet ret = m_Engine.CreateRow(REQUESTER, list, inst, rowData, &savedGen);
    CResult result = FromTransaction(ret, savedGen);
    if (result.status == STATUS_OK)
    {
        result.body["list"] = list;
        result.body["row"] = inst.OidStr();
    }
    return result;
}

IApiBackend::CResult CEngineApiBackend::RowDestroy(const std::string& list, const std::string& row)
{
    const CSchema::CTable* table = nullptr;
    COid inst;
    if (CResult failure; !RowTarget(m_Engine.GetSchema(), list, row, table, inst, failure))
    {
        return failure;
    }
    CAttachedThread attached(m_Engine);
    if (!RowExists(list, inst.OidStr()))
    {
        return CResult::Fail(STATUS_NOT_FOUND, "no such row: " + list + " " + inst.OidStr());
    }
    if (table->rowStatus.empty())
    {
        return CResult::Fail(STATUS_REFUSED, "rows of " + list + " are removed by the server");
    }
    uint64_t savedGen = 0;
    CRet ret = m_Engine.DestroyRow(REQUESTER, list, inst, &savedGen);
    return FromTransaction(ret, savedGen);
}

IApiBackend::CResult CEngineApiBackend::Schema()
{
    const CSchema& schema = m_Engine.GetSchema();
    nlohmann::json tables = nlohmann::json::object();
    for (const auto& [name, table] : schema.Tables())
    {
        nlohmann::json variables = nlohmann::json::object();
        for (const auto& label : table.labels)
        {
            const CSchema::CVar* var = schema.FindVar(label);
            if (var == nullptr)
            {
                continue;
            }
            nlohmann::json entry{{"type", TypeName(var->type)},
                                 {"default", var->def},
                                 {"access", AccessName(var->access)},
                                 {"saved", var->saved},
                                 {"secret", var->secret},
                                 {"volatile", var->isVolatile}};
            if (var->type == CSchema::TYPE_INTEGER)
            {
                entry["min"] = Int128Text(var->min);
                entry["max"] = Int128Text(var->max);
            }
            if (var->type == CSchema::TYPE_ENUM)
            {
                entry["values"] = var->enumValues;
            }
            if (var->maxLength != 0)
            {
                entry["maxLength"] = var->maxLength;
            }
            if (!var->validator.empty())
            {
                entry["validator"] = var->validator;
            }
            if (!var->writeRole.empty())
            {
                entry["writeRole"] = var->writeRole;
            }
            variables[label] = std::move(entry);
        }
        nlohmann::json entry{{"kind", table.isList ? "list" : "group"}, {"variables", std::move(variables)}};
        if (!table.rowStatus.empty())
        {
            entry["rowStatus"] = table.rowStatus;
        }
        tables[name] = std::move(entry);
    }
    nlohmann::json conditions = nlohmann::json::object();
    for (const auto& [label, cond] : schema.Conditions())
    {
        conditions[label] = {{"table", cond.table}, {"source", cond.source}, {"fault", cond.faultValues},
                             {"normal", cond.normalValues}};
    }
    return CResult::Ok(nlohmann::json{{"version", schema.Version()}, {"tables", std::move(tables)},
                                      {"conditions", std::move(conditions)}});
}

uint64_t CEngineApiBackend::UploadLimitFor(const std::string& row)
{
    if (row.rfind("VideoSdp", 0) == 0 || row.rfind("AudioSdp", 0) == 0)
    {
        return SDP_LIMIT;
    }
    if (row == "ImageUpdate")
    {
        return IMAGE_LIMIT;
    }
    return SMALL_FILE_LIMIT;
}

bool CEngineApiBackend::RowExists(const std::string& list, const std::string& rowInst) const
{
    CParam names(CParam::PT_LIST);
    names.Append(CParam(list));
    CRet ret = m_Engine.ReadTables(REQUESTER, names, COid(".0"));
    return ret.Success() && ret.Val()[list].KeyExists(rowInst);
}

bool CEngineApiBackend::UploadLimit(const std::string& row, uint64_t& maxBytes)
{
    if (row.empty())
    {
        return false;
    }
    CAttachedThread attached(m_Engine);
    if (!RowExists(UPLOAD_LIST, COid::Str2Oid(row, false).OidStr()))
    {
        return false;
    }
    maxBytes = UploadLimitFor(row);
    return true;
}

IApiBackend::CResult CEngineApiBackend::Upload(const std::string& row, const std::string& fileName,
                                               const std::string& storedPath)
{
    const COid inst = COid::Str2Oid(row, false);
    CAttachedThread attached(m_Engine);
    if (!RowExists(UPLOAD_LIST, inst.OidStr()))
    {
        return CResult::Fail(STATUS_NOT_FOUND, "no such upload row: " + row);
    }
    // Row owners see the board's path of the file, as they resolve every path themselves.
    const auto relative = std::filesystem::path(storedPath).lexically_relative(m_UploadDir);
    if (relative.empty() || relative.begin()->string() == ".." || relative.has_parent_path())
    {
        Log().error("an upload stored outside the upload folder is not announced: %s", storedPath.c_str());
        return CResult::Fail(STATUS_FAILED, "the upload cannot be announced");
    }
    const std::string boardPath = m_BoardUploadDir + relative.string();
    m_Engine.UpdateVar("uploadFileName", inst, fileName, false, CParam(CParam::PT_NULL), true);
    m_Engine.UpdateVar("uploadFilePath", inst, boardPath, false, CParam(CParam::PT_NULL), true);
    // The announcement is an action: every upload is a change for the row's owner.
    CRet ret = m_Engine.Transact("zel.upload", {COp("uploadProcessFile", inst, CParam("1"))});
    if (!ret.Success())
    {
        return CResult::Fail(STATUS_FAILED, "the upload cannot be announced: " + ret.Message());
    }
    return CResult::Ok(nlohmann::json{{"row", row}, {"name", fileName}, {"path", boardPath}});
}

uint64_t CEngineApiBackend::Subscribe(const CEventFilter& filter, ChangeCallback_t callback)
{
    if (!callback)
    {
        return 0;
    }
    return m_Engine.SubscribeClientChanges(
        [filter, callback = std::move(callback)](const std::string& label, const COid& inst,
                                                 const std::string& oldValue, const std::string& newValue) {
            const std::string instText = inst.OidStr();
            if (filter.Passes(label, instText))
            {
                callback(CChange{label, instText, oldValue, newValue});
            }
        });
}

void CEngineApiBackend::Unsubscribe(uint64_t id)
{
    m_Engine.UnsubscribeClientChanges(id);
}

bool CEngineApiBackend::IsSecret(const std::string& label) const
{
    return m_Engine.IsSecret(label);
}

void CEngineApiBackend::WhenSaved(uint64_t pendingSave, std::function<void(bool saved)> done)
{
    m_Engine.WhenSaved(pendingSave, std::move(done));
}
}  // namespace ZEL
