#pragma once

#include <map>
#include <optional>
#include <string>

#include "COid.h"

namespace ZEL
{
// What a transaction would change, laid over the stored state: value writes, rows it creates
// (with their parent) and rows it removes (nullopt).
struct CTxnOverlay
{
    std::map<std::string, std::map<COid, std::string>> values;           // label -> instance -> text
    std::map<std::string, std::map<COid, std::optional<COid>>> rows;     // list -> row -> parent or removed

    bool IsEmpty() const { return values.empty() && rows.empty(); }
};
}  // namespace ZEL
