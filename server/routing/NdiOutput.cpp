#include "NdiOutput.h"

ZEL::CRet NdiOutputValidator::ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e,
                                                   ActionOnInvalid_e)
{
    return NdiSettings::CheckNotEmpty(
        image, {{"ndioutputStreamName", "The ndi output stream name cannot be empty"}});
}
