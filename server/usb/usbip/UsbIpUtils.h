#pragma once

#include <string>

#include <log4cpp/Category.hh>

#include "FormatTypes.h"

// The USB/IP functions as the exporter and the importer use them: results as booleans or socket
// numbers, logged under "kvz.usbiputils", with the slow calls timed. No instances, no state.
class UsbIpUtils
{
public:
    UsbIpUtils() = delete;

    // Exporter.
    static bool DaemonInit();
    static void DaemonUninit();
    static int DaemonListen();
    static int DaemonAccept(int listenSocket);
    // On success busid is the bus id the peer imported; unchanged otherwise.
    static bool DaemonReceiveAttaching(int socket, std::string& busid);
    static bool BindDevice(const std::string& busid);
    // Fails also for an unbind that took more than 5000 ms.
    static bool UnbindDevice(const std::string& busid);

    // Importer.
    static void ClientInit();
    static void ClientUninit();
    static bool DetachDevice(const std::string& localBusid);
    static bool GetRemoteInfo(const std::string& localBusid, std::string& host, std::string& remoteBusid,
                              int& socket);
    // The attach socket, bound to the interface of nic, which the caller keeps and closes; or a
    // negative value.
    static int AttachDevice(const std::string& host, const std::string& busid, NetworkConnector_e nic);

private:
    static log4cpp::Category& m_Log;
};
