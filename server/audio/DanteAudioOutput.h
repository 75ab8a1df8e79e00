#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSchedule.h"
#include "DanteAudioSender.h"
#include "DanteControllerWork.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "MediaDump.h"

class DanteAudioHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The unit's own audio for the Dante module: it runs a DanteAudioSender while
// `danteaudiooutputEnable` is on and is its only source, reading the PCM the FPGA places in its
// 8192-byte Dante output ring; it sets the sender's latency and every 2000 ms publishes the
// stream's status in group "DanteAudioOutput", active only while the chosen audio source has
// audio. The audio controller routes the source into the ring and applies mute and volume.
//
// Threads: operations and the end of a transaction arrive on the framework's thread, the commit
// and the status poll run on the schedule's; one lock guards the settings they share, another the
// metadata the sender's thread delivers. The pulls arrive on the sender's thread, which alone owns
// the read offset while it runs.
class DanteAudioOutput : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t RING_BYTES = 8192;
    static constexpr const char* DUMP_MARKER = "/dev/shm/dante_write_pcm";
    static constexpr const char* DUMP_FILE = "/dev/shm/dante_out.pcm";
    static constexpr uint64_t DUMP_CAP = 104857600;

    DanteAudioOutput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                     DanteAudioHal& danteAudioHal, const std::string& segmentName = DanteAudio::SEGMENT_NAME);
    ~DanteAudioOutput() override;
    DanteAudioOutput(const DanteAudioOutput&) = delete;
    DanteAudioOutput& operator=(const DanteAudioOutput&) = delete;

    // It watches nothing.
    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    ZEL::CParam GetVolatileVal(const std::string& label, const ZEL::COid& inst,
                               ZEL::CServerDataEngine& engine) const override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void HandleZelEvent(ZelEvent_e event) override;

    // The sender's subscribers (its thread).
    void GetAudioData(uint32_t count, DanteAudio::Block_t& block);
    void GetAudioMetadata(const DanteAudio::AudioMetadata_t& metadata);
    // 1 when the source has audio, else 2.
    uint32_t GetAudioInputStatus(InputAudioSource_e source) const;

private:
    void UpdateVars();
    uint32_t ReadUnsigned(const std::string& label, const ZEL::COid& instance) const;
    // Scheduled work; the commit runs with the settings lock held, once a setting has changed.
    void CommitConfig();
    void UpdateStatus();
    void Publish(const std::string& label, uint64_t value)
    {
        DanteControllerWork::Publish(m_Engine, label, m_Inst, value);
    }

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    const ZEL::COid m_Inst;
    log4cpp::Category& m_Log;
    DanteAudioHal& m_DanteAudioHal;

    // Guarded by m_Work's settings lock.
    Enable_e m_Enable = ENABLE_OFF;
    InputAudioSource_e m_AudioSource = INPUT_AUDIO_SOURCE_IP;
    std::atomic<uint32_t> m_TxLatency{DanteAudioSender::DEFAULT_TX_LATENCY_MS};

    std::mutex m_MetadataMutex;  // guards m_Metadata
    DanteAudio::AudioMetadata_t m_Metadata;
    // The sender's thread's own; a commit asks for it to start again at 0 with the next pull (the
    // sender's loop may still be ending when the commit has stopped it).
    std::atomic<bool> m_RestartOffset{false};
    uint32_t m_ReadOffset = 0;
    MediaDump m_Dump{DUMP_MARKER, DUMP_CAP};

    DanteAudioSender m_Sender;
    DanteControllerWork m_Work{m_Schedule, [this] { CommitConfig(); }, [this] { UpdateStatus(); },
                               STATUS_PERIOD_MS};
};
