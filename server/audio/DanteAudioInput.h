#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <log4cpp/Category.hh>

#include "COid.h"
#include "CSchedule.h"
#include "DanteAudioReceiver.h"
#include "DanteControllerWork.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "MediaDump.h"

class IpFpgaHal;
class DanteAudioHal;

namespace ZEL
{
class CServerDataEngine;
class CZelServer;
}  // namespace ZEL

// The audio the Dante module receives, brought into the FPGA as the unit's Dante audio source: it
// runs a DanteAudioReceiver while the audio controller enables Dante input
// (`danteaudioinputEnableStatus`), writes each block into the FPGA's Dante input area (four
// consecutive blocks, then the area's start again) and announces it, keeps the FPGA's receive
// filter for Dante traffic on the port `dantedeviceNic` names, and every 2000 ms publishes the
// stream's status in group "DanteAudioInput".
//
// Threads: change events, operations and the end of a transaction arrive on the framework's
// thread, the commit and the status poll run on the schedule's; one lock guards the settings they
// share, another the metadata the receiver's thread delivers. The blocks arrive on the receiver's
// thread, which alone owns the FPGA write offset while it runs.
class DanteAudioInput : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr uint32_t BLOCKS_PER_CYCLE = 4;
    // The metadata word carries a block's offset and byte count in 16 bits each.
    static constexpr uint32_t MAX_ANNOUNCED = 0xffff;
    // The receive-table entry that lets the Dante module's multicast traffic through.
    static constexpr uint32_t RX_ENTRY = 4;
    static constexpr uint32_t RX_CHANNEL = 4;
    static constexpr const char* RX_GROUP = "239.255.0.0";
    static constexpr uint16_t RX_PORT = 4321;
    static constexpr const char* DUMP_MARKER = "/dev/shm/dante_write_pcm";
    static constexpr const char* DUMP_FILE = "/dev/shm/dante_in.pcm";
    static constexpr uint64_t DUMP_CAP = 104857600;

    DanteAudioInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                    IpFpgaHal& ipFpgaHal, DanteAudioHal& danteAudioHal,
                    const std::string& segmentName = DanteAudio::SEGMENT_NAME);
    ~DanteAudioInput() override;
    DanteAudioInput(const DanteAudioInput&) = delete;
    DanteAudioInput& operator=(const DanteAudioInput&) = delete;

    void HandleEvent(const std::string& label, const ZEL::COid& instance, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void HandleZelEvent(ZelEvent_e event) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // The receiver's subscribers (its thread).
    void GetAudioData(uint64_t timestamp, const DanteAudio::Block_t& block);
    void GetAudioMetadata(const DanteAudio::AudioMetadata_t& metadata);

private:
    void UpdateVars();
    void UpdateIpFilter(NetworkConnector_e from, NetworkConnector_e to);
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
    IpFpgaHal& m_IpFpgaHal;
    DanteAudioHal& m_DanteAudioHal;

    // Guarded by m_Work's settings lock.
    Enable_e m_EnableStatus = ENABLE_OFF;
    NetworkConnector_e m_Nic = NETWORK_CONNECTOR_ETH0;

    std::mutex m_MetadataMutex;  // guards m_Metadata
    DanteAudio::AudioMetadata_t m_Metadata;

    // The receiver's thread's own; a commit asks for them to start again at 0 with the next block
    // (the receiver's loop may still be ending when the commit has stopped it).
    std::atomic<bool> m_RestartOffsets{false};
    uint32_t m_WriteOffset = 0;
    uint32_t m_BlockCount = 0;
    bool m_OversizeLogged = false;
    MediaDump m_Dump{DUMP_MARKER, DUMP_CAP};

    DanteAudioReceiver m_Receiver;
    DanteControllerWork m_Work{m_Schedule, [this] { CommitConfig(); }, [this] { UpdateStatus(); },
                               STATUS_PERIOD_MS};
};
