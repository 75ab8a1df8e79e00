/*
 * Turns JSON schema files into checked tables, variables and conditions, and answers lookups on
 * them. Load finds the files and passes each text to LoadText, which gathers the declarations in
 * local maps, with CFileReader reading the variables, and merges them into the members once the
 * whole file has passed. A refused file therefore leaves an error text but no declarations.
 * CheckValue judges the defaults during loading and applies the same rules to any value given
 * later. The label index, the source index and the prefix list are derived from the merged maps
 * and are rebuilt after each merge.
 */
#include "CSchema.h"

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <log4cpp/Category.hh>
#include <nlohmann/json.hpp>

namespace ZEL
{
namespace
{
using Json = nlohmann::ordered_json;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.schema"); }

// A 128-bit type holds both the lowest signed and the highest unsigned 64-bit value, so one pair
// of comparisons serves ranges of either kind.
constexpr __int128 kLowest = std::numeric_limits<int64_t>::min();
constexpr __int128 kHighest = std::numeric_limits<uint64_t>::max();

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char above 127 may give.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Writes the decimal digits by hand, since std::to_string has no overload for __int128.
std::string ToText(__int128 value)
{
    if (value == 0)
    {
        return "0";
    }
    bool negative = value < 0;
    // Adding 1 before negating keeps even the lowest __int128 in range: -128 becomes 127, and the
    // 1 added back as unsigned gives 128.
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(value + 1)) + 1
                                           : static_cast<unsigned __int128>(value);
    std::string out;
    while (magnitude != 0)
    {
        // Digits come out lowest first, so each goes to the front: 42 gives "2", then "42".
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + out : out;
}

// A scalar of the file as the text the engine holds ("1", "true", "abc").
bool ScalarText(const Json& value, std::string& out)
{
    if (value.is_string())
    {
        out = value.get<std::string>();
    }
    else if (value.is_boolean())
    {
        // ParseInteger reads these words as 1 and 0, so a default of true also suits an integer
        // variable whose range includes 1.
        out = value.get<bool>() ? "true" : "false";
    }
    else if (value.is_number_integer())
    {
        out = value.dump();
    }
    else
    {
        // Fractions, null, lists and objects end here, with out left as it was.
        return false;
    }
    return true;
}

bool Bound(const Json& value, __int128& out)
{
    // The unsigned test comes first because is_number_integer is true for unsigned values too, and
    // 18446744073709551615 does not fit int64_t.
    if (value.is_number_unsigned())
    {
        out = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer())
    {
        out = value.get<int64_t>();
        return true;
    }
    return false;
}

// Reads the fields of one schema file and keeps the latest error, prefixed with the file's origin.
// LoadText makes one for each text and fetches the error from it when it gives up.
class CFileReader
{
public:
    explicit CFileReader(const std::string& origin) : m_Origin(origin) {}

    // Returns false so that a reader method can record the error and refuse in one statement.
    bool Fail(const std::string& what)
    {
        m_Error = m_Origin + ": " + what;
        return false;
    }
    const std::string& Error() const { return m_Error; }

    // A text field of node, def when it is absent; false (the error kept) when it holds another
    // type, which json's value() would throw for.
    bool TextField(const Json& node, const char* key, const std::string& def, const std::string& owner,
                   std::string& out)
    {
        const auto found = node.find(key);
        if (found == node.end())
        {
            out = def;
            return true;
        }
        if (!found->is_string())
        {
            return Fail(owner + ": \"" + key + "\" is a text");
        }
        out = found->get<std::string>();
        return true;
    }

    // Fills var from node and stops at the first broken rule, when var may be half filled and
    // LoadText drops it. The order counts: the type is needed by the range, "values" and
    // "maxLength" checks, and the default comes last because it is tested against everything read
    // before it.
    bool ReadVar(const std::string& table, const std::string& label, const Json& node,
                 CSchema::CVar& var)
    {
        static const std::set<std::string> known = {"type",   "min",      "max",      "values",
                                                    "maxLength", "default", "access", "saved",
                                                    "secret", "volatile", "validator", "writeRole"};
        // CPattern::LabelPart ends a label at either character, so a name holding one could not be
        // found again from a name pattern.
        if (label.empty() || label.find_first_of(".%") != std::string::npos)
        {
            return Fail("variable name \"" + label + "\" must be non-empty and hold no \".\" or \"%\"");
        }
        if (!node.is_object())
        {
            return Fail(label + ": a variable is an object");
        }
        for (const auto& [key, _] : node.items())
        {
            // Refusing unknown fields makes a misspelt "maxlength" an error instead of a limit
            // that silently does not apply.
            if (!known.count(key))
            {
                return Fail(label + ": unknown field \"" + key + "\"");
            }
        }
        var.label = label;
        var.table = table;
        std::string type;
        if (!TextField(node, "type", "text", label, type))
        {
            return false;
        }
        static const std::map<std::string, CSchema::Type_e> types = {
            {"text", CSchema::TYPE_TEXT},       {"integer", CSchema::TYPE_INTEGER},
            {"enum", CSchema::TYPE_ENUM},       {"boolean", CSchema::TYPE_BOOLEAN},
            {"address", CSchema::TYPE_ADDRESS}};
        auto t = types.find(type);
        if (t == types.end())
        {
            return Fail(label + ": unknown type \"" + type + "\"");
        }
        var.type = t->second;
        // The widest range is set first, so a variable that gives only "min" keeps kHighest as its
        // upper end.
        var.min = kLowest;
        var.max = kHighest;
        if (node.contains("min") && !Bound(node["min"], var.min))
        {
            return Fail(label + ": \"min\" must be an integer");
        }
        if (node.contains("max") && !Bound(node["max"], var.max))
        {
            return Fail(label + ": \"max\" must be an integer");
        }
        if ((node.contains("min") || node.contains("max")) && var.type != CSchema::TYPE_INTEGER)
        {
            return Fail(label + ": a range needs type integer");
        }
        if (var.min > var.max)
        {
            return Fail(label + ": \"min\" is above \"max\"");
        }
        if (node.contains("values"))
        {
            const Json& values = node["values"];
            if (var.type != CSchema::TYPE_ENUM)
            {
                return Fail(label + ": \"values\" needs type enum");
            }
            if (values.is_array())
            {
                for (const auto& v : values)
                {
                    std::string text;
                    if (!ScalarText(v, text))
                    {
                        return Fail(label + ": enum values are numbers or texts");
                    }
                    var.enumValues.push_back(text);
                }
            }
            else if (values.is_object())
            {
                // Only the keys count: {"1": "on", "2": "off"} allows "1" and "2". ordered_json
                // keeps them in file order, which decides the fallback default below.
                for (const auto& [key, _] : values.items())
                {
                    var.enumValues.push_back(key);
                }
            }
            else
            {
                return Fail(label + ": \"values\" is a list or an object");
            }
        }
        // An empty list or object is refused here as well; the call to enumValues.front() below
        // relies on at least one value.
        if (var.type == CSchema::TYPE_ENUM && var.enumValues.empty())
        {
            return Fail(label + ": an enum needs \"values\"");
        }
        if (node.contains("maxLength"))
        {
            // The parser stores non-negative integers as unsigned, so this test turns away -1 and
            // 1.5. A 0 passes and means no limit in CheckValue.
            if (!node["maxLength"].is_number_unsigned() || var.type != CSchema::TYPE_TEXT)
            {
                return Fail(label + ": \"maxLength\" is a count for type text");
            }
            var.maxLength = node["maxLength"].get<size_t>();
        }
        std::string access;
        if (!TextField(node, "access", "rw", label, access))
        {
            return false;
        }
        if (access == "rw")
        {
            var.access = CSchema::ACCESS_RW;
        }
        else if (access == "status")
        {
            var.access = CSchema::ACCESS_STATUS;
        }
        else if (access == "action")
        {
            var.access = CSchema::ACCESS_ACTION;
        }
        else
        {
            return Fail(label + ": access is \"rw\", \"status\" or \"action\"");
        }
        // The types are tested first because value() throws when a field is present but cannot be
        // converted to the type of its default.
        for (const char* flag : {"saved", "secret", "volatile"})
        {
            if (node.contains(flag) && !node[flag].is_boolean())
            {
                return Fail(label + ": \"" + flag + "\" is true or false");
            }
        }
        var.saved = node.value("saved", false);
        var.secret = node.value("secret", false);
        var.isVolatile = node.value("volatile", false);
        if (var.saved && var.access == CSchema::ACCESS_ACTION)
        {
            return Fail(label + ": an action variable is never saved");
        }
        if (node.contains("validator"))
        {
            if (!node["validator"].is_string() || node["validator"].get<std::string>().empty())
            {
                return Fail(label + ": \"validator\" is a key text");
            }
            var.validator = node["validator"].get<std::string>();
        }
        if (node.contains("writeRole"))
        {
            if (!node["writeRole"].is_string() || node["writeRole"].get<std::string>() != CSchema::ROLE_ADMINISTRATOR)
            {
                return Fail(label + ": \"writeRole\" is \"" + CSchema::ROLE_ADMINISTRATOR + "\"");
            }
            if (var.access == CSchema::ACCESS_STATUS)
            {
                return Fail(label + ": a status variable has no client writers to restrict");
            }
            var.writeRole = node["writeRole"].get<std::string>();
        }
        // The fallback goes in first and ScalarText overwrites it only when the file gives a
        // usable "default".
        var.def = var.type == CSchema::TYPE_ENUM ? var.enumValues.front() : DefaultFor(var.type);
        if (node.contains("default") && !ScalarText(node["default"], var.def))
        {
            return Fail(label + ": \"default\" is a text, number or boolean");
        }
        std::string why;
        // The fallback is tested as well: an integer with "min" 5 and no "default" gets "0" and is
        // refused, so such a variable must declare its own.
        if (!CSchema::CheckValue(var, var.def, why))
        {
            return Fail(label + ": default \"" + var.def + "\" is not a valid value: " + why);
        }
        return true;
    }

    // Gives the default for a type when the file names none. ReadVar takes an enum's first value
    // instead, so the empty text is for type text.
    static std::string DefaultFor(CSchema::Type_e type)
    {
        switch (type)
        {
        case CSchema::TYPE_INTEGER:
        case CSchema::TYPE_BOOLEAN:
            return "0";
        case CSchema::TYPE_ADDRESS:
            return "0.0.0.0";
        default:
            return "";
        }
    }

private:
    std::string m_Origin;
    std::string m_Error;
};
}  // namespace

// Reads a whole text as an integer, with "true" and "false" in any case as 1 and 0. Spaces or
// trailing characters make it fail, and value is written only on success.
bool CSchema::ParseInteger(const std::string& text, __int128& value)
{
    std::string lower = Lower(text);
    if (lower == "true" || lower == "false")
    {
        value = lower == "true" ? 1 : 0;
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // Catches the empty text as well as a lone "+" or "-".
    if (i == text.size())
    {
        return false;
    }
    __int128 magnitude = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
        {
            return false;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        // Testing after each digit keeps magnitude at 2^64 or less before the next multiplication
        // by ten, so even a very long row of digits cannot overflow __int128.
        if (magnitude > kHighest + 1)
        {
            return false;  // beyond every range the schema can declare
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Tells whether text is a valid value for var, and sets why only when it is not. ReadVar calls it
// for the default, so var's type, range, values and length must be filled in by then.
bool CSchema::CheckValue(const CVar& var, const std::string& text, std::string& why)
{
    switch (var.type)
    {
    case TYPE_TEXT:
        // A maxLength of 0 means that no limit applies.
        if (var.maxLength != 0 && text.size() > var.maxLength)
        {
            why = "longer than " + std::to_string(var.maxLength) + " characters";
            return false;
        }
        return true;
    case TYPE_INTEGER:
    {
        __int128 value = 0;
        if (!ParseInteger(text, value))
        {
            why = "not an integer";
            return false;
        }
        // Both ends belong to the range: with "min" 1 and "max" 10, the texts "1" and "10" pass
        // and "11" does not.
        if (value < var.min || value > var.max)
        {
            why = "out of range [" + ToText(var.min) + ", " + ToText(var.max) + "]";
            return false;
        }
        return true;
    }
    case TYPE_ENUM:
    {
        __int128 value = 0;
        bool numeric = ParseInteger(text, value);
        for (const auto& allowed : var.enumValues)
        {
            __int128 allowedValue = 0;
            // Texts must match exactly, but numbers match by value: "01", "+1" and "true" are all
            // accepted where "1" is allowed, while "ABC" is not accepted for "abc".
            if (allowed == text || (numeric && ParseInteger(allowed, allowedValue) && allowedValue == value))
            {
                return true;
            }
        }
        std::string list;
        for (const auto& allowed : var.enumValues)
        {
            list += (list.empty() ? "" : ", ") + allowed;
        }
        why = "not one of " + list;
        return false;
    }
    case TYPE_BOOLEAN:
    {
        // Only these four forms count, in any case; "01" is refused although ParseInteger would
        // read it as 1.
        std::string lower = Lower(text);
        if (lower == "0" || lower == "1" || lower == "true" || lower == "false")
        {
            return true;
        }
        why = "not a boolean (0, 1, true, false)";
        return false;
    }
    case TYPE_ADDRESS:
    {
        // Sixteen bytes hold an IPv6 address, the larger of the two forms. The parsed bytes are
        // not used, only whether inet_pton accepted the text, so host names are refused.
        unsigned char buffer[16];
        if (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1)
        {
            return true;
        }
        why = "not an IP address";
        return false;
    }
    }
    why = "unknown type";
    return false;
}

// Takes files and folders in the order given. A file that fails does not stop the others, so one
// call gathers the errors of several files, and the result is true only when none failed.
bool CSchema::Load(const std::vector<std::string>& paths)
{
    bool ok = true;
    for (const auto& path : paths)
    {
        std::error_code ec;
        std::vector<std::string> files;
        if (std::filesystem::is_directory(path, ec))
        {
            for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            {
                // Only files directly in the folder are taken; the iterator does not go into
                // subfolders.
                if (entry.is_regular_file() && entry.path().extension() == ".json")
                {
                    files.push_back(entry.path().string());
                }
            }
            // Directory order is unspecified. Sorting makes the result repeatable, including which
            // of two files declaring the same variable is refused: the later one.
            std::sort(files.begin(), files.end());
        }
        else
        {
            // A path that does not exist also lands here and is reported when it cannot be opened
            // below.
            files.push_back(path);
        }
        for (const auto& file : files)
        {
            std::ifstream in(file);
            if (!in)
            {
                m_Errors.push_back(file + ": cannot be read");
                Log().error("%s", m_Errors.back().c_str());
                ok = false;
                continue;
            }
            std::stringstream text;
            text << in.rdbuf();
            // LoadText stands on the left so that it still runs after an earlier file has failed;
            // the other way round, && would skip it.
            ok = LoadText(text.str(), file) && ok;
        }
    }
    return ok;
}

// Adds one schema text to what is already loaded. Duplicates are looked for both in the members
// and in the local maps, so they are caught across files and within this one. The origin starts
// the error texts, and its file name is the key of the version.
bool CSchema::LoadText(const std::string& text, const std::string& origin)
{
    CFileReader reader(origin);
    std::map<std::string, CTable> tables;
    std::map<std::string, CVar> vars;
    std::map<std::string, CCondition> conditions;
    std::string version;
    // Needs the error to be in reader already: reader.Fail or a failing reader method comes first,
    // then this stores and logs its text.
    auto failed = [&]() {
        m_Errors.push_back(reader.Error());
        Log().error("schema left out: %s", reader.Error().c_str());
        return false;
    };

    // With exceptions turned off, a syntax error gives a discarded value, which the next test
    // catches.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
    {
        reader.Fail("not a JSON object");
        return failed();
    }
    for (const auto& [key, _] : doc.items())
    {
        if (key != "version" && key != "tables" && key != "conditions")
        {
            reader.Fail("unknown top-level field \"" + key + "\"");
            return failed();
        }
    }
    if (doc.contains("version") && !ScalarText(doc["version"], version))
    {
        reader.Fail("\"version\" is a text or number");
        return failed();
    }
    // The conditional yields a temporary, either a copy of the node or an empty object, and
    // binding it to a const reference keeps it alive to the end of the function.
    const Json& tableNodes = doc.contains("tables") ? doc["tables"] : Json::object();
    if (!tableNodes.is_object())
    {
        reader.Fail("\"tables\" is an object");
        return failed();
    }
    for (const auto& [name, node] : tableNodes.items())
    {
        if (name.empty() || name.find_first_of(".%") != std::string::npos || !node.is_object())
        {
            reader.Fail("table \"" + name + "\" must be an object with a name holding no \".\" or \"%\"");
            return failed();
        }
        for (const auto& [key, _] : node.items())
        {
            if (key != "kind" && key != "rowStatus" && key != "variables")
            {
                reader.Fail(name + ": unknown field \"" + key + "\"");
                return failed();
            }
        }
        CTable table;
        table.name = name;
        std::string kind;
        if (!reader.TextField(node, "kind", "group", name, kind))
        {
            return failed();
        }
        if (kind != "group" && kind != "list")
        {
            reader.Fail(name + ": kind is \"group\" or \"list\"");
            return failed();
        }
        table.isList = kind == "list";
        if (node.contains("rowStatus"))
        {
            if (!table.isList || !node["rowStatus"].is_string())
            {
                reader.Fail(name + ": \"rowStatus\" names a column of a list");
                return failed();
            }
            table.rowStatus = node["rowStatus"].get<std::string>();
        }
        const Json& varNodes = node.contains("variables") ? node["variables"] : Json::object();
        if (!varNodes.is_object())
        {
            reader.Fail(name + ": \"variables\" is an object");
            return failed();
        }
        for (const auto& [label, varNode] : varNodes.items())
        {
            // Labels are unique across the whole schema, not just within a table, because FindVar
            // looks a variable up by label alone.
            if (m_Vars.count(label) || vars.count(label))
            {
                reader.Fail("variable \"" + label + "\" declared twice");
                return failed();
            }
            CVar var;
            if (!reader.ReadVar(name, label, varNode, var))
            {
                return failed();
            }
            vars[label] = var;
            table.labels.push_back(label);
        }
        // A table may be declared by several files (each adding its variables) when they agree on
        // what it is.
        auto earlier = m_Tables.find(name);
        if (earlier != m_Tables.end())
        {
            // A row status given in only one of the files is no conflict, and the merge below
            // fills it in; two different names are.
            if (earlier->second.isList != table.isList ||
                (!table.rowStatus.empty() && !earlier->second.rowStatus.empty() &&
                 table.rowStatus != earlier->second.rowStatus))
            {
                reader.Fail("table \"" + name + "\" declared differently before");
                return failed();
            }
        }
        if (!table.rowStatus.empty())
        {
            auto rs = vars.find(table.rowStatus);
            // The column may be declared in this file or in one loaded earlier. Since labels are
            // looked up across tables, the owner is compared too, which stops a list from naming
            // another table's variable.
            const CVar* known = rs != vars.end() ? &rs->second : FindVar(table.rowStatus);
            if (known == nullptr || known->table != name)
            {
                reader.Fail(name + ": row-status column \"" + table.rowStatus + "\" is not one of its variables");
                return failed();
            }
        }
        tables[name] = table;
    }
    const Json& condNodes = doc.contains("conditions") ? doc["conditions"] : Json::object();
    if (!condNodes.is_object())
    {
        reader.Fail("\"conditions\" is an object");
        return failed();
    }
    for (const auto& [label, node] : condNodes.items())
    {
        if (!node.is_object() || !node.contains("table") || !node.contains("source") ||
            !node["table"].is_string() || !node["source"].is_string())
        {
            reader.Fail("condition \"" + label + "\" needs \"table\" and \"source\" texts");
            return failed();
        }
        if (m_Conditions.count(label) || conditions.count(label))
        {
            reader.Fail("condition \"" + label + "\" declared twice");
            return failed();
        }
        CCondition cond;
        cond.label = label;
        cond.table = node["table"].get<std::string>();
        cond.source = node["source"].get<std::string>();
        // Runs both lists through the same checks, the pointer telling where the values go. Both
        // fields must be present, but either list may be empty.
        for (const auto& [field, target] :
             {std::pair<const char*, std::vector<std::string>*>{"fault", &cond.faultValues},
              std::pair<const char*, std::vector<std::string>*>{"normal", &cond.normalValues}})
        {
            if (!node.contains(field) || !node[field].is_array())
            {
                reader.Fail("condition \"" + label + "\": \"" + field + "\" is a list of source values");
                return failed();
            }
            for (const auto& v : node[field])
            {
                std::string textValue;
                if (!ScalarText(v, textValue))
                {
                    reader.Fail("condition \"" + label + "\": source values are texts or numbers");
                    return failed();
                }
                target->push_back(textValue);
            }
        }
        conditions[label] = cond;
    }

    // From here on nothing is refused: the checks are done and the members start to change.
    for (auto& [name, table] : tables)
    {
        // try_emplace leaves a table that exists as it is, so the new labels are appended after
        // those of earlier files.
        auto [it, added] = m_Tables.try_emplace(name, table);
        if (!added)
        {
            it->second.labels.insert(it->second.labels.end(), table.labels.begin(), table.labels.end());
            if (it->second.rowStatus.empty())
            {
                it->second.rowStatus = table.rowStatus;
            }
        }
    }
    // Moves the map nodes over without copying. None stays behind, since labels already in m_Vars
    // were refused above.
    m_Vars.merge(vars);
    m_VarIndex.clear();
    m_VarIndex.reserve(m_Vars.size());
    for (const auto& [label, var] : m_Vars)
    {
        // The index points at the variables inside m_Vars, so it must be built after the merge.
        m_VarIndex.emplace(label, &var);
    }
    m_Conditions.merge(conditions);
    m_FileVersions[std::filesystem::path(origin).filename().string()] = version;
    // Rebuilt from nothing, as adding to the old lists would enter the earlier conditions a second
    // time.
    m_BySource.clear();
    for (const auto& [_, cond] : m_Conditions)
    {
        m_BySource[cond.source].push_back(&cond);
    }
    m_Prefixes.clear();
    for (const auto& [name, _] : m_Tables)
    {
        m_Prefixes.emplace_back(Lower(name), name);
    }
    // Longer names come first so that the closest one wins: with tables "net" and "network", the
    // label "networkName" meets "network" before "net".
    std::stable_sort(m_Prefixes.begin(), m_Prefixes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return true;
}

// Returns a pointer into m_Vars, or null for a label that was not declared.
const CSchema::CVar* CSchema::FindVar(const std::string& label) const
{
    auto it = m_VarIndex.find(label);
    return it == m_VarIndex.end() ? nullptr : it->second;
}

const CSchema::CTable* CSchema::FindTable(const std::string& name) const
{
    auto it = m_Tables.find(name);
    return it == m_Tables.end() ? nullptr : &it->second;
}

// Finds the table a label belongs to, declared or not. A declared variable names its table;
// otherwise the first lower-cased table name that starts the label decides, and null means that
// none does.
const CSchema::CTable* CSchema::OwnerTable(const std::string& label) const
{
    if (const CVar* var = FindVar(label))
    {
        return FindTable(var->table);
    }
    for (const auto& [prefix, name] : m_Prefixes)
    {
        // The label must be longer than the prefix, so a label equal to a table's name is not
        // taken as one of its variables.
        if (label.size() > prefix.size() && label.compare(0, prefix.size(), prefix) == 0)
        {
            return FindTable(name);
        }
    }
    return nullptr;
}

const std::vector<const CSchema::CCondition*>& CSchema::ConditionsOf(const std::string& sourceLabel) const
{
    // A static empty list lets the function return a reference when the source has no conditions.
    static const std::vector<const CCondition*> none;
    auto it = m_BySource.find(sourceLabel);
    return it == m_BySource.end() ? none : it->second;
}

// Joins the versions into one text such as "a.json=1,b.json=2"; a file without "version" shows up
// as "a.json=".
std::string CSchema::Version() const
{
    std::string out;
    for (const auto& [file, version] : m_FileVersions)
    {
        out += (out.empty() ? "" : ",") + file + "=" + version;
    }
    return out;
}
}  // namespace ZEL
