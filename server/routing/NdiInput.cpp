#include "NdiInput.h"

ZEL::CRet NdiInputValidator::ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e,
                                                  ActionOnInvalid_e)
{
    // The name is looked at first: a row without both is refused for its name only.
    static const std::vector<NdiSettings::Rule_t> rules{
        {"ndiinputName", "The ndi input name cannot be empty"},
        {"ndiinputSourceUrl", "The ndi input source url cannot be empty"}};
    return NdiSettings::CheckNotEmpty(image, rules);
}
