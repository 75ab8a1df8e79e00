#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "COid.h"
#include "CSchedule.h"
#include "FlowReceiver_t.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "NdiInput.h"
#include "GeneratorInput.h"
#include "VideoPreview.h"
#include "ScheduledWork.h"

class DanteAudioInput;
class HdmiInputSource;
class IpFpgaHal;
class IpmxInputSource;
class St20227FpgaHal;
class Lt8668sxControlHal;
class MipiControlHal;
class DigitalAudioHal;
class DanteAudioHal;
class VideoInputFpgaHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The one owner of the unit's inputs: builds them by unit mode and feature, keeps the
// input-selection settings ("InputSelection" .0: primary and secondary source, IP group, active
// source, a decoder's switching options) and every 200 ms publishes what the rest of the system
// takes as its input: the active source, the primary source's connection state, the active video
// format (the test pattern's while test mode is on) and the selected audio format. It programs
// the FPGA video-input timing whenever that format changes and, on a decoder, the FPGA
// input-switching registers at each commit.
//
// Threads: operations, transaction ends and change events arrive on the framework's thread and
// commit there; the status poll runs on the schedule's. One lock guards the state both touch.
class InputController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 200;
    static constexpr const char* SWITCH_USER = "InputController";
    // FPGA input-switching registers of a decoder.
    static constexpr uint32_t REG_SWITCH_ENABLE = 0x9a078;
    static constexpr uint32_t REG_SWITCH_MODE = 0x9a07c;
    static constexpr uint32_t REG_SWITCH_COMMON = 0x9a084;
    static constexpr uint32_t REG_SWITCH_CONTROL = 0x9a098;  // bit 2 is ours
    static constexpr uint32_t REG_SWITCH_DISPLAY = 0x9a0ac;
    static constexpr uint32_t REG_SWITCH_CHROMA = 0x9a070;
    static constexpr uint32_t VIDEO_INPUT_CFG = 0x2000000;

    InputController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& ipFpgaHal,
                    St20227FpgaHal& st20227FpgaHal, Lt8668sxControlHal& lt8668sxControlHal,
                    MipiControlHal& mipiControlHal, DigitalAudioHal& digitalAudioHal,
                    DanteAudioHal& danteAudioHal, VideoInputFpgaHal& videoInputFpgaHal);
    ~InputController() override;
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // Software flows come only from the generator inputs (type 4); none is built, so both answer
    // false.
    bool SubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver);
    bool UnsubscribeFlow(InputType_e type, unsigned long index, const FlowReceiver_t& receiver);

    // Forwarded to the IP input of the H.264/HEVC group when it is built.
    void SubscribeStreamChanged(const QW::CFunctor<void()>& functor);
    void UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor);

private:
    using Watch_t = std::pair<std::string, ZEL::COid>;

    // Each of these runs with m_Mutex held.
    void BuildInputs();
    void UpdateVars();
    void HandleVars(const std::string& label, const ZEL::COid& instance, const ZEL::CParam& value);
    void Commit();
    void CommitConfig();
    void UpdateStatus();
    void UpdateAudioStatus();
    Lock_e GetActiveSrcStatus() const;
    void UpdateActiveSrcStatus(const std::string& label, const ZEL::COid& instance, Lock_e state);
    void SetVideoInputPicture();
    void SwitchingConfig();
    void SetSeamlessSwitchingMode(Enable_e mode);

    void PollStatus();
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    void Publish(const std::string& label, const ZEL::COid& instance, uint32_t value);
    // Stores a setting and marks the configuration changed when it differs.
    void Store(uint32_t& setting, uint32_t value);

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    VideoPreview m_Preview;
    QW::CSchedule& m_Schedule;
    IpFpgaHal& m_IpFpgaHal;
    St20227FpgaHal& m_St20227FpgaHal;
    Lt8668sxControlHal& m_Lt8668sxControlHal;
    MipiControlHal& m_MipiControlHal;
    DigitalAudioHal& m_DigitalAudioHal;
    DanteAudioHal& m_DanteAudioHal;
    VideoInputFpgaHal& m_VideoInputFpgaHal;

    mutable std::mutex m_Mutex;
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;
    uint32_t m_Primary = INPUT_TYPE_HDMI;
    uint32_t m_Secondary = INPUT_TYPE_USBC;
    uint32_t m_IpGroup = INPUT_IP_GROUP_JPEGXS;
    uint32_t m_Active = 1;
    uint32_t m_SeamlessSwitching = ENABLE_OFF;
    uint32_t m_FastSwitching = ENABLE_OFF;
    uint32_t m_SwitchingDisplay = 1;
    uint32_t m_SwitchOn = 1;
    uint32_t m_RestoreOn = 1;
    uint32_t m_SwitchOverInterval = 10;
    bool m_SwitchOverPending = false;
    bool m_Changed = false;
    // The video input format last programmed into the FPGA.
    uint32_t m_VideoFormat = 0;
    uint32_t m_VideoChroma = 0;
    uint32_t m_VideoDepth = 0;
    uint32_t m_VideoTimingStd = 0;
    uint32_t m_NativeChroma = VIDEO_CHROMA_YCBCR422;
    uint32_t m_TestMode = ENABLE_OFF;
    QW::CSchedule::CEvent m_StatusEvent;
    std::vector<Watch_t> m_Watched;
    ScheduledWork m_Work{m_Schedule};

    std::vector<std::unique_ptr<HdmiInputSource>> m_HdmiInputs;
    std::vector<std::unique_ptr<NdiInput>> m_NdiInputs;
    std::vector<std::unique_ptr<DanteAudioInput>> m_DanteInputs;
    // The IP inputs by AV group: 0 JPEG XS (".0.1"), 1 H.264/HEVC (".0.2").
    std::map<AVGroup_e, std::unique_ptr<IpmxInputSource>> m_IpmxInputs;
    std::vector<std::unique_ptr<GeneratorInput>> m_GeneratorInputs;
};
