/*
 * Runs a video decode service: the input stage delivers fragments, the parser turns them into
 * stream descriptions and access units, and a decode engine passes pictures to the output stage.
 * Setters and list operations leave marks, and CommitConfig acts on them by stopping the input and
 * codec, rebuilding the configurations and starting the input. The codec starts later, when the
 * parser describes the stream. The command lock is taken before the control lock, and the control
 * lock before the stream lock; the read thread's callbacks leave the command lock alone, because a
 * command may be waiting for that thread.
 */
#include "AvcHevcDecoder.h"

#include "CZelServer.h"
#include "CommonInterface.h"
#include "FpgaMemAdapter.h"
#include "IpmxCommon.h"
#include "Path.h"
#include "Time.h"

namespace
{
const ZEL::COid ROW_INST(".1");

// The decode-mode table: how the engine is fed and how every stage is set up.
struct DecodeMode_t
{
    // ModeValues fills these members by position, so inserting or moving one shifts the values of
    // every row.
    uint32_t bFrameProbeUs;
    uint8_t splitAu;
    uint8_t assembleNalu;
    int32_t latencyMode;
    int32_t sinkBufNum;
    int32_t outputFifoLow;
    int32_t outputFifoHigh;
};

DecodeMode_t ModeValues(uint32_t mode)
{
    // Any mode other than 1, 2 and 4 gets the default row. Mode 2, for example, gives a probe time
    // of 1500000, split access units, latency mode 2, 25 sink buffers and output FIFO bounds of 1
    // and 3.
    switch (mode)
    {
        case 1:
            return {0, 0, 1, 3, 25, 0, 1};
        case 2:
            return {1500000, 1, 0, 2, 25, 1, 3};
        case 4:
            return {0, 0, 1, 5, 24, 0, 0};
        default:
            return {1500000, 1, 0, 1, 22, 5, 6};
    }
}

// The time of the last accepted stream stop, for every service of the process.
std::mutex g_StreamStoppedMutex;
uint64_t g_StreamStoppedUs = 0;
}  // namespace

AvcHevcDecoder::AvcHevcDecoder(ZEL::CZelServer& server)
    : m_Engine(server.GetDataEngine()),
      m_Server(server),
      m_DbThread(m_Engine, QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule), QW::CThread::GetPriority()),
      m_Inst(".1"),
      m_IpmxFpgaHal(*FpgaMemAdapter::Instance()),
      m_Log(log4cpp::Category::getInstance("kvz.vcuAvcHevcDecoder"))
{
    m_DbThread.SetCancelHook(QW::MakeFunctor(&m_Schedule, &QW::CSchedule::Wake));
    ExpertList_t& l = m_List;
    // Ties each list variable to its field in m_List. UpdateVars and ExecuteOp write through these
    // pointers under m_ListMutex, and UpdateVars matches values to entries by index.
    m_ListVars = {
        {"vcudecodeMode", &l.mode},
        {"vcudecodeExpertModeState", &l.expertMode},
        {"vcudecodeInputFileState", &l.recordState},
        {"vcudecodeInputFilePath", &l.recordPath},
        {"vcudecodeSrcQueueCachingMs", &l.srcQueueCachingMs},
        {"vcudecodeInputLogFreq", &l.inputLogFreq},
        {"vcudecodeInputLogLocalTimestampEnable", &l.inputLogLocalTimestampEnable},
        {"vcudecodeInputLogDelayTarget", &l.inputLogDelayTarget},
        {"vcudecodeInputLogDelayTolerance", &l.inputLogDelayTolerance},
        {"vcudecodeInputLogFrameDurationMaxTolerance", &l.inputLogFrameDurationMaxTolerance},
        {"vcudecodeLogFreq", &l.logFreq},
        {"vcudecodeSinkBufNum", &l.sinkBufNum},
        {"vcudecodeOutputLogFreq", &l.outputLogFreq},
        {"vcudecodeOutputLogLocalTimestampEnable", &l.outputLogLocalTimestampEnable},
        {"vcudecodeOutputLogDelayTarget", &l.outputLogDelayTarget},
        {"vcudecodeOutputLogDelayTolerance", &l.outputLogDelayTolerance},
        {"vcudecodeOutputLogFrameIntvMaxTolerance", &l.outputLogFrameIntvMaxTolerance},
        {"vcudecodeOutputDelay1", &l.outputDelay1},
        {"vcudecodeOutputDelay2", &l.outputDelay2},
        {"vcudecodeOutputFifoLow", &l.outputFifoLow},
        {"vcudecodeOutputFifoHigh", &l.outputFifoHigh},
    };
    // The table above has to be complete before this object is registered, since ExecuteOp works
    // on it.
    m_Server.RegZelEventHandler(this);
    m_Engine.CreateList(LIST_NAME, m_Inst, this);
    m_Engine.InsertRow(LIST_NAME, m_Inst, ROW_INST);
    UpdateVars();
    m_IpmxFpgaHal.SetVcuRxRtpPayloadType(RX_RTP_PAYLOAD_TYPES);
    m_DbThread.Run();

    // This wiring lasts until the destructor. The subscriptions that feed the engine or the record
    // files are separate and come and go with the codec and the input.
    m_Input.SubscribeFragment(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveFragment));
    m_Input.SubscribeVideoBitrate(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveInputBitrate));
    m_Input.SubscribeEndOfStream(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveEndOfStream));
    m_Input.SubscribeStreamCodec(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveStreamCodec));
    m_Input.SubscribeEndOfStream(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveEndOfStream));
    m_Input.SubscribeStreamGopMode(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveStreamGopMode));
    m_Parser.SubscribeStreamInfo(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveStreamInfo));
    m_Log.debug("construct");
}

AvcHevcDecoder::~AvcHevcDecoder()
{
    m_Log.debug("destruct");
    // The schedule thread is cancelled before the command lock is taken, because its jobs,
    // CommitConfig and ResetDecoder, take that lock themselves.
    m_DbThread.Cancel();
    m_Engine.UnregisterHandler(this);
    m_Server.UnregZelEventHandler(this);
    std::lock_guard command(m_CommandMutex);
    QW::CMutex::Guard control(m_ControlMutex);
    // The read thread goes quiet before the wiring it delivers through is undone.
    StopInput(control);
    m_Parser.UnsubscribeStreamInfo(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveStreamInfo));
    m_Input.UnsubscribeStreamGopMode(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveStreamGopMode));
    m_Input.UnsubscribeEndOfStream(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveEndOfStream));
    m_Input.UnsubscribeStreamCodec(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveStreamCodec));
    m_Input.UnsubscribeEndOfStream(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveEndOfStream));
    m_Input.UnsubscribeVideoBitrate(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveInputBitrate));
    m_Input.UnsubscribeFragment(QW::MakeFunctor(&m_Parser, &VideoStreamParser::ReceiveFragment));
    if (m_VcuDecoder)
        TearDownCodec();
    m_SendPrivateCtl.Clear();
    m_Hdr10Meta.Clear();
}

// ---- Settings ---------------------------------------------------------------------------------

void AvcHevcDecoder::SetState(bool state)
{
    m_Log.debug("set state %d", int(state));
    // Setting the same state twice leaves no mark. The new state takes effect when CommitConfig
    // runs.
    if (m_State.exchange(state) != state)
        m_Restart = true;
}

bool AvcHevcDecoder::GetState()
{
    return m_State;
}

namespace
{
// Stores a format value; whether it differed.
template <class T>
bool Store(std::mutex& mutex, T& stored, T value)
{
    // Comparison and write share one lock, so the answer belongs to exactly the value that was
    // replaced.
    std::lock_guard lock(mutex);
    const bool changed = stored != value;
    stored = value;
    return changed;
}
}  // namespace

void AvcHevcDecoder::SetNativeChromaFormat(VideoChromaFormat_e chroma)
{
    // Native chroma, depth and format raise their own mark: CommitConfig then rewrites the FPGA
    // parameters and the QoS mode, without stopping input or codec for it.
    if (Store(m_FormatMutex, m_Format.nativeChromaFormat, chroma))
        m_NativeChanged = true;
}

void AvcHevcDecoder::SetNativeColorDepth(VideoColorDepth_e depth)
{
    if (Store(m_FormatMutex, m_Format.nativeColorDepth, depth))
        m_NativeChanged = true;
}

void AvcHevcDecoder::SetNativeFormat(DisplayType_e format)
{
    if (Store(m_FormatMutex, m_Format.nativeFormat, format))
        m_NativeChanged = true;
}

void AvcHevcDecoder::SetNativeTimingStd(VideoTimingStandard_e standard)
{
    if (Store(m_FormatMutex, m_Format.nativeTimingStd, standard))
        m_Restart = true;
}

void AvcHevcDecoder::SetColorMode(VideoColorMode_e mode)
{
    // Stored without a mark, so a change here restarts nothing and rewrites no register by itself.
    Store(m_FormatMutex, m_Format.colorMode, mode);
}

void AvcHevcDecoder::SetChromaFormat(VideoChromaFormat_e chroma)
{
    Store(m_FormatMutex, m_Format.chromaFormat, chroma);
}

void AvcHevcDecoder::SetColorDepth(VideoColorDepth_e depth)
{
    Store(m_FormatMutex, m_Format.colorDepth, depth);
}

void AvcHevcDecoder::SetFormatMode(ModeAutoManual_e mode)
{
    Store(m_FormatMutex, m_Format.formatMode, mode);
}

void AvcHevcDecoder::SetManualFormat(DisplayType_e format)
{
    Store(m_FormatMutex, m_Format.manualFormat, format);
}

// ---- Expert list ------------------------------------------------------------------------------

void AvcHevcDecoder::UpdateVars()
{
    // The engine is read before m_ListMutex is taken. ExecuteOp takes that mutex when the engine
    // calls it, so holding it across a call into the engine could lock in the opposite order.
    const std::vector<ZEL::CParam> values = ReadExpertValues(m_Engine, ROW_INST, m_ListVars);
    {
        std::lock_guard lock(m_ListMutex);
        for (size_t i = 0; i < m_ListVars.size(); ++i)
            StoreExpertValue(m_ListVars[i], values[i]);
    }
    // Raised even when no value differs, so that the first commit after construction sets up every
    // stage.
    m_ExpertChanged = true;
}

void AvcHevcDecoder::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS&, ZEL::CServerDataEngine&)
{
    m_Log.debug("%s label %s, inst %s", "ExecuteOp", ops.Label().c_str(), ops.Inst().OidStr().c_str());
    std::lock_guard lock(m_ListMutex);
    // Operations are only recorded here. Acting on them waits for the end of the transaction, so a
    // transaction that changes five variables costs one restart and never runs with half of them.
    if (RecordExpertOp(m_ListVars, ops))
        m_ExpertChanged = true;
}

void AvcHevcDecoder::HandleZelEvent(ZelEvent_e event)
{
    // The mark is only looked at here; CommitConfig clears it when it takes the change over.
    if (event != ZEL_EVENT_END_OF_TXN || !m_ExpertChanged)
        return;
    std::lock_guard lock(m_EventMutex);
    // A commit still pending is replaced, so transactions in quick succession do not queue up
    // restarts. The commit itself runs on the schedule's thread, not inside the engine's event
    // call.
    m_CommitEvent.Cancel();
    m_CommitEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &AvcHevcDecoder::CommitConfig), 0, false);
}

// ---- Commit -----------------------------------------------------------------------------------

void AvcHevcDecoder::CorrectConfig()
{
    // Everything below works from one snapshot, so an operation arriving meanwhile cannot mix old
    // and new values. That operation raises the mark again and is picked up by a later commit.
    ExpertList_t list;
    {
        std::lock_guard lock(m_ListMutex);
        list = m_List;
    }
    m_DecodeMode = list.mode;
    m_ExpertMode = list.expertMode;
    m_RecordState = list.recordState;
    m_RecordPath = list.recordPath;
    m_SrcQueueCachingMs = list.srcQueueCachingMs;

    m_InputConfig.inputLogFreq = list.inputLogFreq;
    m_InputConfig.inputLogLocalTimestampEnable = list.inputLogLocalTimestampEnable;
    m_InputConfig.inputLogDelayTarget = list.inputLogDelayTarget;
    m_InputConfig.inputLogDelayTolerance = list.inputLogDelayTolerance;
    m_InputConfig.inputLogFrameDurationMaxTolerance = list.inputLogFrameDurationMaxTolerance;
    m_OutputConfig.outputLogFreq = list.outputLogFreq;
    m_OutputConfig.outputLogLocalTimestampEnable = list.outputLogLocalTimestampEnable;
    m_OutputConfig.outputLogDelayTarget = list.outputLogDelayTarget;
    m_OutputConfig.outputLogDelayTolerance = list.outputLogDelayTolerance;
    m_OutputConfig.outputLogFrameIntvMaxTolerance = list.outputLogFrameIntvMaxTolerance;
    m_OutputConfig.outputDelay1 = list.outputDelay1;
    m_OutputConfig.outputDelay2 = list.outputDelay2;

    const DecodeMode_t mode = ModeValues(list.mode);
    m_ParserConfig.bFrameProbeUs = mode.bFrameProbeUs;
    m_ParserConfig.splitAu = mode.splitAu;
    m_InputConfig.assembleNalu = mode.assembleNalu;
    // Held from here on because ReceiveStreamInfo writes other members of m_DecodeConfig and
    // m_OutputConfig under the same lock.
    QW::CMutex::Guard stream(m_StreamMutex);
    m_DecodeConfig.logFreq = int32_t(list.logFreq);
    m_DecodeConfig.splitAu = mode.splitAu;
    m_DecodeConfig.latencyMode = mode.latencyMode;
    // The condition covers both tests: caching is 0 in the modes that feed fragments and in mode
    // 2. The list's value counts only in the remaining modes.
    m_DecodeConfig.srcQueueCachingMs = FeedsFragments(list.mode) || list.mode == 2 ? 0 : int32_t(list.srcQueueCachingMs);
    // Expert mode replaces just the sink buffer count and the FIFO bounds; the rest still follows
    // the table. Mode 1 with an expert sinkBufNum of 30 uses 30 buffers but keeps latency mode 3.
    if (list.expertMode)
    {
        m_DecodeConfig.sinkBufNum = int32_t(list.sinkBufNum);
        m_OutputConfig.outputFifoLow = list.outputFifoLow;
        m_OutputConfig.outputFifoHigh = list.outputFifoHigh;
    }
    else
    {
        m_DecodeConfig.sinkBufNum = mode.sinkBufNum;
        m_OutputConfig.outputFifoLow = mode.outputFifoLow;
        m_OutputConfig.outputFifoHigh = mode.outputFifoHigh;
        m_Log.debug("correct config, decode mode %d, split au mode %d", int(list.mode), int(mode.splitAu));
    }
}

void AvcHevcDecoder::CommitConfig()
{
    std::lock_guard command(m_CommandMutex);
    // Both marks are cleared, whichever is set.
    if (m_Restart.exchange(false) | m_ExpertChanged.exchange(false))
    {
        QW::CMutex::Guard control(m_ControlMutex);
        // The input stops first, so that no new description can start a codec behind
        // StopRunningCodec. Only with both stopped are the configurations rewritten.
        StopInput(control);
        StopRunningCodec();
        CorrectConfig();
        if (m_State)
        {
            // Marked before the input starts, since its first description may arrive at once and
            // SendPrivateCtl looks for the mark then.
            m_GopRestart.store(true, std::memory_order_release);
            StartInput();
        }
    }
    if (m_NativeChanged.exchange(false))
    {
        ConfigVideo();
        ConfigQos();
    }
}

void AvcHevcDecoder::ConfigVideo()
{
    DecoderFormat_t format;
    {
        std::lock_guard lock(m_FormatMutex);
        format = m_Format;
    }
    m_Log.debug("configure video stream format %s params %d %d %d to fpga",
                CommonInterface::GetDisplayTypeString(format.nativeFormat).c_str(), int(format.nativeTimingStd),
                int(format.nativeChromaFormat), int(format.nativeColorDepth));
    // Works from the copy, so the register access does not hold up the format setters.
    m_IpmxFpgaHal.SetVcuVideoParamRegister(format.VideoParams());
}

void AvcHevcDecoder::ConfigQos()
{
    DisplayType_e native = DISPLAY_TYPE_NONE;
    {
        std::lock_guard lock(m_FormatMutex);
        native = m_Format.nativeFormat;
    }
    const IpmxCommon::VideoInfo_t video = IpmxCommon::GetTranslateVideoInfo(native);
    // Both dimensions must reach the limit: 3840x2160 gets QOS_MODE_DECODE_UHD, while 1920x1080
    // and 2560x1600 stay at QOS_MODE_NORMAL.
    const QosMode_e mode = video.width < 3840 || video.height < 2160 ? QOS_MODE_NORMAL : QOS_MODE_DECODE_UHD;
    m_Log.debug("configure qos, the qos mode is %u", uint32_t(mode));
    CommonInterface::SetQos(mode);
}

// ---- Input and codec --------------------------------------------------------------------------

void AvcHevcDecoder::StartInput()
{
    // The caller holds the control lock. ResetDecoder may come here with the input already
    // running, and then nothing changes.
    if (m_InputStarted)
    {
        m_Log.debug("ignore starting input");
        return;
    }
    if (m_RecordState)
    {
        const std::string rawPath = m_RecordPath + ".raw";
        m_Log.debug("Open input record file: %s raw record file: %s", m_RecordPath.c_str(), rawPath.c_str());
        // Remembered so that StopInput undoes the very subscription made here, without consulting
        // the decode mode again.
        m_RecordingFragments = FeedsFragments(m_DecodeMode);
        if (m_RecordingFragments)
        {
            m_Log.debug("Subscribe Fragment");
            m_Input.SubscribeFragment(QW::MakeFunctor(this, &AvcHevcDecoder::WriteFragment));
        }
        else
        {
            m_Log.debug("Subscribe Access Unit");
            m_Parser.SubscribeAccessUnit(QW::MakeFunctor(this, &AvcHevcDecoder::WriteAccessUnit));
        }
        m_Input.SubscribeRawFragment(QW::MakeFunctor(this, &AvcHevcDecoder::WriteRawFragment));
        // A file that does not open stays failed and swallows the writes.
        m_RecordFile.clear();
        m_RecordFile.open(QW::Path::Resolve(m_RecordPath), std::ios::binary | std::ios::out | std::ios::trunc);
        m_RawRecordFile.clear();
        m_RawRecordFile.open(QW::Path::Resolve(rawPath), std::ios::binary | std::ios::out | std::ios::trunc);
        m_Recording = true;
    }
    // Record subscriptions and both configurations are in place before Start, so the first
    // fragment already meets them.
    m_Parser.Configure(m_ParserConfig);
    m_Input.Configure(m_InputConfig);
    m_Input.Start();
    m_InputStarted = true;
}

void AvcHevcDecoder::StopInput(QW::CMutex::Guard& control)
{
    // The caller passes in its held control lock. It is released while the input stage stops and
    // taken again afterwards, so anything the caller checked under it before the call may have
    // changed on return.
    if (!m_InputStarted)
    {
        m_Log.debug("ignore stoping input");
        return;
    }
    // Cleared first, so that what the read thread still delivers starts no codec.
    m_InputStarted = false;
    // The read thread may be waiting for the control lock to start a codec; the receive stage
    // waits for that thread to acknowledge.
    control.Unlock();
    m_Input.Stop();
    control.Lock();
    // The record files are closed only after Stop has returned, because the write callbacks use
    // them without a lock.
    if (!m_Recording)
        return;
    m_Log.debug("Close input record file");
    if (m_RecordingFragments)
    {
        m_Log.debug("Unsubscribe Fragment");
        m_Input.UnsubscribeFragment(QW::MakeFunctor(this, &AvcHevcDecoder::WriteFragment));
    }
    else
    {
        m_Log.debug("Unsubscribe Access Unit");
        m_Parser.UnsubscribeAccessUnit(QW::MakeFunctor(this, &AvcHevcDecoder::WriteAccessUnit));
    }
    m_Input.UnsubscribeRawFragment(QW::MakeFunctor(this, &AvcHevcDecoder::WriteRawFragment));
    m_RecordFile.close();
    m_RawRecordFile.close();
    m_Recording = false;
}

void AvcHevcDecoder::StartCodec()
{
    // A changed description during decoding ends up here too. The running codec is kept, and
    // ReceiveStreamInfo hands the new codec information to the engine afterwards.
    if (m_CodecStarted)
    {
        m_Log.debug("ignore starting codec");
        return;
    }
    {
        QW::CMutex::Guard stream(m_StreamMutex);
        m_Output.Configure(m_OutputConfig);
    }
    // The output runs before the engine exists, so it is ready for the first picture.
    m_Output.Start();
    if (SetUpCodec())
    {
        m_CodecStarted = true;
        m_Log.debug("start codec");
    }
    else
    {
        m_Log.error("Failed to setup codec");
    }
}

bool AvcHevcDecoder::SetUpCodec()
{
    // Copies are taken under the stream lock and used after its release: TearDownCodec below takes
    // the same lock and clears m_StreamInfo.
    VcuDecodeConfig_t config;
    HcCodec_e codec = HC_CODEC_NONE;
    {
        QW::CMutex::Guard stream(m_StreamMutex);
        m_DecodeConfig.bFrames = m_StreamInfo.bFrames;
        config = m_DecodeConfig;
        codec = m_StreamInfo.codec;
    }
    Vcu::Codec_e engineCodec = Vcu::CODEC_AVC;
    if (codec == HC_CODEC_H264)
    {
        engineCodec = Vcu::CODEC_AVC;
    }
    else if (codec == HC_CODEC_H265)
    {
        engineCodec = Vcu::CODEC_HEVC;
    }
    else
    {
        // Refused before an engine is created or a feed subscribed, so there is nothing to undo.
        m_Log.warn("Ignore Set Up unsupported codec %d", int(codec));
        return false;
    }
    if (m_VcuDecoder)
        TearDownCodec();
    m_VcuDecoder = std::make_unique<VcuDecoder>(engineCodec);
    VcuDecoder& engine = *m_VcuDecoder;
    engine.Configure(config);
    const uint32_t mode = m_DecodeMode;
    if (FeedsFragments(mode))
        m_Input.SubscribeFragment(QW::MakeFunctor(this, &AvcHevcDecoder::FeedFragment));
    else
        m_Parser.SubscribeAccessUnit(QW::MakeFunctor(this, &AvcHevcDecoder::FeedAccessUnit));
    {
        std::lock_guard feed(m_FeedMutex);
        // Units that arrive between the subscription above and this assignment are dropped by the
        // feed callbacks, which test for null.
        m_Feed = &engine;
    }
    // TearDownCodec needs the mode the feed was subscribed with, which may no longer be the
    // configured one.
    m_ActiveDecodeMode = mode;
    engine.Subscribe(QW::MakeFunctor(&m_Output, &VcuDecoderOutput::ReceivePicture));
    engine.SubscribeIgnoreFrame(QW::MakeFunctor(&m_Output, &VcuDecoderOutput::SetIgnoreFrameNumber));
    engine.SubscribeHdr10Meta(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveHdr10Meta));
    m_Log.debug("set up codec %u", uint32_t(codec));
    return true;
}

void AvcHevcDecoder::TearDownCodec()
{
    // Needs an existing engine and the control lock. The feed is cut first, then the engine is
    // drained, then its receivers are removed, and only then is it destroyed.
    VcuDecoder& engine = *m_VcuDecoder;
    if (FeedsFragments(m_ActiveDecodeMode))
        m_Input.UnsubscribeFragment(QW::MakeFunctor(this, &AvcHevcDecoder::FeedFragment));
    else
        m_Parser.UnsubscribeAccessUnit(QW::MakeFunctor(this, &AvcHevcDecoder::FeedAccessUnit));
    {
        // A delivery of the read thread still under way ends before the engine goes.
        std::lock_guard feed(m_FeedMutex);
        m_Feed = nullptr;
    }
    // Nothing new can come in by now, while the receivers are still subscribed for what the engine
    // gives out as it drains.
    engine.Drain();
    engine.Unsubscribe(QW::MakeFunctor(&m_Output, &VcuDecoderOutput::ReceivePicture));
    engine.UnsubscribeIgnoreFrame(QW::MakeFunctor(&m_Output, &VcuDecoderOutput::SetIgnoreFrameNumber));
    engine.UnsubscribeHdr10Meta(QW::MakeFunctor(this, &AvcHevcDecoder::ReceiveHdr10Meta));
    m_VcuDecoder.reset();

    // Forgetting the stream matters for the next start: ReceiveStreamInfo ignores a description
    // equal to the stored one, so an unchanged stream would otherwise never start a codec again.
    QW::CMutex::Guard stream(m_StreamMutex);
    m_StreamInfo.codecInfo.width = 0;
    m_StreamInfo.codecInfo.height = 0;
    m_StreamInfo.codecInfo.pixelFormat.format = Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
    m_StreamInfo.codec = HC_CODEC_NONE;
    m_StreamInfo.gopMode = HC_STREAM_GOP_MODE_NONE;
    m_StreamInfo.bFrames = false;
    m_StreamInfo.iFrameFound = false;
}

void AvcHevcDecoder::StopRunningCodec()
{
    if (!m_CodecStarted)
    {
        m_Log.debug("ignore stoping codec");
        return;
    }
    // The output stops before the engine that supplies it is torn down.
    m_Output.Stop();
    if (m_VcuDecoder)
        TearDownCodec();
    m_CodecStarted = false;
    m_Log.debug("stop codec");
}

void AvcHevcDecoder::FeedFragment(const Vzm::Fragment& fragment)
{
    // Held for the whole put, so TearDownCodec cannot clear m_Feed and destroy the engine in the
    // middle of it.
    std::lock_guard feed(m_FeedMutex);
    if (m_Feed != nullptr)
        m_Feed->PutFragment(fragment);
}

void AvcHevcDecoder::FeedAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    std::lock_guard feed(m_FeedMutex);
    if (m_Feed != nullptr)
        m_Feed->PutAu(unit);
}

void AvcHevcDecoder::StopCodec()
{
    std::lock_guard command(m_CommandMutex);
    QW::CMutex::Guard control(m_ControlMutex);
    // The input keeps running and the stored stream description is cleared, so the next usable
    // description can start a new codec.
    StopRunningCodec();
}

void AvcHevcDecoder::PauseCodec()
{
    // Unlike StopCodec, this keeps the engine object, its subscriptions and m_CodecStarted, so a
    // later StopRunningCodec still tears everything down.
    QW::CMutex::Guard control(m_ControlMutex);
    m_Output.Stop();
    if (m_VcuDecoder)
        m_VcuDecoder->Stop();
    m_Log.debug("pause codec");
}

void AvcHevcDecoder::ResetDecoder()
{
    std::lock_guard command(m_CommandMutex);
    QW::CMutex::Guard control(m_ControlMutex);
    // With the codec gone and its description forgotten, the restarted input builds a new codec
    // from the first description it yields.
    StopRunningCodec();
    StartInput();
}

void AvcHevcDecoder::PostReset()
{
    // The reset is left to the schedule's thread because ResetDecoder takes the command lock,
    // which a command may hold while it waits for the read thread. A reset still pending is
    // replaced, so several requests end in one.
    std::lock_guard lock(m_EventMutex);
    m_ResetEvent.Cancel();
    m_ResetEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &AvcHevcDecoder::ResetDecoder), 0, false);
}

// ---- The stream -------------------------------------------------------------------------------

bool AvcHevcDecoder::IsDescribed(const VideoStreamInfo_t& info)
{
    return info.codecInfo.width != 0 && info.codecInfo.height != 0 &&
           info.codecInfo.pixelFormat.format != Vzm::PictureInfo_t::PIXEL_FORMAT_INVALID;
}

bool AvcHevcDecoder::SameStream(const VideoStreamInfo_t& a, const VideoStreamInfo_t& b)
{
    return a.codecInfo == b.codecInfo && a.codec == b.codec && a.gopMode == b.gopMode && a.bFrames == b.bFrames &&
           a.iFrameFound == b.iFrameFound;
}

void AvcHevcDecoder::SendPrivateCtl()
{
    // Taking the mark and clearing it is one step, so each mark sends at most one request however
    // many descriptions follow.
    if (!m_GopRestart.exchange(false))
        return;
    m_Log.debug("Send private ctrl message");
    m_SendPrivateCtl();
}

void AvcHevcDecoder::ReceiveStreamInfo(const VideoStreamInfo_t& info)
{
    const uint32_t mode = m_DecodeMode;
    {
        QW::CMutex::Guard stream(m_StreamMutex);
        m_Log.debug("receive codec info: %s, codec %d, bf %d", Vzm::GetVideoCodecInfoString(info.codecInfo).c_str(),
                    int(info.codec), int(info.bFrames));
        if (SameStream(info, m_StreamInfo))
            return;
        if (!IsDescribed(info))
        {
            m_Log.debug("unsupport codec info");
            // Modes that feed fragments go on and start the codec without a full description. The
            // others wait for a usable one but still send the pending request.
            if (!FeedsFragments(mode))
            {
                // Released first, so that the subscribers are not called with the stream lock
                // held.
                stream.Unlock();
                SendPrivateCtl();
                return;
            }
        }
        m_StreamInfo = info;
        m_DecodeConfig.codecInfo = info.codecInfo;
        m_OutputConfig.bFrames = info.bFrames;
        m_OutputConfig.iFrameFound = info.iFrameFound;
        m_OutputConfig.frameRateNum = info.codecInfo.frameRateNum;
        m_OutputConfig.frameRateDen = info.codecInfo.frameRateDen;
    }
    {
        // The stream lock was released before this one is taken. StartCodec takes the stream lock
        // inside the control lock, and the opposite order here could deadlock.
        QW::CMutex::Guard control(m_ControlMutex);
        if (!m_InputStarted)
        {
            // What the read thread still delivers after its input stopped starts nothing; the
            // restarted input's first description starts the codec and takes the GOP request.
            QW::CMutex::Guard stream(m_StreamMutex);
            // Cleared because it was stored above: otherwise the same description from the
            // restarted input would be ignored as unchanged.
            m_StreamInfo = VideoStreamInfo_t();
            return;
        }
        StartCodec();
    }
    SendPrivateCtl();
    if (info.codecInfo.width != 0 && info.codecInfo.height != 0)
    {
        QW::CMutex::Guard control(m_ControlMutex);
        // The engine may be absent: its setup can have failed, or a command may have stopped it
        // since the control lock was last held.
        if (m_VcuDecoder)
            m_VcuDecoder->SetCodecInfo(info.codecInfo);
    }
    if (info.iFrameFound)
    {
        const uint32_t num = info.codecInfo.frameRateNum;
        const uint32_t den = info.codecInfo.frameRateDen;
        // Whole frames per second, or 60 when the rate is unknown. A rate of 60000/1001 gives 59,
        // and the next line turns that into 76 frames to ignore when fragments are fed (59 * 1300
        // / 1000) and 11 otherwise (59 * 200 / 1000).
        const uint64_t rate = num == 0 || den == 0 ? 60 : num / den;
        m_Output.SetIgnoreFrameNumber(unsigned(rate * (FeedsFragments(mode) ? 1300 : 200) / 1000));
    }
}

void AvcHevcDecoder::ReceiveEndOfStream()
{
    m_Log.debug("receive EOB");
    {
        // The command lock is left alone here, since a command holding it may be waiting in
        // StopInput for the thread that delivers this call.
        QW::CMutex::Guard control(m_ControlMutex);
        StopInput(control);
    }
    m_GopRestart.store(true, std::memory_order_release);
    PostReset();
}

void AvcHevcDecoder::ReceiveStreamStopped()
{
    m_Log.debug("receive stream changed");
    {
        std::lock_guard lock(g_StreamStoppedMutex);
        // The time is shared by the whole process, so a stop accepted for one service also
        // suppresses those of the others until the interval is over. Test and update share a lock,
        // so two services reporting together do not both pass. A suppressed call leaves no mark
        // and posts no reset.
        const uint64_t now = QW::Time::GetTicks1M();
        if (now - g_StreamStoppedUs < STREAM_STOPPED_THROTTLE_US)
            return;
        g_StreamStoppedUs = now;
    }
    m_GopRestart.store(true, std::memory_order_release);
    {
        std::lock_guard command(m_CommandMutex);
        QW::CMutex::Guard control(m_ControlMutex);
        StopInput(control);
    }
    // Posted after both locks are released; ResetDecoder takes them itself on the schedule's
    // thread.
    PostReset();
}

void AvcHevcDecoder::ReceiveInputBitrate(unsigned long bitrate)
{
    QW::CMutex::Guard lock(m_BitrateMutex);
    m_InputBitrate = bitrate;
}

void AvcHevcDecoder::ReceiveHdr10Meta(const Hdr10Meta_t& meta)
{
    m_Hdr10Meta(meta);
}

void AvcHevcDecoder::WriteFragment(const Vzm::Fragment& fragment)
{
    m_RecordFile.write(reinterpret_cast<const char*>(fragment.GetData()), std::streamsize(fragment.GetSize()));
}

void AvcHevcDecoder::WriteAccessUnit(const Vzm::VideoAccessUnit& unit)
{
    m_RecordFile.write(reinterpret_cast<const char*>(unit.GetData()), std::streamsize(unit.GetSize()));
}

void AvcHevcDecoder::WriteRawFragment(const Vzm::Fragment& fragment)
{
    m_RawRecordFile.write(reinterpret_cast<const char*>(fragment.GetData()), std::streamsize(fragment.GetSize()));
}

// ---- Subscribers and status -------------------------------------------------------------------

void AvcHevcDecoder::SubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Subscribe(functor);
}

void AvcHevcDecoder::UnsubscribeHdr10Meta(const QW::CFunctor<void(const Hdr10Meta_t&)>& functor)
{
    m_Hdr10Meta.Unsubscribe(functor);
}

void AvcHevcDecoder::SubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    m_SendPrivateCtl.Subscribe(functor);
}

void AvcHevcDecoder::UnsubscribeSendPrivateCtl(const QW::CFunctor<void()>& functor)
{
    m_SendPrivateCtl.Unsubscribe(functor);
}

void AvcHevcDecoder::GetStatus(Status_t& status)
{
    // Stream, bitrate and format are each copied under their own lock, so the status may combine
    // values from slightly different moments. Without a running codec the size usually reads 0x0,
    // as TearDownCodec clears it.
    VideoStreamInfo_t info;
    {
        QW::CMutex::Guard stream(m_StreamMutex);
        info = m_StreamInfo;
    }
    status.width = uint32_t(info.codecInfo.width);
    status.height = uint32_t(info.codecInfo.height);
    status.scanType = IpmxCommon::ConvertPictureScanTypeToIpmxScanType(info.codecInfo.scanType);
    status.chromaFormat =
        IpmxCommon::ConvertPictureChromaToIpmxChroma(Vzm::GetPictureChroma(info.codecInfo.pixelFormat.format));
    status.colorDepth =
        IpmxCommon::GetTranslateColorDepth((unsigned short)Vzm::GetPictureBitDepth(info.codecInfo.pixelFormat.format));
    uint64_t bitrate = 0;
    {
        QW::CMutex::Guard lock(m_BitrateMutex);
        bitrate = m_InputBitrate;
    }
    // Judged by the incoming bitrate alone, not by whether a codec runs. A bitrate of exactly
    // MIN_DECODING_BITRATE counts as decoding.
    status.state = bitrate >= MIN_DECODING_BITRATE ? Status_t::STATE_DECODING : Status_t::STATE_NOT_DECODING;
    {
        std::lock_guard lock(m_FormatMutex);
        m_Format.FillOutputStatus(status);
    }
    // The cast relies on both enumerations using the same numbers for H.264 and H.265; any other
    // codec is reported as 0.
    status.codec = info.codec == HC_CODEC_H264 || info.codec == HC_CODEC_H265 ? VideoCodec_e(info.codec) : VideoCodec_e(0);
    status.inputRate = uint32_t(bitrate);
    status.outputRate = 0;
}
