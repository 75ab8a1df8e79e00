#pragma once

#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "UsbDeviceId_t.h"

namespace QW
{
class CSchedule;
}

// Stand-in of the encoder's gadget processor: keeps its schedule, the unit model and the last
// device list it was given, and journals its life and its calls (StandInJournal); the gadget comes
// later.
class GadgetProcessor
{
public:
    explicit GadgetProcessor(QW::CSchedule& schedule);
    ~GadgetProcessor();
    GadgetProcessor(const GadgetProcessor&) = delete;
    GadgetProcessor& operator=(const GadgetProcessor&) = delete;

    void SetUnitModel(const std::string& model);
    void GetUsbDeviceList(const std::vector<UsbDeviceId_t>& devices);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    std::string m_UnitModel;
    std::vector<UsbDeviceId_t> m_DeviceList;
};
