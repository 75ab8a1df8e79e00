#include "CoreDumps.h"

#include <cstdint>

#include "CDirectory.h"
#include "CFs.h"
#include "Str.h"

namespace
{
uint64_t CoreNumber(const std::string& name)
{
    const auto dash = name.rfind('-');
    std::string text = dash == std::string::npos ? name : name.substr(dash + 1);
    const auto dot = text.rfind('.');
    if (dot != std::string::npos)
    {
        text.erase(dot);
    }
    uint64_t number = 0;
    QW::Str::FromStr(text, number);
    return number;
}
}  // namespace

void PruneCoreDumps(const std::string& folder)
{
    QW::CDirectory directory;
    if (!directory.Open(folder))
    {
        return;
    }
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    uint64_t largest = 0;
    std::string kept;
    for (std::string name = directory.GetNextFile(); !name.empty(); name = directory.GetNextFile())
    {
        const uint64_t number = CoreNumber(name);
        if (number < largest)
        {
            QW::CFs::DelFile(prefix + name);
            continue;
        }
        if (!kept.empty())
        {
            QW::CFs::DelFile(prefix + kept);
        }
        kept = name;
        largest = number;
    }
    directory.Close();
}
