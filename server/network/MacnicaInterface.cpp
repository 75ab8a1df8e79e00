#include "MacnicaInterface.h"

#include "PtpStack.h"

MacnicaInterface::~MacnicaInterface()
{
    bool registered;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        registered = m_Registered;
    }
    if (registered)
    {
        // Returns once no report is running into this adapter any more.
        ptp_set_master_callback_fn(nullptr, nullptr);
    }
}

void MacnicaInterface::PtpInit(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint32_t ptpApiBase,
                               uint32_t macliteBase)
{
    ll_api.maclite[0].init(read, write, blockRead, macliteBase, 0);
    ll_api.ptp.init(read, write, ptpApiBase);
}

uint32_t MacnicaInterface::GetPtpState()
{
    int state = 0;
    if (libptp_get_ptp_state(&state) != PTP_OK)
    {
        return 0;
    }
    return state == PTP_PORT_STATE_LOCKED ? 3 : 2;
}

void MacnicaInterface::SetLogLevel(MacnicaLogLevel_e level) { ptp_set_log_level(static_cast<int>(level)); }

int MacnicaInterface::SetGrandMasterDomain(uint8_t domain) { return libptp_set_domainNumber(domain); }

int MacnicaInterface::SetPtpLogAnnounceInterval(int8_t logInterval)
{
    return libptp_set_logAnnounceInterval(logInterval);
}

void MacnicaInterface::SetPtpIpAddress(uint8_t ip[4], uint8_t mac[6])
{
    ptp_net_vipa_set_src_ip_address(ip);
    ptp_net_vipa_set_src_mac_address(mac);
}

int MacnicaInterface::PtpOpen(ReadCb_t read, WriteCb_t write, BlockReadCb_t blockRead, uint8_t mac1[6],
                              uint8_t ip1[4], uint8_t mac2[6], uint8_t ip2[4], uint8_t flag)
{
    // The stack takes both MACs, then both addresses.
    return ptp_task_vipa_open(read, write, blockRead, mac1, mac2, ip1, ip2, flag);
}

int MacnicaInterface::PtpStart(uint32_t port)
{
    const int result = ll_api.maclite[0].SetPtpPort(port);
    if (result != PTP_OK)
    {
        return result;
    }
    return ptp_task_vipa_start();
}

int MacnicaInterface::PtpStop() { return ptp_task_vipa_stop(); }

int MacnicaInterface::PtpClose() { return ptp_task_vipa_close(); }

int MacnicaInterface::PtpRcvPkt(uint32_t* message, uint32_t length, uint32_t port, uint32_t srcIp)
{
    return ptp_net_vipa_set_rcv_ptp_pkt(message, length, port, srcIp);
}

int MacnicaInterface::PtpSndPkt(uint8_t* buffer, uint32_t* length, uint32_t* unused)
{
    return ptp_net_vipa_get_snd_ptp_pkt(buffer, length, unused) - 1;
}

void MacnicaInterface::GetPtpSampleOffset(int32_t* seconds, int32_t* nanoseconds)
{
    ll_api.ptp.get_sample_offset(seconds, nanoseconds);
}

void MacnicaInterface::SetMacnicaMasterCbFunc(MasterCb_t callback, void* user)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Callback = callback;
        m_User = user;
        m_Registered = true;
    }
    // Also waits for a report still running with the registration replaced.
    ptp_set_master_callback_fn(&MacnicaInterface::PtpMasterCbFunc, this);
}

IMacnicaInterface::MacnicPtpMasterInfo_t MacnicaInterface::ToMasterInfo(const ptp_foreign_master_t& master)
{
    MacnicPtpMasterInfo_t info;
    info.domainNumber = master.domainNumber;
    info.srcIpAddress = master.srcIpAddress;
    for (uint8_t octet : master.srcMacAddress)
    {
        info.srcMacAddress = info.srcMacAddress << 8 | octet;
    }
    info.priority1 = master.priority1;
    info.priority2 = master.priority2;
    for (uint8_t octet : master.clockIdentity)
    {
        info.clockIdentity = info.clockIdentity << 8 | octet;
    }
    info.clockClass = master.clockClass;
    info.clockAccuracy = master.clockAccuracy;
    info.timeSource = master.timeSource;
    info.isSyncMaster = master.isSyncMaster;
    return info;
}

void MacnicaInterface::PtpMasterCbFunc(void* context, ptp_foreign_master_t& master, ptp_master_event_e kind)
{
    auto* self = static_cast<MacnicaInterface*>(context);
    if (self == nullptr)
    {
        return;
    }
    MasterCb_t callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        callback = self->m_Callback;
        user = self->m_User;
    }
    if (callback == nullptr || user == nullptr)
    {
        return;
    }
    MacnicPtpMasterInfo_t info = ToMasterInfo(master);
    callback(user, info, static_cast<MacnicaPtpMasterEventType_e>(kind));
}
