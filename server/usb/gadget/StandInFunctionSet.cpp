#include "StandInFunctionSet.h"

#include "StandInJournal.h"

StandInFunctionSet::StandInFunctionSet(const char* category, const char* component)
    : m_Log(log4cpp::Category::getInstance(category)), m_Component(component)
{
    StandInJournal::Built(m_Log, m_Component);
}

StandInFunctionSet::~StandInFunctionSet()
{
    StandInJournal::Destroyed(m_Log, m_Component);
}

bool StandInFunctionSet::AddFunctions(const std::vector<UsbDeviceId_t>& devices)
{
    StandInJournal::Called(m_Log, m_Component, "AddFunctions");
    m_Log.debug("%zu devices", devices.size());
    return true;
}

bool StandInFunctionSet::EnableFunctions()
{
    StandInJournal::Called(m_Log, m_Component, "EnableFunctions");
    return true;
}

void StandInFunctionSet::ClearFunctions()
{
    StandInJournal::Called(m_Log, m_Component, "ClearFunctions");
}
