#pragma once

// A data model in a map behind the management API, for tests of the API itself and of its client.
// It refuses unknown labels, the value "bad" and a unitMode other than 1 or 2, all or nothing;
// keeps the rows of one list, IpmxInputIgmp; takes uploads for the rows Edid (64 bytes at most)
// and ImageUpdate (1 MiB); holds securityPassword secret; and tells its subscribers about every
// change in order, one at a time, on the thread that made it.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CPattern.h"
#include "CommandRun.h"
#include "IApiBackend.h"

namespace TestSupport
{
class CFakeApiBackend : public ZEL::IApiBackend
{
public:
    using Values_t = std::map<std::string, std::map<std::string, std::string>>;

    // One stored upload as the API announced it, with the bytes the file held then.
    struct CUpload
    {
        std::string row;
        std::string fileName;
        std::string storedPath;
        std::string bytes;
    };

    // values: label -> instance -> value text, the model's variables.
    explicit CFakeApiBackend(Values_t values) : m_Values(std::move(values)) {}

    CResult Read(const std::vector<std::string>& names) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        nlohmann::json out = nlohmann::json::object();
        for (const auto& name : names)
        {
            const size_t dot = name.find('.');
            const std::string labels = name.substr(0, dot);
            const std::string insts = dot == std::string::npos ? "%" : name.substr(dot);
            for (const auto& [label, instances] : m_Values)
            {
                for (const auto& [inst, value] : instances)
                {
                    if (ZEL::CPattern::Match(labels, label) && ZEL::CPattern::Match(insts, inst))
                    {
                        out[label][inst] = value;
                    }
                }
            }
        }
        return CResult::Ok(out);
    }

    // Nothing here is volatile: every read is made at once.
    bool TryRead(const std::vector<std::string>& names, CResult& result) override
    {
        result = Read(names);
        return true;
    }

    CResult Transaction(const std::vector<COpRequest>& ops) override
    {
        std::vector<CChange> changes;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Calls;
            CResult refused = CResult::Fail(STATUS_REFUSED, "transaction refused");
            for (size_t i = 0; i < ops.size(); ++i)
            {
                const std::string why = Refusal(ops[i]);
                if (!why.empty())
                {
                    refused.refused.push_back({i, ops[i].label, ops[i].inst, why});
                }
            }
            if (!refused.refused.empty())
            {
                return refused;
            }
            for (const auto& op : ops)
            {
                std::string& held = m_Values[op.label][op.inst];
                if (held != op.value)
                {
                    changes.push_back({op.label, op.inst, held, op.value});
                    held = op.value;
                }
            }
        }
        Notify(changes);
        return CResult::Ok(nlohmann::json{{"ops", ops.size()}});
    }

    CResult RowCreate(const std::string& list, const std::string& row, const nlohmann::json& columns) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        if (list != "IpmxInputIgmp")
        {
            return CResult::Fail(STATUS_NOT_FOUND, "no such list: " + list);
        }
        m_Rows[row] = columns;
        return CResult::Ok();
    }

    CResult RowDestroy(const std::string& list, const std::string& row) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        if (list != "IpmxInputIgmp" || m_Rows.erase(row) == 0)
        {
            return CResult::Fail(STATUS_NOT_FOUND, "no row " + row + " in " + list);
        }
        return CResult::Ok();
    }

    CResult Schema() override
    {
        ++m_Calls;
        return CResult::Ok(nlohmann::json{{"tables", {{"Unit", {{"kind", "group"}}}}}});
    }

    bool UploadLimit(const std::string& row, uint64_t& maxBytes) override
    {
        if (row != "Edid" && row != "ImageUpdate")
        {
            return false;
        }
        maxBytes = row == "Edid" ? 64 : 1024 * 1024;
        return true;
    }

    CResult Upload(const std::string& row, const std::string& fileName,
                   const std::string& storedPath) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        m_Uploads.push_back({row, fileName, storedPath, ReadWhole(storedPath)});
        return CResult::Ok(nlohmann::json{{"row", row}, {"name", fileName}});
    }

    uint64_t Subscribe(const CEventFilter& filter, ChangeCallback_t callback) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers[m_Next] = {filter, std::move(callback)};
        return m_Next++;
    }

    void Unsubscribe(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers.erase(id);
    }

    bool IsSecret(const std::string& label) const override { return label == "securityPassword"; }

    std::string Value(const std::string& label, const std::string& inst)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Values[label][inst];
    }
    // Row instance -> the columns it was created with.
    std::map<std::string, nlohmann::json> Rows()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Rows;
    }
    std::vector<CUpload> Uploads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Uploads;
    }
    size_t Subscribers()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Subscribers.size();
    }
    // Every call that reached the model (reads, writes, rows, uploads, schema).
    int Calls() const { return m_Calls; }

private:
    // Why the model refuses one operation, "" when it takes it.
    std::string Refusal(const COpRequest& op) const
    {
        if (!m_Values.count(op.label))
        {
            return "no such variable";
        }
        if (op.value == "bad")
        {
            return "value bad refused";
        }
        if (op.label == "unitMode" && op.value != "1" && op.value != "2")
        {
            return "value " + op.value + " is out of range 1..2";
        }
        return "";
    }

    void Notify(const std::vector<CChange>& changes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);  // delivery in order, one at a time
        for (const auto& change : changes)
        {
            for (auto& [id, subscriber] : m_Subscribers)
            {
                const auto& [filter, callback] = subscriber;
                if (filter.Passes(change.label, change.inst))
                {
                    callback(change);
                }
            }
        }
    }

    std::mutex m_Mutex;
    Values_t m_Values;
    std::map<std::string, nlohmann::json> m_Rows;
    std::map<uint64_t, std::pair<CEventFilter, ChangeCallback_t>> m_Subscribers;
    std::vector<CUpload> m_Uploads;
    uint64_t m_Next = 1;
    std::atomic<int> m_Calls{0};
};
}  // namespace TestSupport
