// The saved-values file and its last good copy: read at every start, whatever an earlier run, a
// power cut or another program left in them.

#include "COid.h"
#include "CSavedFile.h"
#include "CSchema.h"
#include "CServerDataEngine.h"
#include "FuzzSupport.h"

namespace
{
constexpr const char* SAVED = "/var/config/zel/saved.json";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Root();
    const auto parts = FuzzSupport::Parts(data, size, 2);
    FuzzSupport::Remove("/var/config/zel");
    FuzzSupport::PutOrRemove(SAVED, parts[0]);
    FuzzSupport::PutOrRemove(std::string(SAVED) + ".bak", parts.size() > 1 ? parts[1] : "");

    ZEL::CEngineConfig config;
    // Every kind of declaration the saved values may name, saved or not.
    config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/schema/zel.json",
                          std::string(KORVALEN_SOURCE_DIR) + "/fuzz/saved_values.schema.json"};
    config.savedPath = SAVED;
    ZEL::CServerDataEngine engine(config);

    // What the engine took from the files, written again, is a complete saved-values document of
    // saved variables holding values of their declarations.
    FUZZ_CHECK(engine.SaveNow());
    nlohmann::ordered_json doc;
    FUZZ_CHECK(ZEL::CSavedFile(SAVED).Load(doc));
    for (const auto& [label, instances] : doc["values"].items())
    {
        const ZEL::CSchema::CVar* var = engine.GetSchema().FindVar(label);
        FUZZ_CHECK(var != nullptr && var->saved && instances.is_object());
        for (const auto& [inst, value] : instances.items())
        {
            ZEL::COid oid;
            std::string why;
            FUZZ_CHECK(ZEL::COid::Parse(inst, oid) && !oid.IsEmpty());
            FUZZ_CHECK(value.is_string() && ZEL::CSchema::CheckValue(*var, value.get<std::string>(), why));
        }
    }
    return 0;
}
