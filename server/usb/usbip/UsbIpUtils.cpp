#include "UsbIpUtils.h"

#include <cerrno>
#include <cstring>

#include "CommonInterface.h"
#include "Time.h"
#include "usbip_attach.h"
#include "usbip_bind.h"
#include "usbipd.h"

namespace
{
constexpr uint64_t SLOW_CALL_MS = 1000;
constexpr uint64_t UNBIND_LIMIT_MS = 5000;
constexpr size_t BUSID_BUFFER_SIZE = 64;
constexpr size_t REMOTE_BUFFER_SIZE = 32;

// The result of call; took gets the milliseconds it took, warned about (warning with the bus id
// and the time) above 1000 ms.
template <class Call>
int Timed(log4cpp::Category& log, const char* warning, const std::string& busid, uint64_t& took, Call call)
{
    const uint64_t start = QW::Time::GetTicks1K();
    const int ret = call();
    took = QW::Time::GetTicks1K() - start;
    if (took > SLOW_CALL_MS)
    {
        log.warn(warning, busid.c_str(), static_cast<unsigned long>(took));
    }
    return ret;
}
}  // namespace

log4cpp::Category& UsbIpUtils::m_Log = log4cpp::Category::getInstance("kvz.usbiputils");

bool UsbIpUtils::DaemonInit()
{
    if (usbipd_init() < 0)
    {
        const int error = errno;
        m_Log.error("usbipd init failed, err: %s(%d)", std::strerror(error), error);
        return false;
    }
    m_Log.debug("usbipd init success");
    return true;
}

void UsbIpUtils::DaemonUninit()
{
    usbipd_uninit();
    m_Log.debug("usbipd uninit success");
}

int UsbIpUtils::DaemonListen()
{
    const int socket = usbipd_listen();
    if (socket < 0)
    {
        const int error = errno;
        m_Log.error("usbipd listen failed, err: %s(%d)", std::strerror(error), error);
    }
    else
    {
        m_Log.debug("usbipd listen success");
    }
    return socket;
}

int UsbIpUtils::DaemonAccept(int listenSocket)
{
    const int socket = usbipd_accept(listenSocket);
    if (socket < 0)
    {
        const int error = errno;
        m_Log.error("usbipd accept failed ret %d, err: %s(%d)", socket, std::strerror(error), error);
    }
    return socket;
}

bool UsbIpUtils::DaemonReceiveAttaching(int socket, std::string& busid)
{
    char requested[BUSID_BUFFER_SIZE] = "";
    if (usbipd_recv_attaching(socket, requested, sizeof requested) < 0)
    {
        const int error = errno;
        m_Log.error("usbipd accept attaching failed, dev %s fd %d, err: %s(%d), ", requested, socket,
                    std::strerror(error), error);
        return false;
    }
    busid = requested;
    m_Log.debug("usbipd accept attaching success, dev %s fd %d", requested, socket);
    return true;
}

bool UsbIpUtils::BindDevice(const std::string& busid)
{
    uint64_t took = 0;
    const int ret = Timed(m_Log, "usbipd bind dev %s timeout %lu", busid, took,
                          [&] { return usbip_bind_device(busid.c_str()); });
    if (ret < 0)
    {
        m_Log.error("usbipd bind dev %s failed", busid.c_str());
        return false;
    }
    m_Log.debug("usbipd bind dev %s success", busid.c_str());
    return true;
}

bool UsbIpUtils::UnbindDevice(const std::string& busid)
{
    uint64_t took = 0;
    const int ret = Timed(m_Log, "usbipd unbind dev %s timeout %lu", busid, took,
                          [&] { return usbip_unbind_device(busid.c_str()); });
    if (ret < 0 || took > UNBIND_LIMIT_MS)
    {
        m_Log.error("usbipd unbind dev %s ret %d timeout %lu failed", busid.c_str(), ret,
                    static_cast<unsigned long>(took));
        return false;
    }
    m_Log.debug("usbipd unbind dev %s success", busid.c_str());
    return true;
}

void UsbIpUtils::ClientInit()
{
    usbip_init();
    m_Log.debug("usbip init success");
}

void UsbIpUtils::ClientUninit()
{
    usbip_uninit();
    m_Log.debug("usbipd uninit success");
}

bool UsbIpUtils::DetachDevice(const std::string& localBusid)
{
    m_Log.debug("usbip detach dev %s", localBusid.c_str());
    if (usbip_detach_device(localBusid.c_str()) < 0)
    {
        m_Log.error("usbip detach dev %s failed", localBusid.c_str());
        return false;
    }
    m_Log.debug("usbip detach dev %s success", localBusid.c_str());
    return true;
}

bool UsbIpUtils::GetRemoteInfo(const std::string& localBusid, std::string& host, std::string& remoteBusid,
                               int& socket)
{
    char hostText[REMOTE_BUFFER_SIZE] = "";
    char busidText[REMOTE_BUFFER_SIZE] = "";
    int number = -1;
    if (usbip_get_remote_info(localBusid.c_str(), hostText, sizeof hostText, busidText, sizeof busidText, &number) < 0)
    {
        return false;
    }
    host = hostText;
    remoteBusid = busidText;
    socket = number;
    return true;
}

int UsbIpUtils::AttachDevice(const std::string& host, const std::string& busid, NetworkConnector_e nic)
{
    const std::string interface = CommonInterface::GetTranslateNetworkName(nic);
    uint64_t took = 0;
    const int socket = Timed(m_Log, "usbip attach dev %s timeout %lu", busid, took,
                             [&] { return usbip_attach_device(host.c_str(), busid.c_str(), interface.c_str()); });
    if (socket < 0)
    {
        m_Log.error("usbip attach dev %s(%d) failed", busid.c_str(), socket);
    }
    else
    {
        m_Log.debug("usbip attach dev %s(%d) success", busid.c_str(), socket);
    }
    return socket;
}
