/*
 * Keeps the encoder channel of the sync IP open and registers frame buffers with it. Start, Stop,
 * Reset and EncSyncChanAddBuffer each take m_Mutex and then rely on m_SetUp, which becomes true
 * only after the device is open and the channel is populated, enabled and has its interrupt mask.
 * Any failure on that path closes the device again, so a later Start begins from nothing. Adding a
 * buffer also collects errors the channel has raised in the meantime and resets them.
 */
#include "SyncIpControlHal.h"

#include "CThread.h"
#include "Path.h"

#include <log4cpp/Category.hh>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Static, so shared by all instances: together they turn a run of refused buffers into one error
// line and one recovery line, rather than a message per frame.
bool SyncIpControlHal::s_AddErrorReported = false;
unsigned SyncIpControlHal::s_AddSuccessCount = 0;

namespace
{
// The hardware's stride alignments of the encoder channel.
constexpr uint32_t HOR_STRIDE_ALIGNMENT = 32;
constexpr uint32_t VER_STRIDE_ALIGNMENT = 32;
// The errors the channel reports: the last four kinds.
constexpr xvfbsync_intr_mask INTR_MASK = {{0, 0, 0, 0, 0, 0, 1, 1, 1, 1}};
// Successes in a row after which a run of refusals counts as over.
constexpr unsigned RECOVERY_SUCCESSES = 7;

int OpenDevice()
{
    const std::string path = QW::Path::Resolve(SyncIpControlHal::SYNC_IP_DEVICE);
    // An unresolved path yields -1 just as a failed open does. O_CLOEXEC keeps the descriptor out
    // of programs this process executes.
    return path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
}
}  // namespace

SyncIpControlHal::SyncIpControlHal() : m_Log(log4cpp::Category::getInstance("kvz.SyncIpControlHal")) {}

SyncIpControlHal::~SyncIpControlHal()
{
    QW::CMutex::Guard guard(m_Mutex);
    if (m_SetUp)
        CleanUp();
    else
        m_Log.info("SyncIp is not init.");
}

void SyncIpControlHal::Start()
{
    QW::CMutex::Guard guard(m_Mutex);
    SetUp();
}

void SyncIpControlHal::Stop()
{
    QW::CMutex::Guard guard(m_Mutex);
    if (m_SetUp)
        CleanUp();
    else
        m_Log.info("SyncIp is not init.");
}

void SyncIpControlHal::Reset()
{
    QW::CMutex::Guard guard(m_Mutex);
    if (m_SetUp)
        CleanUp();
    else
        m_Log.info("SyncIp is not init.");
    // Runs even if nothing was set up before, so Reset also works as a first start.
    SetUp();
}

void SyncIpControlHal::CleanUpSyncIp()
{
    if (m_SetUp)
        CleanUp();
    else
        m_Log.info("SyncIp is not init.");
}

void SyncIpControlHal::CloseDevice()
{
    if (m_Fd >= 0)
        close(m_Fd);
    // The -1 marks the device as closed and keeps a second call from closing a descriptor number
    // that may have been reused.
    m_Fd = -1;
}

void SyncIpControlHal::SetUp()
{
    // Called with m_Mutex held, by Start and Reset. A repeated Start ends here and leaves the
    // running channel untouched.
    if (m_SetUp)
    {
        m_Log.info("SyncIp is already init.");
        return;
    }
    m_Fd = OpenDevice();
    if (m_Fd < 0)
    {
        m_Log.error("Failed to open syncip device, errno: %d, errstr: %s", errno, std::strerror(errno));
        // One retry after a short pause; a second failure leaves m_SetUp false.
        QW::CThread::Sleep(10);
        m_Fd = OpenDevice();
        if (m_Fd < 0)
        {
            m_Log.error("Failed to open syncip device again, errno: %d, errstr: %s", errno, std::strerror(errno));
            return;
        }
    }
    // Clears what an earlier session left behind. The steps below depend on their order, as the
    // encoder channel is populated from the plain channel, which needs the open device.
    m_SyncIp = xvfbsync_syncip();
    m_SyncIpChan = xvfbsync_syncip_chan();
    if (xvfbsync_syncip_chan_populate(&m_SyncIp, &m_SyncIpChan, m_Fd) != 0)
    {
        m_Log.error("Failed to populate syncip channel");
        CloseDevice();
        return;
    }
    if (xvfbsync_enc_sync_chan_populate(&m_EncSyncChan, &m_SyncIpChan, HOR_STRIDE_ALIGNMENT, VER_STRIDE_ALIGNMENT) != 0)
    {
        m_Log.error("Failed to populate encoder syncip channel");
        CloseDevice();
        return;
    }
    // From here on a failure also lets go of the channel, so the next set-up finds it free.
    if (xvfbsync_enc_sync_chan_enable(&m_EncSyncChan) != 0)
    {
        m_Log.error("Failed to enable encoder syncip channel");
        xvfbsync_enc_sync_chan_depopulate(&m_EncSyncChan);
        CloseDevice();
        return;
    }
    if (xvfbsync_enc_sync_chan_set_intr_mask(&m_EncSyncChan, &INTR_MASK) != 0)
    {
        m_Log.error("Failed to set interrupt mask for encoder syncip channel");
        xvfbsync_enc_sync_chan_depopulate(&m_EncSyncChan);
        CloseDevice();
        return;
    }
    m_SetUp = true;
    m_Log.info("SyncIp is set up.");
}

void SyncIpControlHal::CleanUp()
{
    // A failure here is only logged: the device is closed and m_SetUp cleared regardless, so the
    // next set-up can proceed.
    if (xvfbsync_enc_sync_chan_depopulate(&m_EncSyncChan) != 0)
        m_Log.error("Failed to depopulate encoder syncip channel");
    CloseDevice();
    m_SetUp = false;
    m_Log.info("SyncIp is cleaned up.");
}

bool SyncIpControlHal::EncSyncChanAddBuffer(const Config_t& config)
{
    QW::CMutex::Guard guard(m_Mutex);
    if (!m_SetUp)
        return false;
    xvfbsync_xlnxll_buf* buffer = xvfbsync_xlnxll_buf_new();
    if (!buffer)
    {
        m_Log.error("Failed to allocate xlnxllbuf");
        return false;
    }
    buffer->dmabuf_fd = config.dmaBufFd;
    buffer->fourcc = config.fourCC;
    buffer->width = config.width;
    buffer->height = config.height;
    // Multiplied in 64 bits and narrowed when stored. A height of 1080 with a pitch of 2048 gives
    // 2211840, and each plane entry receives the same layout.
    const uint64_t lumaSize = uint64_t(config.height) * config.lumaPitch;
    for (xvfbsync_xlnxll_buf::Plane_t& plane : buffer->planes)
        plane = {0, config.lumaPitch, uint32_t(lumaSize), config.chromaPitch};

    bool added = false;
    if (xvfbsync_enc_sync_chan_add_buffer(&m_EncSyncChan, buffer) != 0)
    {
        if (!s_AddErrorReported)
        {
            s_AddErrorReported = true;
            m_Log.error("Failed to add buffer to syncip channel");
        }
        // Any refusal restarts the count, so only consecutive successes lead to recovery.
        s_AddSuccessCount = 0;
    }
    else
    {
        added = true;
        // The test is "greater than", so recovery is reported on the eighth success in a row, and
        // only if an error was logged before.
        if (++s_AddSuccessCount > RECOVERY_SUCCESSES && s_AddErrorReported)
        {
            s_AddErrorReported = false;
            s_AddSuccessCount = 0;
            m_Log.info("Successfully add buffer to syncip channel");
        }
    }

    // Checked after a refused buffer as well as an accepted one, so a pending channel error is
    // cleared either way.
    xvfbsync_chan_status* status = m_EncSyncChan.status.get();
    if (!status)
    {
        m_Log.error("Failed to get syncip channel status");
        return false;
    }
    bool raised;
    {
        // Reading and clearing the flag under one lock means an error raised in between can't be
        // lost. The reset follows after the lock is released, so the mutex isn't held during that
        // call.
        std::lock_guard lock(status->mutex);
        raised = status->err_intr != 0;
        status->err_intr = 0;
    }
    if (raised)
        xvfbsync_syncip_reset_err_status(&m_EncSyncChan, &status->err_state);
    // A raised channel error doesn't alter the result, which tells only whether this buffer was
    // taken.
    return added;
}
