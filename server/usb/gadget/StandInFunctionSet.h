#pragma once

#include <log4cpp/Category.hh>

#include "GadgetFunctionSet.h"

// Stand-in of a function set still to be built: it adds no function, starts no relay, succeeds and
// journals its life and its calls (StandInJournal).
class StandInFunctionSet : public GadgetFunctionSet
{
public:
    StandInFunctionSet(const char* category, const char* component);
    ~StandInFunctionSet() override;
    StandInFunctionSet(const StandInFunctionSet&) = delete;
    StandInFunctionSet& operator=(const StandInFunctionSet&) = delete;

    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override;
    bool EnableFunctions() override;
    void ClearFunctions() override;

private:
    log4cpp::Category& m_Log;
    const char* m_Component;
};
