#include "GadgetProcessor.h"

#include "StandInJournal.h"

GadgetProcessor::GadgetProcessor(QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.usbgdgtproc")), m_Schedule(schedule)
{
    StandInJournal::Built(m_Log, "GadgetProcessor");
}

GadgetProcessor::~GadgetProcessor()
{
    StandInJournal::Destroyed(m_Log, "GadgetProcessor");
}

void GadgetProcessor::SetUnitModel(const std::string& model)
{
    m_UnitModel = model;
    StandInJournal::Called(m_Log, "GadgetProcessor", "SetUnitModel");
    m_Log.debug("unit model \"%s\"", m_UnitModel.c_str());
}

void GadgetProcessor::GetUsbDeviceList(const std::vector<UsbDeviceId_t>& devices)
{
    m_DeviceList = devices;
    StandInJournal::Called(m_Log, "GadgetProcessor", "GetUsbDeviceList");
}
