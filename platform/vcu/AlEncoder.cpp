/*
 * Codes raw pictures to H.264 or HEVC with libx264 or libx265 through libavcodec, behind the
 * interface of a hardware codec library. The application queues source pictures and empty stream
 * buffers from its own threads; one worker thread per encoder takes them in order, converts each
 * picture to a planar frame, feeds the coder and hands back the coded bytes, with a table of
 * sections, through the callback. Both queues and the requests for a new GOP or new HDR data are
 * shared under the encoder's mutex, while the coder itself belongs to the worker. Buffers are
 * referenced while queued and released after the callback. A null picture flushes the coder, and
 * settings should go through the checks here before an encoder is created.
 */
#include "AlEncoder.h"

#include "VcuLastSettings.h"
#include "VcuLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

// Returns string literals, so the caller frees nothing. A code without a case of its own is sorted
// by the limit of 127: above it an error, otherwise a warning.
const char* AL_Codec_ErrorToString(AL_ERR error)
{
    switch (error)
    {
    case AL_SUCCESS:
        return "Success";
    case AL_WARN_LCU_OVERFLOW:
        return "Warning: some coding units exceed the maximum size";
    case AL_WARN_CONCEAL_DETECT:
        return "Warning: concealed errors in the picture";
    case AL_ERR_NO_MEMORY:
        return "Memory shortage detected (DMA, embedded memory or virtual memory)";
    case AL_ERR_STREAM_OVERFLOW:
        return "Stream buffer too small for the coded picture";
    case AL_ERR_REQUEST_MALFORMED:
        return "Invalid settings";
    case AL_ERR_CMD_NOT_ALLOWED:
        return "Command not allowed now";
    case AL_ERR_WATCHDOG_TIMEOUT:
        return "The codec did not answer in time (watchdog time-out)";
    case AL_ERR_INVALID_CODEC:
        return "The codec cannot be set up";
    case AL_ERR_CODEC:
        return "The picture cannot be decoded";
    default:
        return error > 127 ? "Unknown error" : "Unknown warning";
    }
}

namespace
{
// Video usability information primaries by colour description.
constexpr uint32_t PRIMARIES[] = {2, 2, 4, 6, 5, 1, 9, 7, 10, 11, 12, 22, 8};
constexpr uint32_t UNSPECIFIED_PRIMARIES = 2;
}  // namespace

// The description is the index into the table: 6 gives 9, while 13 lies past the 13 entries and
// gives the unspecified value 2 instead of reading outside the array.
uint32_t AL_ColourDescriptionToPrimaries(uint32_t description)
{
    return description < std::size(PRIMARIES) ? PRIMARIES[description] : UNSPECIFIED_PRIMARIES;
}

// The reverse lookup takes the first match from the NTSC entry on; a value found nowhere from
// there on becomes the unspecified description.
uint32_t AL_PrimariesToColourDescription(uint32_t primaries)
{
    for (uint32_t description = AL_COLOUR_DESC_BT_470_NTSC; description < std::size(PRIMARIES); ++description)
        if (PRIMARIES[description] == primaries)
            return description;
    return AL_COLOUR_DESC_UNSPECIFIED;
}

// The schedulers stand for an opened codec device.
struct AL_TDriver
{
};

struct AL_IEncScheduler
{
    int fd = -1;
};

struct AL_IDecScheduler
{
    int fd = -1;
};

AL_TDriver* AL_GetHardwareDriver()
{
    static AL_TDriver driver;
    return &driver;
}

namespace
{
// Shared by both scheduler types, which need only an fd member. The device is opened before the
// object is allocated, so a failed open leaves nothing to release. The scheduler owns the
// descriptor until DestroyScheduler closes it.
template <class Scheduler>
Scheduler* CreateScheduler(AL_TDriver* driver, const char* device)
{
    if (!driver)
        return nullptr;
    const int fd = VcuOpenDevice(device);
    if (fd < 0)
        return nullptr;
    auto* scheduler = new Scheduler;
    scheduler->fd = fd;
    return scheduler;
}

template <class Scheduler>
void DestroyScheduler(Scheduler* scheduler)
{
    if (!scheduler)
        return;
    close(scheduler->fd);
    delete scheduler;
}
}  // namespace

// The allocator is only required to be there; it is neither used nor kept.
AL_IEncScheduler* AL_SchedulerMcu_Create(AL_TDriver* driver, AL_TAllocator* allocator, const char* device)
{
    return allocator ? CreateScheduler<AL_IEncScheduler>(driver, device) : nullptr;
}

void AL_IEncScheduler_Destroy(AL_IEncScheduler* scheduler)
{
    DestroyScheduler(scheduler);
}

AL_IDecScheduler* AL_DecSchedulerMcu_Create(AL_TDriver* driver, const char* device)
{
    return CreateScheduler<AL_IDecScheduler>(driver, device);
}

void AL_IDecScheduler_Destroy(AL_IDecScheduler* scheduler)
{
    DestroyScheduler(scheduler);
}

void AL_Settings_SetDefaults(AL_TEncSettings* settings)
{
    if (settings)
        *settings = AL_TEncSettings();
}

// Repairs two relations that AL_Settings_CheckValidity insists on: a maximum bitrate below the
// target is raised to it, and a minimum QP above its maximum is lowered to it. With a target of
// 5000000 and a maximum of 0, the maximum becomes 5000000. Just the first channel is touched.
void AL_Settings_SetDefaultParam(AL_TEncSettings* settings)
{
    if (!settings)
        return;
    AL_TRCParam& rc = settings->tChParam[0].tRCParam;
    rc.uMaxBitRate = std::max(rc.uMaxBitRate, rc.uTargetBitRate);
    for (int i = 0; i < 3; ++i)
        rc.iMinQP[i] = std::min(rc.iMinQP[i], rc.iMaxQP[i]);
}

namespace
{
// The low byte of the picture format holds the depth, 0x88 for 8 bits and 0xAA for 10. The result
// 0 marks a depth that is not supported, which AL_Settings_CheckValidity turns into an error.
uint8_t PicFormatBitDepth(uint32_t picFormat)
{
    switch (picFormat & 0xFF)
    {
    case 0x88:
        return 8;
    case 0xAA:
        return 10;
    default:
        return 0;
    }
}

// The bits above the low byte are cast without a check, so the result may be no named chroma mode;
// callers compare it with the modes they accept.
e_ChromaMode PicFormatChroma(uint32_t picFormat)
{
    return e_ChromaMode(picFormat >> 8);
}

bool KnownProfile(int32_t profile)
{
    static constexpr int32_t PROFILES[] = {66,        0x242,     77,        100,       110,      122,
                                           0x86E,     0x87A,     0x1000001, 0x1FA0004, 0x1000002, 0x1DA0004,
                                           0x1F08004, 0x1D08004, 0x1D20004};
    return std::find(std::begin(PROFILES), std::end(PROFILES), profile) != std::end(PROFILES);
}

bool KnownGopMode(int32_t mode)
{
    switch (mode)
    {
    case AL_GOP_MODE_DEFAULT:
    case AL_GOP_MODE_PYRAMIDAL:
    case AL_GOP_MODE_LONG_TERM:
    case AL_GOP_MODE_PYRAMIDAL_LONG_TERM:
    case AL_GOP_MODE_LOW_DELAY_P:
    case AL_GOP_MODE_LOW_DELAY_B:
    case AL_GOP_MODE_ADAPTIVE:
        return true;
    default:
        return false;
    }
}

// Low-delay GOPs take their references from the past only: the coder reorders nothing.
bool LowDelay(int32_t mode)
{
    return mode == AL_GOP_MODE_LOW_DELAY_P || mode == AL_GOP_MODE_LOW_DELAY_B;
}

// Returns 1 whether or not there is a file to write to, so that callers can add it straight to
// their error count.
int Report(FILE* report, const char* text)
{
    if (report)
        std::fprintf(report, "%s\n", text);
    return 1;
}
}  // namespace

// Goes through every rule instead of stopping at the first broken one, so one call reports all
// that is wrong. It changes nothing in the settings; 0 means that they can be used.
int AL_Settings_CheckValidity(AL_TEncSettings* settings, AL_TEncChanParam* channel, FILE* report)
{
    if (!settings || !channel)
        return Report(report, "No settings to check");
    int errors = 0;
    const AL_TRCParam& rc = channel->tRCParam;
    if (channel->uSrcWidth < 64 || channel->uSrcHeight < 64 || channel->uSrcWidth > 4096 ||
        channel->uSrcHeight > 4096 || channel->uSrcWidth % 2 || channel->uSrcHeight % 2)
        errors += Report(report, "The source size must be even and between 64x64 and 4096x4096");
    if (!KnownProfile(channel->eProfile))
        errors += Report(report, "Unknown profile");
    const uint8_t depth = PicFormatBitDepth(channel->ePicFormat);
    const e_ChromaMode chroma = PicFormatChroma(channel->ePicFormat);
    if (depth == 0 || (chroma != CHROMA_4_2_0 && chroma != CHROMA_4_2_2))
        errors += Report(report, "Unsupported picture format");
    if (channel->uLevel < 10 || channel->uLevel > 62)
        errors += Report(report, "Invalid level");
    if (channel->uNumSlices == 0 || channel->uNumSlices > 32)
        errors += Report(report, "The number of slices must be 1 to 32");
    // A length of 0 is refused in the default mode alone; the other GOP modes may leave it at 0.
    if (channel->tGopParam.uGopLength == 0 && channel->tGopParam.eMode == AL_GOP_MODE_DEFAULT)
        errors += Report(report, "The GOP length must not be 0");
    if (channel->tGopParam.uNumB > 4)
        errors += Report(report, "At most 4 B frames");
    if (!KnownGopMode(channel->tGopParam.eMode))
        errors += Report(report, "Unknown GOP mode");
    const int32_t gdr = channel->tGopParam.eGdrMode;
    if (gdr != AL_GDR_OFF && gdr != AL_GDR_VERTICAL && gdr != AL_GDR_HORIZONTAL)
        errors += Report(report, "Unknown gradual decoder refresh mode");
    if (rc.eRCMode < AL_RC_CONST_QP || rc.eRCMode > AL_RC_CAPPED_VBR)
        errors += Report(report, "Unsupported rate control mode");
    if (rc.uFrameRate == 0 || rc.uClkRatio == 0)
        errors += Report(report, "Invalid frame rate");
    // Both bitrate rules are skipped for constant QP, where OpenCoder reads neither bitrate.
    if (rc.eRCMode != AL_RC_CONST_QP && rc.uTargetBitRate == 0)
        errors += Report(report, "The target bitrate must not be 0");
    if (rc.eRCMode != AL_RC_CONST_QP && rc.uMaxBitRate < rc.uTargetBitRate)
        errors += Report(report, "The maximum bitrate must not be below the target bitrate");
    for (int i = 0; i < 3; ++i)
        if (rc.iMinQP[i] < 0 || rc.iMaxQP[i] > 51 || rc.iMinQP[i] > rc.iMaxQP[i])
        {
            errors += Report(report, "Invalid QP range");
            // One message covers the three slice types, so several bad ranges count as a single
            // error.
            break;
        }
    return errors;
}

// Matches the settings to the layout of the source pictures. A layout that differs from the
// picture format in depth or chroma cannot be mended and gives -1; the coded size and source depth
// are simply overwritten. Width and height count as one change: a 1920x1080 source with a coded
// size of 0x0 and the right depth returns 1.
int AL_Settings_CheckCoherency(AL_TEncSettings* settings, AL_TEncChanParam* channel, uint32_t fourCC, FILE* report)
{
    if (!settings || !channel)
        return -1;
    const uint8_t depth = AL_GetBitDepth(fourCC);
    // FillFrame asks for the same chroma order and an equal pixel format, so a mismatch let
    // through here would make it refuse each picture later.
    if (AL_GetChromaOrder(fourCC) != 3 || depth != PicFormatBitDepth(channel->ePicFormat) ||
        AL_GetChromaMode(fourCC) != PicFormatChroma(channel->ePicFormat))
    {
        if (report)
            std::fprintf(report, "The source layout %08x does not match the picture format %03x\n", fourCC,
                         channel->ePicFormat);
        return -1;
    }
    int changes = 0;
    if (channel->uEncWidth != channel->uSrcWidth || channel->uEncHeight != channel->uSrcHeight)
    {
        channel->uEncWidth = channel->uSrcWidth;
        channel->uEncHeight = channel->uSrcHeight;
        ++changes;
    }
    if (channel->uSrcBitDepth != depth)
    {
        channel->uSrcBitDepth = depth;
        ++changes;
    }
    return changes;
}

namespace
{
CLastSettings<AL_TEncSettings> lastSettings;
std::mutex lastEncoderMutex;
AL_HEncoder lastEncoder = nullptr;  // guarded by lastEncoderMutex

// The profile names the x264 and x265 front ends take.
const char* CodecProfileName(int32_t profile)
{
    switch (profile)
    {
    case 66:
    case 0x242:
        return "baseline";
    case 77:
        return "main";
    case 100:
        return "high";
    case 110:
    case 0x86E:
        return "high10";
    case 122:
    case 0x87A:
        return "high422";
    case 0x1000001:
        return "main";
    case 0x1FA0004:
        return "main-intra";
    case 0x1000002:
        return "main10";
    case 0x1DA0004:
        return "main10-intra";
    case 0x1D08004:
        return "main422-10";
    case 0x1D20004:
        return "main422-10-intra";
    // 0x1F08004 passes KnownProfile but has no name here, so OpenCoder sets no profile option for
    // it.
    default:
        return nullptr;  // left to the coder
    }
}

// For these profiles OpenCoder sets a GOP size of 1 and no B frames, because the profile name
// alone is not relied on to make every picture intra.
bool IntraOnly(int32_t profile)
{
    return profile == 0x86E || profile == 0x87A || profile == 0x1FA0004 || profile == 0x1DA0004 ||
           profile == 0x1D20004;
}

// Levels are kept as ten times their number: 41 becomes "4.1" and 50 becomes "5.0".
std::string LevelText(uint8_t level)
{
    return std::to_string(level / 10) + "." + std::to_string(level % 10);
}

// The HEVC levels by the luma samples a second they hold. The codec unit codes at the level it is
// given whatever the rate; libx265 refuses a rate above the level's, so a level too low for the
// picture size and rate is raised to the lowest that holds them.
uint8_t HevcLevelForRate(uint8_t level, uint64_t width, uint64_t height, uint32_t frames, uint32_t per)
{
    struct Row_t
    {
        uint8_t level;
        uint64_t maxLumaSr;
    };
    static constexpr Row_t ROWS[] = {{10, 552960},      {20, 3686400},     {21, 7372800},     {30, 16588800},
                                     {31, 33177600},    {40, 66846720},    {41, 133693440},   {50, 267386880},
                                     {51, 534773760},   {52, 1069547520},  {60, 1069547520},  {61, 2139095040},
                                     {62, 4278190080}};
    if (level == 0 || per == 0)
        return level;
    // Rounded up, so that a fractional rate just above a limit does not pass as being within it.
    // 1920x1080 at 60000/1000 gives 124416000 samples a second: level 40 holds 66846720, so it is
    // raised to 41, which holds 133693440.
    const uint64_t rate = (width * height * frames + per - 1) / per;
    // The rows are in ascending order, so the first match is the lowest level that fits and is not
    // below the one asked for. A rate beyond the last row keeps the level as given.
    for (const Row_t& row : ROWS)
        if (row.level >= level && row.maxLumaSr >= rate)
            return row.level;
    return level;
}

struct Job_t
{
    AL_TBuffer* source = nullptr;  // null: flush
};
}  // namespace

// The state of one encoder, shared by the calling threads and its worker. The methods run on the
// worker thread.
struct AL_TEncoder
{
    // The settings, callback and codec choice are filled in before the thread starts and stay
    // unchanged, so the worker reads them without the lock.
    AL_TEncSettings settings;
    AL_CB_EndEncoding callback;
    bool hevc = false;

    // From here to pending, the members belong to the worker and have no lock. AL_Encoder_Destroy
    // touches them only after joining the thread.
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t nextPts = 0;
    // Each entry holds the reference taken by AL_Encoder_Process. The map is needed because B
    // frames make pictures come out in another order than they went in.
    std::map<int64_t, AL_TBuffer*> pending;  // sources by pts until their picture comes out

    // Guards the queues, the stop flag, the GOP and HDR requests, the injected error and
    // wrapBytes. It is not held during coding or callbacks.
    std::mutex mutex;
    // Signalled for a new job, a new stream buffer or a stop. The worker is the one thread that
    // waits on it, either in Run or in TakeStreamBuffer.
    std::condition_variable changed;
    std::deque<Job_t> jobs;
    std::deque<AL_TBuffer*> streams;
    bool stopping = false;
    bool restartGop = false;
    bool hdrChanged = false;
    // Atomic because the worker sets it without taking the mutex. It keeps the latest error: later
    // success does not reset it.
    std::atomic<AL_ERR> lastError{AL_SUCCESS};
    std::optional<AL_ERR> injectedError;
    uint32_t wrapBytes = 0;
    AL_THDRSEIs hdr;
    std::thread thread;

    void Run();
    void Encode(AL_TBuffer* source);
    void Drain();
    void CloseCoder();
    void Publish(const AVPacket& coded);
    AL_TBuffer* TakeStreamBuffer();
    bool FillFrame(AL_TBuffer* source);
};

namespace
{
// These are options of the coder itself, not of libavcodec's general context, hence priv_data,
// which is there once the context has been allocated for a codec.
void SetOption(AVCodecContext* context, const char* name, const std::string& value)
{
    av_opt_set(context->priv_data, name, value.c_str(), 0);
}

// The HDR SEIs as the coders' parameters: primaries in the SEI's order (green, blue, red).
std::string HdrParams(const AL_THDRSEIs& hdr, bool hevc)
{
    // The two coders name the same data differently. With both parts present the HEVC text has the
    // form "master-display=G(..)B(..)R(..)WP(..)L(..):max-cll=1000,400"; with neither it is empty,
    // which the caller's add skips.
    std::string params;
    const auto separator = [&] { return params.empty() ? std::string() : std::string(":"); };
    if (hdr.bHasMDCV)
    {
        const auto& m = hdr.tMDCV;
        // Ten numbers of up to 10 digits and 21 other characters make at most 121, so the text is
        // not cut off.
        char text[200];
        std::snprintf(text, sizeof text, "G(%u,%u)B(%u,%u)R(%u,%u)WP(%u,%u)L(%u,%u)", m.display_primaries[0].x,
                      m.display_primaries[0].y, m.display_primaries[1].x, m.display_primaries[1].y,
                      m.display_primaries[2].x, m.display_primaries[2].y, m.white_point.x, m.white_point.y,
                      m.max_display_mastering_luminance, m.min_display_mastering_luminance);
        params += separator() + (hevc ? "master-display=" : "mastering-display=") + text;
    }
    if (hdr.bHasCLL)
        params += separator() + (hevc ? "max-cll=" : "cll=") + std::to_string(hdr.tCLL.max_content_light_level) +
                  "," + std::to_string(hdr.tCLL.max_pic_average_light_level);
    return params;
}

// Any depth other than 10 yields the 8-bit format, so the depth has to be validated beforehand.
// FillFrame uses the same mapping to compare a source with the open coder.
AVPixelFormat CoderFormat(e_ChromaMode chroma, uint8_t depth)
{
    if (chroma == CHROMA_4_2_2)
        return depth == 10 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    return depth == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

// Translates the settings into an opened coder context, which the caller then owns; null if the
// coder is absent or refuses them. HDR data is passed in at this point only, which is why Encode
// reopens the coder when it changes.
AVCodecContext* OpenCoder(const AL_TEncSettings& settings, bool hevc, const AL_THDRSEIs& hdr)
{
    const AL_TEncChanParam& ch = settings.tChParam[0];
    const AL_TRCParam& rc = ch.tRCParam;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->width = ch.uEncWidth;
    context->height = ch.uEncHeight;
    context->pix_fmt = CoderFormat(PicFormatChroma(ch.ePicFormat), PicFormatBitDepth(ch.ePicFormat));
    // One tick is the length of one frame, so timestamps can simply count pictures. A rate of 60
    // with a clock ratio of 1001 gives 1001/60000 of a second, or about 59.94 frames per second.
    context->time_base = {rc.uClkRatio, rc.uFrameRate * 1000};
    context->framerate = {rc.uFrameRate * 1000, rc.uClkRatio};
    context->gop_size = IntraOnly(ch.eProfile) ? 1 : ch.tGopParam.uGopLength;
    // The conditional applies to both tests together: an intra profile or a low-delay GOP has no B
    // frames, whatever uNumB says.
    context->max_b_frames = IntraOnly(ch.eProfile) || LowDelay(ch.tGopParam.eMode) ? 0 : ch.tGopParam.uNumB;
    context->slices = ch.uNumSlices;
    context->color_primaries = AVColorPrimaries(AL_ColourDescriptionToPrimaries(settings.eColourDescription));
    context->color_trc = AVColorTransferCharacteristic(settings.eTransferCharacteristics);
    context->colorspace = AVColorSpace(settings.eColourMatrixCoeffs);
    context->thread_count = 2;
    // repeat-headers puts the parameter sets in front of each key picture, where Publish looks for
    // them to flag their sections.
    std::string params = hevc ? "log-level=error:repeat-headers=1" : "";
    const auto add = [&](const std::string& param) {
        if (!param.empty())
            params += (params.empty() ? "" : ":") + param;
    };
    switch (rc.eRCMode)
    {
    case AL_RC_CONST_QP:
        SetOption(context, "qp", std::to_string(std::clamp<int>(rc.iInitialQP, 0, 51)));
        break;
    case AL_RC_CBR:
        context->bit_rate = rc.uTargetBitRate;
        context->rc_max_rate = rc.uTargetBitRate;
        context->rc_min_rate = rc.uTargetBitRate;
        // The buffer size is given in ticks of 1/90000 second: at 10000000 bits a second, 45000
        // ticks make 5000000 bits. The product needs 64 bits, as 10000000 times 45000 is far
        // beyond 32.
        context->rc_buffer_size = int(uint64_t(rc.uTargetBitRate) * rc.uCPBSize / 90000);
        if (!hevc)
            add("nal-hrd=cbr");
        break;
    // The variable modes aim at the target on average and let the maximum bound the peaks. The
    // buffer is therefore sized from the maximum here.
    default:
        context->bit_rate = rc.uTargetBitRate;
        context->rc_max_rate = rc.uMaxBitRate;
        context->rc_buffer_size = int(uint64_t(rc.uMaxBitRate) * rc.uCPBSize / 90000);
        break;
    }
    if (rc.eRCMode != AL_RC_CONST_QP)
    {
        // The context has one QP range for all pictures, so the range of the P slices stands for
        // the three.
        context->qmin = rc.iMinQP[SLICE_P];
        context->qmax = rc.iMaxQP[SLICE_P];
    }
    if (const char* profile = CodecProfileName(ch.eProfile))
        SetOption(context, "profile", profile);
    // Fast enough to keep up with a 1080p60 source on a development machine: libx265 needs its
    // fastest preset for that, libx264 keeps the profile it is given only from "veryfast" on.
    SetOption(context, "preset", hevc ? "ultrafast" : "veryfast");
    // Without B frames nothing has to be reordered, so the coder is also told not to hold pictures
    // back for lookahead.
    if (context->max_b_frames == 0)
        SetOption(context, "tune", "zerolatency");
    if (hevc)
    {
        const uint8_t level = HevcLevelForRate(ch.uLevel, ch.uEncWidth, ch.uEncHeight, rc.uFrameRate * 1000u, rc.uClkRatio);
        if (level != ch.uLevel)
            VcuLog().info("HEVC level %s is too low for %ux%u at %u/%u frames per second: coded at level %s",
                          LevelText(ch.uLevel).c_str(), ch.uEncWidth, ch.uEncHeight, rc.uFrameRate * 1000u,
                          unsigned(rc.uClkRatio), LevelText(level).c_str());
        add("level-idc=" + LevelText(level));
        add(std::string("high-tier=") + (ch.uTier ? "1" : "0"));
        add("keyint=" + std::to_string(context->gop_size));
        add(HdrParams(hdr, true));
        // Set once, after all parameters are collected: setting the option again would replace the
        // earlier string, not extend it.
        SetOption(context, "x265-params", params);
    }
    else
    {
        // H.264 takes the level as given; raising it to suit the rate is done for HEVC alone.
        context->level = ch.uLevel;
        add(HdrParams(hdr, false));
        if (!params.empty())
            SetOption(context, "x264-params", params);
    }
    if (avcodec_open2(context, codec, nullptr) < 0)
    {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// Sample readers of the library's layouts, by FourCC: one line of n luma or interleaved-chroma
// samples into 8 or 16-bit planar samples.
void ReadLine8(const uint8_t* line, int n, uint8_t* even, uint8_t* odd)
{
    // Without a second output the line is luma and is copied as it is. Otherwise n counts both
    // chroma components together: the four bytes 10, 20, 11, 21 give 10, 11 in even and 20, 21 in
    // odd.
    if (!odd)
    {
        std::memcpy(even, line, size_t(n));
        return;
    }
    for (int i = 0; i < n / 2; ++i)
    {
        even[i] = line[2 * i];
        odd[i] = line[2 * i + 1];
    }
}

// Reads sample i from either of two 10-bit packings. With msb, each sample fills the upper bits of
// a 16-bit word, so 0xFFC0 gives 0x3FF. Otherwise three samples share a 32-bit word: sample 4 is
// in the word at byte 4, shifted down by 10. The copies through memcpy allow lines at any
// alignment.
uint16_t Sample10(const uint8_t* line, int i, bool msb)
{
    if (msb)
    {
        uint16_t value;
        std::memcpy(&value, line + 2 * i, 2);
        return uint16_t(value >> 6);
    }
    uint32_t word;
    std::memcpy(&word, line + 4 * (i / 3), 4);
    return uint16_t((word >> (10 * (i % 3))) & 0x3FF);
}

void ReadLine10(const uint8_t* line, int n, bool msb, uint16_t* even, uint16_t* odd)
{
    if (!odd)
    {
        for (int i = 0; i < n; ++i)
            even[i] = Sample10(line, i, msb);
        return;
    }
    for (int i = 0; i < n / 2; ++i)
    {
        even[i] = Sample10(line, 2 * i, msb);
        odd[i] = Sample10(line, 2 * i + 1, msb);
    }
}
}  // namespace

// Copies a source picture into the planar frame the coder takes. The coder must be open and the
// frame must have its buffers. It returns false, with no pixel written, when the layout differs
// from the coder's or a plane does not fit in the buffer.
bool AL_TEncoder::FillFrame(AL_TBuffer* source)
{
    const uint32_t fourCC = AL_PixMapBuffer_GetFourCC(source);
    const uint8_t depth = AL_GetBitDepth(fourCC);
    const uint8_t* luma = AL_PixMapBuffer_GetPlaneAddress(source, AL_PLANE_Y);
    const uint8_t* chroma = AL_PixMapBuffer_GetPlaneAddress(source, AL_PLANE_UV);
    const int lumaPitch = AL_PixMapBuffer_GetPlanePitch(source, AL_PLANE_Y);
    const int chromaPitch = AL_PixMapBuffer_GetPlanePitch(source, AL_PLANE_UV);
    const int width = context->width;
    const int height = context->height;
    // Chroma with 4:2:0 has half the rows, rounded up: 540 for 1080. With 4:2:2 it has as many as
    // luma.
    const int chromaRows = AL_GetChromaMode(fourCC) == CHROMA_4_2_0 ? (height + 1) / 2 : height;
    const bool msb = fourCC == AL_FOURCC('P', '0', '1', '0') || fourCC == AL_FOURCC('P', '2', '1', '0');
    const AVPixelFormat wanted = CoderFormat(AL_GetChromaMode(fourCC), depth);
    // The whole picture must lie inside the buffer.
    const auto inside = [&](const uint8_t* plane, int pitch, int rows, int minPitch) {
        // The pitch is checked against the minimum as well, since a shorter one would make lines
        // overlap and the last line run past the rows counted here.
        return plane && pitch >= minPitch && plane + size_t(pitch) * size_t(rows) <= source->data + source->size;
    };
    if (wanted != context->pix_fmt || AL_GetChromaOrder(fourCC) != 3 ||
        !inside(luma, lumaPitch, height, AL_GetMinPitch(width, fourCC)) ||
        !inside(chroma, chromaPitch, chromaRows, AL_GetMinPitch(width, fourCC)))
        return false;
    // The coder may still hold a reference to the frame's buffer from an earlier picture. This
    // gives the frame a buffer of its own in that case; writing without it would alter a picture
    // still waiting to be coded.
    if (av_frame_make_writable(frame) < 0)
        return false;
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* line = luma + size_t(y) * size_t(lumaPitch);
        if (depth == 8)
            ReadLine8(line, width, frame->data[0] + y * frame->linesize[0], nullptr);
        else
            ReadLine10(line, width, msb, reinterpret_cast<uint16_t*>(frame->data[0] + y * frame->linesize[0]), nullptr);
    }
    for (int y = 0; y < chromaRows; ++y)
    {
        // An interleaved line has as many samples as a luma line, width / 2 for each component, so
        // the full width is passed on.
        const uint8_t* line = chroma + size_t(y) * size_t(chromaPitch);
        uint8_t* u = frame->data[1] + y * frame->linesize[1];
        uint8_t* v = frame->data[2] + y * frame->linesize[2];
        if (depth == 8)
            ReadLine8(line, width, u, v);
        else
            ReadLine10(line, width, msb, reinterpret_cast<uint16_t*>(u), reinterpret_cast<uint16_t*>(v));
    }
    return true;
}

// Blocks the worker until the application supplies a buffer, so a lack of stream buffers holds up
// all coding. Once the encoder is stopping, buffers still queued are handed out first and then
// null is returned. The reference passes to the caller.
AL_TBuffer* AL_TEncoder::TakeStreamBuffer()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || !streams.empty(); });
    if (streams.empty())
        return nullptr;
    AL_TBuffer* stream = streams.front();
    streams.pop_front();
    return stream;
}

namespace
{
struct Nal_t
{
    size_t start;  // of its start code
    size_t length;
    int type;
};

// Cuts a coded picture at its start codes of three or four bytes; each unit includes its own start
// code, and bytes before the first one are skipped. For H.264, 00 00 00 01 67 42 00 00 01 68 gives
// a unit of 6 bytes at 0 with type 7 and one of 4 bytes at 6 with type 8.
std::vector<Nal_t> SplitNals(const uint8_t* data, size_t size, bool hevc)
{
    std::vector<Nal_t> nals;
    size_t i = 0;
    const auto startCodeAt = [&](size_t at) {
        return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 &&
               (data[at + 2] == 1 || (at + 4 <= size && data[at + 2] == 0 && data[at + 3] == 1));
    };
    while (i < size && !startCodeAt(i))
        ++i;
    while (i < size)
    {
        const size_t start = i;
        const size_t header = start + (data[start + 2] == 1 ? 3 : 4);
        size_t next = header;
        while (next < size && !startCodeAt(next))
            ++next;
        // A start code at the very end has no header byte to read, so its type is -1, which
        // matches no parameter set.
        const int type = header < size ? (hevc ? (data[header] >> 1) & 0x3F : data[header] & 0x1F) : -1;
        nals.push_back({start, next - start, type});
        i = next;
    }
    return nals;
}

// The video, sequence and picture parameter sets of HEVC, or the sequence and picture parameter
// sets of H.264.
bool ParameterSet(int type, bool hevc)
{
    return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

constexpr uint32_t FILLER_PAYLOAD = 8;
}  // namespace

// Delivers one coded picture: finds the source it came from, lays the bytes into a stream buffer,
// describes them as sections and calls back. It may wait for a stream buffer.
void AL_TEncoder::Publish(const AVPacket& coded)
{
    AL_TBuffer* source = nullptr;
    // The coder returns the timestamp that Encode gave the picture, which leads back to its
    // source. The entry is removed here, so the reference is now held by this call.
    if (auto found = pending.find(coded.pts); found != pending.end())
    {
        source = found->second;
        pending.erase(found);
    }
    AL_TBuffer* stream = TakeStreamBuffer();
    // Only happens while stopping: the picture is dropped without a callback and its source is
    // released.
    if (!stream)
    {
        AL_Buffer_Unref(source);
        return;
    }
    // A copy, because the filler unit may be appended and the packet's own data is not to be
    // grown.
    std::vector<uint8_t> bytes(coded.data, coded.data + coded.size);
    std::vector<Nal_t> nals = SplitNals(bytes.data(), bytes.size(), hevc);
    // Runs parallel to nals: whatever appends to one must append to the other, as both are read
    // with the same index below.
    std::vector<uint32_t> flags(nals.size(), 0);
    for (size_t i = 0; i < nals.size(); ++i)
        if ((coded.flags & AV_PKT_FLAG_KEY) && ParameterSet(nals[i].type, hevc))
            flags[i] = AL_SECTION_CONFIG_FLAG;
    if (settings.tChParam[0].tRCParam.eRCMode == AL_RC_CBR && settings.bEnableFillerData)
    {
        // A filler NAL unit: start code, header, 0xFF bytes and the trailing bits.
        const size_t start = bytes.size();
        const uint8_t header[] = {0, 0, 0, 1};
        bytes.insert(bytes.end(), header, header + 4);
        if (hevc)
            bytes.insert(bytes.end(), {uint8_t(38 << 1), 1});
        else
            bytes.push_back(12);
        // With its start code, header and trailing byte, the unit comes to 15 bytes for HEVC and
        // 14 for H.264.
        bytes.insert(bytes.end(), FILLER_PAYLOAD, 0xFF);
        bytes.push_back(0x80);
        nals.push_back({start, bytes.size() - start, hevc ? 38 : 12});
        flags.push_back(AL_SECTION_APP_FILLER_FLAG);
    }

    auto* meta = static_cast<AL_TStreamMetaData*>(AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
    if (!meta)
    {
        meta = AL_StreamMetaData_Create(404);
        AL_Buffer_AddMetaData(stream, meta);
    }
    // Stream buffers go round, so sections left from an earlier picture are removed first.
    meta->pSections.clear();
    uint32_t base = 0;
    {
        std::lock_guard lock(mutex);
        // A wrap request that is 0 or not smaller than the buffer is ignored. With a buffer of
        // 1000 bytes and a request of 100, writing starts at 900.
        if (wrapBytes && wrapBytes < stream->size)
            base = uint32_t(stream->size - wrapBytes);
    }
    // The end of the frame is a section of its own, of no bytes.
    nals.push_back({bytes.size(), 0, -1});
    flags.push_back(AL_SECTION_END_FRAME_FLAG);
    // Nothing is written when either the bytes or the sections exceed what the buffer can take.
    // The callback still gets the stream, but with no sections, and the error is left in
    // lastError.
    if (bytes.size() > stream->size || nals.size() > meta->uMaxSection)
    {
        VcuLog().error("Coded picture of %zu bytes in %zu units does not fit the stream buffer", bytes.size(), nals.size());
        lastError = AL_ERR_STREAM_OVERFLOW;
    }
    else
    {
        // Written from base on, going on at the buffer's start past its end.
        for (size_t i = 0; i < bytes.size(); ++i)
            stream->data[(base + i) % stream->size] = bytes[i];
        // Only the offset wraps, the length stays whole. With base 900 in 1000 bytes, a unit
        // starting at 80 and 40 bytes long gets offset 980 and continues at the start of the
        // buffer up to byte 20, so a reader has to wrap as well.
        for (size_t i = 0; i < nals.size(); ++i)
            AL_StreamMetaData_AddSection(meta, uint32_t((base + nals[i].start) % stream->size), uint32_t(nals[i].length),
                                         flags[i]);
    }
    // Called without the mutex held, so the application may queue buffers or pictures from inside
    // the callback. Both references are dropped right afterwards; it must take its own to keep
    // either buffer.
    callback.func(callback.userParam, stream, source, 0);
    AL_Buffer_Unref(stream);
    AL_Buffer_Unref(source);
}

// One picture sent may produce none, one or several packets, so packets are taken until the coder
// asks for more input or, after a flush, reports its end. Any other result is recorded and ends
// the loop.
void AL_TEncoder::Drain()
{
    for (;;)
    {
        const int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        if (result < 0)
        {
            lastError = AL_ERR_INVALID_CODEC;
            return;
        }
        Publish(*packet);
        av_packet_unref(packet);
    }
}

// Sends the end of the stream so that pictures held back by the coder are still published before
// it is freed. The frame's buffers go too, because the next coder may need another format and
// Encode allocates them anew. Harmless to call with no coder open.
void AL_TEncoder::CloseCoder()
{
    if (context)
    {
        avcodec_send_frame(context, nullptr);
        Drain();
    }
    avcodec_free_context(&context);
    av_frame_unref(frame);
}

// Takes over the reference to source: it is released here when the picture is refused, otherwise
// it is kept in pending until the picture comes out.
void AL_TEncoder::Encode(AL_TBuffer* source)
{
    AL_THDRSEIs seis;
    bool newHdr;
    {
        // The flag is cleared together with the copy, so HDR data set after this moment is picked
        // up by the next picture.
        std::lock_guard lock(mutex);
        seis = hdr;
        newHdr = hdrChanged;
        hdrChanged = false;
    }
    // The coders take HDR SEIs only when opened: new ones start a new GOP with them.
    if (newHdr)
        CloseCoder();
    // The coder is opened for the first picture, not at creation, and again after a flush or new
    // HDR data. In the latter case nextPts runs on, which keeps the keys in pending unique.
    if (!context)
    {
        context = OpenCoder(settings, hevc, seis);
        if (!context)
        {
            VcuLog().error("The %s coder cannot be opened", hevc ? "HEVC" : "H.264");
            lastError = AL_ERR_INVALID_CODEC;
        }
        else
        {
            frame->format = context->pix_fmt;
            frame->width = context->width;
            frame->height = context->height;
            if (av_frame_get_buffer(frame, 0) < 0)
                lastError = AL_ERR_NO_MEMORY;
        }
    }
    if (!context || !frame->data[0] || !FillFrame(source))
    {
        // The other two causes have already set their own error above, so only a layout mismatch
        // is recorded here.
        if (context && frame->data[0])
        {
            VcuLog().error("A source picture does not have the encoder's layout");
            lastError = AL_ERR_REQUEST_MALFORMED;
        }
        // A release notice: the source comes back without a stream.
        callback.func(callback.userParam, nullptr, source, 0);
        AL_Buffer_Unref(source);
        return;
    }
    frame->pts = nextPts++;
    bool restart;
    {
        // Read only once the picture is known to be usable, so a refused picture does not use up a
        // request for a new GOP.
        std::lock_guard lock(mutex);
        restart = restartGop;
        restartGop = false;
    }
    // The frame object is reused, so the type has to be set back to none for ordinary pictures;
    // otherwise one request would force each later picture as well.
    frame->pict_type = restart ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame->key_frame = restart;
    // Entered before sending, because Drain may publish this very picture and looks it up by its
    // timestamp. A failed send takes the entry out again.
    pending[frame->pts] = source;
    if (avcodec_send_frame(context, frame) < 0)
    {
        pending.erase(frame->pts);
        lastError = AL_ERR_INVALID_CODEC;
        callback.func(callback.userParam, nullptr, source, 0);
        AL_Buffer_Unref(source);
        return;
    }
    Drain();
}

// The worker's loop. Jobs are taken one at a time and handled with the mutex released, so callers
// can go on queueing meanwhile.
void AL_TEncoder::Run()
{
    for (;;)
    {
        Job_t job;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || !jobs.empty(); });
            // Stopping alone does not end the loop: jobs already queued are worked off first, and
            // the thread leaves when none remain.
            if (jobs.empty())
                return;
            job = jobs.front();
            jobs.pop_front();
        }
        if (job.source)
        {
            Encode(job.source);
            continue;
        }
        // Pictures still inside the coder are delivered first, then the sources left over, and
        // last the callback with both buffers null, so the application knows that nothing of this
        // stream follows it.
        CloseCoder();
        // Sources the coder dropped come back as release notices.
        for (auto& [pts, source] : pending)
        {
            callback.func(callback.userParam, nullptr, source, 0);
            AL_Buffer_Unref(source);
        }
        pending.clear();
        callback.func(callback.userParam, nullptr, nullptr, 0);
        // Another stream may follow: the coder starts afresh.
        nextPts = 0;
    }
}

// Checks the settings, builds the encoder and starts its worker. On failure the handle is set to
// null, provided there is one to write to. The scheduler and allocator must be given but are not
// kept.
AL_ERR AL_Encoder_Create(AL_HEncoder* handle, AL_IEncScheduler* scheduler, AL_TAllocator* allocator,
                         const AL_TEncSettings* settings, AL_CB_EndEncoding callback)
{
    if (!handle)
        return AL_ERR_REQUEST_MALFORMED;
    *handle = nullptr;
    if (!scheduler || !allocator || !settings || !callback.func)
        return AL_ERR_REQUEST_MALFORMED;
    // Kept before the settings are checked, so the test access also shows settings that were
    // refused.
    lastSettings.Keep(*settings);
    AL_TEncSettings checked = *settings;
    if (AL_Settings_CheckValidity(&checked, &checked.tChParam[0], nullptr) != 0)
        return AL_ERR_REQUEST_MALFORMED;
    const bool hevc = AL_IS_HEVC(settings->tChParam[0].eProfile);
    // Looked up here so that a missing coder fails the creation, not the first picture on the
    // worker thread.
    if (!avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264"))
        return AL_ERR_INVALID_CODEC;
    av_log_set_level(AV_LOG_ERROR);
    auto* encoder = new AL_TEncoder;
    encoder->settings = checked;
    // A caller that skipped AL_Settings_CheckCoherency may have left the coded size at 0; the
    // source size then stands in for it.
    if (encoder->settings.tChParam[0].uEncWidth == 0)
    {
        encoder->settings.tChParam[0].uEncWidth = checked.tChParam[0].uSrcWidth;
        encoder->settings.tChParam[0].uEncHeight = checked.tChParam[0].uSrcHeight;
    }
    encoder->callback = callback;
    encoder->hevc = hevc;
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    if (!encoder->frame || !encoder->packet)
    {
        av_frame_free(&encoder->frame);
        av_packet_free(&encoder->packet);
        delete encoder;
        return AL_ERR_NO_MEMORY;
    }
    // Started once every member is in place, since the worker reads them without further
    // synchronisation.
    encoder->thread = std::thread([encoder] {
        VcuRunOnEveryCpu();
        encoder->Run();
    });
    *handle = encoder;
    std::lock_guard lock(lastEncoderMutex);
    lastEncoder = encoder;
    return AL_SUCCESS;
}

// Stops the worker, waits for it and releases what is left. It must not be called from the
// encoder's callback, as the worker would then be joining itself.
void AL_Encoder_Destroy(AL_HEncoder encoder)
{
    if (!encoder)
        return;
    {
        // Done first, so that AlTest::GetLastEncoder no longer returns an encoder that is being
        // taken down.
        std::lock_guard lock(lastEncoderMutex);
        if (lastEncoder == encoder)
            lastEncoder = nullptr;
    }
    {
        std::lock_guard lock(encoder->mutex);
        encoder->stopping = true;
        encoder->changed.notify_all();
    }
    // Waits for the queued jobs to be worked off. After it no other thread uses the members, so
    // the rest needs no lock.
    encoder->thread.join();
    for (const Job_t& job : encoder->jobs)
        AL_Buffer_Unref(job.source);
    for (AL_TBuffer* stream : encoder->streams)
        AL_Buffer_Unref(stream);
    // Sources whose pictures were still in the coder because no flush came before. They are
    // released without a callback.
    for (auto& [pts, source] : encoder->pending)
        AL_Buffer_Unref(source);
    avcodec_free_context(&encoder->context);
    av_frame_free(&encoder->frame);
    av_packet_free(&encoder->packet);
    delete encoder;
}

// Queues a picture, or a flush for null, and returns at once. True means only that it was queued:
// a failure in coding shows up later through the callback and AL_Encoder_GetLastError. A picture
// without pixel-map metadata is refused here.
bool AL_Encoder_Process(AL_HEncoder encoder, AL_TBuffer* source, AL_TBuffer*)
{
    if (!encoder)
        return false;
    if (source && !AL_Buffer_GetMetaData(source, AL_META_TYPE_PIXMAP))
        return false;
    // Taken before the job is visible to the worker, which could otherwise finish with the buffer
    // and release it first.
    AL_Buffer_Ref(source);
    std::lock_guard lock(encoder->mutex);
    encoder->jobs.push_back({source});
    encoder->changed.notify_all();
    return true;
}

// Buffers are filled in the order they are put. Each one is referenced until its callback returns,
// so it has to be put again to be used for another picture.
bool AL_Encoder_PutStreamBuffer(AL_HEncoder encoder, AL_TBuffer* stream)
{
    if (!encoder || !stream)
        return false;
    AL_Buffer_Ref(stream);
    std::lock_guard lock(encoder->mutex);
    encoder->streams.push_back(stream);
    encoder->changed.notify_all();
    return true;
}

// Applies to the next picture the worker encodes, which may be one queued before this call.
// Several calls before that picture count as one.
void AL_Encoder_RestartGop(AL_HEncoder encoder)
{
    if (!encoder)
        return;
    std::lock_guard lock(encoder->mutex);
    encoder->restartGop = true;
}

// The data is copied, so the caller's structure may go away. The next picture the worker takes
// causes the coder to be closed and reopened with it; of several calls before that, the last one
// counts.
void AL_Encoder_SetHDRSEIs(AL_HEncoder encoder, const AL_THDRSEIs* seis)
{
    if (!encoder || !seis)
        return;
    std::lock_guard lock(encoder->mutex);
    encoder->hdr = *seis;
    encoder->hdrChanged = true;
}

// An injected error takes precedence over the real one and stays until another is injected.
// Reading does not clear either.
AL_ERR AL_Encoder_GetLastError(AL_HEncoder encoder)
{
    if (!encoder)
        return AL_ERR_REQUEST_MALFORMED;
    std::lock_guard lock(encoder->mutex);
    return encoder->injectedError ? *encoder->injectedError : encoder->lastError.load();
}

namespace AlTest
{
bool GetLastEncoderSettings(AL_TEncSettings* settings)
{
    return lastSettings.Get(settings);
}

// Hands out the pointer without any claim on the encoder: it is valid only until
// AL_Encoder_Destroy.
AL_HEncoder GetLastEncoder()
{
    std::lock_guard lock(lastEncoderMutex);
    return lastEncoder;
}

void InjectEncoderError(AL_HEncoder encoder, AL_ERR error)
{
    if (!encoder)
        return;
    std::lock_guard lock(encoder->mutex);
    encoder->injectedError = error;
}

// The value stays in force for each stream buffer filled from then on, until it is set again; 0
// puts pictures back at the start of the buffer.
void WrapNextStreamSections(AL_HEncoder encoder, uint32_t bytesBeforeEnd)
{
    if (!encoder)
        return;
    std::lock_guard lock(encoder->mutex);
    encoder->wrapBytes = bytesBeforeEnd;
}
}  // namespace AlTest
