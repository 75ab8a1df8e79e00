#include "PtpControl.h"

#include "MacnicaInterface.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
// The engine whose PtpHal the register callbacks use: one engine at a time.
std::atomic<PtpHal*> s_Hal{nullptr};
// Set when a refusal was logged, cleared by every accepted message: one line per run of refusals.
std::atomic<bool> s_RefusalLogged{false};

// Addresses the stack starts with; port 1's are replaced before any packet moves, port 2 is never
// used. Link-local, so that nothing could ever be routed to or from them.
uint8_t PORT1_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
uint8_t PORT1_IP[4] = {169, 254, 0, 1};
uint8_t PORT2_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
uint8_t PORT2_IP[4] = {169, 254, 0, 2};
}  // namespace

PtpControl::PtpControl(IMemAdapter& mem) : PtpControl(mem, std::make_shared<MacnicaInterface>()) {}

PtpControl::PtpControl(IMemAdapter& mem, std::shared_ptr<IMacnicaInterface> stack)
    : m_Log(log4cpp::Category::getInstance("kvz.PtpControl")),
      m_Mem(mem),
      m_Hal(mem),
      m_Stack(std::move(stack)),
      m_RcvBuffer(BUFFER_SIZE),
      m_SndBuffer(BUFFER_SIZE),
      m_RcvThread(QW::CFunctor<bool()>(this, &PtpControl::HandlePtp), "PtpControlThread",
                  QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_SndThread(QW::CFunctor<bool()>(this, &PtpControl::SendPtpReq), "PtpSendThread", QW::CThread::GetPriority(),
                  QW::CThread::GetPolicy())
{
    m_ReadyIds.reserve(PTP_IP.size() * PTP_PORT.size());
    // A cancel or pause need not sit out the rest of a 3 s wait.
    m_RcvThread.SetCancelHook(QW::CFunctor<void()>::FromCallable([this] { m_Sockets.Interrupt(); }));
    m_Log.debug("Creating PtpControl...");
    s_Hal = &m_Hal;
    s_RefusalLogged = false;
    m_Stack->SetLogLevel(static_cast<IMacnicaInterface::MacnicaLogLevel_e>(INITIAL_LOG_LEVEL));
    m_Stack->PtpInit(&PtpControl::ReadReg, &PtpControl::WriteReg, &PtpControl::ReadRegBlock, PTP_API_BASE,
                     MACLITE_BASE);
    const int result = m_Stack->PtpOpen(&PtpControl::ReadReg, &PtpControl::WriteReg, &PtpControl::ReadRegBlock,
                                        PORT1_MAC, PORT1_IP, PORT2_MAC, PORT2_IP, 0);
    m_Log.debug("Macnica Interface open: %d, Init completed", result);
}

PtpControl::~PtpControl()
{
    // The receive thread ends first, so no message meets a closed stack; the close wakes the send
    // thread out of the stack, so it can end too.
    m_RcvThread.Cancel();
    const int result = m_Stack->PtpClose();
    m_Log.debug("Macnica Interface close: %d", result);
    m_SndThread.Cancel();
    RemoveConnections();
    PtpHal* mine = &m_Hal;
    s_Hal.compare_exchange_strong(mine, nullptr);
    std::lock_guard<std::mutex> lock(m_RawMutex);
    if (m_RawSocket >= 0)
    {
        ::close(m_RawSocket);
        m_RawSocket = -1;
    }
}

int PtpControl::ReadReg(uint32_t address, uint32_t* value)
{
    PtpHal* hal = s_Hal.load();
    return hal != nullptr ? hal->Read(address, value) : -1;
}

int PtpControl::WriteReg(uint32_t address, uint32_t value)
{
    PtpHal* hal = s_Hal.load();
    return hal != nullptr ? hal->Write(address, value) : -1;
}

int PtpControl::ReadRegBlock(uint32_t count, uint32_t* addresses, uint32_t* values)
{
    PtpHal* hal = s_Hal.load();
    return hal != nullptr ? hal->ReadBlock(count, addresses, values) : -1;
}

void PtpControl::RemoveConnections()
{
    for (int id : m_SocketIds)
    {
        m_Sockets.RemoveConnection(id);
    }
    m_SocketIds.clear();
}

int PtpControl::StartSynchronization(const std::string& name, uint32_t port)
{
    const int result = m_Stack->PtpStart(port);
    m_Log.debug("Macnica Interface start: %s %d", name.c_str(), result);
    return CRawSocket(name);
}

void PtpControl::StopSynchronization()
{
    m_Log.debug("StopSynchronization");
    // Both are paused first, so that once the stop has woken the send thread out of the stack no
    // pass begins again. The receive thread is done before the stop (no message meets a stopped
    // stack), the send thread after it; the sockets go last.
    m_RcvThread.Pause();
    m_SndThread.Pause();
    m_Sockets.Interrupt();
    m_RcvThread.PauseAndWait();
    const int result = m_Stack->PtpStop();
    m_Log.debug("Macnica Interface stop: %d", result);
    m_SndThread.PauseAndWait();
    RemoveConnections();
}

void PtpControl::SetGrandMasterDomain(uint8_t domain)
{
    const int result = m_Stack->SetGrandMasterDomain(domain);
    if (result < 0)
    {
        m_Log.error("GM domain %u Failed. Ret: %d", domain, result);
    }
    else
    {
        m_Log.debug("GM domain set!");
    }
}

void PtpControl::SetPtpLogAnnounceInterval(int8_t logInterval)
{
    const int result = m_Stack->SetPtpLogAnnounceInterval(logInterval);
    if (result < 0)
    {
        m_Log.error("Ptp Log Announce Interval %u Failed. Ret: %d",
                    static_cast<uint32_t>(static_cast<int32_t>(logInterval)), result);
    }
    else
    {
        m_Log.debug("Ptp Log Announce Interval set!");
    }
}

void PtpControl::SetMacnicaLogLevel(uint32_t level)
{
    if (level > 7)
    {
        return;
    }
    m_Stack->SetLogLevel(static_cast<IMacnicaInterface::MacnicaLogLevel_e>(level));
}

void PtpControl::SetIpAddress(const QW::CIpAddress& ip, const QW::CMacAddress& mac)
{
    // The send thread never touches the socket set and may sleep in the stack until a frame is
    // due, so it is only paused; the receive thread is waited for.
    m_RcvThread.Pause();
    m_SndThread.Pause();
    m_Sockets.Interrupt();
    m_RcvThread.PauseAndWait();
    m_Log.debug("SetNicIpAddress\n");
    m_Log.debug("IP Address : %d.%d.%d.%d\n", ip[0], ip[1], ip[2], ip[3]);
    m_Log.debug("MAC Address : 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
    uint8_t ipOctets[4] = {ip[0], ip[1], ip[2], ip[3]};
    uint8_t macOctets[6] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};
    m_Stack->SetPtpIpAddress(ipOctets, macOctets);

    RemoveConnections();
    for (const char* group : PTP_IP)
    {
        for (uint16_t port : PTP_PORT)
        {
            const int id = m_Sockets.AddConnection(group, ip, port, true);
            if (id > 0)
            {
                m_Log.debug("Connected PTP IP: %s:%u", group, port);
                m_SocketIds.push_back(id);
            }
            else
            {
                m_Log.error("Failed to create PTP socket for %s:%u(%s)", group, port, std::strerror(errno));
            }
        }
    }
    if (m_SocketIds.empty())
    {
        return;
    }
    m_RcvThread.Run();
    m_SndThread.Run();
    m_Log.debug("PTP packet receiving thread started");
}

bool PtpControl::GetPtpPresence()
{
    m_Present = m_Stack->GetPtpState() == 3;
    return m_Present;
}

void PtpControl::GetSampleOffset(int32_t* seconds, int32_t* nanoseconds)
{
    if (seconds == nullptr || nanoseconds == nullptr)
    {
        return;
    }
    *seconds = 0;
    *nanoseconds = 0;
    m_Stack->GetPtpSampleOffset(seconds, nanoseconds);
}

void PtpControl::SubscribeMasterCbFunc(IMacnicaInterface::MasterCb_t callback, void* user)
{
    m_Stack->SetMacnicaMasterCbFunc(callback, user);
}

bool PtpControl::HandlePtp()
{
    const int result = m_Sockets.Wait(m_ReadyIds, SOCKET_WAIT_MS);
    if (result == 0)
    {
        for (int id : m_ReadyIds)
        {
            sockaddr_in from{};
            const ssize_t length = m_Sockets.RecvFrom(id, m_RcvBuffer.data(), m_RcvBuffer.size(), &from);
            if (length <= 0)
            {
                continue;
            }
            // The buffer comes from the allocator, so it is aligned for the stack's word pointer.
            const int handled = m_Stack->PtpRcvPkt(reinterpret_cast<uint32_t*>(m_RcvBuffer.data()),
                                                   static_cast<uint32_t>(length), 0, ntohl(from.sin_addr.s_addr));
            if (handled == 0)
            {
                s_RefusalLogged = false;
            }
            else if (!s_RefusalLogged.exchange(true))
            {
                m_Log.error("Ptp Handling failed: %d", handled);
            }
        }
    }
    else if (result == 2)
    {
        if (m_Present)
        {
            m_Log.debug("%s() PTP socket timeout", "HandlePtp");
        }
    }
    else
    {
        m_Log.error("%s() PTP socket wait failed: %d", "HandlePtp", result);
    }
    return true;
}

bool PtpControl::SendPtpReq()
{
    uint32_t length = 0;
    uint32_t unused = 0;
    if (m_Stack->PtpSndPkt(m_SndBuffer.data(), &length, &unused) != 0)
    {
        return true;
    }
    // The stack promises a frame within the buffer; a longer claim is not read past it.
    Write(QW::CSlice<uint8_t>(m_SndBuffer.data(), std::min<size_t>(length, m_SndBuffer.size())));
    return true;
}

int PtpControl::Write(const QW::CSlice<uint8_t>& frame)
{
    std::lock_guard<std::mutex> lock(m_RawMutex);
    if (m_RawSocket < 0)
    {
        return 0;
    }
    sockaddr_ll address{};
    address.sll_ifindex = m_Ifr.ifr_ifindex;
    address.sll_halen = 6;
    const ssize_t sent = ::sendto(m_RawSocket, frame.Data(), frame.Length(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (sent < 0)
    {
        m_Log.error("Send packet failed %d, reason : %s", static_cast<int>(sent), std::strerror(errno));
        return 0;
    }
    return static_cast<int>(sent);
}

int PtpControl::CRawSocket(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_RawMutex);
    if (m_RawSocket >= 0)
    {
        ::close(m_RawSocket);
        m_RawSocket = -1;
    }
    // Only written to: the protocol number matches no frame, so nothing queues up to be read.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 255);
    if (fd < 0)
    {
        m_Log.error("Raw socket creation failed");
        return -1;
    }
    std::memset(&m_Ifr, 0, sizeof(m_Ifr));
    // A longer name names no interface; cut, it could name another one.
    if (name.size() < IFNAMSIZ)
    {
        std::memcpy(m_Ifr.ifr_name, name.c_str(), name.size());
    }
    if (name.size() >= IFNAMSIZ || ::ioctl(fd, SIOCGIFINDEX, &m_Ifr) < 0)
    {
        m_Log.error("Raw socket SIOCGIFINDEX failed");
        ::close(fd);
        return -1;
    }
    m_RawSocket = fd;
    return fd;
}

size_t PtpControl::ConnectionCount() const { return m_SocketIds.size(); }

int PtpControl::RawSocket() const
{
    std::lock_guard<std::mutex> lock(m_RawMutex);
    return m_RawSocket;
}
