#include "NdiInput.h"

ZEL::CRet NdiInputValidator::ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e,
                                                  ActionOnInvalid_e)
{
    // The name is looked at first: a row without both is refused for its name only.
    return NdiSettings::CheckNotEmpty(image,
                                      {{"ndiinputName", "The ndi input name cannot be empty"},
                                       {"ndiinputSourceUrl", "The ndi input source url cannot be empty"}});
}
