/*
 * Moves audio blocks from a Dante receiver into the FPGA and reports on the stream. An enable
 * change marks the shared DanteControllerWork as changed, and the end of a transaction then posts
 * CommitConfig, which stops the receiver and starts it again if enabled. From there the receiver's
 * thread drives GetAudioData and GetAudioMetadata, while the poll copies the metadata out and
 * publishes it. A port change takes a shorter path: it rewrites the receive filter and leaves the
 * receiver running.
 */
#include "DanteAudioInput.h"

#include "CIpAddress.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "DanteAudioHal.h"
#include "IpFpgaHal.h"
#include "IpmxCommon.h"
#include "ProductConstants.h"

namespace
{
constexpr const char* ENABLE_STATUS = "danteaudioinputEnableStatus";
constexpr const char* DEVICE_NIC = "dantedeviceNic";
constexpr const char* CLEAR_STATUS = "danteaudioinputClearStatusApply";
const ZEL::COid DEVICE_INST(".1");
}  // namespace

DanteAudioInput::DanteAudioInput(ZEL::CZelServer& server, const ZEL::COid& instance, QW::CSchedule& schedule,
                                 IpFpgaHal& ipFpgaHal, DanteAudioHal& danteAudioHal,
                                 const std::string& segmentName)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Inst(instance),
      m_Log(log4cpp::Category::getInstance("kvz.DanteAudioInput" + instance.OidStr())),
      m_IpFpgaHal(ipFpgaHal),
      m_DanteAudioHal(danteAudioHal),
      m_Receiver(segmentName)
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("DanteAudioInput", m_Inst, this);
    m_Engine.Subscribe(ENABLE_STATUS, this, m_Inst);
    m_Engine.Subscribe(DEVICE_NIC, this, DEVICE_INST);
    m_Receiver.SubscribeAudio(QW::MakeFunctor(this, &DanteAudioInput::GetAudioData));
    m_Receiver.SubscribeAudioMetadata(QW::MakeFunctor(this, &DanteAudioInput::GetAudioMetadata));
    NetworkConnector_e nic;
    {
        std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
        UpdateVars();
        nic = m_Nic;
    }
    // At start both ports are the same: the filter entry is switched off and on again, so it ends
    // enabled.
    UpdateIpFilter(nic, nic);
    // The changed mark starts set, so this posts a first commit, which also arms the status poll
    // even while input is off.
    HandleZelEvent(ZEL_EVENT_END_OF_TXN);
}

DanteAudioInput::~DanteAudioInput()
{
    m_Receiver.Stop();
    m_Server.UnregZelEventHandler(this);
    m_Engine.Unsubscribe(ENABLE_STATUS, this, m_Inst);
    m_Engine.Unsubscribe(DEVICE_NIC, this, DEVICE_INST);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    m_Receiver.UnsubscribeAudio(QW::MakeFunctor(this, &DanteAudioInput::GetAudioData));
    m_Receiver.UnsubscribeAudioMetadata(QW::MakeFunctor(this, &DanteAudioInput::GetAudioMetadata));
}

// Called with the settings lock held. It reads the port alone; m_EnableStatus keeps ENABLE_OFF
// until a change event sets it.
void DanteAudioInput::UpdateVars()
{
    m_Nic =
        NetworkConnector_e(m_Engine.GetVar(DB_AUTH_USER, DEVICE_NIC, DEVICE_INST, true).Val().ToUInt32(0));
}

void DanteAudioInput::HandleEvent(const std::string& label, const ZEL::COid&, const std::string& oldValue,
                                  const std::string& newValue, const ZEL::CParam&)
{
    const uint32_t value = ZEL::CParam(newValue).ToUInt32(0);
    if (label == ENABLE_STATUS)
    {
        std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
        m_EnableStatus = Enable_e(value);
        if (ZEL::CParam(oldValue).ToUInt32(0) != value)
            m_Work.MarkChanged();
    }
    else if (label == DEVICE_NIC)
    {
        NetworkConnector_e from;
        {
            // The lock covers just the swap: EndOfTransaction below takes the same non-recursive
            // mutex and would deadlock if it were still held.
            std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
            from = m_Nic;
            m_Nic = NetworkConnector_e(value);
        }
        UpdateIpFilter(from, NetworkConnector_e(value));
    }
    // A change commits without waiting for the transaction's end.
    m_Work.EndOfTransaction();
}

void DanteAudioInput::HandleZelEvent(ZelEvent_e event)
{
    if (event == ZEL_EVENT_END_OF_TXN)
        m_Work.EndOfTransaction();
}

void DanteAudioInput::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    if (ops.Label() == CLEAR_STATUS)
        m_Receiver.ClearStatus();
}

void DanteAudioInput::CommitConfig()
{
    m_Receiver.Stop();
    // Set before Start, so that the new run's first non-empty block begins at offset 0.
    m_RestartOffsets = true;
    // DanteControllerWork::Commit already holds the settings lock, so m_EnableStatus is read
    // without taking it here.
    if (m_EnableStatus == ENABLE_ON)
    {
        m_Log.debug("%s Start dante audio receive", "CommitConfig");
        m_Receiver.Start();
    }
}

void DanteAudioInput::UpdateIpFilter(NetworkConnector_e from, NetworkConnector_e to)
{
    const QW::CIpAddress group(RX_GROUP);
    // Off before on: when both ports are equal, the reverse order would leave the entry disabled.
    m_IpFpgaHal.SetRxDestinationIpAndPort(from, ENABLE_OFF, RX_ENTRY, RX_CHANNEL, 1, 0, group, RX_PORT, 5);
    m_IpFpgaHal.SetRxDestinationIpAndPort(to, ENABLE_ON, RX_ENTRY, RX_CHANNEL, 1, 0, group, RX_PORT, 5);
}

void DanteAudioInput::GetAudioMetadata(const DanteAudio::AudioMetadata_t& metadata)
{
    std::lock_guard<std::mutex> hold(m_MetadataMutex);
    m_Metadata = metadata;
}

void DanteAudioInput::GetAudioData(uint64_t, const DanteAudio::Block_t& block)
{
    // Returns before the restart flag is taken, so a pending restart waits for a block with data.
    if (block.empty())
        return;
    if (m_RestartOffsets.exchange(false))
    {
        m_WriteOffset = 0;
        m_BlockCount = 0;
    }
    const QW::CSlice<int32_t>& slice = block[0];
    // Widened before multiplying, so a long slice cannot wrap past the limit below: 16383 values
    // give 65532 bytes and pass, 16384 give 65536 and are refused.
    const uint64_t bytes = uint64_t(slice.Length()) * sizeof(int32_t);
    // The FPGA learns a block's place and size in 16 bits each: a block it cannot be told of is
    // not written.
    if (bytes > MAX_ANNOUNCED || m_WriteOffset > MAX_ANNOUNCED)
    {
        if (!m_OversizeLogged)
        {
            m_OversizeLogged = true;
            m_Log.error("%s(): a block of %llu bytes at offset %u cannot be announced to the FPGA",
                        "GetAudioData", static_cast<unsigned long long>(bytes), m_WriteOffset);
        }
        return;
    }
    // Samples go in before the metadata that announces them, so the FPGA is not told of data still
    // to be written.
    m_DanteAudioHal.WriteAudioInputData(m_WriteOffset, slice);
    m_DanteAudioHal.WriteAudioInputMetadata(0, m_WriteOffset, uint32_t(bytes));
    m_WriteOffset += uint32_t(bytes);
    // With 1024-value slices the offsets run 0, 4096, 8192, 12288; the fourth block brings the
    // count to 4 and the next one starts at 0.
    if (++m_BlockCount % BLOCKS_PER_CYCLE == 0)
    {
        m_WriteOffset = 0;
        m_BlockCount = 0;
    }
    m_Dump.Write(DUMP_FILE, slice.Data(), size_t(bytes));
}

void DanteAudioInput::UpdateStatus()
{
    const DanteAudio::AudioStatus_t status = m_Receiver.GetStatus();
    DanteAudio::AudioMetadata_t metadata;
    {
        // Copied under the lock and published after it, so database updates do not hold up the
        // receiver's thread.
        std::lock_guard<std::mutex> hold(m_MetadataMutex);
        metadata = m_Metadata;
    }
    Publish("danteaudioinputSampleRate", IpmxCommon::GetTranslateAudioSampleRate(metadata.sampleRate));
    Publish("danteaudioinputChannels", metadata.channels);
    Publish("danteaudioinputActiveStatus", status.active ? ENABLE_ON : ENABLE_OFF);
    Publish("danteaudioinputSamplesPerPeriod", metadata.samplesPerPeriod);
    Publish("danteaudioinputSamplesPerChannel", metadata.samplesPerChannel);
    Publish("danteaudioinputMaxNumSamples", status.maxNumSamples);
    Publish("danteaudioinputSamplesMaxTimestampDiff", status.samplesMaxTimestampDiff);
}
