#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "CDateTime.h"
#include "CDbThread.h"
#include "CNetworkSettings.h"
#include "CSchedule.h"
#include "CSecurity.h"
#include "CUtility.h"
#include "CZelServer.h"
#include "IManagedEventSink.h"
#include "ProductConstants.h"

namespace ZEL
{
class CServerOpts;
}

// The composition root of the unit: the root schedule and its thread, the data-model server with
// its built-in services, and (placed among them) every hardware-access object and controller of
// the unit. Building it starts the server; destroying it stops everything in reverse order.
class KorvalenServer : public ZEL::IManagedEventSink
{
public:
    static constexpr uint32_t RESET_KEY_PIN_NUM = 30;
    static constexpr uint32_t OSD_KEY_PIN_NUM = 35;
    static constexpr const char* BOOTCONF_DEV = "/dev/mmcblk0p2";
    static constexpr const char* BOOTCONF_MOUNT_POINT = "/media/bootconf/";
    // The user name under which the root reads variables.
    static constexpr const char* DB_AUTH_USER = ::DB_AUTH_USER;
    // The file the web container reads to learn whether plain HTTP is enabled.
    static constexpr const char* HTTP_SWITCH_FILE = "/rfs/active/var/config/container_shared_msg";

    explicit KorvalenServer(ZEL::CServerOpts& opts);
    ~KorvalenServer() override;
    KorvalenServer(const KorvalenServer&) = delete;
    KorvalenServer& operator=(const KorvalenServer&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // The unit status published at the start: 1, normal.
    uint32_t GetUnitStatus() const { return m_UnitStatus; }
    ZEL::CZelServer& GetServer() { return m_Server; }

private:
    // Builds the schedule thread on the server's engine; runs right after the server is built.
    ZEL::CServerDataEngine& BuildScheduleThread();
    void StartServer();
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);

    log4cpp::Category& m_Log;
    QW::CSchedule m_Schedule;
    // Declared before the server yet running on its engine, so it is built once the server exists.
    std::unique_ptr<ZEL::CDbThread> m_ScheduleThread;
    ZEL::CZelServer m_Server;
    ZEL::CDateTime m_DateTime;
    ZEL::CNetworkSettings m_NetworkSettings;
    ZEL::CSecurity m_Security;
    ZEL::CUtility m_Utility;
    // Members of the unit-wide variables, the hardware-access objects and the controllers of the
    // other subsystems take their places among and after these as those parts are built.

    uint32_t m_UnitStatus = 1;
};
