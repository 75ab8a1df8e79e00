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

    enum StreamEnd_e
    {
        STREAM_STOPPED,      // onEvent asked to stop
        STREAM_ENDED,        // the server ended the stream it had opened, or it broke (why says how)
        STREAM_REFUSED,      // the server answered with another status; the answer is in response
        STREAM_UNREACHABLE,  // no connection or no answer; why says so
    };

    // Opens an event stream and hands every complete event (its lines without the blank line that
    // ends it) to onEvent until it returns false or the stream ends. lastEventId, when not empty,
    // is sent as Last-Event-ID, so the server resumes after it; it follows the ids the stream gives.
    StreamEnd_e Stream(const std::string& target, std::string& lastEventId,
                       const std::function<bool(const std::string&)>& onEvent, CResponse& response,
                       std::string& why) const;

    unsigned TimeoutMs() const { return m_TimeoutMs; }

    // Percent-encodes every byte but the unreserved characters of a URL.
    static std::string Escape(const std::string& text);

private:
    std::string m_Host;
    std::string m_Port;
    std::string m_Token;
    unsigned m_TimeoutMs;
};
