#pragma once

#include <string>

#include "COid.h"
#include "CParam.h"

namespace ZEL
{
// One operation on a variable: label, instance and value. Texts convert, so
// COp("utilityResetSettings", "0", "1") is the operation at ".0" with the text value "1".
class COp
{
public:
    COp() = default;
    COp(const std::string& label, const COid& inst, const CParam& value)
        : m_Label(label), m_Inst(inst), m_Value(value)
    {
    }

    const std::string& Label() const { return m_Label; }
    const COid& Inst() const { return m_Inst; }
    const CParam& Value() const { return m_Value; }

    bool IsEmpty() const { return m_Label.empty(); }

    bool operator==(const COp& other) const
    {
        return m_Label == other.m_Label && m_Inst == other.m_Inst && m_Value == other.m_Value;
    }

private:
    std::string m_Label;
    COid m_Inst;
    CParam m_Value;
};
}  // namespace ZEL
