#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "IApiBackend.h"

namespace ZEL
{
class CServerDataEngine;

// The management API bound to the data engine: reads as management clients see them, client
// transactions through the engine's pipeline, rows, the schema, uploads announced through the
// "Upload" list and the change stream.
class CEngineApiBackend : public IApiBackend
{
public:
    // boardUploadDir: the folder the API stores uploads in, as the board names it.
    explicit CEngineApiBackend(CServerDataEngine& engine, const std::string& boardUploadDir = "/mnt/upload/");

    CResult Read(const std::vector<std::string>& namePatterns) override;
    bool TryRead(const std::vector<std::string>& namePatterns, CResult& result) override;
    bool Submit(std::function<void()> job) override;
    CResult Transaction(const std::vector<COpRequest>& ops) override;
    CResult RowCreate(const std::string& list, const std::string& row, const nlohmann::json& columns) override;
    CResult RowDestroy(const std::string& list, const std::string& row) override;
    CResult Schema() override;
    bool UploadLimit(const std::string& row, uint64_t& maxBytes) override;
    CResult Upload(const std::string& row, const std::string& fileName, const std::string& storedPath) override;
    uint64_t Subscribe(const CEventFilter& filter, ChangeCallback_t callback) override;
    void Unsubscribe(uint64_t id) override;
    bool IsSecret(const std::string& label) const override;
    void WhenSaved(uint64_t pendingSave, std::function<void(bool saved)> done) override;

    // The requester of management-client transactions and reads.
    static constexpr const char* REQUESTER = "zel.api";
    // The bound of an upload for a row of the "Upload" list, by the row's name.
    static uint64_t UploadLimitFor(const std::string& row);

private:
    bool RowExists(const std::string& list, const std::string& rowInst) const;
    // The jobs submitted since the last batch began, in order, on the framework thread.
    void RunBatch();

    CServerDataEngine& m_Engine;
    std::string m_UploadDir;
    std::string m_BoardUploadDir;
    std::mutex m_BatchMutex;  // guards the two below
    std::vector<std::function<void()>> m_Batch;
    bool m_BatchQueued = false;  // a RunBatch is queued on the framework thread and has not begun
};
}  // namespace ZEL
