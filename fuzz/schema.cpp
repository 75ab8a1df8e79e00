// ZEL::CSchema: the declaration files of the data model, read at every start from the board's
// schema folder.

#include "CSchema.h"
#include "FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietLogs(), true);
    (void)quiet;
    // Two files, as a folder of several holds: the second may add to the first's tables.
    const auto parts = FuzzSupport::Parts(data, size, 3);
    ZEL::CSchema schema;
    const bool first = schema.LoadText(parts[0], "first.json");
    bool second = true;
    if (parts.size() > 1)
    {
        second = schema.LoadText(parts[1], "second.json");
    }
    FUZZ_CHECK((first && second) == schema.Errors().empty());
    const std::string probe = parts.size() > 2 ? parts[2] : "1";
    for (const auto& [label, var] : schema.Vars())
    {
        FUZZ_CHECK(label == var.label && label.find_first_of(".%") == std::string::npos);
        FUZZ_CHECK(schema.FindVar(label) == &var);
        const ZEL::CSchema::CTable* table = schema.FindTable(var.table);
        FUZZ_CHECK(table != nullptr && schema.OwnerTable(label) == table);
        // A loaded default is a value of its own declaration.
        std::string why;
        FUZZ_CHECK(ZEL::CSchema::CheckValue(var, var.def, why));
        ZEL::CSchema::CheckValue(var, probe, why);
    }
    for (const auto& [name, condition] : schema.Conditions())
    {
        // The table and the source may be declared by a later file, or never: the engine copes.
        FUZZ_CHECK(name == condition.label);
        const auto& bySource = schema.ConditionsOf(condition.source);
        FUZZ_CHECK(std::find(bySource.begin(), bySource.end(), &condition) != bySource.end());
    }
    schema.Version();
    __int128 value = 0;
    ZEL::CSchema::ParseInteger(probe, value);
    return 0;
}
