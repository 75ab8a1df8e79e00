#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "AnalogAudioHal.h"
#include "CDateTime.h"
#include "CDbThread.h"
#include "CNetworkSettings.h"
#include "CSchedule.h"
#include "CSecurity.h"
#include "CUtility.h"
#include "CZelServer.h"
#include "ClockRecoveryHal.h"
#include "DanteAudioHal.h"
#include "DigitalAudioHal.h"
#include "DiscoverHardware.h"
#include "FanControlHal.h"
#include "GpioController.h"
#include "GpioEventHandler.h"
#include "I2cCommunicator.h"
#include "IManagedEventSink.h"
#include "IpFpgaHal.h"
#include "IpmxFpgaHal.h"
#include "Lt8668sxControlHal.h"
#include "Lt86121exControlHal.h"
#include "Lt9611uxcControlHal.h"
#include "MipiControlHal.h"
#include "NmosSubsystemController.h"
#include "ProductConstants.h"
#include "SerialController.h"
#include "St20227FpgaHal.h"
#include "VideoInputFpgaHal.h"

class IMemAdapter;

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

    // Answers the unit-wide variables the root watches (subscribed once the server runs).
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // Writes "key=value" into the key's file of the boot-configuration partition (mounted for the
    // write, synced, given a second to settle and unmounted). False when any step failed; a failed
    // write still syncs and unmounts.
    bool BootconfSignature(const std::string& key, const std::string& value);

    // Sets the selections and directions of a unit of the given mode (2 an encoder, any other
    // value a decoder) and forgets the last NMOS connections. Nothing in the server calls it.
    void CheckConfig(const std::string& mode);

    // 1 normal, 2 while at least one alarm is raised.
    int32_t GetUnitStatus() const { return m_UnitStatus; }
    ZEL::CZelServer& GetServer() { return m_Server; }

private:
    // Builds the schedule thread on the server's engine; runs right after the server is built.
    ZEL::CServerDataEngine& BuildScheduleThread();
    // The process-wide FPGA register window, as each hardware-access object takes it.
    static IMemAdapter& RegisterWindow();
    void StartServer();
    // Subscriptions, time zone, boot-failure flag and the start-up correction, once the server runs.
    void StartUnitVariables();
    void Publish(const std::string& label, const ZEL::COid& inst, const std::string& value);
    std::string ReadText(const std::string& label, const ZEL::COid& inst);
    uint32_t ReadNumber(const std::string& label, const ZEL::COid& inst);

    void SetUnitStatus(const std::string& newValue);
    void ProcessUnitMode(const std::string& oldValue, const std::string& newValue);
    void ProcessFactoryReset();
    void CheckProfile();
    void SetTimeZone(const std::string& zone);
    void ProcessUnitHttpEnable(const std::string& value);
    void CorrectConfig();
    void UpdateVars();
    void RegisterFeatures();
    void SetUnitModel();

    // Declaration order is construction order; destruction runs in reverse. The places of the
    // members still to come are marked where they go.
    log4cpp::Category& m_Log;
    QW::CSchedule m_Schedule;
    // Declared before the server yet running on its engine, so it is built once the server exists.
    std::unique_ptr<ZEL::CDbThread> m_ScheduleThread;
    ZEL::CZelServer m_Server;
    ZEL::CDateTime m_DateTime;
    ZEL::CNetworkSettings m_NetworkSettings;
    ZEL::CSecurity m_Security;
    ZEL::CUtility m_Utility;
    // To come with the front-panel keys: the reset-key event.

    // Written by the alarm events on the framework thread, read anywhere.
    std::atomic<int32_t> m_UnitStatus{1};
    // To come with the front-panel keys: the reset-key count.
    bool m_UnitModeChanged = false;
    bool m_ApplyProfile = false;

    DiscoverHardware m_DiscoverHardware;
    GpioController m_GpioController;
    I2cCommunicator m_I2cBus0;
    I2cCommunicator m_I2cBus1;
    // The HDMI receiver bridge, on the second bus; building it may update its firmware and OSD.
    Lt8668sxControlHal m_Lt8668sxControlHal;
    // The MIPI-to-HDMI transmitter and the HDMI output stage, on the first bus.
    Lt9611uxcControlHal m_Lt9611uxcControlHal;
    Lt86121exControlHal m_Lt86121exControlHal;
    MipiControlHal m_MipiControlHal;
    IpmxFpgaHal m_IpmxFpgaHal;
    IpFpgaHal m_IpFpgaHal;
    // To come with the network subsystem: PhyAdapter (engine, root schedule), then the owned
    // NetworkConnectStatus.
    St20227FpgaHal m_St20227FpgaHal;
    VideoInputFpgaHal m_VideoInputFpgaHal;
    ClockRecoveryHal m_ClockRecoveryHal;
    DigitalAudioHal m_DigitalAudioHal;
    AnalogAudioHal m_AnalogAudioHal;
    DanteAudioHal m_DanteAudioHal;
    // To come, in this order: HardwareController; the owned SoftwareController; KorvalenUpdate
    // (engine).
    FanControlHal m_FanControlHal;
    // To come, in this order: Temperature (engine, root schedule); FanControl (server, root
    // schedule, fan registers, temperature).
    GpioEventHandler m_GpioEventHandler;
    // To come: OsdGenerator (engine, HDMI receiver bridge).
    std::unique_ptr<NmosSubsystemController> m_NmosSubsystemController;
    // To come, in this order: the owned UsbSubsystem, Dot1xSupplicant, LedController and
    // RestApiAuthController.
    SerialController m_SerialController;
    // To come with the front-panel keys: the OSD-on flag, the OSD key check event and the OSD off
    // event.
};
