#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZEL
{
// The declarations of the data model: tables (groups and lists), their variables and the
// condition rules, loaded from JSON files (format in schema/README.md). Read-only once loaded.
class CSchema
{
public:
    enum Type_e
    {
        TYPE_TEXT,
        TYPE_INTEGER,
        TYPE_ENUM,
        TYPE_BOOLEAN,
        TYPE_ADDRESS
    };
    enum Access_e
    {
        ACCESS_RW,      // clients read and write
        ACCESS_STATUS,  // written only by the server
        ACCESS_ACTION   // a command: every write acts, the value then returns to its default
    };

    // The roles a variable may reserve its writes to (CSecurity says who holds them).
    static constexpr const char* ROLE_ADMINISTRATOR = "administrator";

    struct CVar
    {
        std::string label;
        std::string table;
        Type_e type = TYPE_TEXT;
        __int128 min = 0;
        __int128 max = 0;
        std::vector<std::string> enumValues;
        size_t maxLength = 0;  // text only; 0 = unbounded
        std::string def;
        Access_e access = ACCESS_RW;
        bool saved = false;
        bool secret = false;
        bool isVolatile = false;
        std::string validator;
        std::string writeRole;  // when set, only a requester with this role may write
    };

    struct CTable
    {
        std::string name;
        bool isList = false;
        std::string rowStatus;  // lists: the row-status column ("" when the list has none)
        std::vector<std::string> labels;
    };

    struct CCondition
    {
        std::string label;
        std::string table;
        std::string source;
        std::vector<std::string> faultValues;   // source values that mean fault (2)
        std::vector<std::string> normalValues;  // source values that mean normal (1)
    };

    CSchema() = default;
    // Its indexes point into its own maps.
    CSchema(const CSchema&) = delete;
    CSchema& operator=(const CSchema&) = delete;

    // Loads every file given; a folder stands for its "*.json" files in name order. A file with an
    // error is left out whole and the error kept; the others still load. False when any failed.
    bool Load(const std::vector<std::string>& paths);
    // One schema document; origin names it in messages.
    bool LoadText(const std::string& text, const std::string& origin);

    const CVar* FindVar(const std::string& label) const;
    const CTable* FindTable(const std::string& name) const;
    // The table a label belongs to: its declaring table, or for an undeclared label the table whose
    // lower-case name is the longest prefix of the label; null when none.
    const CTable* OwnerTable(const std::string& label) const;
    const std::map<std::string, CTable>& Tables() const { return m_Tables; }
    const std::map<std::string, CVar>& Vars() const { return m_Vars; }

    // The conditions whose source is this label.
    const std::vector<const CCondition*>& ConditionsOf(const std::string& sourceLabel) const;
    const std::map<std::string, CCondition>& Conditions() const { return m_Conditions; }

    // True when text is a value a client may write into var; otherwise why says what is wrong.
    static bool CheckValue(const CVar& var, const std::string& text, std::string& why);
    // The integer rule: optional sign and digits, or "true"/"false" in any letter case.
    static bool ParseInteger(const std::string& text, __int128& value);

    // Identifies the loaded declarations, for saved-value migration.
    std::string Version() const;
    const std::vector<std::string>& Errors() const { return m_Errors; }

private:
    std::map<std::string, CTable> m_Tables;
    std::map<std::string, CVar> m_Vars;
    // Every label by hash: FindVar is on every read and write path, and the map is large.
    std::unordered_map<std::string_view, const CVar*> m_VarIndex;
    std::map<std::string, CCondition> m_Conditions;
    std::map<std::string, std::vector<const CCondition*>> m_BySource;
    std::map<std::string, std::string> m_FileVersions;
    std::vector<std::pair<std::string, std::string>> m_Prefixes;  // lower-case name, table; longest first
    std::vector<std::string> m_Errors;
};
}  // namespace ZEL
