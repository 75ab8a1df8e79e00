/*
 * Holds the values of concerned instances, grouped by label, and answers pattern queries over
 * them. Query first checks the patterns, then collects the matching instances per label, and last
 * builds two results from them: the instance names in answer and their values in the returned
 * CRet. A label that matches nothing appears in neither.
 */
#include "CDBImage.h"

#include <set>
#include <vector>

#include <log4cpp/Category.hh>

#include "CPattern.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.dbimage"); }

// Accepts one text or an array of texts. On false, out may already hold some of them, so the
// caller must not use it.
bool PatternTexts(const CParam& patterns, std::vector<std::string>& out)
{
    if (patterns.IsText())
    {
        out.push_back(patterns.ToString());
    }
    else if (patterns.IsArray())
    {
        for (size_t i = 0; i < patterns.Length(); ++i)
        {
            if (!patterns[i].IsText())
            {
                return false;
            }
            out.push_back(patterns[i].ToString());
        }
    }
    else
    {
        return false;
    }
    for (const std::string& pattern : out)
    {
        if (pattern.empty())
        {
            return false;
        }
    }
    return true;
}
}  // namespace

void CDBImage::AddConcerned(const std::string& label, const COid& inst, const std::string& value)
{
    // Adding the same instance again replaces its value.
    m_Concerned[label][inst] = value;
}

bool CDBImage::IsConcerned(const std::string& label, const COid& inst) const
{
    auto it = m_Concerned.find(label);
    return it != m_Concerned.end() && it->second.count(inst) != 0;
}

CRet CDBImage::Query(const std::string& requester, const CParam& patterns, CParam& answer) const
{
    std::vector<std::string> texts;
    // An empty list passes this check; the query then succeeds with a null answer.
    if (!PatternTexts(patterns, texts))
    {
        Log().error("Query by %s: patterns must be a text or a list of texts: %s", requester.c_str(),
                    patterns.Serialize().c_str());
        answer = CParam(CParam::PT_NULL);
        return CRet::Fail("Malformed query patterns", CParam(), 0);
    }

    // Labels in the order of the first pattern naming them; instances in engine order.
    std::vector<std::string> labels;
    std::map<std::string, std::set<COid>> matched;
    for (const std::string& pattern : texts)
    {
        const std::string label = CPattern::LabelPart(pattern);
        auto concerned = m_Concerned.find(label);
        // A pattern for an unknown label is no error; it just adds nothing.
        if (concerned == m_Concerned.end())
        {
            continue;
        }
        const bool bare = CPattern::IsBareLabel(pattern);
        for (const auto& [inst, value] : concerned->second)
        {
            // A bare label takes all its instances without matching. Other patterns are matched
            // against the label followed by the instance's OID text.
            if (bare || CPattern::Match(pattern, label + inst.OidStr()))
            {
                auto [it, added] = matched.try_emplace(label);
                // The label is listed at its first match only. If patterns match B, then A, then B
                // again, the order is B, A.
                if (added)
                {
                    labels.push_back(label);
                }
                // The set keeps an instance once, even when several patterns match it.
                it->second.insert(inst);
            }
        }
    }

    CRet ret(true);
    answer = CParam(CParam::PT_NULL);
    for (const std::string& label : labels)
    {
        // Neither at() can throw here: the labels and instances were taken from m_Concerned above.
        const std::map<COid, std::string>& values = m_Concerned.at(label);
        CParam& instances = answer[label];
        instances = CParam(CParam::PT_LIST);
        CParam& out = ret.Val()[label];
        for (const COid& inst : matched[label])
        {
            const std::string text = inst.OidStr();
            instances.Append(CParam(text));
            out[text] = CParam(values.at(inst));
        }
    }
    return ret;
}
}  // namespace ZEL
