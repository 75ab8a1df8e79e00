/*
 * Turns the settings of two AV groups into RTCP sender-report packets on an encoder, and turns
 * received packets back into published values on a decoder. On the encoder, HandleEvent stores a
 * changed value in the transmit records, marks packets dirty and posts CommitConfig, which
 * rebuilds the marked packets on the schedule and writes them to the FPGA. On the decoder,
 * UpdateStatus runs periodically on the schedule, parses the packets of both groups, publishes the
 * selected group's values and then calls the subscribers. The transmit records, the dirty flags
 * and the commit event are shared between threads under m_TxMutex. Packing and unpacking use the
 * same word layout, so a change to one needs the same change in the other.
 */
#include "RtcpController.h"

#include <algorithm>
#include <cstring>

#include "CZelServer.h"
#include "CommonInterface.h"
#include "IpmxFpgaHal.h"
#include "LogText.h"
#include "ProductConstants.h"
#include "Str.h"

namespace
{
constexpr IpmxCommon::IpmxType_e VIDEO = IpmxCommon::IPMX_TYPE_VIDEO;
constexpr IpmxCommon::IpmxType_e AUDIO = IpmxCommon::IPMX_TYPE_AUDIO;

// The low 16 bits of these three headers count the words that follow the header itself. The video
// layout runs from word 0 to word 50, so word 0 carries 0x32 (50), word 7 carries 0x2B (43) and
// word 28 carries 0x16 (22). Adding or removing a video word means changing all three.
constexpr uint32_t VIDEO_HEADER = 0x80C80032;
constexpr uint32_t VIDEO_BLOCK_HEADER = 0x5831002B;
constexpr uint32_t VIDEO_MEDIA_HEADER = 0x00030016;
// Fixed bits of word 33. They overlap neither the depth in bits 31-24 nor the interlace bit 22, so
// the three can be OR-ed together.
constexpr uint32_t VIDEO_CONSTANT_BITS = 0x00800101;
constexpr uint32_t INTERLACE_BIT = 1u << 22;
// Word 8 is shared: the top byte is a change counter and the bits below it hold the HDCP code, so
// either part must be replaced without touching the other.
constexpr uint32_t COUNTER_MASK = 0xFF000000;
constexpr uint32_t FRESH_COUNTER = 0x01000000;
// Nine fixed words, the reference clock and the sender text come before the media block, which
// therefore starts at word 28 for video and audio alike.
constexpr size_t FIRST_BLOCK_WORD = 28;
constexpr size_t CHANNEL_ORDER_WORD = 33;

// Unit-wide variables are read from ".0". The first group's variables, and everything the decoder
// publishes, use ".1".
const ZEL::COid UNIT_INST(".0");
const ZEL::COid FIRST_GROUP_INST(".1");

// The packet text of a field: the part before the first zero byte.
std::string UpToZero(const std::string& text)
{
    // Without a zero byte, find returns npos and substr keeps the whole text, so a field that
    // fills its words completely is still read in full.
    return text.substr(0, text.find('\0'));
}

// The words are turned into text with their padding, then cut at the first zero byte. Without the
// cut, the padding would make the exact name lookups fail.
template <size_t N>
std::string FieldText(const std::array<uint32_t, N>& words)
{
    return UpToZero(RtcpController::GetTranslateHexBufferToString(words.data(), N));
}

// Bits 23-0 of word 8 for the source's HDCP state.
uint32_t HdcpCode(Encryption_e hdcp)
{
    // The two 2.x states need a version next to the type: 0x0B is type 3 with version 1 in bits
    // 4-3, and 0x13 is type 3 with version 2. Other states are sent as their own low three bits.
    // HdcpFromCode is the reverse and has to change together with this.
    switch (hdcp)
    {
        case ENCRYPTION_HDCP2X_A:
            return 0x0B;
        case ENCRYPTION_HDCP2X_B:
            return 0x13;
        default:
            return uint32_t(hdcp) & 7;
    }
}

// Looks only at bits 4-0, so the caller may pass word 8 with the counter still in its top byte.
// For example 0x0100000B gives type 3 and version 1, hence ENCRYPTION_HDCP2X_A. A type above 2
// with another version is returned as the plain type.
Encryption_e HdcpFromCode(uint32_t word)
{
    const uint32_t type = word & 7;
    const uint32_t version = (word >> 3) & 3;
    if (type > 2 && version == 1)
    {
        return ENCRYPTION_HDCP2X_A;
    }
    if (type > 2 && version == 2)
    {
        return ENCRYPTION_HDCP2X_B;
    }
    return Encryption_e(type);
}

uint32_t TextToNumber(const std::string& text)
{
    // Starts at 0 so that the result is defined even if the conversion stores nothing. HandleEvent
    // then treats it like any other 0.
    uint32_t number = 0;
    QW::Str::FromStr(text, number);
    return number;
}

// Word i of a received array, 0 past its end.
uint32_t WordAt(const QW::CSlice<uint32_t>& words, size_t i)
{
    return i < words.Length() ? words[i] : 0;
}

// Fills all N words of the target. Words past the end of the received array become 0, so nothing
// of the target's earlier content remains.
template <size_t N>
void CopyWords(const QW::CSlice<uint32_t>& words, size_t first, std::array<uint32_t, N>& to)
{
    for (size_t i = 0; i < N; ++i)
    {
        to[i] = WordAt(words, first + i);
    }
}
}  // namespace

// One watched (label, instance) pair: where its value goes and which packets it dirties.
struct RtcpController::Watched_t
{
    // Unit-wide settings go into both records, because both groups send them. Encoder output
    // settings belong to one group, and the event's instance selects the record.
    enum Scope_e
    {
        BOTH,          // both records
        FROM_INSTANCE  // the record of the instance's AV group
    };
    // The WHEN_CHANGED kinds mark a packet only if the stored field really differs. The ALWAYS
    // kinds mark it on each accepted event, even if the value is the same.
    enum Dirty_e
    {
        AUDIO_WHEN_CHANGED,
        VIDEO_WHEN_CHANGED,
        VIDEO_ALWAYS,
        ALL_ALWAYS
    };
    // Stores the value into the record; true when the field changed.
    using Store_t = bool (*)(TxParam_t&, uint32_t value, const std::string& text);

    const char* label;
    const char* inst;
    // Plain function pointer, which lets HandleEvent compare it with StoreRefClock to recognise
    // the one entry whose value is text.
    Store_t store;
    // When set, HandleEvent drops a value of 0 and the record keeps what it had. Entries for which
    // 0 is a usable value leave this false.
    bool zeroIgnored;
    Scope_e scope;
    Dirty_e dirty;
};

namespace
{
// Instantiated once per field, so the table needs no separate function for each number.
template <auto Member>
bool StoreNumber(RtcpController::TxParam_t& tx, uint32_t value, const std::string&)
{
    using Field_t = std::remove_reference_t<decltype(tx.*Member)>;
    // Converted to the field's own type before the comparison, so that the check is made on what
    // is really stored and not on the wider incoming number.
    const Field_t stored = static_cast<Field_t>(value);
    const bool changed = tx.*Member != stored;
    tx.*Member = stored;
    return changed;
}

bool StoreLayout(RtcpController::TxParam_t& tx, uint32_t value, const std::string& text)
{
    const bool changed = StoreNumber<&RtcpController::TxParam_t::channelLayout>(tx, value, text);
    // The channel count is derived from the layout and must be renewed with it, since the audio
    // packet takes its count and channel-order text from channelCount.
    tx.channelCount = CommonInterface::GetTranslateAudioChannelNumberLayout(tx.channelLayout);
    return changed;
}

// Uses the text as it came and ignores the number. An empty text is stored too, and makes
// BuildCommonWords fall back to the local clock.
bool StoreRefClock(RtcpController::TxParam_t& tx, uint32_t, const std::string& text)
{
    const bool changed = tx.refClock != text;
    tx.refClock = text;
    return changed;
}

using Tx = RtcpController::TxParam_t;
}  // namespace

// In the order of subscription.
const RtcpController::Watched_t RtcpController::WATCHED[] = {
    {"inputselectionAudioSampleRate", ".0", &StoreNumber<&Tx::sampleRate>, true, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"inputselectionAudioChannelNumber", ".0", &StoreNumber<&Tx::channelNumber>, false, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"inputselectionAudioChannelLayout", ".0", &StoreLayout, false, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"inputselectionAudioSourceType", ".0", &StoreNumber<&Tx::audioSourceType>, false, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"hdmiinputVideoHdcp", ".1", &StoreNumber<&Tx::hdcp>, true, Watched_t::BOTH, Watched_t::ALL_ALWAYS},
    {"hdmiinputVideoColorimetry", ".1", &StoreNumber<&Tx::colorimetry>, true, Watched_t::BOTH,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"hdrStatus", ".0", &StoreNumber<&Tx::hdrStatus>, true, Watched_t::BOTH, Watched_t::VIDEO_ALWAYS},
    {"st2110outputaudioPacketInterval", ".1", &StoreNumber<&Tx::packetInterval>, true, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"st2110outputaudioMeasuredSampleRate", ".1", &StoreNumber<&Tx::measuredSampleRate>, false,
     Watched_t::BOTH, Watched_t::AUDIO_WHEN_CHANGED},
    {"videoencodeOutputFormat", ".1", &StoreNumber<&Tx::videoFormat>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputTimingStandard", ".1", &StoreNumber<&Tx::timingStandard>, true,
     Watched_t::FROM_INSTANCE, Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputChromaFormat", ".1", &StoreNumber<&Tx::chromaFormat>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputColorDepth", ".1", &StoreNumber<&Tx::colorDepth>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputMeasuredClock", ".1", &StoreNumber<&Tx::measuredClock>, false,
     Watched_t::FROM_INSTANCE, Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputFormat", ".2", &StoreNumber<&Tx::videoFormat>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputTimingStandard", ".2", &StoreNumber<&Tx::timingStandard>, true,
     Watched_t::FROM_INSTANCE, Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputChromaFormat", ".2", &StoreNumber<&Tx::chromaFormat>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputColorDepth", ".2", &StoreNumber<&Tx::colorDepth>, true, Watched_t::FROM_INSTANCE,
     Watched_t::VIDEO_WHEN_CHANGED},
    {"videoencodeOutputMeasuredClock", ".2", &StoreNumber<&Tx::measuredClock>, false,
     Watched_t::FROM_INSTANCE, Watched_t::VIDEO_WHEN_CHANGED},
    {"audioencodeOutputCodecType", ".1", &StoreNumber<&Tx::codecType>, false, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"audioencodeOutputProfile", ".1", &StoreNumber<&Tx::profile>, false, Watched_t::BOTH,
     Watched_t::AUDIO_WHEN_CHANGED},
    {"ptpRefClock", ".1", &StoreRefClock, false, Watched_t::BOTH, Watched_t::ALL_ALWAYS},
};

// Two names map to RGB so that either spelling is understood on receipt. When sending, the search
// runs in key order and takes the first match, so RGB goes out as "RGB" and not as "RGB-4:4:4".
const std::map<std::string, VideoChromaFormat_e> RtcpController::m_VideoChromaFormatInfo = {
    {"RGB", VIDEO_CHROMA_RGB},
    {"RGB-4:4:4", VIDEO_CHROMA_RGB},
    {"YCbCr-4:2:0", VIDEO_CHROMA_YCBCR420},
    {"YCbCr-4:2:2", VIDEO_CHROMA_YCBCR422},
    {"YCbCr-4:4:4", VIDEO_CHROMA_YCBCR444},
};

// Used in both directions: by key when sending and by searching the texts when receiving. The
// texts must therefore stay unique. The BT709 entry must stay as well, because
// GetTranslateColorimetryToString uses it as its fallback.
const std::map<SmpteVideoColorimetry_e, std::string> RtcpController::m_VideoColorimetryInfo = {
    {SMPTE_COLORIMETRY_BT601, "BT601"},         {SMPTE_COLORIMETRY_BT709, "BT709"},
    {SMPTE_COLORIMETRY_BT2020, "BT2020"},       {SMPTE_COLORIMETRY_BT2100, "BT2100"},
    {SMPTE_COLORIMETRY_ST2065_1, "ST2065-1"},   {SMPTE_COLORIMETRY_ST2065_3, "ST2065-3"},
    {SMPTE_COLORIMETRY_UNSPECIFIED, "UNSPECIFIED"}, {SMPTE_COLORIMETRY_XYZ, "XYZ"},
    {SMPTE_COLORIMETRY_ALPHA, "ALPHA"},
};

// Several source values share one transmitted name, so the way back is not exact:
// COLORIMETRY_XVYCC709 is sent as UNSPECIFIED and arrives as COLORIMETRY_NO_DATA, while
// COLORIMETRY_BT2020 arrives unchanged.
const std::map<Colorimetry_e, SmpteVideoColorimetry_e> RtcpController::m_CeaColorimetryToSmpteColorimetryMap = {
    {COLORIMETRY_NO_DATA, SMPTE_COLORIMETRY_BT709},
    {COLORIMETRY_SMPTE170M, SMPTE_COLORIMETRY_BT601},
    {COLORIMETRY_BT709, SMPTE_COLORIMETRY_BT709},
    {COLORIMETRY_XVYCC601, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_XVYCC709, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_SYCC601, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_OPYCC601, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_OPRGB, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_BT2020_CYCC, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_BT2020, SMPTE_COLORIMETRY_BT2020},
    {COLORIMETRY_ACE0, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_ACE1, SMPTE_COLORIMETRY_UNSPECIFIED},
    {COLORIMETRY_ACE2, SMPTE_COLORIMETRY_BT2100},
};

// The receiver's direction. Names with no counterpart here become COLORIMETRY_NO_DATA, which is
// distinct from the COLORIMETRY_NONE that ParsePacket uses for a value absent from this table.
const std::map<SmpteVideoColorimetry_e, Colorimetry_e> RtcpController::m_SmpteColorimetryToCeaColorimetryMap = {
    {SMPTE_COLORIMETRY_BT601, COLORIMETRY_SMPTE170M},   {SMPTE_COLORIMETRY_BT709, COLORIMETRY_BT709},
    {SMPTE_COLORIMETRY_BT2020, COLORIMETRY_BT2020},     {SMPTE_COLORIMETRY_BT2100, COLORIMETRY_ACE2},
    {SMPTE_COLORIMETRY_ST2065_1, COLORIMETRY_NO_DATA},  {SMPTE_COLORIMETRY_ST2065_3, COLORIMETRY_NO_DATA},
    {SMPTE_COLORIMETRY_UNSPECIFIED, COLORIMETRY_NO_DATA}, {SMPTE_COLORIMETRY_XYZ, COLORIMETRY_NO_DATA},
    {SMPTE_COLORIMETRY_ALPHA, COLORIMETRY_NO_DATA},
};

RtcpController::RtcpController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.rtcpController")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    // Read before anything else, because the mode decides whether this object subscribes and
    // sends, or polls and receives. The destructor tests the same member to undo the same steps.
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_IpmxFpgaHal.SetRtcpTxOverRide(false);
        for (const Watched_t& watched : WATCHED)
        {
            m_Engine.Subscribe(watched.label, this, ZEL::COid(watched.inst));
        }
    }
    // Fills the records and marks all packets dirty, so the commit posted next writes complete
    // packets without waiting for a first change. On a decoder that commit returns without
    // writing.
    UpdateVars();
    PostCommit();
    // A packet's length depends only on its index and media type, not on the settings, so writing
    // it once here is enough.
    for (const uint8_t index : {0, 1})
    {
        WritePacketLength(index, VIDEO);
        WritePacketLength(index, AUDIO);
    }
}

RtcpController::~RtcpController()
{
    // New work is stopped first: the poll, then the events that could post a commit, then a commit
    // still waiting. Only after that does Flush wait for work already under way, and the
    // subscriber lists are cleared last because the poll calls them.
    m_StatusEvent.Cancel();
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        for (const Watched_t& watched : WATCHED)
        {
            m_Engine.Unsubscribe(watched.label, this, ZEL::COid(watched.inst));
        }
    }
    {
        // This scope ends before Flush on purpose. A running commit needs m_TxMutex to finish, so
        // flushing with the mutex held could block both sides for good.
        QW::CMutex::Guard guard(m_TxMutex);
        m_CommitEvent.Cancel();
    }
    // A commit or poll already running finishes before the records go.
    m_Schedule.Flush();
    m_RtcpStatus.Clear();
    m_RtcpRcv.Clear();
}

// Subscribers are called from UpdateStatus, on the schedule, with the audio and video validity and
// the selected group indexes.
void RtcpController::SubscribeRtcpRcv(const RtcpRcv_t& functor)
{
    m_RtcpRcv.Subscribe(functor);
}

void RtcpController::UnSubscribeRtcpRcv(const RtcpRcv_t& functor)
{
    m_RtcpRcv.Unsubscribe(functor);
}

// These subscribers get the video format, the timing standard and the RTCP video clock at the end
// of each poll that finds an IP source active, whether or not the video packet is valid.
void RtcpController::SubscribeRtcpStatus(const RtcpStatus_t& functor)
{
    m_RtcpStatus.Subscribe(functor);
}

void RtcpController::UnSubscribeRtcpStatus(const RtcpStatus_t& functor)
{
    m_RtcpStatus.Unsubscribe(functor);
}

// ---- Transmit side ----------------------------------------------------------------------------

void RtcpController::UpdateVars()
{
    // All engine reads come before the lock, so m_TxMutex is not held during calls into the
    // engine. Unlike HandleEvent, this method also stores a 0 in the fields marked zeroIgnored,
    // with hdcp as the exception.
    const uint32_t colorimetry = ReadNumber("hdmiinputVideoColorimetry", FIRST_GROUP_INST);
    const uint32_t hdrStatus = ReadNumber("hdrStatus", UNIT_INST);
    const uint32_t sampleRate = ReadNumber("inputselectionAudioSampleRate", UNIT_INST);
    const uint32_t packetInterval = ReadNumber("st2110outputaudioPacketInterval", FIRST_GROUP_INST);
    const uint32_t measuredSampleRate = ReadNumber("st2110outputaudioMeasuredSampleRate", FIRST_GROUP_INST);
    const uint32_t channelNumber = ReadNumber("inputselectionAudioChannelNumber", UNIT_INST);
    const uint32_t channelLayout = ReadNumber("inputselectionAudioChannelLayout", UNIT_INST);
    const uint32_t sourceType = ReadNumber("inputselectionAudioSourceType", UNIT_INST);
    const uint32_t channelCount = CommonInterface::GetTranslateAudioChannelNumberLayout(AudioChannelLayout_e(channelLayout));
    const uint32_t codecType = ReadNumber("audioencodeOutputCodecType", FIRST_GROUP_INST);
    const uint32_t profile = ReadNumber("audioencodeOutputProfile", FIRST_GROUP_INST);
    // A source that is protected at start is announced at once; 0 (not read) keeps "none".
    const uint32_t hdcp = ReadNumber("hdmiinputVideoHdcp", FIRST_GROUP_INST);
    const std::string refClock =
        m_Engine.GetVar(DB_AUTH_USER, "ptpRefClock", FIRST_GROUP_INST).Val().ToString("");
    // The fallback reference clock, sent while ptpRefClock is empty.
    const std::string localClock = "localmac=" + CommonInterface::GetMacAddress(m_Engine, NETWORK_CONNECTOR_ETH0);

    std::array<TxParam_t, INDEXES> read;
    for (uint8_t index = 0; index < INDEXES; ++index)
    {
        // Records count from 0 and instances from 1, so record 0 is read from instance 1 and
        // record 1 from instance 2.
        const ZEL::COid inst(uint32_t(index) + 1);
        TxParam_t& tx = read[index];
        tx.videoFormat = DisplayType_e(ReadNumber("videoencodeOutputFormat", inst));
        tx.timingStandard = VideoTimingStandard_e(ReadNumber("videoencodeOutputTimingStandard", inst));
        tx.chromaFormat = VideoChromaFormat_e(ReadNumber("videoencodeOutputChromaFormat", inst));
        tx.colorDepth = VideoColorDepth_e(ReadNumber("videoencodeOutputColorDepth", inst));
        tx.measuredClock = ReadNumber("videoencodeOutputMeasuredClock", inst);
    }

    QW::CMutex::Guard guard(m_TxMutex);
    for (uint8_t index = 0; index < INDEXES; ++index)
    {
        TxParam_t& tx = m_TxParam[index];
        tx.videoFormat = read[index].videoFormat;
        tx.timingStandard = read[index].timingStandard;
        tx.chromaFormat = read[index].chromaFormat;
        tx.colorDepth = read[index].colorDepth;
        tx.measuredClock = read[index].measuredClock;
        tx.colorimetry = Colorimetry_e(colorimetry);
        tx.hdrStatus = Enable_e(hdrStatus);
        tx.sampleRate = AudioSampleRate_e(sampleRate);
        tx.packetInterval = AudioPacketInterval_e(packetInterval);
        tx.measuredSampleRate = measuredSampleRate;
        tx.channelNumber = AudioChannelNumber_e(channelNumber);
        tx.channelLayout = AudioChannelLayout_e(channelLayout);
        tx.channelCount = channelCount;
        tx.audioSourceType = AudioSourceType_e(sourceType);
        tx.codecType = AudioCodecType_e(codecType);
        tx.profile = AudioProfile_e(profile);
        // No watched variable feeds the bit depth; it is fixed here at 24 bits for both groups.
        tx.bitDepth = AUDIO_BIT_DEPTH_24;
        if (hdcp != 0)
        {
            tx.hdcp = Encryption_e(hdcp);
        }
        tx.refClock = refClock;
        tx.localClock = localClock;
        // Marks everything as unsent, so the next commit on an encoder writes the video and audio
        // packets of both groups.
        m_VideoDirty[index] = true;
        m_AudioDirty[index] = true;
    }
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // Cancelling the earlier event first keeps a single periodic poll even if this method runs
        // again.
        m_StatusEvent.Cancel();
        m_StatusEvent =
            m_Schedule.AddEvent(QW::MakeFunctor(this, &RtcpController::UpdateStatus), STATUS_PERIOD_MS, true);
    }
}

void RtcpController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                 const std::string& newValue, const ZEL::CParam&)
{
    // The check saves building the log texts for each event while debug logging is off.
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), ZEL::LogText(oldValue).c_str(), ZEL::LogText(newValue).c_str());
    // The search goes by label alone, so for a label listed with both ".1" and ".2" it finds the
    // first row. The rows of one label must therefore agree in store, zeroIgnored, scope and
    // dirty. The record is chosen from the event's instance below, not from the row.
    const Watched_t* watched =
        std::find_if(std::begin(WATCHED), std::end(WATCHED), [&](const Watched_t& w) { return label == w.label; });
    if (watched == std::end(WATCHED))
    {
        return;
    }
    // The range starts as both records and is narrowed to one for group settings: group 2 gives
    // first = last = 1.
    size_t first = 0;
    size_t last = INDEXES - 1;
    if (watched->scope == Watched_t::FROM_INSTANCE)
    {
        const uint64_t group = inst.GetDigitL(0);
        if (group != 1 && group != 2)
        {
            m_Log.debug("inst %s unsupport", inst.OidStr().c_str());
            return;
        }
        first = last = size_t(group - 1);
    }
    // A blank number leaves the value as it is; the reference-clock text is taken as it comes.
    const bool text = watched->store == &StoreRefClock;
    if (!text && newValue.find_first_not_of(" \t\r\n") == std::string::npos)
    {
        return;
    }
    // For the reference clock this number has no meaning, and StoreRefClock ignores it.
    const uint32_t value = TextToNumber(newValue);
    if (watched->zeroIgnored && value == 0)
    {
        return;
    }

    // Storing the value and raising the flag happen under one lock, so a commit cannot take the
    // flag while the record still holds the old value.
    QW::CMutex::Guard guard(m_TxMutex);
    for (size_t index = first; index <= last; ++index)
    {
        // For example, a colour depth event for group 2 with a new value marks only
        // m_VideoDirty[1]. A ptpRefClock event marks all four packets, even if the text is the
        // same.
        const bool changed = watched->store(m_TxParam[index], value, newValue);
        const bool always = watched->dirty == Watched_t::ALL_ALWAYS || watched->dirty == Watched_t::VIDEO_ALWAYS;
        const bool raise = changed || always;
        if (raise && watched->dirty != Watched_t::AUDIO_WHEN_CHANGED)
        {
            m_VideoDirty[index] = true;
        }
        if (raise && (watched->dirty == Watched_t::AUDIO_WHEN_CHANGED || watched->dirty == Watched_t::ALL_ALWAYS))
        {
            m_AudioDirty[index] = true;
        }
    }
    // Called with m_TxMutex still held, and PostCommit locks it again, so the mutex has to allow a
    // second lock by the same thread. If no flag was raised, the commit finds nothing to write.
    PostCommit();
}

// Several changes that come before a posted commit runs are written by it together, so one
// pending commit is enough.
void RtcpController::PostCommit()
{
    // Checking for a pending event and replacing it must be one step, otherwise two threads could
    // both post a commit.
    QW::CMutex::Guard guard(m_TxMutex);
    if (!m_CommitEvent.IsPending())
    {
        m_CommitEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &RtcpController::CommitConfig), 0, false);
    }
}

void RtcpController::CommitConfig()
{
    // Only an encoder sends. The constructor posts a commit in the other modes too, and it ends
    // here.
    if (m_UnitMode != UNIT_MODE_ENCODER)
    {
        return;
    }
    for (uint8_t index = 0; index < INDEXES; ++index)
    {
        bool video = false;
        bool audio = false;
        {
            // The flags are taken and cleared before the record is read. A change that arrives
            // during the write raises its flag again and stays marked; clearing after the write
            // would wipe out that mark. The lock is released before the packet is built and
            // written to the hardware.
            QW::CMutex::Guard guard(m_TxMutex);
            std::swap(video, m_VideoDirty[index]);
            std::swap(audio, m_AudioDirty[index]);
        }
        if (video)
        {
            WritePacket(index, VIDEO);
        }
        if (audio)
        {
            WritePacket(index, AUDIO);
        }
    }
}

void RtcpController::WritePacket(uint8_t index, IpmxCommon::IpmxType_e type)
{
    m_Log.debug("%s(%u) mediaType = %u", "WritePacket", unsigned(__LINE__), unsigned(type));
    // The packet is built completely from a copy of the record, so the FPGA write runs without
    // m_TxMutex.
    const RtcpParam_t param = GetRtcpParam(index, type);
    m_IpmxFpgaHal.WriteRtcpCpuData(IpmxCommon::GetFpgaRtcpChannel(index, type),
                                   GetTranslateParamToBuffer(index, type, param));
}

void RtcpController::WritePacketLength(uint8_t index, IpmxCommon::IpmxType_e type)
{
    // The FPGA takes the length in bytes: a packet of 51 words is written as 204.
    const uint32_t length = uint32_t(GetPacketWords(index, type) * 4);
    m_Log.debug("%s(%u) mediaType = %u, packet length = %u", "WritePacketLength", unsigned(__LINE__),
                unsigned(type), length);
    m_IpmxFpgaHal.WriteRtcpCpuLength(IpmxCommon::GetFpgaRtcpChannel(index, type), length);
}

// Returns a copy taken under the lock, so one packet is built from a consistent set of values
// while events go on changing the record. The index is not checked here; GetRtcpParam does that
// first.
RtcpController::TxParam_t RtcpController::TxSnapshot(uint8_t index) const
{
    QW::CMutex::Guard guard(m_TxMutex);
    return m_TxParam[index];
}

// The second group's audio packet differs in length because it ends with an additional codec word.
// A type other than AUDIO gets the video length.
size_t RtcpController::GetPacketWords(uint8_t index, IpmxCommon::IpmxType_e type)
{
    if (type == AUDIO)
    {
        return index == 0 ? AUDIO_WORDS_FIRST : AUDIO_WORDS_SECOND;
    }
    return VIDEO_WORDS;
}

// More than a getter: building a media block compares it with the last one sent and may advance
// that packet's counter. An extra call can therefore use up a change before it is written. An
// index out of range yields a default RtcpParam_t.
RtcpController::RtcpParam_t RtcpController::GetRtcpParam(uint8_t index, IpmxCommon::IpmxType_e type)
{
    RtcpParam_t param;
    if (index >= INDEXES)
    {
        return param;
    }
    const TxParam_t tx = TxSnapshot(index);
    // Must come first, because it sets the video headers, which BuildAudioBlock then replaces, and
    // the word 8 into which both block builders put their counter.
    BuildCommonWords(tx, param);
    if (type == VIDEO)
    {
        BuildVideoBlock(index, tx, param);
    }
    else if (type == AUDIO)
    {
        BuildAudioBlock(index, tx, param);
    }
    return param;
}

void RtcpController::BuildCommonWords(const TxParam_t& tx, RtcpParam_t& param) const
{
    param.header = VIDEO_HEADER;
    param.blockHeader = VIDEO_BLOCK_HEADER;
    // The counter byte starts at 1 here. The block builders overwrite only that byte when the
    // media block has changed, leaving the HDCP code in place.
    param.counterAndHdcp = FRESH_COUNTER | HdcpCode(tx.hdcp);
    GetTranslateStringToHexBuffer(tx.refClock.empty() ? tx.localClock : tx.refClock, param.refClock.data(),
                                  REF_CLOCK_WORDS);
    GetTranslateStringToHexBuffer("sender", param.sender.data(), SENDER_WORDS);
}

void RtcpController::BuildVideoBlock(uint8_t index, const TxParam_t& tx, RtcpParam_t& param)
{
    MediaVideoBlock_t& block = param.video;
    block.blockHeader = VIDEO_MEDIA_HEADER;
    GetTranslateStringToHexBuffer(GetTranslateChromaFormatToString(tx.chromaFormat), block.sampling.data(),
                                  block.sampling.size());
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(tx.videoFormat);
    // The depth is first mapped to a supported one and only then to its number of bits, so the
    // packet carries the depth that is really supported.
    const uint32_t bits =
        IpmxCommon::GetTranslateColorDepth(IpmxCommon::GetTranslateSupportedColorDepth(tx.colorDepth));
    const uint32_t interlaced = info.scanType == VIDEO_SCAN_TYPE_INTERLACED ? INTERLACE_BIT : 0;
    // With 10 bits and interlaced video this gives 0x0A000000 | 0x00400000 | 0x00800101 =
    // 0x0AC00101. ParsePacket takes the depth and the scan type back out of the same bits.
    block.depthAndScan = (bits & 0xFF) << 24 | interlaced | VIDEO_CONSTANT_BITS;
    GetTranslateStringToHexBuffer("NARROW", block.range.data(), block.range.size());
    // A colorimetry missing from the table is announced as BT709.
    const auto smpte = m_CeaColorimetryToSmpteColorimetryMap.find(tx.colorimetry);
    GetTranslateStringToHexBuffer(
        GetTranslateColorimetryToString(smpte == m_CeaColorimetryToSmpteColorimetryMap.end() ? SMPTE_COLORIMETRY_BT709
                                                                                            : smpte->second),
        block.colorimetry.data(), block.colorimetry.size());
    GetTranslateStringToHexBuffer(tx.hdrStatus == ENABLE_ON ? "PQ" : "SDR", block.transfer.data(),
                                  block.transfer.size());
    // Width in the upper half, height in the lower: 3840 x 2160 becomes 0x0F000870.
    block.activeSize = (info.width & 0xFFFF) << 16 | (info.height & 0xFFFF);
    unsigned numerator = 0;
    unsigned denominator = 0;
    IpmxCommon::GetTranslateFrameRateRatio(info.frameRate, numerator, denominator);
    // A ratio over 1000 is reduced to whole frames, so 60000/1000 is sent as 60/1, or 60 << 10 | 1
    // = 0xF001. A ratio such as 60000/1001 stays as it is, and its denominator still fits the ten
    // bits reserved for it.
    if (denominator == 1000)
    {
        numerator /= 1000;
        denominator /= 1000;
    }
    block.frameRate = numerator << 10 | (denominator & 0x3FF);
    block.measuredClock = tx.measuredClock;
    const IpmxCommon::VideoTimingInfo_t timing = IpmxCommon::GetVideoTimingInfo(tx.videoFormat, tx.timingStandard);
    // The receiver has no field for the timing standard and derives it from these totals and the
    // format. Totals of 4400 and 2250 give 0x113008CA.
    block.totals = (timing.hTotal & 0xFFFF) << 16 | (timing.vTotal & 0xFFFF);

    // Despite its name, the comparison returns true when the blocks differ. The counter then moves
    // on and the block is kept for the next comparison. The shift leaves only the low eight bits,
    // so the value after 255 is 0.
    if (CompareMediaVideoBlock(block, m_LastVideoBlock[index]))
    {
        ++m_VideoCounter[index];
        param.counterAndHdcp = (param.counterAndHdcp & ~COUNTER_MASK) | uint32_t(m_VideoCounter[index]) << 24;
        m_LastVideoBlock[index] = block;
    }
}

void RtcpController::BuildAudioBlock(uint8_t index, const TxParam_t& tx, RtcpParam_t& param)
{
    const bool second = index != 0;
    // These replace the video headers. The lengths again count the words that follow: the first
    // group's packet ends at word 36 (0x24), the second's at word 37 (0x25) because of the codec
    // word.
    param.header = second ? 0x80C80025 : 0x80C80024;
    param.blockHeader = second ? 0x5831001E : 0x5831001D;
    MediaAudioBlock_t& block = param.audio;
    // The codec type counts only for the second group, since only its packet carries a codec word.
    // For the first group the source type alone decides.
    const bool compressed = tx.audioSourceType == AUDIO_SOURCE_TYPE_COMPRESSED ||
                            tx.audioSourceType == AUDIO_SOURCE_TYPE_HBR ||
                            (second && tx.codecType == AUDIO_CODEC_TYPE_COMPRESSED);
    // The upper half tells the kind of audio block, the lower half the words after this one. A
    // compressed stream of the second group gives 0x00040009, a PCM stream of the first
    // 0x00020008.
    block.blockHeader = (compressed ? 4u : 2u) << 16 | (second ? 9u : 8u);
    block.sampleRate = IpmxCommon::GetTranslateAudioSampleRate(tx.sampleRate);
    // Bit depth, channel count and packet time share one word: 24 bits, 2 channels and a packet
    // time of 125 give 0x1802007D.
    block.format = (IpmxCommon::GetTranslateAudioBitDepth(tx.bitDepth) & 0xFF) << 24 |
                   (tx.channelCount & 0xFF) << 16 |
                   (IpmxCommon::GetTranslateAudioPacketTime(tx.packetInterval) & 0xFFFF);
    block.measuredSampleRate = tx.measuredSampleRate;
    block.channelOrderCount = CHANNEL_ORDER_WORDS;
    block.channelOrder = QW::CSlice<uint32_t>(CHANNEL_ORDER_WORDS);
    GetTranslateStringToHexBuffer(GetAudioChannelOrderDataString(tx.channelCount), block.channelOrder.Data(),
                                  CHANNEL_ORDER_WORDS);
    if (second)
    {
        // The profile is sent counted from 0, and ParsePacket adds the 1 again. Profile value 3
        // with codec type value 2 becomes 2 << 4 | 2 = 0x22. AUDIO_PROFILE_NONE is sent as 0, the
        // same as profile value 1, so the receiver cannot tell the two apart.
        const uint32_t profile = tx.profile == AUDIO_PROFILE_NONE ? 0 : uint32_t(tx.profile) - 1;
        param.codecWord = (profile & 0xFFFF) << 4 | (uint32_t(tx.codecType) & 0xF);
    }

    if (CompareMediaAudioBlock(block, m_LastAudioBlock[index]))
    {
        ++m_AudioCounter[index];
        param.counterAndHdcp = (param.counterAndHdcp & ~COUNTER_MASK) | uint32_t(m_AudioCounter[index]) << 24;
        m_LastAudioBlock[index] = block;
        m_LastCodecWord[index] = param.codecWord;
    }
}

// Writes the fields one after another, so the order of the put calls is the packet layout.
// GetTranslateBufferToParam reads the same fields at fixed word numbers; inserting a field here
// moves all later ones and must be matched there.
QW::CSlice<uint32_t> RtcpController::GetTranslateParamToBuffer(uint8_t index, IpmxCommon::IpmxType_e type,
                                                               const RtcpParam_t& param)
{
    QW::CSlice<uint32_t> words(GetPacketWords(index, type));
    size_t at = 0;
    auto put = [&](uint32_t word) {
        // A word beyond the packet's length is dropped, so a field list that is too long cannot
        // write past the end of the array.
        if (at < words.Length())
        {
            words[at] = word;
        }
        ++at;
    };
    put(param.header);
    put(param.ssrc);
    // 64-bit values go out as two words, the upper half first.
    put(uint32_t(param.ntpTimestamp >> 32));
    put(uint32_t(param.ntpTimestamp));
    put(param.rtpTimestamp);
    put(param.packetCount);
    put(param.octetCount);
    put(param.blockHeader);
    put(param.counterAndHdcp);
    for (const uint32_t word : param.refClock)
    {
        put(word);
    }
    for (const uint32_t word : param.sender)
    {
        put(word);
    }
    if (type == VIDEO)
    {
        const MediaVideoBlock_t& video = param.video;
        put(video.blockHeader);
        for (const uint32_t word : video.sampling)
        {
            put(word);
        }
        put(video.depthAndScan);
        for (const uint32_t word : video.range)
        {
            put(word);
        }
        for (const uint32_t word : video.colorimetry)
        {
            put(word);
        }
        for (const uint32_t word : video.transfer)
        {
            put(word);
        }
        put(video.activeSize);
        put(video.frameRate);
        put(uint32_t(video.measuredClock >> 32));
        put(uint32_t(video.measuredClock));
        put(video.totals);
    }
    else if (type == AUDIO)
    {
        const MediaAudioBlock_t& audio = param.audio;
        put(audio.blockHeader);
        put(audio.sampleRate);
        put(audio.format);
        put(audio.measuredSampleRate);
        put(audio.channelOrderCount);
        // Writes as many words as the count field promises, with zeros where the array is shorter,
        // so the codec word after them stays in the place the receiver expects.
        for (size_t i = 0; i < audio.channelOrderCount; ++i)
        {
            put(i < audio.channelOrder.Length() ? audio.channelOrder[i] : 0);
        }
        if (index != 0)
        {
            put(param.codecWord);
        }
    }
    return words;
}

// The reverse of GetTranslateParamToBuffer. It checks neither length nor packet type: missing
// words are read as 0, and ParsePacket turns unsuitable packets away beforehand.
RtcpController::RtcpParam_t RtcpController::GetTranslateBufferToParam(uint8_t index, IpmxCommon::IpmxType_e type,
                                                                      const QW::CSlice<uint32_t>& words)
{
    RtcpParam_t param;
    param.header = WordAt(words, 0);
    param.ssrc = WordAt(words, 1);
    param.ntpTimestamp = uint64_t(WordAt(words, 2)) << 32 | WordAt(words, 3);
    param.rtpTimestamp = WordAt(words, 4);
    param.packetCount = WordAt(words, 5);
    param.octetCount = WordAt(words, 6);
    param.blockHeader = WordAt(words, 7);
    param.counterAndHdcp = WordAt(words, 8);
    CopyWords(words, 9, param.refClock);
    CopyWords(words, 9 + REF_CLOCK_WORDS, param.sender);
    if (type == VIDEO)
    {
        MediaVideoBlock_t& video = param.video;
        video.blockHeader = WordAt(words, 28);
        CopyWords(words, 29, video.sampling);
        video.depthAndScan = WordAt(words, 33);
        CopyWords(words, 34, video.range);
        CopyWords(words, 37, video.colorimetry);
        CopyWords(words, 42, video.transfer);
        video.activeSize = WordAt(words, 46);
        video.frameRate = WordAt(words, 47);
        video.measuredClock = uint64_t(WordAt(words, 48)) << 32 | WordAt(words, 49);
        video.totals = WordAt(words, 50);
    }
    else if (type == AUDIO)
    {
        MediaAudioBlock_t& audio = param.audio;
        audio.blockHeader = WordAt(words, FIRST_BLOCK_WORD);
        audio.sampleRate = WordAt(words, 29);
        audio.format = WordAt(words, 30);
        audio.measuredSampleRate = WordAt(words, 31);
        // The count comes from the packet, so it is limited to CHANNEL_ORDER_WORDS before it sizes
        // the array and the loop.
        audio.channelOrderCount = std::min<uint32_t>(WordAt(words, 32), CHANNEL_ORDER_WORDS);
        audio.channelOrder = QW::CSlice<uint32_t>(audio.channelOrderCount);
        for (size_t i = 0; i < audio.channelOrderCount; ++i)
        {
            audio.channelOrder[i] = WordAt(words, CHANNEL_ORDER_WORD + i);
        }
        if (index != 0)
        {
            // The codec word follows the channel-order words directly, so its position moves with
            // the count: with four of them it is word 37.
            param.codecWord = WordAt(words, CHANNEL_ORDER_WORD + audio.channelOrderCount);
        }
    }
    return param;
}

// ---- Receive side -----------------------------------------------------------------------------

void RtcpController::ParsePacket(uint8_t index, IpmxCommon::IpmxType_e type, const QW::CSlice<uint32_t>& words)
{
    // Only a sender report of exactly the expected length is used. Anything else leaves the record
    // as it was, so the last good values stay in place. The packet type is in bits 23-16 of word
    // 0: 0x80C80032 gives 0xC8.
    if (index >= INDEXES || (type != VIDEO && type != AUDIO) || words.Length() != GetPacketWords(index, type) ||
        (WordAt(words, 0) >> 16 & 0xFF) != PACKET_TYPE_SR)
    {
        return;
    }
    const RtcpParam_t param = GetTranslateBufferToParam(index, type, words);
    RcvParam_t& rcv = m_RcvParam[index];
    if (type == VIDEO)
    {
        const MediaVideoBlock_t& video = param.video;
        IpmxCommon::VideoInfo_t info;
        info.width = video.activeSize >> 16;
        info.height = video.activeSize & 0xFFFF;
        // Splits the frame rate as BuildVideoBlock packed it: 0xF001 gives 60 and 1.
        info.frameRate = IpmxCommon::GetTranslateFrameRate(video.frameRate >> 10, video.frameRate & 0x3FF);
        info.scanType = (video.depthAndScan & INTERLACE_BIT) != 0 ? VIDEO_SCAN_TYPE_INTERLACED
                                                                  : VIDEO_SCAN_TYPE_PROGRESSIVE;
        rcv.displayType = IpmxCommon::GetTranslateVideoFormat(info);
        rcv.chromaFormat = GetTranslateStringToChromaFormat(FieldText(video.sampling));
        rcv.colorDepth = IpmxCommon::GetTranslateColorDepth(static_cast<unsigned short>(video.depthAndScan >> 24 & 0x3F));
        // A word 8 of zero carries no HDCP information, so the earlier state is kept.
        if (param.counterAndHdcp != 0)
        {
            rcv.hdcp = HdcpFromCode(param.counterAndHdcp);
        }
        // An unknown name first becomes UNSPECIFIED and then, through the table,
        // COLORIMETRY_NO_DATA.
        const auto cea = m_SmpteColorimetryToCeaColorimetryMap.find(
            GetTranslateStringToColorimetry(FieldText(video.colorimetry)));
        rcv.colorimetry = cea == m_SmpteColorimetryToCeaColorimetryMap.end() ? COLORIMETRY_NONE : cea->second;
        // Needs rcv.displayType from above, because the totals are interpreted for that format.
        rcv.timingStandard =
            IpmxCommon::GetVideoTimingStd(rcv.displayType, int(video.totals >> 16), int(video.totals & 0xFFFF));
    }
    else
    {
        const MediaAudioBlock_t& audio = param.audio;
        rcv.sampleRate = IpmxCommon::GetTranslateAudioSampleRate(audio.sampleRate);
        rcv.bitDepth = IpmxCommon::GetTranslateAudioBitDepth(unsigned(audio.format >> 24));
        rcv.packetInterval = IpmxCommon::GetTranslateAudioPacketTime(unsigned(audio.format & 0xFFFF));
        // The channel layout is not in the packet, so it is derived from the count. A format word
        // of 0x1802007D gives 2 channels.
        rcv.channelCount = audio.format >> 16 & 0xFF;
        rcv.channelLayout = CommonInterface::GetTranslateAudioChannelLayout(AudioChannelNumber_e(rcv.channelCount));
        const uint32_t codec = param.codecWord & 0xF;
        // Values outside the known range fall back to PCM, and an unknown profile falls back to
        // profile value 1. A codec word of 0x22 gives codec type 2 and profile 2 + 1 = 3.
        rcv.codecType = codec < 3 ? AudioCodecType_e(codec) : AUDIO_CODEC_TYPE_PCM;
        const uint32_t profile = param.codecWord >> 4 & 0xF;
        rcv.profile = profile < 5 ? AudioProfile_e(profile + 1) : AudioProfile_e(1);
    }
}

// Returns a copy, and a default record for an index out of range, so the caller needs no check of
// its own.
RtcpController::RcvParam_t RtcpController::GetRcvParam(uint8_t index) const
{
    return index < INDEXES ? m_RcvParam[index] : RcvParam_t();
}

void RtcpController::ReadPacket(uint8_t index, IpmxCommon::IpmxType_e type, QW::CSlice<uint32_t>& words)
{
    // The array is sized for this packet before the read. ParsePacket later compares the length
    // with the same GetPacketWords result.
    words = QW::CSlice<uint32_t>(GetPacketWords(index, type));
    m_IpmxFpgaHal.ReadRtcpCpuData(IpmxCommon::GetFpgaRtcpChannel(index, type), words);
}

void RtcpController::UpdateStatus()
{
    const uint32_t activeSrc = ReadNumber("inputselectionActiveSrc", UNIT_INST);
    const uint32_t ipGroup = ReadNumber("inputselectionIpGroup", UNIT_INST);
    const uint32_t audioIpGroup = ReadNumber("inputselectionAudioIpGroup", UNIT_INST);
    // Without an active IP source nothing is read or published and no subscriber is called, so the
    // last published values stay.
    if (activeSrc != INPUT_TYPE_IP)
    {
        return;
    }
    // Video and audio can come from different groups, so each has its own record index: the JPEG
    // XS group uses record 0, any other group record 1.
    const uint8_t v = ipGroup == INPUT_IP_GROUP_JPEGXS ? 0 : 1;
    const uint8_t a = audioIpGroup == INPUT_IP_GROUP_JPEGXS ? 0 : 1;
    m_RcvParam[v].rtcpVideoClock = m_IpmxFpgaHal.GetRtcpVideoClock();
    const bool videoValid = m_IpmxFpgaHal.IsRtcpRcvValid(IpmxCommon::GetFpgaRtcpChannel(v, VIDEO));
    const bool audioValid = m_IpmxFpgaHal.IsRtcpRcvValid(IpmxCommon::GetFpgaRtcpChannel(a, AUDIO));
    // Both groups are parsed although only the selected ones are published. GetAudioMode, for one,
    // looks at the codec type in record 1 whichever group is selected.
    for (const uint8_t index : {0, 1})
    {
        for (const IpmxCommon::IpmxType_e type : {VIDEO, AUDIO})
        {
            QW::CSlice<uint32_t> words;
            ReadPacket(index, type, words);
            ParsePacket(index, type, words);
        }
    }

    const RcvParam_t& video = m_RcvParam[v];
    // Published even while the video packet is not valid, in contrast to the format values below.
    Publish("hdmiinputVideoHdcp", video.hdcp);
    if (videoValid)
    {
        Publish("videodecodeNativeFormat", video.displayType);
        Publish("videodecodeNativeTimingStandard", video.timingStandard);
        Publish("videodecodeNativeChromaFormat", video.chromaFormat);
        Publish("videodecodeNativeColorDepth", video.colorDepth);
        Publish("videodecodeNativeColorimetry", video.colorimetry);
    }
    if (audioValid)
    {
        // Not const, because the audio mode worked out below is stored in the record and so also
        // reaches callers of GetRcvParam.
        RcvParam_t& audio = m_RcvParam[a];
        Publish("st2110inputaudioSampleRate", audio.sampleRate);
        Publish("st2110inputaudioBitDepth", audio.bitDepth);
        Publish("st2110inputaudioPacketInterval", audio.packetInterval);
        Publish("st2110inputaudioChannelLayout", audio.channelLayout);
        Publish("st2110inputaudioChannelNumber", audio.channelCount);
        audio.audioMode = GetAudioMode(a, audioIpGroup);
        Publish("st2110inputaudioMode", audio.audioMode);
        Publish("audiodecodeNativeSourceType", audio.audioMode);
        Publish("audiodecodeNativeCodecType", audio.codecType);
        Publish("audiodecodeNativeProfile", audio.profile);
    }
    // The subscribers come last, so they run after this poll's values have been stored and
    // published.
    m_RtcpStatus(video.displayType, video.timingStandard, video.rtcpVideoClock);
    m_RtcpRcv(audioValid, a, videoValid, v);
}

AudioSourceType_e RtcpController::GetAudioMode(uint8_t audioIndex, uint32_t audioIpGroup)
{
    const bool multichannel = m_RcvParam[audioIndex].channelCount > 2;
    // The hardware's mode is used for the JPEG XS group, or when the second group's codec is not
    // compressed. More than two channels refine it: eight channels give HBR if the hardware
    // reports compressed, otherwise multichannel PCM, while two channels keep the reported mode.
    // In the remaining case the hardware is not asked and the channel count alone chooses between
    // the two PCM kinds.
    if (audioIpGroup == INPUT_IP_GROUP_JPEGXS || m_RcvParam[1].codecType != AUDIO_CODEC_TYPE_COMPRESSED)
    {
        const uint32_t mode = m_IpmxFpgaHal.GetAudioMode(audioIndex);
        if (multichannel)
        {
            return mode == AUDIO_SOURCE_TYPE_COMPRESSED ? AUDIO_SOURCE_TYPE_HBR : AUDIO_SOURCE_TYPE_PCM_MULTI;
        }
        return AudioSourceType_e(mode);
    }
    return multichannel ? AUDIO_SOURCE_TYPE_PCM_MULTI : AUDIO_SOURCE_TYPE_PCM;
}

// A value that cannot be read comes back as 0, so callers cannot tell it from a real 0.
uint32_t RtcpController::ReadNumber(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToUInt32(0);
}

void RtcpController::Publish(const std::string& label, uint32_t value)
{
    // The results go to instance ".1" whichever group they came from, so readers need not know
    // which group is selected.
    m_Engine.UpdateVar(label, FIRST_GROUP_INST, QW::Str::ToStr(value));
}

// ---- Texts and tables -------------------------------------------------------------------------

void RtcpController::GetTranslateStringToHexBuffer(const std::string& text, uint32_t* words, size_t maxWords)
{
    // An empty text leaves the target untouched. Words beyond the end of a shorter text are not
    // written either, so the caller must pass a zeroed field if the receiver is to find the text's
    // end.
    if (text.empty() || words == nullptr)
    {
        return;
    }
    // Rounds up to whole words, so "SDR" takes one. Text that does not fit into maxWords is cut
    // off without a closing zero byte.
    const size_t count = std::min((text.size() + 3) / 4, maxWords);
    for (size_t w = 0; w < count; ++w)
    {
        uint32_t word = 0;
        for (size_t b = 0; b < 4; ++b)
        {
            const size_t at = w * 4 + b;
            // The cast to unsigned char stops a character above 0x7F from being sign-extended over
            // the other bytes of the word.
            const uint32_t byte = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
            // The first character goes into the top byte and missing ones become 0: "SDR" is
            // packed as 0x53445200.
            word |= byte << (24 - 8 * b);
        }
        words[w] = word;
    }
}

std::string RtcpController::GetTranslateHexBufferToString(const uint32_t* words, size_t count)
{
    std::string text;
    if (words == nullptr)
    {
        return text;
    }
    // Returns four characters per word, zero bytes included, so 0x53445200 gives "SDR" and a zero
    // byte. Cutting the padding off is left to the caller.
    text.reserve(count * 4);
    for (size_t w = 0; w < count; ++w)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            text.push_back(static_cast<char>(words[w] >> shift & 0xFF));
        }
    }
    return text;
}

std::string RtcpController::GetTranslateChromaFormatToString(VideoChromaFormat_e chroma)
{
    for (const auto& [text, value] : m_VideoChromaFormatInfo)
    {
        if (value == chroma)
        {
            return text;
        }
    }
    // A format without a name, such as VIDEO_CHROMA_NONE, is announced as 4:2:2.
    return "YCbCr-4:2:2";
}

VideoChromaFormat_e RtcpController::GetTranslateStringToChromaFormat(const std::string& text)
{
    // The match is exact, including upper and lower case. Unlike the sending side, an unknown name
    // becomes VIDEO_CHROMA_NONE and not 4:2:2.
    const auto found = m_VideoChromaFormatInfo.find(UpToZero(text));
    return found == m_VideoChromaFormatInfo.end() ? VIDEO_CHROMA_NONE : found->second;
}

std::string RtcpController::GetTranslateColorimetryToString(SmpteVideoColorimetry_e colorimetry)
{
    const auto found = m_VideoColorimetryInfo.find(colorimetry);
    return found == m_VideoColorimetryInfo.end() ? m_VideoColorimetryInfo.at(SMPTE_COLORIMETRY_BT709)
                                                 : found->second;
}

SmpteVideoColorimetry_e RtcpController::GetTranslateStringToColorimetry(const std::string& text)
{
    // Cuts the padding here as well, so text straight from GetTranslateHexBufferToString can be
    // passed in.
    const std::string name = UpToZero(text);
    for (const auto& [value, entry] : m_VideoColorimetryInfo)
    {
        if (entry == name)
        {
            return value;
        }
    }
    return SMPTE_COLORIMETRY_UNSPECIFIED;
}

std::string RtcpController::GetAudioChannelOrderDataString(uint32_t channels)
{
    // The channel count is written as two hexadecimal digits, with a leading zero added up to 15:
    // 8 channels give "SMPTE2110.(U08)" and 16 give "SMPTE2110.(U10)". That is 15 characters,
    // which fill four words with one zero byte at the end.
    const std::string digits = QW::Str::Format("%x", unsigned(channels));
    return (channels <= 15 ? "SMPTE2110.(U0" : "SMPTE2110.(U") + digits + ")";
}

bool RtcpController::CompareMediaVideoBlock(const MediaVideoBlock_t& a, const MediaVideoBlock_t& b)
{
    // True means the blocks differ, the opposite of what equality operators return.
    // CompareMediaAudioBlock follows the same rule.
    return !(a == b);
}

bool RtcpController::CompareMediaAudioBlock(const MediaAudioBlock_t& a, const MediaAudioBlock_t& b)
{
    // The array lengths are compared here because std::equal below reads as many words from b as a
    // has. A shorter b would otherwise be read past its end.
    if (a.blockHeader != b.blockHeader || a.sampleRate != b.sampleRate || a.format != b.format ||
        a.measuredSampleRate != b.measuredSampleRate || a.channelOrderCount != b.channelOrderCount ||
        a.channelOrder.Length() != b.channelOrder.Length())
    {
        return true;
    }
    return !std::equal(a.channelOrder.begin(), a.channelOrder.end(), b.channelOrder.begin());
}
