#pragma once

#include <string>

#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
class CDataEngine;
}

// What the condition message builders share: the framework calls a builder with the condition's
// new value ("newVal": 1 normal, 2 fault), its label and its instance, and takes the message and
// the transition (2 back to normal, 3 into fault) from the result.
namespace ConditionMessage
{
constexpr int32_t NEW_VAL_NORMAL = 1;
constexpr int32_t NEW_VAL_FAULT = 2;
constexpr int32_t TRANSITION_NORMAL = 2;
constexpr int32_t TRANSITION_FAULT = 3;

// The condition's new value, 0 when it is missing or unreadable.
int32_t NewVal(const ZEL::CParam& in);

// The result for the new value: "msg" the normal text with transition 2 for 1, the fault text
// with transition 3 for 2; any other value is a failed result with nothing set.
ZEL::CRet Build(const ZEL::CParam& in, const std::string& normal, const std::string& fault);

// The message of a built result, empty for a failed one (read without adding to the result).
std::string Message(const ZEL::CRet& ret);

// Publishes a composed message as "syscondName" of the condition's row of the framework's
// condition list, named by the label's instance followed by rowSuffix. Only the server's own
// engine is written; a message that is empty is not published, and the write's result is not
// looked at.
void Publish(ZEL::CDataEngine& engine, const std::string& label, const std::string& rowSuffix,
             const std::string& msg);
}  // namespace ConditionMessage
