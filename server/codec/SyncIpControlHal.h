#pragma once

#include "CMutex.h"
#include "xvfbsync.h"

#include <cstdint>

namespace log4cpp
{
class Category;
}

// The frame-buffer synchronisation IP of the VCU encoder's low-latency capture: it holds the
// encoder back in each source buffer until the frame-buffer writer has filled enough of it. This
// sets up the IP's encoder channel, announces every source buffer to it, clears the channel's
// errors and resets the channel after a watchdog time-out of the encoder.
class SyncIpControlHal
{
public:
    static constexpr const char* SYNC_IP_DEVICE = "/dev/xlnxsync0";

    // One source buffer as the channel needs it.
    struct Config_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t fourCC = 0;
        uint32_t lumaPitch = 0;
        uint32_t chromaPitch = 0;
        uint32_t dmaBufFd = 0;
    };

    SyncIpControlHal();
    ~SyncIpControlHal();
    SyncIpControlHal(const SyncIpControlHal&) = delete;
    SyncIpControlHal& operator=(const SyncIpControlHal&) = delete;

    void Start();
    void Stop();
    // Cleans up and sets up again.
    void Reset();
    // False when the buffer was not announced (not set up, or refused).
    bool EncSyncChanAddBuffer(const Config_t& config);
    // Cleans up without taking the lock.
    void CleanUpSyncIp();

private:
    void SetUp();    // m_Mutex held
    void CleanUp();  // m_Mutex held, or by CleanUpSyncIp alone
    void CloseDevice();

    int m_Fd = -1;
    bool m_SetUp = false;
    xvfbsync_syncip m_SyncIp;
    xvfbsync_syncip_chan m_SyncIpChan;
    xvfbsync_enc_sync_chan m_EncSyncChan;
    QW::CMutex m_Mutex{"SyncIpControlHal"};  // guards everything above and the two statics below
    log4cpp::Category& m_Log;

    // A run of refused announcements is reported once, recovery after eight successes in a row.
    static bool s_AddErrorReported;
    static unsigned s_AddSuccessCount;
};
