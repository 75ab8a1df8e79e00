#include "CApiClient.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace
{
bool Connect(beast::tcp_stream& stream, net::io_context& io, const std::string& host, const std::string& port,
             unsigned timeoutMs, std::string& why)
{
    beast::error_code ec;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(host, port, ec);
    if (ec)
    {
        why = "cannot resolve " + host + ": " + ec.message();
        return false;
    }
    stream.expires_after(std::chrono::milliseconds(timeoutMs));
    stream.connect(endpoints, ec);
    if (ec)
    {
        why = "cannot connect to " + host + ":" + port + ": " + ec.message();
        return false;
    }
    return true;
}

http::request<http::string_body> MakeRequest(http::verb method, const std::string& target,
                                             const std::string& host, const std::string& token)
{
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "korvalen-ctl");
    request.set(http::field::authorization, "Bearer " + token);
    return request;
}
}  // namespace

bool CApiClient::ParseUrl(const std::string& url, std::string& host, std::string& port, std::string& why)
{
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
    {
        why = "the URL must start with http://: " + url;
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos)
    {
        why = "the URL must be http://HOST:PORT: " + url;
        return false;
    }
    const size_t colon = rest.rfind(':');
    host = colon == std::string::npos ? rest : rest.substr(0, colon);
    port = colon == std::string::npos ? "80" : rest.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) == 0 ||
        std::stoul(port) > 65535)
    {
        why = "the URL must be http://HOST:PORT with a port from 1 to 65535: " + url;
        return false;
    }
    return true;
}

CApiClient::CApiClient(std::string host, std::string port, std::string token, unsigned timeoutMs)
    : m_Host(std::move(host)), m_Port(std::move(port)), m_Token(std::move(token)), m_TimeoutMs(timeoutMs)
{
}

bool CApiClient::Request(const std::string& method, const std::string& target, const std::string& body,
                         const std::string& contentType, CResponse& response, std::string& why) const
{
    net::io_context io;
    beast::tcp_stream stream(io);
    if (!Connect(stream, io, m_Host, m_Port, m_TimeoutMs, why))
        return false;
    auto request = MakeRequest(http::string_to_verb(method), target, m_Host, m_Token);
    request.set(http::field::connection, "close");
    if (!contentType.empty())
        request.set(http::field::content_type, contentType);
    request.body() = body;
    request.prepare_payload();

    beast::error_code ec;
    stream.expires_after(std::chrono::milliseconds(m_TimeoutMs));
    http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A refused request may be answered before the whole body was sent: read the answer anyway.
    beast::error_code readError;
    http::read(stream, buffer, parser, readError);
    if (readError)
    {
        why = "no answer from " + m_Host + ":" + m_Port + ": " + (ec ? ec.message() : readError.message());
        return false;
    }
    response.status = parser.get().result_int();
    response.body = parser.get().body();
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return true;
}

bool CApiClient::Stream(const std::string& target, const std::function<bool(const std::string&)>& onEvent,
                        CResponse& response, std::string& why) const
{
    net::io_context io;
    beast::tcp_stream stream(io);
    if (!Connect(stream, io, m_Host, m_Port, m_TimeoutMs, why))
        return false;
    auto request = MakeRequest(http::verb::get, target, m_Host, m_Token);
    request.set(http::field::accept, "text/event-stream");

    beast::error_code ec;
    stream.expires_after(std::chrono::milliseconds(m_TimeoutMs));
    http::write(stream, request, ec);
    if (ec)
    {
        why = "cannot send to " + m_Host + ":" + m_Port + ": " + ec.message();
        return false;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // No bound on a stream; not boost::none, which Boost 1.74 compares as smaller than every length.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read_header(stream, buffer, parser, ec);
    if (ec)
    {
        why = "no answer from " + m_Host + ":" + m_Port + ": " + ec.message();
        return false;
    }
    response.status = parser.get().result_int();
    // The stream may stay quiet for long; the server's keep-alive comments show it is there.
    stream.expires_never();

    std::string pending;
    char chunk[4096];
    while (!parser.is_done())
    {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        // Whatever has arrived, not a full buffer: events are small and must show at once.
        http::read_some(stream, buffer, parser, ec);
        if (ec && ec != http::error::need_buffer)
        {
            if (ec == http::error::end_of_stream || ec == net::error::eof)
                break;
            why = "the event stream broke: " + ec.message();
            return false;
        }
        pending.append(chunk, sizeof chunk - parser.get().body().size);
        if (response.status != 200)
            continue;
        for (size_t end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n"))
        {
            const std::string event = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (!onEvent(event))
                return true;
        }
    }
    if (response.status != 200)
        response.body = pending;
    return true;
}

std::string CApiClient::Escape(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
        {
            escaped += static_cast<char>(c);
        }
        else
        {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}
