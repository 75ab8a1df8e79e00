#pragma once

#include <string>
#include <vector>

#include "COp.h"

namespace ZEL
{
// A transaction: its operations in order and the requester that sent it. A default-constructed
// one is the empty transaction that code passes when it calls a handler's ExecuteOp directly.
class CTxnS
{
public:
    CTxnS() = default;
    explicit CTxnS(const std::string& requester) : m_Requester(requester) {}
    CTxnS(const std::string& requester, std::vector<COp> ops) : m_Requester(requester), m_Ops(std::move(ops)) {}

    const std::string& Requester() const { return m_Requester; }
    void SetRequester(const std::string& requester) { m_Requester = requester; }

    const std::vector<COp>& Ops() const { return m_Ops; }
    void AddOp(const COp& op) { m_Ops.push_back(op); }
    size_t Size() const { return m_Ops.size(); }
    bool IsEmpty() const { return m_Ops.empty(); }

private:
    std::string m_Requester;
    std::vector<COp> m_Ops;
};
}  // namespace ZEL
