/*
 * Keeps the audio hardware in step with the data model. Operations and subscribed variables are
 * recorded in atomic members together with marks of what they affect, and a changed value leads to
 * one CommitConfig on the shared schedule. The commit applies sources, selection, analog and
 * digital setup, output enable and volumes, and then posts a run of UpdateDanteAudio to a separate
 * thread, which starts and stops the Dante service. The unit mode and Dante support are fixed in
 * the constructor and decide which variables are watched and which hardware paths are used. A
 * periodic event publishes the measured status.
 */
#include "AudioController.h"

#include <cmath>

#include "AnalogAudioHal.h"
#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "DanteAudioHal.h"
#include "DigitalAudioHal.h"
#include "DiscoverFeatures.h"
#include "IpmxCommon.h"
#include "IpmxFpgaHal.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
const ZEL::COid UNIT(".0");

// The channel mask of a layout code: one bit per channel pair it carries.
unsigned LayoutMask(AudioChannelLayout_e layout)
{
    // Layout 0 gives one pair (0x1), 1 to 3 give two (0x3), 4 to 11 give three (0x7) and anything
    // higher gives four (0xf).
    if (layout == 0)
    {
        return 0x1;
    }
    if (layout <= 3)
    {
        return 0x3;
    }
    return layout <= 11 ? 0x7 : 0xf;
}

unsigned LayoutChannels(AudioChannelLayout_e layout)
{
    return unsigned(CommonInterface::GetTranslateAudioChannelNumberLayout(layout));
}

// The measured transmit rate last published, for the whole process.
std::atomic<uint32_t> s_PublishedTxSampleRate{0};
}  // namespace

AudioController::AudioController(const ZEL::COid& inst, ZEL::CZelServer& server, QW::CSchedule& schedule,
                                 IpmxFpgaHal& ipmxFpgaHal, DigitalAudioHal& digitalAudioHal,
                                 AnalogAudioHal& analogAudioHal, DanteAudioHal& danteAudioHal)
    : m_Oid(inst),
      m_Log(log4cpp::Category::getInstance("kvz.audioController")),
      m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_DanteThread(m_Engine, QW::MakeFunctor(&m_DanteSchedule, &QW::CSchedule::ProcessSchedule),
                    QW::CThread::GetPriority()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal),
      m_DigitalAudioHal(digitalAudioHal),
      m_AnalogAudioHal(analogAudioHal),
      m_DanteAudioHal(danteAudioHal)
{
    // Cancelling the thread has to wake its schedule, or the thread could stay asleep in
    // ProcessSchedule waiting for the next event.
    m_DanteThread.SetCancelHook(QW::MakeFunctor(&m_DanteSchedule, &QW::CSchedule::Wake));
    m_Server.RegZelEventHandler(this);
    m_DanteSupported = DiscoverFeatures::Instance().IsFeatureSupported(DiscoverFeatures::FEATURE_DANTE_AUDIO);
    if (m_DanteSupported)
    {
        m_DanteThread.Run();
    }
    // Read before the groups and subscriptions below, since both depend on the mode;
    // ForEachSubscription consults it again in the destructor.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);

    m_Engine.CreateGroup("AnalogAudio", m_Oid, this);
    if (m_DanteSupported)
    {
        m_Engine.CreateGroup("DanteDevice", m_Oid, this);
    }
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        // In encoder mode the ST 2110 group is the output and in decoder mode the input, so
        // ExecuteOp receives the st2110output operations only from an encoder.
        m_Engine.CreateGroup("St2110OutputAudio", m_Oid, this);
    }
    else if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_Engine.CreateGroup("St2110InputAudio", m_Oid, this);
    }
    ForEachSubscription([this](const char* label, const std::string& inst)
                        { m_Engine.Subscribe(label, this, inst); });

    // Posted in the order in which they build on each other: the stored values are read, the
    // hardware path is prepared, and then the first commit applies the values. UpdateVars does not
    // set m_ConfigChanged, so this commit has to be posted explicitly.
    m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::UpdateVars), 0, false);
    m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::Initialize), 0, false);
    m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::CommitConfig), 0, false);
    m_StatusEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::UpdateStatus), STATUS_PERIOD_MS, true);
}

AudioController::~AudioController()
{
    // No operation or end of transaction reaches the controller while it goes.
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    m_StatusEvent.Cancel();
    if (m_DanteSupported)
    {
        // The thread was started only with Dante support, so only then is it cancelled.
        m_DanteThread.Cancel();
    }
    // Walks the same list as the constructor. This undoes exactly what was subscribed as long as
    // m_UnitMode and m_DanteSupported keep the values they had there.
    ForEachSubscription([this](const char* label, const std::string& inst)
                        { m_Engine.Unsubscribe(label, this, inst); });
}

template <class Fn>
void AudioController::ForEachSubscription(Fn&& fn) const
{
    // The one list of watched variables, for subscribing and unsubscribing alike. A label added
    // here also needs a row in the table of RecordEvent, or its events are dropped as unknown. The
    // input selection and output state belong to the unit instance; the other fixed-instance
    // variables belong to this controller's own one.
    const std::string unit = UNIT.OidStr();
    const std::string own = m_Oid.OidStr();
    fn("inputselectionActiveSrc", std::string(".%"));
    for (const char* label : {"outputState", "inputselectionAudioSource", "inputselectionAudioSourceType",
                              "inputselectionAudioSampleRate", "inputselectionAudioBitDepth",
                              "inputselectionAudioChannelNumber", "inputselectionAudioChannelLayout"})
    {
        fn(label, unit);
    }
    for (const char* label : {"hdmiinputAudioSourceType", "hdmiinputAudioChannelSamples", "hdmiinputAudioBitDepth",
                              "hdmiinputAudioChannelNumber", "hdmiinputAudioChannelLayout"})
    {
        fn(label, own);
    }
    if (m_DanteSupported)
    {
        for (const char* label : {"danteaudioinputSampleRate", "danteaudiooutputAudioSource", "danteaudiooutputEnable",
                                  "danteaudiooutputVolumeControl", "danteaudiooutputMuteEnable"})
        {
            fn(label, own);
        }
    }
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        fn("audioencodeOutputCodecType", own);
    }
    else if (m_UnitMode == UNIT_MODE_DECODER)
    {
        for (const char* label :
             {"st2110inputaudioMode", "st2110inputaudioSampleRate", "st2110inputaudioBitDepth",
              "st2110inputaudioPacketInterval", "st2110inputaudioChannelNumber", "st2110inputaudioChannelLayout",
              "st2110inputaudioAes67Enable", "st2110inputaudioAes67ChannelMask", "st2110inputaudioAes67SampleRate",
              "st2110inputaudioAes67BitDepth", "st2110inputaudioAes67PacketInterval",
              "st2110inputaudioAes67ChannelNumber", "hdmioutputAudioVolumeControl",
              "hdmioutputAudioOutputMuteEnable", "audiodecodeNativeCodecType"})
        {
            fn(label, own);
        }
        fn("inputselectionAudioIpGroup", unit);
    }
}

template <class T, class V>
void AudioController::Record(std::atomic<T>& member, V value)
{
    // exchange stores the new value and returns the old one in a single step, so an unchanged
    // value requests no commit. Both sides are compared after conversion to the member's type: for
    // a uint8_t member 300 is stored and compared as 44.
    if (member.exchange(T(value)) != T(value))
    {
        m_ConfigChanged = true;
    }
}

uint32_t AudioController::ReadVar(const std::string& label, const ZEL::COid& inst) const
{
    // A value that gives no number reads as 0, the value many rows of RecordEvent ignore.
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void AudioController::Publish(const std::string& label, const ZEL::COid& inst, uint32_t value)
{
    m_Engine.UpdateVar(label, inst, QW::Str::ToStr(value));
}

// ---------------------------------------------------------------------------------------------
// Recording

void AudioController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                  const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    // A subscribed variable does not wait for the end of a transaction: once recorded, it goes
    // through the same path as that event. True means only that the value was accepted; whether a
    // commit follows depends on m_ConfigChanged.
    if (RecordEvent(label, newValue))
    {
        HandleZelEvent(ZEL_EVENT_END_OF_TXN);
    }
}

// Finds the label's row, drops the values the row ignores, stores the rest and raises the row's
// marks. Returns false for an unknown label or an ignored value, in which case neither a member
// nor a mark changes.
bool AudioController::RecordEvent(const std::string& label, const std::string& text)
{
    // Which values a variable ignores.
    enum Ignore_e
    {
        IGNORE_NONE,
        IGNORE_ZERO,
        IGNORE_BELOW_2,
        IGNORE_4_AND_ABOVE,
    };
    // What a recorded value marks besides.
    enum Mark_e : uint32_t
    {
        // The marks say which part of the commit has work to do, while m_ConfigChanged says
        // whether a commit is posted at all. A repeated value still raises its marks, which then
        // wait for the next commit.
        MARK_DIGITAL = 0x01,
        MARK_OUTPUT_ENABLE = 0x02,
        MARK_ANALOG = 0x04,
        MARK_DANTE = 0x08,
        MARK_VOLUME_HDMI = 0x10,
        MARK_VOLUME_DANTE = 0x20,
        MARK_CORRECT = 0x40,  // the encoder's packet interval follows
    };
    struct Watched_t
    {
        const char* label;
        Ignore_e ignore;
        void (*record)(AudioController&, uint32_t);
        uint32_t marks;
    };
    using C = AudioController;
    // Rows with marks 0 need none: the codec types and the IP group are used by SetAudioSource and
    // SetAudioSelection, which run in each commit while the output is on. The audio source and the
    // Dante sample rate also mark Dante, because UpdateDanteAudio uses them. The HDMI sample rate
    // is translated to its enum code before it is stored, the form in which GetAudioSampleRate
    // returns it.
    static const Watched_t kWatched[] = {
        {"inputselectionActiveSrc", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_ActiveSrc, v); }, MARK_DIGITAL},
        {"outputState", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_OutputState, v); },
         MARK_DIGITAL | MARK_ANALOG | MARK_DANTE},
        {"hdmiinputAudioSourceType", IGNORE_BELOW_2, [](C& c, uint32_t v) { c.Record(c.m_HdmiSourceType, v); },
         MARK_OUTPUT_ENABLE | MARK_DIGITAL},
        {"hdmiinputAudioChannelSamples", IGNORE_ZERO,
         [](C& c, uint32_t v) { c.Record(c.m_HdmiSampleRate, IpmxCommon::GetTranslateAudioSampleRate(unsigned(v))); },
         MARK_CORRECT | MARK_DIGITAL},
        {"hdmiinputAudioBitDepth", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_HdmiBitDepth, v); }, MARK_DIGITAL},
        {"hdmiinputAudioChannelNumber", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_HdmiChannelNumber, v); },
         MARK_DIGITAL},
        {"hdmiinputAudioChannelLayout", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_HdmiLayout, v); },
         MARK_DIGITAL},
        {"st2110inputaudioMode", IGNORE_BELOW_2, [](C& c, uint32_t v) { c.Record(c.m_St2110InMode, v); },
         MARK_OUTPUT_ENABLE | MARK_DIGITAL},
        {"st2110inputaudioSampleRate", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_St2110InSampleRate, v); },
         MARK_DIGITAL},
        {"st2110inputaudioBitDepth", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_St2110InBitDepth, v); },
         MARK_OUTPUT_ENABLE | MARK_DIGITAL},
        {"st2110inputaudioPacketInterval", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_PacketInterval, v); },
         MARK_DIGITAL},
        {"st2110inputaudioChannelNumber", IGNORE_NONE, [](C&, uint32_t) {}, MARK_DIGITAL},
        {"st2110inputaudioChannelLayout", IGNORE_NONE,
         [](C& c, uint32_t v)
         {
             // The layout gives the channel mask, and the channel count derived from it gives the
             // number of pairs, so an event updates both.
             c.Record(c.m_St2110InLayout, v);
             c.Record(c.m_St2110InLayoutChannels, LayoutChannels(AudioChannelLayout_e(v)));
         },
         MARK_DIGITAL},
        {"inputselectionAudioSourceType", IGNORE_BELOW_2, [](C& c, uint32_t v) { c.Record(c.m_SelSourceType, v); },
         MARK_DIGITAL},
        {"inputselectionAudioSource", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_AudioSource, v); },
         MARK_DIGITAL | MARK_DANTE},
        {"inputselectionAudioSampleRate", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_SelSampleRate, v); },
         MARK_DIGITAL},
        {"inputselectionAudioBitDepth", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_SelBitDepth, v); },
         MARK_OUTPUT_ENABLE | MARK_DIGITAL},
        {"inputselectionAudioChannelNumber", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_SelChannelNumber, v); },
         MARK_DIGITAL},
        {"inputselectionAudioChannelLayout", IGNORE_NONE,
         [](C& c, uint32_t v)
         {
             // Stored as a pair like the decoder's layout above; GetAudioChannelInfo uses these
             // two for PCM from HDMI or IP on a unit that is not a decoder.
             c.Record(c.m_SelLayout, v);
             c.Record(c.m_SelLayoutChannels, LayoutChannels(AudioChannelLayout_e(v)));
         },
         MARK_DIGITAL},
        {"audiodecodeNativeCodecType", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_DecodeCodecType, v); }, 0},
        {"audioencodeOutputCodecType", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_EncodeCodecType, v); }, 0},
        {"inputselectionAudioIpGroup", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_AudioIpGroup, v); }, 0},
        {"danteaudioinputSampleRate", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_DanteSampleRate, v); },
         MARK_DIGITAL | MARK_DANTE},
        {"danteaudiooutputAudioSource", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_DanteOutputSource, v); },
         MARK_DANTE},
        {"danteaudiooutputEnable", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_DanteOutputEnable, v); },
         MARK_DANTE},
        {"hdmioutputAudioVolumeControl", IGNORE_NONE, [](C& c, uint32_t v) { c.Record(c.m_HdmiVolume, uint8_t(v)); },
         MARK_VOLUME_HDMI},
        {"hdmioutputAudioOutputMuteEnable", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_HdmiMute, v); },
         MARK_VOLUME_HDMI},
        {"danteaudiooutputVolumeControl", IGNORE_NONE,
         [](C& c, uint32_t v) { c.Record(c.m_DanteVolume, uint8_t(v)); }, MARK_VOLUME_DANTE},
        {"danteaudiooutputMuteEnable", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_DanteMute, v); },
         MARK_VOLUME_DANTE},
        {"st2110inputaudioAes67Enable", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_Aes67Enable, v); },
         MARK_DIGITAL},
        {"st2110inputaudioAes67ChannelMask", IGNORE_4_AND_ABOVE,
         [](C& c, uint32_t v) { c.Record(c.m_Aes67ChannelMask, v); }, MARK_DIGITAL},
        {"st2110inputaudioAes67SampleRate", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_Aes67SampleRate, v); },
         MARK_DIGITAL},
        {"st2110inputaudioAes67BitDepth", IGNORE_ZERO, [](C& c, uint32_t v) { c.Record(c.m_Aes67BitDepth, v); },
         MARK_DIGITAL},
        {"st2110inputaudioAes67PacketInterval", IGNORE_ZERO,
         [](C& c, uint32_t v) { c.Record(c.m_Aes67PacketInterval, v); }, MARK_DIGITAL},
        {"st2110inputaudioAes67ChannelNumber", IGNORE_ZERO,
         [](C& c, uint32_t v) { c.Record(c.m_Aes67ChannelNumber, v); }, MARK_DIGITAL},
    };

    for (const Watched_t& watched : kWatched)
    {
        if (label != watched.label)
        {
            continue;
        }
        // Read as a signed 32-bit number (or "true"/"false"), carried in the member's 32 bits.
        int32_t number = 0;
        QW::Str::FromStr(text, number);
        // The filters compare unsigned. A text "-1" becomes 4294967295, which IGNORE_4_AND_ABOVE
        // drops but IGNORE_BELOW_2 lets through.
        const uint32_t value = uint32_t(number);
        if ((watched.ignore == IGNORE_ZERO && value == 0) || (watched.ignore == IGNORE_BELOW_2 && value < 2) ||
            (watched.ignore == IGNORE_4_AND_ABOVE && value >= 4))
        {
            return false;
        }
        watched.record(*this, value);
        if ((watched.marks & MARK_CORRECT) != 0 && m_UnitMode == UNIT_MODE_ENCODER)
        {
            // Must follow the record call, because the automatic packet interval is computed from
            // the HDMI sample rate just stored.
            CorrectConfig();
        }
        if ((watched.marks & MARK_DIGITAL) != 0)
        {
            m_DigitalDirty = true;
        }
        if ((watched.marks & MARK_OUTPUT_ENABLE) != 0)
        {
            m_OutputEnableDirty = true;
        }
        if ((watched.marks & MARK_ANALOG) != 0)
        {
            m_AnalogDirty = true;
        }
        if ((watched.marks & MARK_DANTE) != 0)
        {
            m_DanteChanged = true;
        }
        if ((watched.marks & MARK_VOLUME_HDMI) != 0)
        {
            // The volume marks share one atomic byte, so a bit is added with an atomic OR that
            // keeps the bits of the other outputs.
            m_VolumeDirty |= VOLUME_HDMI;
        }
        if ((watched.marks & MARK_VOLUME_DANTE) != 0)
        {
            m_VolumeDirty |= VOLUME_DANTE;
        }
        return true;
    }
    return false;
}

void AudioController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    // Handles the operations on the groups created in the constructor. It only records and marks:
    // the commit is posted when HandleZelEvent sees the end of the transaction, so several
    // operations in one transaction lead to one commit.
    const std::string& label = ops.Label();
    m_Log.debug("%s(%u) %s", "ExecuteOp", __LINE__, label.c_str());
    const uint32_t value = ops.Value().ToUInt32(0);
    if (label == "st2110outputaudioPacketInterval")
    {
        Record(m_PacketInterval, value);
        if (m_UnitMode == UNIT_MODE_ENCODER)
        {
            // The written interval is passed along because the engine does not hold it yet. In
            // automatic mode the computed interval then replaces the one recorded above.
            CorrectConfigFor(AudioPacketInterval_e(value));
        }
        m_DigitalDirty = true;
    }
    else if (label == "st2110outputaudioPacketIntervalMode")
    {
        Record(m_PacketIntervalMode, value);
        if (m_UnitMode == UNIT_MODE_ENCODER)
        {
            // No interval was written here, so the one in the data model is the starting point.
            // The new mode has to be recorded first, since it decides whether that interval is
            // kept.
            CorrectConfigFor(std::nullopt);
        }
        m_DigitalDirty = true;
    }
    else if (label == "st2110outputaudioChannelSelect")
    {
        Record(m_ChannelSelect, value);
        m_DigitalDirty = true;
    }
    else if (label == "analogaudioDirection")
    {
        Record(m_AnalogDirection, value);
        m_AnalogDirty = true;
    }
    else if (label == "analogaudioToneEnable")
    {
        if (value == 0)
        {
            // Zero is ignored altogether: nothing is recorded and no mark is raised.
            return;
        }
        Record(m_ToneEnable, value);
        m_AnalogDirty = true;
        // The tone has its own fixed level, so switching it also has to set the analog volume
        // again.
        m_VolumeDirty |= VOLUME_ANALOG;
    }
    else if (label == "analogaudioInputAudioSource")
    {
        Record(m_AnalogSource, value);
        // Marks Dante because the service is needed when the analog output plays the Dante input.
        // The source itself needs no mark, as SetAudioSource applies it in each commit while the
        // output is on.
        m_DanteChanged = true;
    }
    else if (label == "analogaudioOutputEnable")
    {
        Record(m_AnalogOutputEnable, value);
        m_AnalogDirty = true;
    }
    else if (label == "dantedevicePrefix")
    {
        SetDantePrefix(ops.Value().ToString(""));
    }
    else if (label == "dantedeviceNic")
    {
        SetDanteNic(value);
    }
    else if (label == "st2110outputaudioVolumeControl")
    {
        // Only the low eight bits are kept, the range that CalculateVolume accepts.
        Record(m_IpVolume, uint8_t(value));
        m_VolumeDirty |= VOLUME_IP;
    }
    else if (label == "st2110outputaudioMuteEnable")
    {
        Record(m_IpMute, value);
        m_VolumeDirty |= VOLUME_IP;
    }
    else if (label == "st2110outputaudioState")
    {
        Record(m_St2110OutEnable, value == ENABLE_ON);
        m_OutputEnableDirty = true;
    }
    else if (label == "analogaudioOutputVolumeControl")
    {
        Record(m_AnalogVolume, uint8_t(value));
        m_VolumeDirty |= VOLUME_ANALOG;
    }
    else if (label == "analogaudioOutputMuteEnable")
    {
        Record(m_AnalogMute, value);
        m_VolumeDirty |= VOLUME_ANALOG;
    }
}

void AudioController::SetDantePrefix(const std::string& prefix)
{
    {
        // The prefix is a string and cannot be atomic like the numeric members; the Dante thread
        // copies the configuration under the same mutex.
        QW::CMutex::Guard guard(m_DanteMutex);
        if (m_DanteConfig.devicePrefix != prefix)
        {
            m_DanteConfig.devicePrefix = prefix;
            m_ConfigChanged = true;
        }
    }
    // The file mark is set before the change mark, and UpdateDanteAudio tests them the other way
    // round. A run that sees the change therefore also sees that the file has to be rewritten.
    m_DanteFileDirty = true;
    m_DanteChanged = true;
}

void AudioController::SetDanteNic(uint32_t nic)
{
    const std::string name = CommonInterface::GetTranslateNetworkName(NetworkConnector_e(nic));
    {
        QW::CMutex::Guard guard(m_DanteMutex);
        if (m_DanteConfig.interfaceName != name)
        {
            m_DanteConfig.interfaceName = name;
            m_ConfigChanged = true;
        }
    }
    // Same order as in SetDantePrefix: file mark first, change mark second.
    m_DanteFileDirty = true;
    m_DanteChanged = true;
}

void AudioController::HandleZelEvent(ZelEvent_e event)
{
    // The event is tested first, so other events leave m_ConfigChanged set for the end of the
    // transaction. Clearing it with exchange lets one commit cover the changes made so far, while
    // a later change requests another.
    if (event != ZEL_EVENT_END_OF_TXN || !m_ConfigChanged.exchange(false))
    {
        return;
    }
    // Cancels a waiting Dante run; the commit posts a fresh one after it has applied the other
    // settings.
    ReplaceDanteEvent(false);
    m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::CommitConfig), 0, false);
}

void AudioController::ResetConfig()
{
    m_Log.debug("%s(%u)", "ResetConfig", __LINE__);
    // Forces the digital setup to be written again even if no value changed, which is why this
    // path does not look at m_ConfigChanged.
    m_DigitalDirty = true;
    ReplaceDanteEvent(false);
    m_Schedule.AddEvent(QW::MakeFunctor(this, &AudioController::CommitConfig), 0, false);
}

void AudioController::ReplaceDanteEvent(bool post)
{
    QW::CMutex::Guard guard(m_DanteMutex);
    // Cancelling and posting happen under one lock, because the schedule's commits and the Dante
    // thread's idle runs both replace m_DanteEvent.
    m_DanteEvent.Cancel();
    if (post)
    {
        m_DanteEvent = m_DanteSchedule.AddEvent(QW::MakeFunctor(this, &AudioController::UpdateDanteAudio), 0, false);
    }
}

void AudioController::PostDanteIdleRun()
{
    QW::CMutex::Guard guard(m_DanteMutex);
    // A commit that posted a run meanwhile keeps it: one chain of runs, never two.
    if (!m_DanteEvent.IsPending())
    {
        m_DanteEvent = m_DanteSchedule.AddEvent(QW::MakeFunctor(this, &AudioController::UpdateDanteAudio),
                                                DANTE_IDLE_PERIOD_MS, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

void AudioController::UpdateVars()
{
    // The members are assigned directly and not through Record, so reading the start values
    // requests no extra commit. Unlike in RecordEvent, zeros are stored as well.
    m_OutputState = Enable_e(ReadVar("outputState", UNIT));
    m_AudioSource = InputAudioSource_e(ReadVar("inputselectionAudioSource", UNIT));
    m_SelSourceType = AudioSourceType_e(ReadVar("inputselectionAudioSourceType", UNIT));
    m_SelBitDepth = AudioBitDepth_e(ReadVar("inputselectionAudioBitDepth", UNIT));
    m_SelChannelNumber = ReadVar("inputselectionAudioChannelNumber", UNIT);
    m_SelLayout = AudioChannelLayout_e(ReadVar("inputselectionAudioChannelLayout", UNIT));

    m_AnalogDirection = ReadVar("analogaudioDirection", m_Oid);
    m_AnalogSource = InputAudioSource_e(ReadVar("analogaudioInputAudioSource", m_Oid));
    m_AnalogOutputEnable = Enable_e(ReadVar("analogaudioOutputEnable", m_Oid));
    m_AnalogVolume = uint8_t(ReadVar("analogaudioOutputVolumeControl", m_Oid));
    m_AnalogMute = Enable_e(ReadVar("analogaudioOutputMuteEnable", m_Oid));
    m_ToneEnable = Enable_e(ReadVar("analogaudioToneEnable", m_Oid));

    if (m_DanteSupported)
    {
        // The engine is asked before the lock is taken, so the Dante mutex is not held during the
        // lookups.
        const std::string prefix = m_Engine.GetVar(DB_AUTH_USER, "dantedevicePrefix", m_Oid).Val().ToString("");
        const std::string nic =
            CommonInterface::GetTranslateNetworkName(NetworkConnector_e(ReadVar("dantedeviceNic", m_Oid)));
        {
            QW::CMutex::Guard guard(m_DanteMutex);
            m_DanteConfig.devicePrefix = prefix;
            m_DanteConfig.interfaceName = nic;
        }
        m_DanteOutputSource = InputAudioSource_e(ReadVar("danteaudiooutputAudioSource", m_Oid));
        m_DanteOutputEnable = Enable_e(ReadVar("danteaudiooutputEnable", m_Oid));
        m_DanteVolume = uint8_t(ReadVar("danteaudiooutputVolumeControl", m_Oid));
        m_DanteMute = Enable_e(ReadVar("danteaudiooutputMuteEnable", m_Oid));
    }

    m_HdmiSourceType = AudioSourceType_e(ReadVar("hdmiinputAudioSourceType", m_Oid));
    m_HdmiSampleRate = IpmxCommon::GetTranslateAudioSampleRate(unsigned(ReadVar("hdmiinputAudioChannelSamples", m_Oid)));
    m_HdmiBitDepth = AudioBitDepth_e(ReadVar("hdmiinputAudioBitDepth", m_Oid));

    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_PacketIntervalMode = ReadVar("st2110outputaudioPacketIntervalMode", m_Oid);
        m_PacketInterval = AudioPacketInterval_e(ReadVar("st2110outputaudioPacketInterval", m_Oid));
        m_HdmiChannelNumber = ReadVar("hdmiinputAudioChannelNumber", m_Oid);
        m_HdmiLayout = AudioChannelLayout_e(ReadVar("hdmiinputAudioChannelLayout", m_Oid));
        m_ChannelSelect = ReadVar("st2110outputaudioChannelSelect", m_Oid);
        m_EncodeCodecType = AudioCodecType_e(ReadVar("audioencodeOutputCodecType", m_Oid));
        m_IpVolume = uint8_t(ReadVar("st2110outputaudioVolumeControl", m_Oid));
        m_IpMute = Enable_e(ReadVar("st2110outputaudioMuteEnable", m_Oid));
        m_St2110OutEnable = ReadVar("st2110outputaudioState", m_Oid) == ENABLE_ON;
        // Comes after the interval mode and the HDMI sample rate have been read, since the
        // automatic interval is computed from both.
        CorrectConfig();
    }
    else if (m_UnitMode == UNIT_MODE_DECODER)
    {
        m_St2110InMode = AudioSourceType_e(ReadVar("st2110inputaudioMode", m_Oid));
        m_St2110InSampleRate = AudioSampleRate_e(ReadVar("st2110inputaudioSampleRate", m_Oid));
        m_St2110InBitDepth = AudioBitDepth_e(ReadVar("st2110inputaudioBitDepth", m_Oid));
        m_PacketInterval = AudioPacketInterval_e(ReadVar("st2110inputaudioPacketInterval", m_Oid));
        m_St2110InLayout = AudioChannelLayout_e(ReadVar("st2110inputaudioChannelLayout", m_Oid));
        m_DecodeCodecType = AudioCodecType_e(ReadVar("audiodecodeNativeCodecType", m_Oid));
        m_AudioIpGroup = InputIpGroup_e(ReadVar("inputselectionAudioIpGroup", UNIT));
        m_Aes67Enable = Enable_e(ReadVar("st2110inputaudioAes67Enable", m_Oid));
        m_Aes67ChannelMask = ReadVar("st2110inputaudioAes67ChannelMask", m_Oid);
        m_Aes67SampleRate = AudioSampleRate_e(ReadVar("st2110inputaudioAes67SampleRate", m_Oid));
        m_Aes67BitDepth = AudioBitDepth_e(ReadVar("st2110inputaudioAes67BitDepth", m_Oid));
        m_Aes67PacketInterval = AudioPacketInterval_e(ReadVar("st2110inputaudioAes67PacketInterval", m_Oid));
        m_Aes67ChannelNumber = ReadVar("st2110inputaudioAes67ChannelNumber", m_Oid);
        m_HdmiVolume = uint8_t(ReadVar("hdmioutputAudioVolumeControl", m_Oid));
        m_HdmiMute = Enable_e(ReadVar("hdmioutputAudioOutputMuteEnable", m_Oid));
    }
}

void AudioController::Initialize()
{
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_DigitalAudioHal.OpenI2sInput();
    }
    else
    {
        // Keeps the output silent during start-up; CommitConfig lifts the mute when it finds the
        // output enable marked.
        m_IpmxFpgaHal.SetAudioOutputMute(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Commit

void AudioController::CommitConfig()
{
    // While the output is off, the analog and digital marks are left standing, so the changes
    // collected meanwhile are applied by the first commit after it is switched on. Output enable,
    // volume and Dante are handled in either state.
    if (m_OutputState != ENABLE_OFF)
    {
        SetAudioSource();
        SetAudioSelection();
        // Runs before the digital setup because CheckConfig may replace m_AudioSource, from which
        // SetDigitalAudio derives its sample rate and channels.
        SetAnalogAudio();
        if (m_DigitalDirty)
        {
            SetDigitalAudio();
        }
    }
    if (m_OutputEnableDirty.exchange(false))
    {
        if (m_UnitMode == UNIT_MODE_ENCODER)
        {
            m_Log.debug("Set ST2110 audio output enable: %d", int(m_St2110OutEnable.load()));
            m_IpmxFpgaHal.SetSt2110AudioOutputEnable(m_St2110OutEnable);
        }
        else
        {
            // Lifts the mute set by Initialize; outside encoder mode an enable mark never mutes.
            m_IpmxFpgaHal.SetAudioOutputMute(false);
        }
    }
    if (m_VolumeDirty != 0)
    {
        SetOutputVolume();
    }
    if (m_DanteSupported)
    {
        // Posted with each commit, even if nothing about Dante changed; the run itself checks
        // m_DanteChanged.
        ReplaceDanteEvent(true);
    }
}

void AudioController::SetAudioSource()
{
    m_DigitalAudioHal.SetAudioSource(m_UnitMode, m_AudioSource, m_DecodeCodecType);
    // The tone takes the place of the analog source only in this call. m_AnalogSource keeps the
    // selected source, so it returns when the tone is switched off.
    m_AnalogAudioHal.SetAudioSource(m_ToneEnable == ENABLE_ON ? INPUT_AUDIO_SOURCE_TONE : m_AnalogSource.load(),
                                    m_DecodeCodecType);
    if (m_DanteSupported)
    {
        m_DanteAudioHal.SetAudioSource(m_DanteOutputSource, m_DecodeCodecType);
    }
}

void AudioController::SetAudioSelection()
{
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // One number selects both the stream and the channel for clock recovery, so the two always
        // follow the same input: 0 for the JPEG XS group, 1 for any other.
        const uint32_t selection = m_AudioIpGroup == INPUT_IP_GROUP_JPEGXS ? 0 : 1;
        m_IpmxFpgaHal.SetAudioIpmxInputSeletion(selection);
        m_IpmxFpgaHal.SetAudioClockRcvChannel(
            IpmxCommon::GetFpgaRtpChannel(uint8_t(selection), IpmxCommon::IPMX_TYPE_AUDIO));
    }
    else
    {
        // The hardware code is 1 for PCM and 2 for any other codec type.
        m_IpmxFpgaHal.SetAudioIpmxOutputCodecType(m_EncodeCodecType == AUDIO_CODEC_TYPE_PCM ? 1 : 2);
    }
}

void AudioController::SetAnalogAudio()
{
    // The mark is cleared before the members are read, so a change that arrives during the work
    // marks the next commit.
    if (!m_AnalogDirty.exchange(false))
    {
        return;
    }
    m_Log.debug("%s(%u) Analog audio config is changed", "SetAnalogAudio", __LINE__);
    // Direction 1 is input. Any other value sets the output, but CheckConfig acts only on 2.
    if (m_AnalogDirection == 1)
    {
        m_AnalogAudioHal.SetDirectionAsInput();
        return;
    }
    m_AnalogAudioHal.SetDirectionAsOutput(m_AnalogOutputEnable);
    CheckConfig();
}

InputAudioSource_e AudioController::DefaultSource() const
{
    // The unit's main input: HDMI for an encoder, IP otherwise. It is never the analog input,
    // which is what CheckConfig relies on when it replaces that source.
    return m_UnitMode == UNIT_MODE_ENCODER ? INPUT_AUDIO_SOURCE_HDMI : INPUT_AUDIO_SOURCE_IP;
}

void AudioController::CheckConfig()
{
    // With the analog connector used as an output, analog cannot be a source. The checks below
    // replace it in the digital, analog and Dante selections.
    if (m_AnalogDirection != 2)
    {
        return;
    }
    const InputAudioSource_e source = DefaultSource();
    if (m_AudioSource == INPUT_AUDIO_SOURCE_ANALOG)
    {
        m_Log.debug("%s(%u) The analog audio direction is output and digital audio input source is analog, "
                    "default input source",
                    "CheckConfig", __LINE__);
        // SetAudioSource has already applied the analog source in this commit, so the replacement
        // goes to the member, the hardware and the data model. If the published value comes back
        // as an event it equals the member, and Record requests no further commit.
        m_AudioSource = source;
        m_DigitalAudioHal.SetAudioSource(m_UnitMode, source, m_DecodeCodecType);
        Publish("inputselectionAudioSource", UNIT, source);
    }
    if (m_AnalogSource == INPUT_AUDIO_SOURCE_ANALOG)
    {
        m_Log.debug("%s(%u) The analog audio direction is output and analog audio input source is analog, "
                    "default input source",
                    "CheckConfig", __LINE__);
        m_AnalogSource = source;
        m_AnalogAudioHal.SetAudioSource(source, m_DecodeCodecType);
        Publish("analogaudioInputAudioSource", m_Oid, source);
    }
    // The Dante output is corrected only where Dante is supported, as its variable and hardware
    // are not used otherwise.
    if (m_DanteSupported && m_DanteOutputSource == INPUT_AUDIO_SOURCE_ANALOG)
    {
        m_Log.debug("%s(%u) The analog audio direction is output and dante output input source is analog, "
                    "default input source",
                    "CheckConfig", __LINE__);
        m_DanteOutputSource = source;
        m_DanteAudioHal.SetAudioSource(source, m_DecodeCodecType);
        Publish("danteaudiooutputAudioSource", m_Oid, source);
    }
}

void AudioController::SetDigitalAudio()
{
    m_Log.debug("%s(%u) Digital audio config is changed", "SetDigitalAudio", __LINE__);
    // Cleared before any value is read, so a change arriving during the setup is picked up by the
    // next commit.
    m_DigitalDirty = false;
    const AudioMode_e mode = GetDigitalAudioMode(m_SelSourceType);
    DigitalAudioConfig_t config;
    GetTranslateDigitalAudioConfig(mode, config);
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_IpmxFpgaHal.SetAudioIpmxOutput(config.sampleRate, 1, config.packetIntervalFlag, config.channelMask,
                                         config.channelPairs);
    }
    else
    {
        // AES67 has its own rate, interval and channel settings. In the other branch it is
        // switched off first and its clock source reset, before the normal input is configured.
        if (m_Aes67Enable == ENABLE_ON)
        {
            m_IpmxFpgaHal.SetAudioIpmxInputAes67(
                1, 1, m_Aes67ChannelMask, 0, IpmxCommon::GetTranslateAudioSampleRate(m_Aes67SampleRate.load()), 1,
                m_Aes67PacketInterval == AUDIO_PACKET_INTERVAL_1MS ? 1 : 0, m_Aes67ChannelNumber);
        }
        else
        {
            m_IpmxFpgaHal.SetAudioIpmxInputAes67Enable(0);
            m_IpmxFpgaHal.SetAudioIpmxInputAes67ClockSource(0);
            m_IpmxFpgaHal.SetAudioIpmxInput(config.sampleRate, 1, config.packetIntervalFlag, config.channelPairs,
                                            config.clockWord);
        }
        m_DigitalAudioHal.SetOutput(0);
    }

    // An encoder describes what arrives over HDMI, any other mode the selected input. This mode
    // may therefore differ from the one used above for the stream setup.
    const AudioMode_e outMode = GetDigitalAudioMode(m_UnitMode == UNIT_MODE_ENCODER ? m_HdmiSourceType.load()
                                                                                    : m_SelSourceType.load());
    // These four values only feed the log line below. For HBR and raw audio they keep their start
    // values, shown as rate 0, depth 0, one channel and layout 0.
    uint32_t rate = 0;
    uint32_t depth = 0;
    uint32_t channels = 1;
    uint32_t layout = 0;
    const bool pcm = outMode == AUDIO_MODE_PCM || outMode == AUDIO_MODE_PCM_MULTI;
    if (pcm && m_UnitMode == UNIT_MODE_ENCODER)
    {
        rate = m_HdmiSampleRate;
        depth = m_HdmiBitDepth;
        channels = m_HdmiChannelNumber;
        layout = m_HdmiLayout;
    }
    else if (pcm && m_Aes67Enable == ENABLE_ON)
    {
        rate = m_Aes67SampleRate;
        depth = m_Aes67BitDepth;
        channels = m_Aes67ChannelNumber;
    }
    else if (pcm)
    {
        rate = m_SelSampleRate;
        depth = m_SelBitDepth;
        channels = m_SelChannelNumber;
        layout = m_SelLayout;
    }
    m_Log.debug("%s(%u) audioMode=%d(1=pcm/2=pcm_multi/3=hbr/4=raw), sampleRate=%d, bitDepth(1=16bit/3=24bit)=%d, "
                "chnNum=%d, chnLayout=0x%x",
                "SetDigitalAudio", __LINE__, int(outMode), int(rate), int(depth), int(channels), unsigned(layout));

    // An active IP input gives 4 whatever the audio mode is. Otherwise HBR gives 1, raw gives 3,
    // and both PCM modes keep 0.
    uint32_t code = 0;
    if (m_ActiveSrc == INPUT_TYPE_IP)
    {
        code = 4;
    }
    else if (outMode == AUDIO_MODE_HBR)
    {
        code = 1;
    }
    else if (outMode == AUDIO_MODE_RAW)
    {
        code = 3;
    }
    m_DigitalAudioHal.SetAudioOutputMode(DigitalAudioHal::DigitalAudioMode_e(code));
}

AudioMode_e AudioController::GetDigitalAudioMode(AudioSourceType_e type)
{
    switch (type)
    {
        case AUDIO_SOURCE_TYPE_COMPRESSED:
            return AUDIO_MODE_RAW;
        case AUDIO_SOURCE_TYPE_HBR:
            return AUDIO_MODE_HBR;
        case AUDIO_SOURCE_TYPE_PCM_MULTI:
            return AUDIO_MODE_PCM_MULTI;
        // Any type not listed, including 0 from a variable not yet set, is treated as plain PCM.
        default:
            return AUDIO_MODE_PCM;
    }
}

AudioSampleRate_e AudioController::GetAudioSampleRate(InputAudioSource_e source) const
{
    switch (source)
    {
        case INPUT_AUDIO_SOURCE_DANTE:
            return m_DanteSampleRate;
        case INPUT_AUDIO_SOURCE_IP:
            return m_St2110InSampleRate;
        case INPUT_AUDIO_SOURCE_HDMI:
            return m_HdmiSampleRate;
        // Sources without a measured or reported rate of their own, such as analog and tone, run
        // at 48 kHz.
        default:
            return AUDIO_SAMPLE_RATE_48000;
    }
}

void AudioController::GetTranslateDigitalAudioConfig(const AudioMode_e& mode, DigitalAudioConfig_t& config) const
{
    config.unused = 0;
    // A decoder uses the rate of its ST 2110 input whichever audio source is selected.
    const AudioSampleRate_e code =
        m_UnitMode == UNIT_MODE_DECODER ? m_St2110InSampleRate.load() : GetAudioSampleRate(m_AudioSource);
    config.sampleRate = IpmxCommon::GetTranslateAudioSampleRate(code);
    uint32_t clockRate = config.sampleRate;
    // The decoder's audio clock runs on the 48 kHz family's words for the 44.1 kHz family.
    if (m_UnitMode == UNIT_MODE_DECODER && (clockRate == 44100 || clockRate == 88200 || clockRate == 176400))
    {
        // The division is exact for the three rates: 88200 / 44100 * 48000 gives 96000.
        // config.sampleRate keeps 88200, since only the clock word is moved.
        clockRate = clockRate / 44100 * 48000;
    }
    // For 48000 this is 4800 * 512 = 2457600. A decoder at 44100 gets the same word, because its
    // rate was raised to 48000 above.
    config.clockWord = (clockRate / 10) << 9;
    config.fixedOne = 1;
    // 1 stands for a packet interval of 1 ms and 0 for any other.
    config.packetIntervalFlag = m_PacketInterval == AUDIO_PACKET_INTERVAL_1MS ? 1 : 0;
    GetAudioChannelInfo(mode, config.channelMask, config.channelPairs);
}

void AudioController::GetAudioChannelInfo(const AudioMode_e& mode, unsigned& mask, unsigned& pairs) const
{
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // Mask and pairs describe the same channels: the mask comes from the layout code and the
        // pairs from half its channel count, so 8 channels make 4 pairs.
        mask = LayoutMask(m_St2110InLayout);
        pairs = m_St2110InLayoutChannels / 2;
        return;
    }
    switch (m_AudioSource)
    {
        case INPUT_AUDIO_SOURCE_HDMI:
        case INPUT_AUDIO_SOURCE_IP:
            if (mode == AUDIO_MODE_HBR)
            {
                // HBR always occupies four pairs and raw audio one, so the selected layout matters
                // only for PCM.
                mask = 0xf;
                pairs = 4;
            }
            else if (mode == AUDIO_MODE_RAW)
            {
                mask = 0x1;
                pairs = 1;
            }
            else
            {
                mask = LayoutMask(m_SelLayout);
                pairs = m_SelLayoutChannels / 2;
            }
            break;
        case INPUT_AUDIO_SOURCE_DANTE:
        case INPUT_AUDIO_SOURCE_ANALOG:
            // Dante and analog deliver one stereo pair, whatever the layout says.
            mask = 0x1;
            pairs = 1;
            break;
        default:
            break;
    }
}

void AudioController::SetOutputVolume()
{
    // fetch_and clears this output's bit and returns the byte as it was before, so testing and
    // clearing are one step and the other outputs keep their marks. The cast is needed because ~
    // yields an int. Clearing before the volume is read means that a later change marks the output
    // again.
    if ((m_VolumeDirty.fetch_and(uint8_t(~VOLUME_IP)) & VOLUME_IP) != 0)
    {
        m_Log.debug("%s(%u) The ipmx output volume is changed", "SetOutputVolume", __LINE__);
        m_IpmxFpgaHal.SetAudioIpmxOutputVolume(m_IpMute == ENABLE_ON ? 0 : CalculateVolume(m_IpVolume));
    }
    if ((m_VolumeDirty.fetch_and(uint8_t(~VOLUME_HDMI)) & VOLUME_HDMI) != 0)
    {
        m_Log.debug("%s(%u) The digital audio output volume is changed", "SetOutputVolume", __LINE__);
        m_DigitalAudioHal.SetOutputVolume(m_HdmiMute == ENABLE_ON ? 0 : CalculateVolume(m_HdmiVolume));
    }
    if ((m_VolumeDirty.fetch_and(uint8_t(~VOLUME_ANALOG)) & VOLUME_ANALOG) != 0)
    {
        m_Log.debug("%s(%u) The analog audio output volume is changed", "SetOutputVolume", __LINE__);
        // The test tone plays at a fixed level, muted or not.
        uint8_t code = 4;
        if (m_ToneEnable != ENABLE_ON)
        {
            // Mute sends code 0 but leaves m_AnalogVolume alone, so the former level returns when
            // the mute ends.
            code = m_AnalogMute == ENABLE_ON ? 0 : CalculateVolume(m_AnalogVolume);
        }
        m_AnalogAudioHal.SetOutputVolume(code);
    }
    if (m_DanteSupported && (m_VolumeDirty.fetch_and(uint8_t(~VOLUME_DANTE)) & VOLUME_DANTE) != 0)
    {
        m_Log.debug("%s(%u) The dante audio output volume is changed", "SetOutputVolume", __LINE__);
        m_DanteAudioHal.SetOutputVolume(m_DanteMute == ENABLE_ON ? 0 : CalculateVolume(m_DanteVolume));
    }
}

uint8_t AudioController::CalculateVolume(unsigned char volume)
{
    const double setting = volume;
    // Two linear scales joined between 100 and 101. Settings 0 to 100 map to 0 to 16, so 50 gives
    // 8; 101 gives 17, 150 gives 24 and 200 gives 32. Higher settings continue the slope up to 40
    // for 255, so the mask below never cuts anything off.
    const long code = volume <= 100 ? std::lround(setting * 16.0 / 100.0) : std::lround((setting - 101.0) * 15.0 / 99.0) + 17;
    return uint8_t(code & 0xff);
}

// ---------------------------------------------------------------------------------------------
// Packet interval and status

void AudioController::CorrectConfig()
{
    CorrectConfigFor(std::nullopt);
}

void AudioController::CorrectConfigFor(std::optional<AudioPacketInterval_e> written)
{
    // A value passed in comes from an operation still in progress; without one, the interval is
    // read from the data model.
    AudioPacketInterval_e interval = written.value_or(
        AudioPacketInterval_e(ReadVar("st2110outputaudioPacketInterval", m_Oid)));
    // Mode 2 is manual and keeps the interval. Any other mode computes it from the HDMI sample
    // rate, even if an operation has just written a different one.
    if (m_PacketIntervalMode == 2)
    {
        m_Log.debug("%s The audio packet interval is changed to manual", "CorrectConfig");
    }
    else
    {
        m_Log.debug("%s The audio packet interval is changed to auto", "CorrectConfig");
        interval = IpmxCommon::GetAudioPacketInterval(m_HdmiSampleRate);
    }
    m_PacketInterval = interval;
    if (!written.has_value())
    {
        // No operation on the interval is in progress, so nothing will overwrite the value and it
        // can be published at once.
        UpdateAudioPacketInterval(interval);
        return;
    }
    // The engine stores the operation's own value once ExecuteOp returns: the interval in use is
    // published after it, so that it is what the data model then holds.
    m_Schedule.AddEvent(QW::CFunctor<void()>::FromCallable([this, interval] { UpdateAudioPacketInterval(interval); }),
                        0, false);
}

void AudioController::UpdateAudioPacketInterval(AudioPacketInterval_e interval)
{
    Publish("st2110outputaudioPacketInterval", m_Oid, interval);
}

uint32_t AudioController::GetOutputMeasuredSampleRate(uint32_t reading)
{
    uint32_t published = s_PublishedTxSampleRate;
    // Subtracts the smaller from the larger value, since an unsigned difference would wrap around.
    const uint32_t distance = reading > published ? reading - published : published - reading;
    // Small fluctuations are not published. The comparison is with the last published rate, not
    // the last reading, so a slow drift is still reported once it adds up to SAMPLE_RATE_STEP.
    // With 48000 published, a reading of 48003 counts as a distance of 3.
    if (distance >= SAMPLE_RATE_STEP)
    {
        s_PublishedTxSampleRate = reading;
        published = reading;
    }
    return published;
}

void AudioController::UpdateStatus()
{
    Publish("analogaudioInputStatus", m_Oid, m_AnalogAudioHal.GetInputStatus());
    Publish("analogaudioOutputStatus", m_Oid, m_AnalogAudioHal.GetOutputStatus());
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        // Only an encoder transmits audio over IP, so only there is the transmit rate measured.
        Publish("st2110outputaudioMeasuredSampleRate", m_Oid,
                GetOutputMeasuredSampleRate(m_IpmxFpgaHal.GetAudioTxSampleRate()));
    }
}

// ---------------------------------------------------------------------------------------------
// The Dante update loop (Dante thread)

void AudioController::UpdateDanteAudio()
{
    // Clearing the mark first means that a change made while this run works is handled by the run
    // its own commit posts. Without a change, only the idle count below goes on.
    if (m_DanteChanged.exchange(false))
    {
        m_Log.debug("%s(%u) Dante config is changed", "UpdateDanteAudio", __LINE__);
        // 2 means that the service is not needed and 1 that it is; the run starts from 2 and looks
        // for a reason to need it.
        m_DanteNeed = 2;
        // The Dante input is in use when the output is on and either the digital or the analog
        // path takes its audio from it.
        if (m_OutputState == ENABLE_OFF ||
            (m_AudioSource != INPUT_AUDIO_SOURCE_DANTE && m_AnalogSource != INPUT_AUDIO_SOURCE_DANTE))
        {
            Publish("danteaudioinputEnableStatus", m_Oid, ENABLE_OFF);
        }
        else
        {
            Publish("danteaudioinputEnableStatus", m_Oid, ENABLE_ON);
            m_DanteNeed = 1;
        }
        // The Dante transmitter needs the service even when the Dante input is not used.
        if (m_DanteOutputEnable != ENABLE_OFF)
        {
            m_DanteNeed = 1;
        }
        m_DanteAudioHal.SetAudioInputMclk(IpmxCommon::GetTranslateAudioSampleRate(m_DanteSampleRate.load()));

        bool restart = false;
        if (m_DanteFileDirty.exchange(false))
        {
            DanteDep::Config_t config;
            {
                // Copied under the lock, so the file is written and the service handled without
                // blocking the setters.
                QW::CMutex::Guard guard(m_DanteMutex);
                config = m_DanteConfig;
            }
            m_Dep.UpdateConfigFile(config);
            if (m_DanteNeed == 2)
            {
                m_Dep.Stop();
            }
            else
            {
                m_Dep.IsRunning();
                // A rewritten file calls for a restart whether or not the service is running.
                restart = true;
            }
        }
        else if (m_DanteNeed == 1)
        {
            // With an unchanged file, a running service is left alone, so other Dante changes do
            // not interrupt it. It is restarted only if it is down or was stopped for being idle.
            restart = !m_Dep.IsRunning() || m_DanteIdleStopped;
        }
        if (restart)
        {
            m_Dep.Restart();
            m_DanteIdleStopped = false;
        }
        // Any Dante change starts the idle period afresh.
        m_DanteIdleCount = 0;
    }

    // Ends the chain of runs when the service is needed or has already been stopped for idleness;
    // the next commit posts a new run.
    if (m_DanteNeed != 2 || m_DanteIdleStopped)
    {
        return;
    }
    // The run that handles the change already counts as 1, so without further commits the stop
    // comes after DANTE_IDLE_RUNS waiting periods. A commit unrelated to Dante also posts a run,
    // which counts and brings the stop forward.
    if (++m_DanteIdleCount > DANTE_IDLE_RUNS)
    {
        m_Log.debug("The dante does not need to be used for a long time, need to stop dep service.");
        m_Dep.Stop();
        m_DanteIdleCount = 0;
        // Remembered so that the idle runs end here and the next need for Dante forces a restart.
        m_DanteIdleStopped = true;
        return;
    }
    PostDanteIdleRun();
}
