#pragma once

#include "NdiSettings.h"

// Refuses a transaction that leaves an NDI input without a name or a source URL.
class NdiInputValidator : public ZEL::IZelHandler
{
public:
    ZEL::CRet ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e condition,
                                   ActionOnInvalid_e action) override;
};

// The settings of one NDI input, in the list "NdiInput" at its instance.
class NdiInput : public NdiSettings::CList<NdiInputValidator>
{
public:
    NdiInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule)
        : CList(server, "NdiInput", instance, schedule)
    {
    }
};
