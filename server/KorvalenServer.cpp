#include "KorvalenServer.h"

#include <climits>

#include "CFile.h"
#include "CFs.h"
#include "COpS.h"
#include "CServerOpts.h"
#include "CStop.h"
#include "CThread.h"
#include "CTxnS.h"
#include "CommonInterface.h"
#include "DiscoverFeatures.h"
#include "FpgaMemAdapter.h"
#include "Path.h"
#include "Process.h"
#include "Str.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid AV_GROUP_1(".1");

// The variables the root answers, with the instance pattern of each subscription.
struct WatchedVar_t
{
    const char* label;
    const char* instPattern;
};
constexpr WatchedVar_t WATCHED_VARS[] = {
    {"alarmState", ".%"},           {"unitMode", ".%"},         {"utilityResetSettings", ".%"},
    {"profileApplyProfile", ".%"},  {"datetimeTimeZone", ".0"}, {"unitHttpEnable", ".0"},
};

constexpr char UNIT_MODE_ENCODER_TEXT[] = "2";
constexpr char FACTORY_RESET_PROGRAM[] = "/usr/sbin/default";
constexpr char TIME_ZONE_FILE[] = "/etc/timezone";

constexpr uint32_t ALARM_STATE_CLEAR = 1;
constexpr uint32_t ALARM_STATE_RAISED = 3;
constexpr int32_t UNIT_STATUS_NORMAL = 1;
constexpr int32_t UNIT_STATUS_ALARM = 2;

uint32_t ToNumber(const std::string& text)
{
    uint32_t number = 0;
    QW::Str::FromStr(text, number);
    return number;
}
}  // namespace

KorvalenServer::KorvalenServer(ZEL::CServerOpts& opts)
    : m_Log(log4cpp::Category::getInstance("kvz.KorvalenServer")),
      m_Schedule(),
      m_ScheduleThread(),
      m_Server(opts),
      m_DateTime(BuildScheduleThread(), UINT_MAX),
      m_NetworkSettings(m_Server, m_Schedule, QW::CIpAddress("10.0.0.61"), std::list<std::string>(),
                        std::list<std::string>()),
      m_Security(m_Server.GetDataEngine()),
      m_Utility(m_Server.GetDataEngine()),
      m_DiscoverHardware(m_Server.GetDataEngine()),
      m_GpioController(),
      m_I2cBus0("/dev/i2c-0"),
      m_I2cBus1("/dev/i2c-1"),
      m_Lt8668sxControlHal(m_I2cBus1, m_GpioController),
      m_Lt9611uxcControlHal(m_I2cBus0, m_GpioController),
      m_Lt86121exControlHal(m_I2cBus0, m_GpioController),
      m_MipiControlHal(RegisterWindow(), m_GpioController, m_Lt8668sxControlHal),
      m_IpmxFpgaHal(RegisterWindow()),
      m_IpFpgaHal(RegisterWindow()),
      m_PhyAdapter(m_Server.GetDataEngine(), m_Schedule),
      m_St20227FpgaHal(RegisterWindow()),
      m_VideoInputFpgaHal(RegisterWindow()),
      m_ClockRecoveryHal(RegisterWindow(), m_VideoInputFpgaHal),
      m_DigitalAudioHal(RegisterWindow(), m_Lt86121exControlHal),
      m_AnalogAudioHal(RegisterWindow(), m_GpioController),
      m_DanteAudioHal(RegisterWindow()),
      m_HardwareController(),
      m_KorvalenUpdate(m_Server.GetDataEngine()),
      m_FanControlHal(RegisterWindow()),
      m_Temperature(m_Server.GetDataEngine(), m_Schedule),
      m_FanControl(m_Server, m_Schedule, m_FanControlHal, m_Temperature),
      m_GpioEventHandler(m_GpioController),
      m_OsdGenerator(m_Server.GetDataEngine(), m_Lt8668sxControlHal),
      m_SerialController(m_Server, RegisterWindow())
{
    RegisterFeatures();
    SetUnitModel();
    // The profile variables are the root's; it answers them as a change sink, so the group has
    // no handler.
    m_Server.GetDataEngine().CreateGroup("Profile", UNIT_INST, nullptr);
    m_NetworkConnectStatus = std::make_unique<NetworkConnectStatus>(
        m_NetworkSettings, m_Server.GetDataEngine(), m_Schedule, RegisterWindow(), m_PhyAdapter);
    m_SoftwareController = std::make_unique<SoftwareController>(
        m_Server, m_Schedule, m_IpmxFpgaHal, m_IpFpgaHal, m_St20227FpgaHal, m_ClockRecoveryHal,
        m_Lt8668sxControlHal, m_MipiControlHal, m_Lt9611uxcControlHal, m_Lt86121exControlHal,
        m_DigitalAudioHal, m_AnalogAudioHal, m_DanteAudioHal, m_VideoInputFpgaHal);
    m_UsbSubsystem = std::make_unique<UsbSubsystem>(m_Server, m_Schedule);
    m_Dot1xSupplicant = std::make_unique<Dot1xSupplicant>(m_Server, m_Schedule);
    m_NmosSubsystemController = std::make_unique<NmosSubsystemController>(m_Server, m_Schedule, m_IpFpgaHal);
    Wire(true);
    m_LedController =
        std::make_unique<LedController>(m_Server, RegisterWindow(), m_I2cBus1, m_GpioController);
    m_RestApiAuthController = std::make_unique<RestApiAuthController>(m_Server);
    m_NmosSubsystemController->Start();
    StartServer();
    StartUnitVariables();
    StartKeys();
}

KorvalenServer::~KorvalenServer()
{
    // The NMOS node calls back from its own threads: it ends them before its wiring goes, so no
    // callback reaches a root that is half destroyed.
    m_NmosSubsystemController->StopNmos();
    // No delegate may call into a controller once members start to go.
    Wire(false);
    // Nothing queued on the root schedule may run once members start to go, and no key edge may
    // arm an event on it.
    m_ScheduleThread->Cancel();
    m_ResetKeyEvent.Cancel();
    m_GpioEventHandler.Stop();
    for (const WatchedVar_t& var : WATCHED_VARS)
    {
        m_Server.GetDataEngine().Unsubscribe(var.label, this, var.instPattern);
    }
    m_Server.Stop();
    // The members go in reverse declaration order.
}

void KorvalenServer::Wire(bool wire)
{
    NmosSubsystemController* nmos = m_NmosSubsystemController.get();
    SoftwareController* software = m_SoftwareController.get();
    const QW::CFunctor<void()> restartGop =
        QW::MakeFunctor(software, &SoftwareController::RestartEncoderStreamGop);
    const QW::CFunctor<void(const std::string&)> applyEdid =
        QW::MakeFunctor(software, &SoftwareController::ApplyEdid);
    const QW::CFunctor<void()> usbIpStatus =
        QW::MakeFunctor(nmos, &NmosSubsystemController::UpdateUsbIpServerStatus);
    const SoftwareController::UpdateVars_t updateVars =
        QW::MakeFunctor(nmos, &NmosSubsystemController::ProcessVarsEvent);
    const QW::CFunctor<void()> privateCtl = QW::MakeFunctor(nmos, &NmosSubsystemController::SendPrivateCtl);
    const QW::CFunctor<void(bool)> osdControl = QW::MakeFunctor(&m_OsdGenerator, &OsdGenerator::EnableOsd);
    if (wire)
    {
        nmos->SubscribeRestartEncoderStreamGop(restartGop);
        nmos->SubscribeApplyEdid(applyEdid);
        m_UsbSubsystem->SubscribeUsbIpServerStatus(usbIpStatus);
        software->SubscribeUpdateVars(updateVars);
        software->SubscribeSendPrivateCtl(privateCtl);
        software->SubscribeOsdControl(osdControl);
    }
    else
    {
        nmos->UnsubscribeRestartEncoderStreamGop(restartGop);
        nmos->UnsubscribeApplyEdid(applyEdid);
        m_UsbSubsystem->UnsubscribeUsbIpServerStatus(usbIpStatus);
        software->UnsubscribeUpdateVars(updateVars);
        software->UnsubscribeSendPrivateCtl(privateCtl);
        software->UnsubscribeOsdControl(osdControl);
    }
}

ZEL::CServerDataEngine& KorvalenServer::BuildScheduleThread()
{
    m_ScheduleThread = std::make_unique<ZEL::CDbThread>(
        m_Server.GetDataEngine(), QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule),
        QW::CThread::GetPriority());
    // Cancel wakes the thread from its wait for the next event.
    m_ScheduleThread->SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    return m_Server.GetDataEngine();
}

IMemAdapter& KorvalenServer::RegisterWindow()
{
    return *FpgaMemAdapter::Instance();
}

void KorvalenServer::StartServer()
{
    m_Server.StartServer();
    m_Server.AddVersion("ZEL", "ZEL", "korvalen.r8984", "");
    m_Server.AddVersion("ZELSVN", "ZEL SVN#", "b'8984'", "");
    m_Log.debug("Listen for clients");
    m_Server.StartListening();
    m_ScheduleThread->Run();
    Publish("unitServerStatus", UNIT_INST, "1");
    Publish("unitStatus", UNIT_INST, std::to_string(m_UnitStatus));
}

void KorvalenServer::StartUnitVariables()
{
    for (const WatchedVar_t& var : WATCHED_VARS)
    {
        m_Server.GetDataEngine().Subscribe(var.label, this, var.instPattern);
    }
    SetTimeZone(ReadText("datetimeTimeZone", UNIT_INST));
    BootconfSignature("boot_failure_cnt", "0");
    CorrectConfig();
    UpdateVars();
}

void KorvalenServer::Publish(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Server.GetDataEngine().UpdateVar(label, inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

std::string KorvalenServer::ReadText(const std::string& label, const ZEL::COid& inst)
{
    return m_Server.GetDataEngine().GetVar(DB_AUTH_USER, label, inst).Val().ToString("");
}

uint32_t KorvalenServer::ReadNumber(const std::string& label, const ZEL::COid& inst)
{
    return m_Server.GetDataEngine().GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void KorvalenServer::HandleEvent(const std::string& label, const ZEL::COid&, const std::string& oldValue,
                                 const std::string& newValue, const ZEL::CParam&)
{
    if (label == "alarmState")
    {
        SetUnitStatus(newValue);
    }
    else if (label == "unitMode")
    {
        ProcessUnitMode(oldValue, newValue);
    }
    else if (label == "utilityResetSettings")
    {
        // Read by the utility service's own rule, so that its reset of the stored settings and
        // this part of the reset come together or not at all.
        if (ZEL::CUtility::IsResetRequest(newValue))
        {
            ProcessFactoryReset();
        }
    }
    else if (label == "profileApplyProfile")
    {
        m_ApplyProfile = true;
        CheckProfile();
    }
    else if (label == "datetimeTimeZone")
    {
        SetTimeZone(newValue);
    }
    else if (label == "unitHttpEnable")
    {
        ProcessUnitHttpEnable(newValue);
    }
}

void KorvalenServer::SetUnitStatus(const std::string& newValue)
{
    int32_t status = UNIT_STATUS_NORMAL;
    switch (ToNumber(newValue))
    {
    case ALARM_STATE_RAISED:
        status = UNIT_STATUS_ALARM;
        break;
    case ALARM_STATE_CLEAR:
        status = m_Server.GetDataEngine().FindByValue(DB_AUTH_USER, "alarmState.%", "3").Val().IsNull()
                     ? UNIT_STATUS_NORMAL
                     : UNIT_STATUS_ALARM;
        break;
    default:
        return;
    }
    if (m_UnitStatus.exchange(status) != status)
    {
        Publish("unitStatus", UNIT_INST, std::to_string(status));
    }
}

void KorvalenServer::ProcessUnitMode(const std::string& oldValue, const std::string& newValue)
{
    m_Log.debug("%s oldVal = %s newVal = %s", "ProcessUnitMode", oldValue.c_str(), newValue.c_str());
    // Writing the value held raises no change, so answering a client's change ends here.
    Publish("unitMode", UNIT_INST, UNIT_MODE_ENCODER_TEXT);
}

void KorvalenServer::ProcessFactoryReset()
{
    if (QW::Process::Run({FACTORY_RESET_PROGRAM}) == QW::Process::kCannotStart)
    {
        m_Log.error("%s(): system() call %s failed.", "ProcessFactoryReset", FACTORY_RESET_PROGRAM);
    }
    CommonInterface::SetUnitMode(UNIT_MODE_ENCODER_TEXT, m_Log);
}

void KorvalenServer::CheckProfile()
{
    m_Log.debug("m_ApplyProfile = %u m_UnitModeChanged = %u", unsigned(m_ApplyProfile), unsigned(m_UnitModeChanged));
    if (m_ApplyProfile && m_UnitModeChanged)
    {
        m_ApplyProfile = false;
        m_UnitModeChanged = false;
        Publish("profileApplyProfileReboot", UNIT_INST, "1");
    }
}

void KorvalenServer::SetTimeZone(const std::string& zone)
{
    const std::string zoneFile = std::string(ZEL::CDateTime::ZONEINFO_DIR) + zone;
    // Only a zone name under the zone folder is taken, never a path that leads out of it.
    std::string why;
    if (!ZEL::CDateTime::IsValidZone(zone, why))
    {
        m_Log.error("%s(%u): The %s file is not exist.", "SetTimeZone", __LINE__, zoneFile.c_str());
        return;
    }
    if (!QW::CFs::ReplaceFile(TIME_ZONE_FILE, zoneFile + "\n", 0644))
    {
        m_Log.error("%s(): cannot write %s", "SetTimeZone", TIME_ZONE_FILE);
    }
}

void KorvalenServer::ProcessUnitHttpEnable(const std::string& value)
{
    m_Log.debug("%s: unitHttpEnable changed to %s", "ProcessUnitHttpEnable", value.c_str());
    const char switchText = ToNumber(value) == 1 ? '1' : '0';
    QW::CFile file;
    if (!file.Open(HTTP_SWITCH_FILE, 4, 0, false))
    {
        m_Log.error("%s: failed to open %s for write", "ProcessUnitHttpEnable", HTTP_SWITCH_FILE);
        return;
    }
    if (file.Write(&switchText, 1) != 1)
    {
        m_Log.error("%s: failed to write http-enabled switch", "ProcessUnitHttpEnable");
    }
}

bool KorvalenServer::BootconfSignature(const std::string& key, const std::string& value)
{
    const std::string mountPoint = BOOTCONF_MOUNT_POINT;
    if (!QW::CFs::FsNodeExists(mountPoint) && !QW::CFs::MkDir(mountPoint, 0755))
    {
        m_Log.error("Prepare mount point %s failed!", mountPoint.c_str());
        return false;
    }
    const int mounted = QW::Process::Run(
        {"/bin/mount", QW::Path::Resolve(BOOTCONF_DEV), QW::Path::Resolve(mountPoint)});
    if (mounted != 0)
    {
        m_Log.error("Mount %s to %s failed(%d)!", BOOTCONF_DEV, mountPoint.c_str(), mounted);
        return false;
    }
    bool ok = true;
    const std::string flagFile = mountPoint + key;
    if (!CommonInterface::WriteFile(flagFile, key + "=" + value + "\n\n"))
    {
        m_Log.error("%s(%u): write %s failed", "BootconfSignature", __LINE__, flagFile.c_str());
        ok = false;
    }
    if (QW::Process::Run({"/bin/sync"}) == QW::Process::kCannotStart)
    {
        m_Log.error("%s(%u): system() call sync failed.", "BootconfSignature", __LINE__);
    }
    // The card gets a moment to settle before the partition goes; a stop asked for meanwhile cuts
    // the pause short, and the partition still goes, as what was written is synced.
    QW::CStop::WaitMs(1000);
    const int unmounted = QW::Process::Run({"/bin/umount", QW::Path::Resolve(mountPoint)});
    if (unmounted != 0)
    {
        m_Log.error("Umount %s failed(%d)!", mountPoint.c_str(), unmounted);
        return false;
    }
    return ok;
}

void KorvalenServer::CorrectConfig()
{
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    if (!features.IsFeatureSupported(DiscoverFeatures::FEATURE_JPEGXS_IPMX))
    {
        Publish("inputselectionIpGroup", UNIT_INST, "2");
        Publish("inputselectionAudioIpGroup", UNIT_INST, "2");
    }
    else if (!features.IsFeatureSupported(DiscoverFeatures::FEATURE_AVC_HEVC))
    {
        Publish("inputselectionIpGroup", UNIT_INST, "1");
        Publish("inputselectionAudioIpGroup", UNIT_INST, "1");
    }

    Publish("hdmioutputEnable", AV_GROUP_1, "1");
    Publish("unitMode", UNIT_INST, UNIT_MODE_ENCODER_TEXT);
    Publish("hdmioutputHdcpType", AV_GROUP_1, "9");

    if (CommonInterface::GetUnitMode(m_Server.GetDataEngine(), m_Log) != UNIT_MODE_ENCODER)
    {
        return;
    }
    // Selections an encoder cannot make go back to the first input.
    struct Selection_t
    {
        const char* label;
        const ZEL::COid& inst;
        uint32_t refused;
    };
    const Selection_t selections[] = {
        {"inputselectionPrimary", UNIT_INST, 3},
        {"inputselectionAudioSource", UNIT_INST, 4},
        {"analogaudioInputAudioSource", AV_GROUP_1, 4},
        {"danteaudiooutputAudioSource", AV_GROUP_1, 4},
    };
    for (const Selection_t& selection : selections)
    {
        if (ReadNumber(selection.label, selection.inst) == selection.refused)
        {
            Publish(selection.label, selection.inst, "1");
        }
    }
    const uint32_t videoMode = ReadNumber("outputVideoMode", UNIT_INST);
    if (videoMode != 1 && videoMode != 4)
    {
        Publish("outputVideoMode", UNIT_INST, "1");
    }
}

void KorvalenServer::CheckConfig(const std::string& mode)
{
    struct Selection_t
    {
        const char* label;
        const ZEL::COid& inst;
        const char* encoder;
        const char* other;
    };
    const Selection_t selections[] = {
        {"analogaudioDirection", AV_GROUP_1, "1", "2"},
        {"analogaudioInputAudioSource", AV_GROUP_1, "1", "4"},
        {"inputselectionPrimary", UNIT_INST, "1", "3"},
        {"inputselectionAudioSource", UNIT_INST, "1", "4"},
        {"danteaudiooutputAudioSource", AV_GROUP_1, "1", "4"},
    };
    const bool encoder = ToNumber(mode) == uint32_t(UNIT_MODE_ENCODER);
    for (const Selection_t& selection : selections)
    {
        Publish(selection.label, selection.inst, encoder ? selection.encoder : selection.other);
    }
    for (const char* label : {"nmosLastConnectId", "nmosLastConnectAudioId", "nmosLastConnectAncId"})
    {
        Publish(label, UNIT_INST, "");
    }
}

void KorvalenServer::UpdateVars()
{
    ProcessUnitHttpEnable(ReadText("unitHttpEnable", UNIT_INST));
}

void KorvalenServer::RegisterFeatures()
{
    m_Log.debug("%s", "RegisterFeatures");
    DiscoverFeatures::Instance().Init();
}

void KorvalenServer::SetUnitModel()
{
    std::string model = m_DiscoverHardware.GetUnitModel();
    const DiscoverFeatures& features = DiscoverFeatures::Instance();
    const auto first = MODEL_ALIAS_MAP_1.find(model);
    const auto second = MODEL_ALIAS_MAP_2.find(model);
    if (first != MODEL_ALIAS_MAP_1.end() && features.IsFeatureSupported(DiscoverFeatures::FEATURE_MODEL_ALIAS_FIRST))
    {
        model = first->second;
    }
    else if (second != MODEL_ALIAS_MAP_2.end() &&
             features.IsFeatureSupported(DiscoverFeatures::FEATURE_MODEL_ALIAS_SECOND))
    {
        model = second->second;
    }
    Publish("unitModel", UNIT_INST, model);
}

void KorvalenServer::StartKeys()
{
    m_ResetKeyEvent =
        m_Schedule.AddEvent(QW::MakeFunctor(this, &KorvalenServer::CheckResetKey), RESET_KEY_POLL_MS, true);
    m_GpioEventHandler.AddEvent(OSD_KEY_PIN_NUM, GpioController::GPIO_PIN_TYPE_MIO,
                                GpioController::GPIO_EDGE_BOTH,
                                QW::MakeFunctor(this, &KorvalenServer::CheckKeyProcess));
}

int KorvalenServer::ReadKey(uint32_t pin)
{
    bool level = true;
    if (m_GpioController.GetValue(pin, GpioController::GPIO_PIN_TYPE_MIO, level) != 0)
    {
        return KEY_RELEASED;
    }
    return level ? KEY_RELEASED : KEY_PRESSED;
}

void KorvalenServer::CheckResetKey()
{
    if (ReadKey(RESET_KEY_PIN_NUM) != KEY_PRESSED)
    {
        m_ResetKeyCount = 0;
        return;
    }
    if (++m_ResetKeyCount < RESET_KEY_HELD_POLLS)
    {
        return;
    }
    m_Log.debug("The reset key button is pressed, factory reset and restart unit.");
    BootconfSignature("boot_caused_by_reset", "1");
    ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    ZEL::COpS reset(ZEL::COp("utilityResetSettings", ZEL::COid("0"), ZEL::CParam("1")));
    ZEL::CTxnS resetTxn;
    m_Utility.ExecuteOp(reset, resetTxn, engine);
    ProcessFactoryReset();
    ZEL::COpS reboot(ZEL::COp("updateRebootUnit", ZEL::COid("0"), ZEL::CParam("1")));
    ZEL::CTxnS rebootTxn;
    m_KorvalenUpdate.ExecuteOp(reboot, rebootTxn, engine);
    m_ResetKeyCount = 0;
}

void KorvalenServer::CheckKeyProcess(unsigned int pin, int value)
{
    m_Log.debug("KEY %u val %d", pin, value);
    if (pin == OSD_KEY_PIN_NUM && value == KEY_PRESSED)
    {
        // A press counts once the key still reads pressed after the bounce time.
        m_OsdKeyCheckEvent.Cancel();
        m_OsdKeyCheckEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &KorvalenServer::CheckOsdKey),
                                                 OSD_KEY_DEBOUNCE_MS, false);
    }
}

void KorvalenServer::CheckOsdKey()
{
    if (ReadKey(OSD_KEY_PIN_NUM) != KEY_PRESSED)
    {
        return;
    }
    uint32_t delayMs = 0;
    if (!m_OsdOn)
    {
        m_Log.debug("Turn On OSD");
        m_OsdOn = true;
        m_LedController->SetIdLedStatus(true);
        m_OsdGenerator.EnableOsd(true);
        delayMs = OSD_SHOWN_MS;
    }
    // A press while the display is shown hides it at once.
    m_OsdOffEvent.Cancel();
    m_OsdOffEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &KorvalenServer::TurnOffOsd), delayMs, false);
}

void KorvalenServer::TurnOffOsd()
{
    m_Log.debug("Turn Off OSD");
    m_OsdOn = false;
    m_LedController->SetIdLedStatus(false);
    m_OsdGenerator.EnableOsd(false);
}
