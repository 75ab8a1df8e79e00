#pragma once

#include <map>
#include <string>

#include "COid.h"
#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
class CDataEngine;

// The state a client transaction would produce, handed to operation-dependency validators. The
// framework enters every variable the transaction concerns (written, or any column of a row it
// creates, given or left at its default) with the value the transaction would leave. Rows it
// removes leave no value and are not entered: a removal is never judged by the values of the row
// it takes away.
class CDBImage
{
public:
    CDBImage() = default;
    // view: the whole state the transaction would leave, for validators that look further than
    // the variables concerned (may be null).
    explicit CDBImage(const CDataEngine* view) : m_View(view) {}

    // Enters (or updates) a variable concerned by the transaction.
    void AddConcerned(const std::string& label, const COid& inst, const std::string& value);
    bool IsConcerned(const std::string& label, const COid& inst) const;
    // Whether any instance of label is concerned.
    bool IsConcerned(const std::string& label) const { return m_Concerned.count(label) != 0; }
    bool IsEmpty() const { return m_Concerned.empty(); }

    // patterns: a list of name patterns ("ndiinputName.%"), or one. answer becomes null when no
    // concerned variable matches, otherwise an object: label -> list of instance texts in engine
    // order. The result's value is an object: label -> instance -> value text (null when none).
    // Fails only when the patterns are malformed (not texts, or empty texts).
    CRet Query(const std::string& requester, const CParam& patterns, CParam& answer) const;

    const CDataEngine* View() const { return m_View; }

private:
    const CDataEngine* m_View = nullptr;
    std::map<std::string, std::map<COid, std::string>> m_Concerned;  // label -> inst -> value
};
}  // namespace ZEL
