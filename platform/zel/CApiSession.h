#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "CApiContext.h"
#include "CApiUrl.h"
#include "IApiBackend.h"

namespace ZEL
{
// One client connection of the management API. All its handlers run on its network thread, the
// only thread of its queue, so no two of them ever run at once; backend calls run on the
// context's worker threads (or the data model's own) and come back to that queue.
class CApiSession : public std::enable_shared_from_this<CApiSession>
{
public:
    // The connection's network queue, by its own type: no type-erased executor is copied per
    // operation. No strand: the queue has one thread, which orders the handlers by itself.
    using Executor_t = boost::asio::io_context::executor_type;
    using Socket_t = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor_t>;

    CApiSession(Socket_t&& socket, std::shared_ptr<CApiContext> context);
    ~CApiSession();
    CApiSession(const CApiSession&) = delete;
    CApiSession& operator=(const CApiSession&) = delete;

    // Serves the connection as a guest until it shows the token (see CApiSlots).
    void Start();
    // Answers 503 with message and closes, in no slot: a connection the server cannot take.
    void Reject(const std::string& message);

private:
    enum Route_e
    {
        ROUTE_NONE,
        ROUTE_VARS,
        ROUTE_TXN,
        ROUTE_ROW_CREATE,
        ROUTE_ROW_DESTROY,
        ROUTE_SCHEMA,
        ROUTE_UPLOAD,
        ROUTE_EVENTS,
        ROUTE_SDP
    };
    // The parsers keep the request's header in the connection's field space.
    using FieldAllocator_t = std::pmr::polymorphic_allocator<char>;
    using HeaderParser_t = boost::beast::http::request_parser<boost::beast::http::empty_body, FieldAllocator_t>;
    using StringParser_t = boost::beast::http::request_parser<boost::beast::http::string_body, FieldAllocator_t>;
    using FileParser_t = boost::beast::http::request_parser<boost::beast::http::file_body, FieldAllocator_t>;
    using Result_t = IApiBackend::CResult;

    void ReadHeader();
    void OnHeader(boost::beast::error_code ec);
    void ReadBody();
    void OnBody(boost::beast::error_code ec);
    // A body that could not be read: 413 past its bound, 400 when malformed, closed on time-out.
    void FailBody(boost::beast::error_code ec, const std::string& tooLarge);
    void Dispatch(const std::string& body);
    // Whether the Authorization field holds the bearer token.
    bool TokenShown(boost::beast::string_view auth);
    void ContinueThen(std::function<void()> next);

    void ServeSdp();
    void HandleVars();
    void HandleTxn(const nlohmann::json& request);
    void HandleRowCreate(const nlohmann::json& request);
    void HandleRowDestroy();
    void BeginUpload();
    void OnUploadLimit(const Result_t& result);
    void ReadUploadSome();
    void OnUploadSome(boost::beast::error_code ec);
    void OpenEvents();

    // Runs work (returning a CResult) on a worker thread, or with dataThread on the data model's
    // own thread when the backend takes it there (no hand-off beyond), then done with its result
    // on the connection's queue, once what it saved is on disk.
    void Offload(std::function<Result_t()> work, std::function<void(Result_t)> done, bool dataThread = false);
    static void Complete(std::shared_ptr<CApiSession> self, const std::function<Result_t()>& work,
                         std::function<void(Result_t)> done);
    static void Finish(std::shared_ptr<CApiSession> self, std::function<void(Result_t)> done, Result_t result);
    void SendResult(const Result_t& result, boost::beast::http::status okStatus);
    void SendJson(boost::beast::http::status status, const nlohmann::json& body, bool close = false);
    void SendError(boost::beast::http::status status, const std::string& message, bool close = false);
    void Send(boost::beast::http::status status, const std::string& body, const std::string& type, bool close);
    void Linger();
    void DrainSome();
    void Close();

    // Event stream: from any thread, in order. An event is written at once by the thread that
    // delivers it when nothing waits before it, else queued for the network thread.
    struct COutgoing
    {
        std::string text;
        bool counted;  // a live event, held against the stream's bound
    };
    void Deliver(const std::string& text, bool counted);
    void WriteNextEvent();
    void ArmHeartbeat();
    void WatchPeer();

    boost::beast::basic_stream<boost::asio::ip::tcp, Executor_t> m_Stream;
    boost::beast::flat_buffer m_Buffer;
    std::shared_ptr<CApiContext> m_Context;
    boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                      Executor_t>
        m_Heartbeat;

    // Where the header of the request being read is kept: a buffer of the connection's, used
    // again for each request, so that reading one allocates nothing for its fields (a header
    // larger than the buffer takes the rest from the heap, given back with the next request).
    // Declared before the parsers, which hold parts of it.
    std::array<std::byte, 2048> m_FieldSpace{};
    std::pmr::monotonic_buffer_resource m_Fields{m_FieldSpace.data(), m_FieldSpace.size()};
    std::optional<HeaderParser_t> m_Header;
    std::optional<StringParser_t> m_Body;
    std::optional<FileParser_t> m_File;
    CApiUrl m_Url;
    Route_e m_Route = ROUTE_NONE;
    bool m_KeepAlive = false;
    unsigned m_Version = 11;  // of the request being answered
    std::string m_Auth;       // the Authorization field last checked, and what it was found
    bool m_AuthChecked = false;
    bool m_AuthValid = false;
    bool m_ExpectContinue = false;
    uint64_t m_Slot = 0;  // in the context's slots, from Start on
    bool m_Authenticated = false;
    bool m_Closed = false;
    std::string m_Answer;  // the answer being written (one at a time), its room kept for the next
    // For the next answer: a 401's challenge, the length a HEAD answer names.
    bool m_Challenge = false;
    std::optional<size_t> m_HeadLength;

    std::string m_UploadRow;
    std::string m_UploadName;
    std::string m_UploadPath;

    std::optional<std::string> m_LastEventId;  // from the request, for an event stream
    uint64_t m_FeedStream = 0;
    // The event stream's writing side, shared by the delivering threads and the network thread.
    std::mutex m_OutMutex;  // guards the members up to the next blank line
    std::deque<COutgoing> m_Out;
    bool m_Writing = false;      // the network thread writes m_Out (or is about to); else it is empty
    int m_EventSocket = -1;      // the socket while a stream is open and not closed
    size_t m_Queued = 0;         // live events in m_Out
    bool m_Overflow = false;
    std::chrono::steady_clock::time_point m_LastWrite;

    std::array<char, 4096> m_Sink{};
    size_t m_Drained = 0;
};
}  // namespace ZEL
