/*
 * Moves HDR10 metadata from the current video source to the output that needs it, through a
 * repeating refresh and extra ones posted by change events. Each periodic pass builds a candidate
 * frame and state, and TakeCandidate lets only a difference through to the status variable and the
 * hardware. An encoder reads the HDMI receiver, writes the FPGA packet and calls the subscribers;
 * other unit modes read HDMI or an IP stream and configure the output stage. HandleEvent changes
 * only atomics and leaves the work to the schedule, while metadata from the video decoder crosses
 * over under m_MetaMutex.
 */
#include "HdrController.h"

#include <cstring>

#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "HdmiValueText.h"
#include "IpmxFpgaHal.h"
#include "Lt86121exControlHal.h"
#include "Lt8668sxControlHal.h"
#include "ProductConstants.h"

namespace
{
const ZEL::COid UNIT_INST(".0");
const ZEL::COid HDMI_INPUT_INST(".1");
const ZEL::COid JPEGXS_STREAM_INST(".1.1.1.1");
const ZEL::COid AVCHEVC_STREAM_INST(".2.1.1.1");

// One subscription. The constructor and the destructor walk the same table, so each Subscribe has
// its matching Unsubscribe.
struct Watched_t
{
    const char* label;
    const ZEL::COid* inst;
};
const Watched_t kWatched[] = {
    {"inputselectionPrimary", &UNIT_INST},
    {"hdmiinputConnectionStatus", &HDMI_INPUT_INST},
    {"inputselectionIpGroup", &UNIT_INST},
};

// IsHdrInputSource demands these four values and ConvertHdrMetaToLtHdr writes them, so a converted
// frame that carries metadata counts as HDR.
constexpr uint8_t HDR_TYPE = 0x87;
constexpr uint8_t HDR_VERSION = 1;
constexpr uint8_t HDR_LENGTH = 26;
constexpr uint8_t EOTF_ST2084 = 2;
// Bits 8 to 0 of word 0 of a valid packet.
constexpr uint32_t PACKET_MARK = 8;
// Nine bits are compared, so a word 0 of 0x108 is refused although its low byte is 8.
constexpr uint32_t PACKET_MARK_MASK = 0x1FF;
constexpr uint32_t CONNECTED = 1;
constexpr uint32_t NOT_CONNECTED = 2;

// The first byte lands in the top bits: 01 02 03 04 becomes 0x01020304.
uint32_t BigEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void PutBigEndian(uint32_t word, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(word >> (24 - 8 * i));
}

// The low byte comes first: E8 03 reads as 0x03E8, which is 1000.
uint16_t Le16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

void PutLe16(uint16_t value, uint8_t* bytes)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

Hdr10Meta_t::Chromaticity_t Chromaticity(const uint8_t* bytes)
{
    return {Le16(bytes), Le16(bytes + 2)};
}

void PutChromaticity(const Hdr10Meta_t::Chromaticity_t& point, uint8_t* bytes)
{
    PutLe16(point.x, bytes);
    PutLe16(point.y, bytes + 2);
}
}  // namespace

HdrController::HdrController(ZEL::CZelServer& server, QW::CSchedule& schedule,
                             Lt8668sxControlHal& lt8668sxControlHal, Lt86121exControlHal& lt86121exControlHal,
                             IpmxFpgaHal& ipmxFpgaHal)
    : m_Log(log4cpp::Category::getInstance("kvz.hdrController")),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Lt8668sxControlHal(lt8668sxControlHal),
      m_Lt86121exControlHal(lt86121exControlHal),
      m_IpmxFpgaHal(ipmxFpgaHal)
{
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    m_Engine.CreateGroup("Hdr", UNIT_INST, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    for (const Watched_t& watched : kWatched)
        m_Engine.Subscribe(watched.label, this, *watched.inst);
    // Loaded before the repeating refresh is posted, so that refresh works on the real input
    // instead of the member defaults. The force flag set here makes it read the receiver even when
    // no change is flagged.
    UpdateVars();
    m_RefreshEvent = Post(&HdrController::UpdateHdrConfig, REFRESH_PERIOD_MS, true);
}

HdrController::~HdrController()
{
    // Teardown goes from the sources inwards: the work is closed, both events are cancelled, the
    // engine lets go of the handler, and Flush waits for what still runs. The subscribers are
    // dropped only after that, because a running encoder refresh may still be calling them.
    m_Work.Close();
    m_RefreshEvent.Cancel();
    m_DecoderMetaEvent.Cancel();
    for (const Watched_t& watched : kWatched)
        m_Engine.Unsubscribe(watched.label, this, *watched.inst);
    m_Engine.UnregisterHandler(this);
    // A refresh running now ends before the controller goes.
    m_Schedule.Flush();
    m_Hdr10Meta = {};
}

QW::CSchedule::CEvent HdrController::Post(void (HdrController::*work)(), uint32_t delayMs, bool repeat)
{
    // Going through m_Work puts each refresh and retry under the Close in the destructor.
    return m_Work.Post([this, work] { (this->*work)(); }, delayMs, repeat);
}

uint32_t HdrController::ReadUnsigned(const std::string& label, const ZEL::COid& inst) const
{
    return HdmiValueText::ReadUnsigned(m_Engine, label, inst);
}

size_t HdrController::SubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor)
{
    return m_Hdr10Meta.Subscribe(functor);
}

size_t HdrController::UnsubscribeHdr10Meta(const Hdr10MetaFunctor_t& functor)
{
    return m_Hdr10Meta.Unsubscribe(functor);
}

void HdrController::UpdateVars()
{
    m_InputType = CommonInterface::GetActiveInputType(m_Engine);
    m_IpGroup = ReadUnsigned("inputselectionIpGroup", UNIT_INST);
    m_RefreshForced = true;
    m_Current = {};
}

void HdrController::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                                const std::string& newValue, const ZEL::CParam&)
{
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    const uint32_t value = HdmiValueText::Parse(newValue);
    if (label == "inputselectionPrimary" || label == "inputselectionIpGroup")
    {
        std::atomic<uint32_t>& recorded = label == "inputselectionPrimary" ? m_InputType : m_IpGroup;
        // A repeated value still gets its refresh below, but without force.
        if (recorded.exchange(value) != value)
            m_RefreshForced = true;
    }
    else if (label == "hdmiinputConnectionStatus")
    {
        // Only a source that comes back is read again at once.
        if (HdmiValueText::Parse(oldValue) != NOT_CONNECTED || value != CONNECTED)
            return;
        // A change from 2 to 1 gets here; 1 to 2 or 0 to 1 has returned above and is left to the
        // periodic refresh.
        m_RefreshForced = true;
    }
    else
    {
        return;
    }
    Post(&HdrController::UpdateHdrConfig, 0);
}

void HdrController::UpdateHdrConfig()
{
    // Reading and clearing in one step keeps a force request that arrives during this pass for the
    // next one.
    const bool force = m_RefreshForced.exchange(false);
    if (m_UnitMode == UNIT_MODE_ENCODER)
        RefreshEncoderHdrMeta(force);
    else
        RefreshDecoderHdrMeta(force);
}

// Fills the candidate in one of three ways: an unconnected input gives an empty frame without HDR,
// an unchanged and unforced one repeats the current values so that TakeCandidate finds nothing
// new, and otherwise the chip is read.
void HdrController::ReadReceiver(bool force, LtCommon::HdrMetaData_t& frame, bool& state)
{
    if (ReadUnsigned("hdmiinputConnectionStatus", HDMI_INPUT_INST) != CONNECTED)
    {
        frame = {};
        state = false;
        return;
    }
    // The read consumes the receiver's change flag, so it is always made.
    const bool changed = m_Lt8668sxControlHal.GetHdrChangedStatus();
    if (!changed && !force)
    {
        frame = m_Current;
        state = m_CurrentState;
        return;
    }
    frame = m_Lt8668sxControlHal.GetHdrMetaData();
    state = IsHdrInputSource(frame);
}

bool HdrController::TakeCandidate(const LtCommon::HdrMetaData_t& frame, bool state)
{
    // State and frame both count, so metadata that changes while HDR stays on still reaches the
    // outputs.
    if (state == m_CurrentState && !(frame != m_Current))
        return false;
    m_CurrentState = state;
    m_Current = frame;
    return true;
}

void HdrController::PublishStatus()
{
    HdmiValueText::Publish(m_Engine, "hdrStatus", UNIT_INST, m_CurrentState ? 1 : 2);
}

void HdrController::RefreshEncoderHdrMeta(bool force)
{
    // Another input than HDMI leaves this candidate empty, which switches HDR off once and is then
    // ignored as unchanged.
    LtCommon::HdrMetaData_t frame{};
    bool state = false;
    if (m_InputType == INPUT_TYPE_HDMI)
        ReadReceiver(force, frame, state);
    if (!TakeCandidate(frame, state))
        return;
    m_Log.debug("Update encoder HDR status %d and data", int(m_CurrentState));
    PublishStatus();
    SetEncoderHdrOutput();
    m_Hdr10Meta.Recurse(ConvertLtHdrToHdrMeta(m_Current, m_CurrentState));
}

void HdrController::RefreshDecoderHdrMeta(bool force)
{
    LtCommon::HdrMetaData_t frame{};
    bool state = false;
    // One copy of each atomic serves the whole pass, so a change event in the middle cannot pair
    // one input with the other group's stream.
    const uint32_t inputType = m_InputType;
    const uint32_t ipGroup = m_IpGroup;
    if (inputType == INPUT_TYPE_HDMI)
    {
        ReadReceiver(force, frame, state);
    }
    else if (inputType == INPUT_TYPE_IP && (ipGroup == 1 || ipGroup == 2))
    {
        const ZEL::COid& stream = ipGroup == 1 ? JPEGXS_STREAM_INST : AVCHEVC_STREAM_INST;
        if (ReadUnsigned("ipmxinputConnectionStatus", stream) == CONNECTED)
        {
            if (ipGroup == 1)
            {
                // A packet without the valid mark parses to an empty frame and so reads as no HDR.
                frame = ParsePacket(ReadPacket());
            }
            else
            {
                // This path's metadata comes with the decoder; after a gap the last one is applied again.
                if (m_MissingIpConnections == 0)
                    return;
                QW::CMutex::Guard guard(m_MetaMutex);
                frame = ConvertHdrMetaToLtHdr(m_DecoderMeta);
            }
            state = IsHdrInputSource(frame);
            m_MissingIpConnections = 0;
        }
        else if (++m_MissingIpConnections <= MISSING_POLLS_TOLERATED)
        {
            // Misses 1 and 2 return here and keep the current HDR state; miss 3 falls through with
            // an empty frame and clears it.
            return;
        }
    }
    if (!TakeCandidate(frame, state))
        return;
    m_Log.debug("Update decoder HDR status %d and data", int(m_CurrentState));
    PublishStatus();
    SetDecoderHdrOutput();
}

void HdrController::ReceiveHdr10Meta(const Hdr10Meta_t& meta)
{
    m_Log.debug("Get HDR meta %d %d", int(meta.hasMasteringDisplay), int(meta.hasContentLightLevel));
    {
        QW::CMutex::Guard guard(m_MetaMutex);
        m_DecoderMeta = meta;
    }
    // A refresh still waiting can be replaced, since the one posted next reads the newest
    // m_DecoderMeta anyway.
    m_DecoderMetaEvent.Cancel();
    m_DecoderMetaEvent = Post(&HdrController::Refresh2ndDecoderHdrMeta, 0);
}

// Does not go through TakeCandidate, so the output stage is configured on each call, even for an
// unchanged frame.
void HdrController::Refresh2ndDecoderHdrMeta()
{
    {
        QW::CMutex::Guard guard(m_MetaMutex);
        m_Current = ConvertHdrMetaToLtHdr(m_DecoderMeta);
    }
    bool state = false;
    if (m_InputType == INPUT_TYPE_IP && m_IpGroup == 2)
    {
        state = IsHdrInputSource(m_Current);
        m_Log.debug("HDR meta data status %d", int(state));
    }
    else
    {
        m_Current = {};
        m_Log.debug("Unsupport input source %d %d", int(m_InputType.load()), int(m_IpGroup.load()));
    }
    m_CurrentState = state;
    m_Log.debug("Update 2nd decoder HDR status %d and data", int(state));
    PublishStatus();
    SetDecoderHdrOutput();
}

void HdrController::SetDecoderHdrOutput()
{
    m_Log.debug("Set decoder HDR output");
    ConfigLt86121();
}

// Retries itself through the schedule: failures 1 to 4 each post another try 500 ms later, failure
// 5 logs the error and resets the count. A retry looks at m_Current again, so it sends the newest
// frame and not the one that failed.
void HdrController::ConfigLt86121()
{
    const Lt86121exControlHal::Lt86121exCommand_e command = IsHdrInputSource(m_Current)
                                                                ? Lt86121exControlHal::LT86121EX_CMD_HDR_ON
                                                                : Lt86121exControlHal::LT86121EX_CMD_HDR_OFF;
    if (m_Lt86121exControlHal.Config(command, &m_Current))
    {
        m_ConfigFailures = 0;
        return;
    }
    if (++m_ConfigFailures >= MAX_CONFIG_ATTEMPTS)
    {
        m_ConfigFailures = 0;
        m_Log.error("%s: Failed to configure HDR ON/OFF.", "ConfigLt86121");
        return;
    }
    Post(&HdrController::ConfigLt86121, RETRY_DELAY_MS);
}

// ---- The FPGA's HDR packet ---------------------------------------------------------------------

void HdrController::SetEncoderHdrOutput()
{
    m_Log.debug("Set encoder HDR output");
    Packet_t packet = BuildPacket(m_Current);
    m_IpmxFpgaHal.WriteHdrCpuData(QW::CSlice<uint32_t>(packet.data(), packet.size()));
}

void HdrController::WritePacket(const QW::CSlice<unsigned int>& packet)
{
    m_IpmxFpgaHal.WriteHdrCpuData(packet);
}

HdrController::Packet_t HdrController::ReadPacket()
{
    Packet_t packet{};
    QW::CSlice<uint32_t> words(packet.data(), packet.size());
    m_IpmxFpgaHal.ReadHdrCpuData(words);
    return packet;
}

// Packs the frame into nine words; ParsePacket must mirror the layout. Word 1 carries bytes 0, 1,
// 2 and the low three bits of byte 4, and byte 3 is not carried. Word 3 starts at byte 9 and word
// 7 ends with byte 28, which leaves byte 29 alone at the top of word 8.
HdrController::Packet_t HdrController::BuildPacket(const LtCommon::HdrMetaData_t& frame)
{
    const uint8_t* b = frame.bytes;
    Packet_t packet{};
    packet[0] = PACKET_MARK;
    packet[1] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | (b[4] & 0x7u);
    packet[2] = uint32_t(b[5] & 0x7u) << 24 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8];
    for (size_t word = 3; word <= 7; ++word)
        packet[word] = BigEndian(b + 9 + 4 * (word - 3));
    packet[8] = uint32_t(b[29]) << 24;
    return packet;
}

LtCommon::HdrMetaData_t HdrController::ParsePacket(const Packet_t& packet)
{
    LtCommon::HdrMetaData_t frame{};
    if ((packet[0] & PACKET_MARK_MASK) != PACKET_MARK)
        return frame;
    uint8_t* b = frame.bytes;
    b[0] = uint8_t(packet[1] >> 24);
    b[1] = uint8_t(packet[1] >> 16);
    b[2] = uint8_t(packet[1] >> 8);
    b[4] = uint8_t(packet[1] & 0x7u);
    b[5] = uint8_t((packet[2] >> 24) & 0x7u);
    b[6] = uint8_t(packet[2] >> 16);
    b[7] = uint8_t(packet[2] >> 8);
    b[8] = uint8_t(packet[2]);
    for (size_t word = 3; word <= 7; ++word)
        PutBigEndian(packet[word], b + 9 + 4 * (word - 3));
    b[29] = uint8_t(packet[8] >> 24);
    // Computed last, because it depends on the bytes unpacked above.
    b[LtCommon::INFOFRAME_CHECKSUM_BYTE] = LtCommon::CalculateHdrDataCheckSum(frame);
    return frame;
}

bool HdrController::IsHdrInputSource(const LtCommon::HdrMetaData_t& frame)
{
    const uint8_t* b = frame.bytes;
    return b[0] == HDR_TYPE && b[1] == HDR_VERSION && b[2] == HDR_LENGTH && b[4] == EOTF_ST2084;
}

Hdr10Meta_t HdrController::ConvertLtHdrToHdrMeta(const LtCommon::HdrMetaData_t& frame, bool present)
{
    Hdr10Meta_t meta;
    if (!present)
        return meta;
    const uint8_t* b = frame.bytes;
    meta.hasMasteringDisplay = true;
    // The InfoFrame lists the primaries in another order than the SEI.
    meta.displayPrimaries[0] = Chromaticity(b + 6);
    // Offsets 14 and 10 change places here, and ConvertHdrMetaToLtHdr makes the same exchange on
    // the way back.
    meta.displayPrimaries[1] = Chromaticity(b + 14);
    meta.displayPrimaries[2] = Chromaticity(b + 10);
    meta.whitePoint = Chromaticity(b + 18);
    meta.minLuminance = Le16(b + 24);
    // A frame value of 1000 becomes 10000000; the largest, 65535, gives 655350000 and still fits
    // 32 bits.
    meta.maxLuminance = uint32_t(Le16(b + 22)) * MAX_LUMINANCE_SCALE;
    meta.hasContentLightLevel = true;
    meta.maxCll = Le16(b + 26);
    meta.maxFall = Le16(b + 28);
    return meta;
}

LtCommon::HdrMetaData_t HdrController::ConvertHdrMetaToLtHdr(const Hdr10Meta_t& meta)
{
    LtCommon::HdrMetaData_t frame{};
    // No metadata at all gives an all-zero frame, which IsHdrInputSource rejects. Either part
    // alone is enough to get the header below and count as HDR.
    if (!meta.hasMasteringDisplay && !meta.hasContentLightLevel)
        return frame;
    uint8_t* b = frame.bytes;
    b[0] = HDR_TYPE;
    b[1] = HDR_VERSION;
    b[2] = HDR_LENGTH;
    b[4] = EOTF_ST2084;
    if (meta.hasMasteringDisplay)
    {
        PutChromaticity(meta.displayPrimaries[0], b + 6);
        PutChromaticity(meta.displayPrimaries[2], b + 10);
        PutChromaticity(meta.displayPrimaries[1], b + 14);
        PutChromaticity(meta.whitePoint, b + 18);
    }
    if (meta.hasContentLightLevel)
    {
        PutLe16(meta.maxCll, b + 26);
        PutLe16(meta.maxFall, b + 28);
    }
    b[LtCommon::INFOFRAME_CHECKSUM_BYTE] = LtCommon::CalculateHdrDataCheckSum(frame);
    return frame;
}
