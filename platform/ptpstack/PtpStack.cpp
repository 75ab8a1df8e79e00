/*
 * Puts a flat C-style interface over the one PtpTask: the free functions forward to
 * PtpTask::Instance(), which checks arguments and state, does the locking and supplies the results
 * handed back here. The core objects in ll_api keep register callbacks, a base address and a port
 * number under mutexes of their own, apart from the task's lock. Nothing here calls those
 * callbacks. Only get_sample_offset leads from a core object to the running protocol.
 */
#include "PtpStack.h"

#include "PtpTask.h"

ll_api_class ll_api;

// A repeated call replaces the callbacks and the base but leaves m_Port alone, so a port chosen
// earlier stays chosen.
int maclite_api_class::init(ptp_reg_read_fn read, ptp_reg_write_fn write, ptp_reg_block_read_fn blockRead,
                            uint32_t base, uint32_t flags)
{
    (void)flags;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Read = read;
    m_Write = write;
    m_BlockRead = blockRead;
    m_Base = base;
    return PTP_OK;
}

int maclite_api_class::SetPtpPort(uint32_t port)
{
    // Port 2 is taken and port 3 refused, with the earlier choice kept. Only the argument is read,
    // so the check needs no lock.
    if (port > 2)
    {
        ptp_log(2, "[LIBPTP](ERROR) Ethernet port %u refused: the ports are 0 to 2", port);
        return PTP_ERR_INVALID;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Port = port;
    return PTP_OK;
}

uint32_t maclite_api_class::GetPtpPort() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Port;
}

uint32_t maclite_api_class::GetBase() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Base;
}

int ptp_api_class::init(ptp_reg_read_fn read, ptp_reg_write_fn write, uint32_t base)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Read = read;
    m_Write = write;
    m_Base = base;
    return PTP_OK;
}

uint32_t ptp_api_class::GetBase() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Base;
}

int ptp_api_class::get_sample_offset(int32_t* seconds, int32_t* nanoseconds)
{
    // The sample comes from the protocol's port, not from a register, so this works whether or not
    // init has run.
    return PtpStack::PtpTask::Instance().GetSampleOffset(seconds, nanoseconds);
}

int ptp_task_vipa_open(ptp_reg_read_fn read, ptp_reg_write_fn write, ptp_reg_block_read_fn blockRead,
                       const uint8_t mac1[6], const uint8_t mac2[6], const uint8_t ip1[4], const uint8_t ip2[4],
                       uint8_t flag)
{
    (void)read;
    (void)write;
    (void)blockRead;
    (void)flag;
    // The register callbacks and the flag go no further than this call.
    return PtpStack::PtpTask::Instance().Open(mac1, mac2, ip1, ip2);
}

int ptp_task_vipa_start() { return PtpStack::PtpTask::Instance().Start(); }

int ptp_task_vipa_stop() { return PtpStack::PtpTask::Instance().Stop(); }

int ptp_task_vipa_close() { return PtpStack::PtpTask::Instance().Close(); }

int ptp_net_vipa_set_src_ip_address(const uint8_t ip[4]) { return PtpStack::PtpTask::Instance().SetSourceIp(ip); }

int ptp_net_vipa_set_src_mac_address(const uint8_t mac[6])
{
    return PtpStack::PtpTask::Instance().SetSourceMac(mac);
}

int ptp_net_vipa_set_rcv_ptp_pkt(const uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp)
{
    // The words are viewed as bytes in memory order without swapping, and length counts bytes, not
    // words.
    return PtpStack::PtpTask::Instance().Receive(reinterpret_cast<const uint8_t*>(message), length, port, srcIp);
}

int ptp_net_vipa_get_snd_ptp_pkt(uint8_t* buffer, uint32_t* length, uint32_t* unused)
{
    (void)unused;
    // Here 0 means that no frame was copied, not success as PTP_OK does elsewhere.
    return PtpStack::PtpTask::Instance().TakeFrame(buffer, length);
}

int libptp_get_ptp_state(int* state) { return PtpStack::PtpTask::Instance().GetState(state); }

int libptp_set_domainNumber(uint8_t domain) { return PtpStack::PtpTask::Instance().SetDomain(domain); }

int libptp_set_logAnnounceInterval(int8_t logInterval)
{
    return PtpStack::PtpTask::Instance().SetLogAnnounceInterval(logInterval);
}

int ptp_set_master_callback_fn(ptp_master_callback_fn callback, void* context)
{
    return PtpStack::PtpTask::Instance().SetMasterCallback(callback, context);
}
