#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <log4cpp/Category.hh>

#include "AnalogAudioHal.h"
#include "CDateTime.h"
#include "CDbThread.h"
#include "ClockRecoveryHal.h"
#include "CNetworkSettings.h"
#include "CSchedule.h"
#include "CSecurity.h"
#include "CUtility.h"
#include "CZelServer.h"
#include "DanteAudioHal.h"
#include "DigitalAudioHal.h"
#include "DiscoverHardware.h"
#include "Dot1xSupplicant.h"
#include "FanControl.h"
#include "FanControlHal.h"
#include "GpioController.h"
#include "GpioEventHandler.h"
#include "HardwareController.h"
#include "I2cCommunicator.h"
#include "IManagedEventSink.h"
#include "IpFpgaHal.h"
#include "IpmxFpgaHal.h"
#include "KorvalenUpdate.h"
#include "LedController.h"
#include "Lt86121exControlHal.h"
#include "Lt8668sxControlHal.h"
#include "Lt9611uxcControlHal.h"
#include "MipiControlHal.h"
#include "NetworkConnectStatus.h"
#include "NmosSubsystemController.h"
#include "OsdGenerator.h"
#include "PhyAdapter.h"
#include "ProductConstants.h"
#include "RestApiAuthController.h"
#include "SerialController.h"
#include "SoftwareController.h"
#include "St20227FpgaHal.h"
#include "Temperature.h"
#include "UsbSubsystem.h"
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
    // The reset key acts when three polls a second apart find it pressed; a press of the OSD key
    // counts when it still reads pressed 50 ms later, and shows the display for 15 s.
    static constexpr uint32_t RESET_KEY_POLL_MS = 1000;
    static constexpr uint32_t RESET_KEY_HELD_POLLS = 3;
    static constexpr uint32_t OSD_KEY_DEBOUNCE_MS = 50;
    static constexpr uint32_t OSD_SHOWN_MS = 15000;
    static constexpr int KEY_PRESSED = 0;
    static constexpr int KEY_RELEASED = 1;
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

    // The front-panel keys: the reset-key poll and the OSD key's check and switch-off run on the
    // root schedule; the OSD key's edges arrive on the GPIO event thread.
    void CheckResetKey();
    void CheckKeyProcess(unsigned int pin, int value);
    void CheckOsdKey();
    void TurnOffOsd();

    // 1 normal, 2 while at least one alarm is raised.
    int32_t GetUnitStatus() const { return m_UnitStatus; }
    ZEL::CZelServer& GetServer() { return m_Server; }
    // The root schedule, on which the key checks and most controllers' work run.
    QW::CSchedule& GetSchedule() { return m_Schedule; }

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

    // The front-panel keys.
    void StartKeys();
    // A key's level, 1 (released) when it cannot be read.
    int ReadKey(uint32_t pin);
    // The delegates between the controllers, made (true) or undone with equal functors (false).
    void Wire(bool wire);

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
    QW::CSchedule::CEvent m_ResetKeyEvent;

    // Written by the alarm events on the framework thread, read anywhere.
    std::atomic<int32_t> m_UnitStatus{1};
    // Consecutive polls that found the reset key pressed (root schedule only).
    uint32_t m_ResetKeyCount = 0;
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
    PhyAdapter m_PhyAdapter;
    std::unique_ptr<NetworkConnectStatus> m_NetworkConnectStatus;
    St20227FpgaHal m_St20227FpgaHal;
    VideoInputFpgaHal m_VideoInputFpgaHal;
    ClockRecoveryHal m_ClockRecoveryHal;
    DigitalAudioHal m_DigitalAudioHal;
    AnalogAudioHal m_AnalogAudioHal;
    DanteAudioHal m_DanteAudioHal;
    HardwareController m_HardwareController;
    std::unique_ptr<SoftwareController> m_SoftwareController;
    KorvalenUpdate m_KorvalenUpdate;
    FanControlHal m_FanControlHal;
    Temperature m_Temperature;
    FanControl m_FanControl;
    GpioEventHandler m_GpioEventHandler;
    OsdGenerator m_OsdGenerator;
    std::unique_ptr<NmosSubsystemController> m_NmosSubsystemController;
    std::unique_ptr<UsbSubsystem> m_UsbSubsystem;
    std::unique_ptr<Dot1xSupplicant> m_Dot1xSupplicant;
    std::unique_ptr<LedController> m_LedController;
    std::unique_ptr<RestApiAuthController> m_RestApiAuthController;
    SerialController m_SerialController;
    // Set while the on-screen display is shown; the key's edges arrive on the GPIO event thread.
    std::atomic<bool> m_OsdOn{false};
    QW::CSchedule::CEvent m_OsdKeyCheckEvent;
    QW::CSchedule::CEvent m_OsdOffEvent;
};
