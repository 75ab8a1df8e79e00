#pragma once

#include <cstddef>
#include <vector>

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "StandInJournal.h"
#include "UsbDeviceId_t.h"

namespace QW
{
class CSchedule;
}

namespace ZEL
{
class CZelServer;
}

// Stand-in of the encoder's USB/IP importer: keeps its arguments, offers its device-list delegate
// and journals its life and its calls (StandInJournal); importing comes later.
class UsbIpClient
{
public:
    using DeviceListFunctor_t = QW::CFunctor<void(const std::vector<UsbDeviceId_t>&)>;

    UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule);
    ~UsbIpClient();
    UsbIpClient(const UsbIpClient&) = delete;
    UsbIpClient& operator=(const UsbIpClient&) = delete;

    void StartClient();
    void StopClient();

    // Returns the number of subscribers.
    size_t SubscribeDeviceList(const DeviceListFunctor_t& functor);
    void UnsubscribeDeviceList(const DeviceListFunctor_t& functor);

private:
    log4cpp::Category& m_Log;
    [[maybe_unused]] ZEL::CZelServer& m_Server;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    JournaledDelegate<void(const std::vector<UsbDeviceId_t>&)> m_DeviceList;
};
