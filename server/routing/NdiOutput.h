#pragma once

#include "NdiSettings.h"

// Refuses a transaction that leaves an NDI output without a stream name.
class NdiOutputValidator : public ZEL::IZelHandler
{
public:
    ZEL::CRet ValidateOpDependency(ZEL::CDBImage& image, ValidateCondition_e condition,
                                   ActionOnInvalid_e action) override;
};

// The settings of one NDI output, in the list "NdiOutput" at its instance.
class NdiOutput : public NdiSettings::CList<NdiOutputValidator>
{
public:
    NdiOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule)
        : CList(server, "NdiOutput", instance, schedule)
    {
    }
};
