#pragma once

// A plain management-API client for tests and benchmarks: one kept-alive connection, requests
// with or without the bearer token, raw sends and reads for the event stream. Reads time out
// after a few seconds (SetReadTimeout), so a fault fails a test instead of hanging it.

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace TestSupport
{
// One block of an event stream (up to the blank line that ends it): the last value of each field,
// comment lines joined by "\n". ok is false when the stream ended or the read timed out.
struct StreamBlock
{
    bool ok = false;
    std::string id;
    std::string event;
    std::string data;
    std::string comment;
};

struct ApiReply
{
    unsigned status = 0;  // 0: no answer (connection closed or timed out)
    std::string body;
    std::string type;  // the answer's Content-Type
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class ApiTestClient
{
public:
    ApiTestClient(uint16_t port, std::string token) : m_Socket(m_Io), m_Token(std::move(token))
    {
        boost::system::error_code ec;
        m_Socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        m_Connected = !ec;
        m_Socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
        SetReadTimeout(5000);
    }

    // How long a read waits for the server before it fails.
    void SetReadTimeout(long ms)
    {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(m_Socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    bool IsConnected() const { return m_Connected; }

    // fields: further header fields, set after the token's (so they may replace it).
    ApiReply Request(boost::beast::http::verb method, const std::string& target, const std::string& body = "",
                     bool withToken = true, const std::map<std::string, std::string>& fields = {})
    {
        namespace http = boost::beast::http;
        http::request<http::string_body> req(method, target, 11);
        req.set(http::field::host, "127.0.0.1");
        if (withToken)
        {
            req.set(http::field::authorization, "Bearer " + m_Token);
        }
        if (!body.empty())
        {
            req.set(http::field::content_type, "application/json");
        }
        for (const auto& [name, value] : fields)
        {
            req.set(name, value);
        }
        req.body() = body;
        req.prepare_payload();
        boost::beast::error_code ec;
        http::write(m_Socket, req, ec);
        return ec ? ApiReply{} : Read();
    }

    ApiReply Get(const std::string& target) { return Request(boost::beast::http::verb::get, target); }
    ApiReply Post(const std::string& target, const std::string& body)
    {
        return Request(boost::beast::http::verb::post, target, body);
    }

    // Parsed from what recv gives, so that the read time-out holds: a blocking read through Asio
    // polls on past it.
    ApiReply Read()
    {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.eager(true);
        for (;;)
        {
            boost::beast::error_code ec;
            if (!m_Pending.empty())
            {
                m_Pending.erase(0, parser.put(boost::asio::buffer(m_Pending), ec));
                if (ec && ec != http::error::need_more)
                {
                    return {};
                }
                if (parser.is_done())
                {
                    break;
                }
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_Socket.native_handle(), buffer, sizeof buffer, 0);
            if (n <= 0)
            {
                // A body may run to the end of the connection; no answer at all is none (the
                // parser would take it for an empty one).
                if (n < 0 || !parser.got_some())
                {
                    return {};
                }
                parser.put_eof(ec);
                if (ec || !parser.is_done())
                {
                    return {};
                }
                break;
            }
            m_Pending.append(buffer, static_cast<size_t>(n));
        }
        const auto& res = parser.get();
        return {res.result_int(), res.body(), std::string(res[http::field::content_type])};
    }

    bool Send(const std::string& raw)
    {
        boost::system::error_code ec;
        boost::asio::write(m_Socket, boost::asio::buffer(raw), ec);
        return !ec;
    }

    // Reads raw bytes until text appears in got; false on time-out or close.
    bool ReadUntil(const std::string& text, std::string& got)
    {
        char buf[4096];
        while (got.find(text) == std::string::npos)
        {
            const ssize_t n = ::recv(m_Socket.native_handle(), buf, sizeof buf, 0);
            if (n <= 0)
            {
                return false;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Opens an event stream (query: what follows "/api/v1/events", lastEventId: the Last-Event-ID
    // to send, none when empty) and reads its blocks up to the comment "subscribed"; false when
    // it does not come. Blocks before it (a reset) are kept in opening.
    bool OpenEvents(const std::string& query, const std::string& lastEventId = "",
                    std::vector<StreamBlock>* opening = nullptr)
    {
        if (!Send("GET /api/v1/events" + query + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_Token +
                  (lastEventId.empty() ? "" : "\r\nLast-Event-ID: " + lastEventId) + "\r\n\r\n"))
        {
            return false;
        }
        const size_t head = ReadUntil("\r\n\r\n", m_Pending) ? m_Pending.find("\r\n\r\n") : std::string::npos;
        if (head == std::string::npos || m_Pending.rfind("HTTP/1.1 200 ", 0) != 0)
        {
            return false;
        }
        m_Pending.erase(0, head + 4);
        for (;;)
        {
            StreamBlock block = ReadBlock();
            if (!block.ok)
            {
                return false;
            }
            if (opening != nullptr)
            {
                opening->push_back(block);
            }
            if (block.comment == "subscribed")
            {
                return true;
            }
        }
    }

    // The next block of an event stream opened with OpenEvents.
    StreamBlock ReadBlock()
    {
        StreamBlock block;
        if (!ReadUntil("\n\n", m_Pending))
        {
            return block;
        }
        const size_t end = m_Pending.find("\n\n");
        std::string lines = m_Pending.substr(0, end + 1);
        m_Pending.erase(0, end + 2);
        block.ok = true;
        for (size_t at = 0; at < lines.size();)
        {
            const size_t eol = lines.find('\n', at);
            const std::string line = lines.substr(at, eol - at);
            at = eol + 1;
            const size_t colon = line.find(':');
            const std::string field = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ')
            {
                value.erase(0, 1);
            }
            if (field.empty())
            {
                block.comment += (block.comment.empty() ? "" : "\n") + value;
            }
            else if (field == "id")
            {
                block.id = value;
            }
            else if (field == "event")
            {
                block.event = value;
            }
            else if (field == "data")
            {
                block.data = value;
            }
        }
        return block;
    }

    // True when the server closes the connection (within the read time-out).
    bool ClosedByServer()
    {
        char buf[256];
        for (;;)
        {
            const ssize_t n = ::recv(m_Socket.native_handle(), buf, sizeof buf, 0);
            if (n == 0)
            {
                return true;
            }
            if (n < 0)
            {
                return errno == ECONNRESET;
            }
        }
    }

    // The value text of label at inst from /api/v1/vars; "<none>" when it is not there.
    std::string Value(const std::string& label, const std::string& inst)
    {
        ApiReply reply = Get("/api/v1/vars?name=" + label + inst);
        nlohmann::json body = reply.Json();
        if (reply.status != 200 || !body.contains("values") || !body["values"].contains(label) ||
            !body["values"][label].contains(inst))
        {
            return "<none>";
        }
        return body["values"][label][inst].get<std::string>();
    }

private:
    boost::asio::io_context m_Io;
    boost::asio::ip::tcp::socket m_Socket;
    std::string m_Token;
    std::string m_Pending;  // bytes read and not yet taken as an answer or a block
    bool m_Connected = false;
};
}  // namespace TestSupport
