#include "NdiSettings.h"

#include <algorithm>

#include "CParam.h"
#include "ProductConstants.h"

namespace NdiSettings
{
ZEL::CRet CheckNotEmpty(const ZEL::CDBImage& image, const std::vector<Rule_t>& rules)
{
    // Most transactions concern none of the variables: nothing to look at.
    if (std::none_of(rules.begin(), rules.end(), [&](const Rule_t& rule) { return image.IsConcerned(rule.first); }))
        return ZEL::CRet(true);
    ZEL::CParam patterns(ZEL::CParam::PT_LIST);
    for (const Rule_t& rule : rules)
        patterns.Append(ZEL::CParam(rule.first + ".%"));
    ZEL::CParam answer;
    const ZEL::CRet query = image.Query(DB_AUTH_USER, patterns, answer);
    if (answer.IsNull())
        return ZEL::CRet(true);
    if (!query.Success())
        return ZEL::CRet::Fail("Could not query database in validator.");
    for (const Rule_t& rule : rules)
    {
        const ZEL::CParam& instances = answer[rule.first];
        const ZEL::CParam& values = query.Val()[rule.first];
        for (size_t i = 0; i < instances.Length(); ++i)
        {
            if (values[instances[i].ToString("")].ToString("").empty())
                return ZEL::CRet::Fail(rule.second);
        }
    }
    return ZEL::CRet(true);
}
}  // namespace NdiSettings
