/*
 * Feeds a Dante sender from the FPGA's output ring and reports whether the chosen source carries
 * audio. ExecuteOp stores settings and marks the ones that need a restart; HandleZelEvent then has
 * DanteControllerWork post CommitConfig, which stops the sender, resets the stream state, applies
 * the latency and starts it if enabled. The sender delivers the metadata and pulls samples through
 * GetAudioData, whose read size depends on that metadata's channel count. UpdateStatus joins the
 * sender's status with the source's state read from the database.
 */
#include "DanteAudioOutput.h"

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "DanteAudioHal.h"
#include "IpmxCommon.h"
#include "ProductConstants.h"

namespace
{
constexpr const char* ENABLE = "danteaudiooutputEnable";
constexpr const char* AUDIO_SOURCE = "danteaudiooutputAudioSource";
constexpr const char* TX_LATENCY = "danteaudiooutputTxLatency";
constexpr const char* CLEAR_STATUS = "danteaudiooutputClearStatusApply";
const ZEL::COid UNIT_INST(".0");
const ZEL::COid NEIGHBOUR_INST(".1");
const ZEL::COid IP_AUDIO_GROUP1(".1.1.2.1");
const ZEL::COid IP_AUDIO_GROUP2(".2.1.2.1");
}  // namespace

DanteAudioOutput::DanteAudioOutput(ZEL::CZelServer& server, const ZEL::COid& instance,
                                   QW::CSchedule& schedule, DanteAudioHal& danteAudioHal,
                                   const std::string& segmentName)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Inst(instance),
      m_Log(log4cpp::Category::getInstance("kvz.DanteAudioOutput" + instance.OidStr())),
      m_DanteAudioHal(danteAudioHal),
      m_Sender(segmentName)
{
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup("DanteAudioOutput", m_Inst, this);
    m_Sender.SubscribeAudio(QW::MakeFunctor(this, &DanteAudioOutput::GetAudioData));
    m_Sender.SubscribeAudioMetadata(QW::MakeFunctor(this, &DanteAudioOutput::GetAudioMetadata));
    {
        std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
        UpdateVars();
    }
    HandleZelEvent(ZEL_EVENT_END_OF_TXN);
}

DanteAudioOutput::~DanteAudioOutput()
{
    m_Sender.Stop();
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_Work.Close();
    m_Sender.UnsubscribeAudio(QW::MakeFunctor(this, &DanteAudioOutput::GetAudioData));
    m_Sender.UnsubscribeAudioMetadata(QW::MakeFunctor(this, &DanteAudioOutput::GetAudioMetadata));
}

void DanteAudioOutput::UpdateVars()
{
    m_Enable = Enable_e(ReadUnsigned(ENABLE, m_Inst));
    m_AudioSource = InputAudioSource_e(ReadUnsigned(AUDIO_SOURCE, m_Inst));
    m_TxLatency = ReadUnsigned(TX_LATENCY, m_Inst);
}

uint32_t DanteAudioOutput::ReadUnsigned(const std::string& label, const ZEL::COid& instance) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, instance, true).Val().ToUInt32(0);
}

void DanteAudioOutput::HandleEvent(const std::string&, const ZEL::COid&, const std::string&,
                                   const std::string&, const ZEL::CParam&)
{
}

// Answers from the atomic, so a reader need not take the settings lock; a label other than the
// latency gets an empty value.
ZEL::CParam DanteAudioOutput::GetVolatileVal(const std::string& label, const ZEL::COid&,
                                             ZEL::CServerDataEngine&) const
{
    if (label == TX_LATENCY)
        return ZEL::CParam(m_TxLatency.load());
    return ZEL::CParam();
}

void DanteAudioOutput::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    const std::string& label = ops.Label();
    m_Log.debug("%s(%u) %s", "ExecuteOp", __LINE__, label.c_str());
    const uint32_t value = ops.Value().ToUInt32(0);
    // Held over the whole operation; the commit is therefore left to HandleZelEvent, as
    // EndOfTransaction locks the same mutex.
    std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
    if (label == ENABLE)
    {
        // Compared before the assignment, so setting the current value again does not restart the
        // sender.
        if (value != m_Enable)
            m_Work.MarkChanged();
        m_Enable = Enable_e(value);
    }
    else if (label == AUDIO_SOURCE)
    {
        // Not marked as changed: the source affects only the published active status, and the next
        // poll picks it up.
        m_AudioSource = InputAudioSource_e(value);
    }
    else if (label == TX_LATENCY)
    {
        if (value != m_TxLatency)
            m_Work.MarkChanged();
        m_TxLatency = value;
    }
    else if (label == CLEAR_STATUS)
    {
        m_Sender.ClearStatus();
    }
}

void DanteAudioOutput::HandleZelEvent(ZelEvent_e event)
{
    if (event == ZEL_EVENT_END_OF_TXN)
        m_Work.EndOfTransaction();
}

void DanteAudioOutput::CommitConfig()
{
    m_Sender.Stop();
    {
        // Without this reset the poll would go on publishing the stopped stream's format. The
        // caller already holds the settings lock, so code holding the metadata lock must not ask
        // for the settings lock.
        std::lock_guard<std::mutex> metadata(m_MetadataMutex);
        m_Metadata = DanteAudio::AudioMetadata_t();
    }
    m_RestartOffset = true;
    m_Sender.SetTxLatency(m_TxLatency);
    if (m_Enable == ENABLE_ON)
    {
        m_Log.debug("%s Start dante audio send", "CommitConfig");
        m_Sender.Start();
    }
}

void DanteAudioOutput::GetAudioMetadata(const DanteAudio::AudioMetadata_t& metadata)
{
    std::lock_guard<std::mutex> hold(m_MetadataMutex);
    m_Metadata = metadata;
}

void DanteAudioOutput::GetAudioData(uint32_t count, DanteAudio::Block_t& block)
{
    // An empty pull leaves the restart flag set for the next real one.
    if (count == 0)
        return;
    if (m_RestartOffset.exchange(false))
        m_ReadOffset = 0;
    uint32_t channels;
    {
        std::lock_guard<std::mutex> hold(m_MetadataMutex);
        channels = m_Metadata.channels;
    }
    // A pull counts samples per channel: 48 samples of 8 channels make 384 values, or 1536 bytes.
    const uint32_t n = count * channels;
    QW::CSlice<int32_t> slice(n);
    m_DanteAudioHal.ReadAudioData(m_ReadOffset, slice);
    // A read is not split at the ring's end: the offset goes on with what lies beyond it.
    m_ReadOffset += n * uint32_t(sizeof(int32_t));
    // At offset 7680 a 1536-byte read gives 9216, which becomes 1024. One subtraction is enough
    // while a single read is no longer than the ring.
    if (m_ReadOffset >= RING_BYTES)
        m_ReadOffset -= RING_BYTES;
    block.push_back(slice);
    m_Dump.Write(DUMP_FILE, slice.Data(), size_t(n) * sizeof(int32_t));
}

uint32_t DanteAudioOutput::GetAudioInputStatus(InputAudioSource_e source) const
{
    switch (source)
    {
        case INPUT_AUDIO_SOURCE_HDMI:
            // Source type 1 is the one value that means no audio here, the reverse of the analog
            // test below.
            return ReadUnsigned("hdmiinputAudioSourceType", NEIGHBOUR_INST) == 1 ? 2 : 1;
        case INPUT_AUDIO_SOURCE_DANTE:
            // Handed on as published; UpdateStatus looks for 1 alone, so another value counts as
            // no audio.
            return ReadUnsigned("danteaudioinputActiveStatus", NEIGHBOUR_INST);
        case INPUT_AUDIO_SOURCE_ANALOG:
            return ReadUnsigned("analogaudioInputStatus", NEIGHBOUR_INST) == 1 ? 1 : 2;
        case INPUT_AUDIO_SOURCE_IP:
        {
            const bool first = ReadUnsigned("inputselectionAudioIpGroup", UNIT_INST) == 1;
            return ReadUnsigned("ipmxinputConnectionStatus", first ? IP_AUDIO_GROUP1 : IP_AUDIO_GROUP2) == 1
                       ? 1
                       : 2;
        }
        default:
            // A source not listed above has no state to look up and counts as having audio.
            return 1;
    }
}

void DanteAudioOutput::UpdateStatus()
{
    const DanteAudio::AudioStatus_t status = m_Sender.GetStatus();
    InputAudioSource_e source;
    {
        // Released before GetAudioInputStatus reads the database, so operations are not held up by
        // those reads.
        std::lock_guard<std::mutex> hold(m_Work.SettingsMutex());
        source = m_AudioSource;
    }
    // Both must hold: with an HDMI source of type 1 the lookup gives 2, and even a running sender
    // is published as off.
    const bool active = status.active && GetAudioInputStatus(source) == 1;
    DanteAudio::AudioMetadata_t metadata;
    {
        std::lock_guard<std::mutex> hold(m_MetadataMutex);
        metadata = m_Metadata;
    }
    Publish("danteaudiooutputSampleRate", IpmxCommon::GetTranslateAudioSampleRate(metadata.sampleRate));
    Publish("danteaudiooutputChannels", metadata.channels);
    Publish("danteaudiooutputActiveStatus", active ? ENABLE_ON : ENABLE_OFF);
    Publish("danteaudiooutputSamplesPerPeriod", metadata.samplesPerPeriod);
    Publish("danteaudiooutputSamplesPerChannel", metadata.samplesPerChannel);
    Publish("danteaudiooutputMaxNumSamples", status.maxNumSamples);
    Publish("danteaudiooutputSamplesMaxTimestampDiff", status.samplesMaxTimestampDiff);
}
