#include "NdiOutput.h"

ZEL::CRet NdiOutputValidator::ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e,
                                                   ActionOnInvalid_e)
{
    static const std::vector<NdiSettings::Rule_t> rules{
        {"ndioutputStreamName", "The ndi output stream name cannot be empty"}};
    return NdiSettings::CheckNotEmpty(image, rules);
}
