#include "CApiClient.h"

#include <algorithm>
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
// How long an open event stream may stay silent: the server sends a keep-alive every 15 s, so a
// stream quiet for longer has lost its server.
constexpr std::chrono::seconds kStreamSilence{45};

// Runs one asynchronous operation on the stream to its end. The stream's time-out applies to
// asynchronous operations only; a blocking one would wait for an answer that never comes.
template <class Start>
beast::error_code Run(net::io_context& io, Start start)
{
    beast::error_code result;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    io.restart();
    io.run();
    return result;
}

// Writes the whole request, and reads a whole answer, with the time-out running anew for each part:
// a large upload or answer only has to keep moving.
template <class Request>
beast::error_code WriteAll(net::io_context& io, beast::tcp_stream& stream, Request& request,
                           std::chrono::milliseconds timeout)
{
    http::request_serializer<typename Request::body_type> serializer(request);
    beast::error_code ec;
    while (!ec && !serializer.is_done())
    {
        stream.expires_after(timeout);
        ec = Run(io, [&](auto done) { http::async_write_some(stream, serializer, done); });
    }
    return ec;
}

template <class Parser>
beast::error_code ReadAll(net::io_context& io, beast::tcp_stream& stream, beast::flat_buffer& buffer,
                          Parser& parser, std::chrono::milliseconds timeout)
{
    beast::error_code ec;
    while (!ec && !parser.is_done())
    {
        stream.expires_after(timeout);
        ec = Run(io, [&](auto done) { http::async_read_some(stream, buffer, parser, done); });
    }
    return ec;
}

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
    ec = Run(io, [&](auto done) { stream.async_connect(endpoints, done); });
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

    const std::chrono::milliseconds timeout(m_TimeoutMs);
    beast::error_code ec = WriteAll(io, stream, request, timeout);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A refused request may be answered before the whole body was sent: read the answer anyway.
    const beast::error_code readError = ReadAll(io, stream, buffer, parser, timeout);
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

CApiClient::StreamEnd_e CApiClient::Stream(const std::string& target, std::string& lastEventId,
                                           const std::function<bool(const std::string&)>& onEvent,
                                           CResponse& response, std::string& why) const
{
    net::io_context io;
    beast::tcp_stream stream(io);
    if (!Connect(stream, io, m_Host, m_Port, m_TimeoutMs, why))
        return STREAM_UNREACHABLE;
    auto request = MakeRequest(http::verb::get, target, m_Host, m_Token);
    request.set(http::field::accept, "text/event-stream");
    if (!lastEventId.empty())
        request.set("Last-Event-ID", lastEventId);

    beast::error_code ec = WriteAll(io, stream, request, std::chrono::milliseconds(m_TimeoutMs));
    if (ec)
    {
        why = "cannot send to " + m_Host + ":" + m_Port + ": " + ec.message();
        return STREAM_UNREACHABLE;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // No bound on a stream; not boost::none, which Boost 1.74 compares as smaller than every length.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(std::chrono::milliseconds(m_TimeoutMs));
    ec = Run(io, [&](auto done) { http::async_read_header(stream, buffer, parser, done); });
    if (ec)
    {
        why = "no answer from " + m_Host + ":" + m_Port + ": " + ec.message();
        return STREAM_UNREACHABLE;
    }
    response.status = parser.get().result_int();

    std::string pending;
    char chunk[4096];
    why = "the server ended the event stream";
    while (!parser.is_done())
    {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        // Whatever has arrived, not a full buffer: events are small and must show at once.
        stream.expires_after(kStreamSilence);
        ec = Run(io, [&](auto done) { http::async_read_some(stream, buffer, parser, done); });
        if (ec && ec != http::error::need_buffer)
        {
            if (ec != http::error::end_of_stream && ec != net::error::eof)
                why = "the event stream broke: " + ec.message();
            break;
        }
        pending.append(chunk, sizeof chunk - parser.get().body().size);
        if (response.status != 200)
            continue;
        for (size_t end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n"))
        {
            const std::string event = pending.substr(0, end);
            pending.erase(0, end + 2);
            // The id stands once its event is whole, also for an event without data.
            for (size_t at = 0; at <= event.size();)
            {
                const size_t eol = std::min(event.find('\n', at), event.size());
                if (event.compare(at, 4, "id: ") == 0)
                    lastEventId = event.substr(at + 4, eol - at - 4);
                at = eol + 1;
            }
            if (!onEvent(event))
                return STREAM_STOPPED;
        }
    }
    if (response.status != 200)
    {
        response.body = pending;
        return STREAM_REFUSED;
    }
    return STREAM_ENDED;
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
