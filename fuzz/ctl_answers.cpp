// korvalen-ctl's reading of what a server answers: the status line, header fields and body of each
// answer, the JSON in it (values, refusals, the schema), and the URL of the API address file. The
// answer comes from a listener of ours on the loopback address, as a server would send it.
//
// Input: the answer, sent whole to each request, then the connection closed.

#include "CApiClient.h"
#include "CCtl.h"
#include "FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <thread>

namespace
{
// Serves every connection the answer held at the time, after reading the request's header.
class CAnswerer
{
public:
    CAnswerer()
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        FUZZ_CHECK(::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
        FUZZ_CHECK(::listen(m_Listener, 16) == 0);
        FUZZ_CHECK(::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_Port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }

    void Set(std::string answer)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answer = std::move(answer);
    }
    std::string Port() const { return std::to_string(m_Port); }

private:
    void Serve()
    {
        for (;;)
        {
            const int fd = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
            {
                continue;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                {
                    break;
                }
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                answer = m_Answer;
            }
            for (size_t sent = 0; sent < answer.size();)
            {
                const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0)
            {
            }
            ::close(fd);
        }
    }

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::mutex m_Mutex;  // guards m_Answer
    std::string m_Answer;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CAnswerer& answerer = *new CAnswerer;  // its thread serves for the whole run
    const std::string answer = FuzzSupport::Text(data, size);
    answerer.Set(answer);

    std::string host;
    std::string port;
    std::string why;
    if (CApiClient::ParseUrl(answer, host, port, why))
    {
        FUZZ_CHECK(!host.empty() && !port.empty());
    }

    // Each command opens its own connection and reads the same answer its own way; the first octet
    // also chooses plain or JSON output.
    const CApiClient client("127.0.0.1", answerer.Port(), "fuzz-token", 2000);
    std::ostringstream out;
    std::ostringstream err;
    CCtl ctl(client, size > 0 && (data[0] & 1) != 0, out, err);
    ctl.Get("unitName", "0");
    ctl.List("unit%");
    ctl.Set("unitName", ".0", "studio");
    ctl.Txn(R"({"ops": [{"label": "unitName", "inst": ".0", "value": "a"}]})");
    ctl.Schema();
    return 0;
}
