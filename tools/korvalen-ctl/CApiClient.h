#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One management API endpoint reached over plain HTTP/1.1 with a bearer token. Each call opens its
// own connection, so a failed call leaves nothing half-read behind.
class CApiClient
{
public:
    struct CResponse
    {
        unsigned status = 0;
        std::string body;
    };

    // Reads "http://HOST:PORT" (a trailing "/" allowed; the port defaults to 80). False with why
    // set for any other form.
    static bool ParseUrl(const std::string& url, std::string& host, std::string& port, std::string& why);

    CApiClient(std::string host, std::string port, std::string token, unsigned timeoutMs);

    // Sends one request and reads the whole answer. False with why set when the server could not
    // be reached or the answer was not HTTP.
    bool Request(const std::string& method, const std::string& target, const std::string& body,
                 const std::string& contentType, CResponse& response, std::string& why) const;

    // Opens an event stream and hands every complete event (its lines without the blank line that
    // ends it) to onEvent until it returns false or the server ends the stream. A refused stream
    // ends with its answer in response. False with why set when the connection failed.
    bool Stream(const std::string& target, const std::function<bool(const std::string&)>& onEvent,
                CResponse& response, std::string& why) const;

    // Percent-encodes every byte but the unreserved characters of a URL.
    static std::string Escape(const std::string& text);

private:
    std::string m_Host;
    std::string m_Port;
    std::string m_Token;
    unsigned m_TimeoutMs;
};
