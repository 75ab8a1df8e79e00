#pragma once

// A private board root with a sysfs GPIO tree of plain files, as the simulated board has one, and
// a line on which a test raises the edges of a watched pin.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/CommandRun.h"
#include "Path.h"

namespace GpioTest
{
// A connected loopback pair: the handler polls one end, the test raises edges on the other.
class CEdgeLine
{
public:
    CEdgeLine()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
        m_Sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_Sender, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        m_Watched = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        // The urgent byte then also arrives in the stream, where clearing the event reads it.
        const int on = 1;
        ::setsockopt(m_Watched, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    }
    ~CEdgeLine()
    {
        ::close(m_Sender);
    }

    // The descriptor the handler polls (it closes it).
    int Watched() const { return m_Watched; }
    bool RaiseEdge() const { return ::send(m_Sender, "!", 1, MSG_OOB) == 1; }

private:
    int m_Sender = -1;
    int m_Watched = -1;
};

class CGpioRoot
{
public:
    CGpioRoot()
    {
        std::filesystem::create_directories(m_Root("/sys/class/gpio"));
        Write("/sys/class/gpio/export", "");
    }

    // An exported GPIO with its direction and value files.
    void Export(unsigned number, const std::string& direction, const std::string& value)
    {
        std::filesystem::create_directories(m_Root(Folder(number)));
        Write(Folder(number) + "/direction", direction);
        Write(Folder(number) + "/value", value);
        Write(Folder(number) + "/edge", "none\n");
    }

    void Write(const std::string& boardPath, const std::string& text) const
    {
        std::ofstream(m_Root(boardPath), std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read(const std::string& boardPath) const { return TestSupport::ReadWhole(m_Root(boardPath)); }
    std::string File(unsigned number, const std::string& name) const { return Read(Folder(number) + "/" + name); }

    static std::string Folder(unsigned number) { return "/sys/class/gpio/gpio" + std::to_string(number); }

private:
    QW::Path::CScopedRoot m_Root;
};
}  // namespace GpioTest
