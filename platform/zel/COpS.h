#pragma once

#include <string>

#include "COp.h"
#include "COpMarks.h"

namespace ZEL
{
// The operation set the framework hands to ExecuteOp, RecordRowDestroy, ExecuteRowDestroy and
// the validators: one operation and the marks the handler sets on it.
class COpS : public COpMarks
{
public:
    COpS() = default;
    explicit COpS(const COp& op) : m_Op(op) {}

    const COp& GetOp() const { return m_Op; }
    const std::string& Label() const { return m_Op.Label(); }
    const COid& Inst() const { return m_Op.Inst(); }
    const CParam& Value() const { return m_Op.Value(); }

private:
    COp m_Op;
};
}  // namespace ZEL
