/*
 * Carries one client connection through its life: a header is read, checked and routed, a body is
 * read if there is one, the backend does the work, and sending the answer leads back to the next
 * header. The steps are asynchronous handlers on the stream's executor that hold a shared pointer,
 * so the session lives until the last of them is gone. Work given to Offload runs on another
 * thread and comes back through Finish. An event stream leaves this cycle for good: its output
 * queue is also filled from other threads and is guarded by m_OutMutex.
 */
#include "CApiSession.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <tuple>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <log4cpp/Category.hh>

#include "CApiFile.h"
#include "CApiJson.h"
#include "LogText.h"
#include "Path.h"

namespace ZEL
{
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using nlohmann::json;

namespace
{
log4cpp::Category& Log()
{
    static log4cpp::Category& category = log4cpp::Category::getInstance("zel.api");
    return category;
}

// One line per answered request, at DEBUG in a category of its own, so that a board can log the
// server's story in detail without a line per request.
log4cpp::Category& AccessLog()
{
    static log4cpp::Category& category = log4cpp::Category::getInstance("zel.api.access");
    return category;
}

constexpr const char* SDP = "/sdp/";
constexpr uint64_t SDP_FILE_LIMIT = 1024 * 1024;
// DrainSome gives up on a client once more than this many bytes, 4 MiB, have come in after the
// answer.
constexpr size_t LINGER_LIMIT = 4 * 1024 * 1024;

// contains() must come first: operator[] on a const json has undefined behaviour for a key that is
// not there.
bool IsText(const json& j, const char* key)
{
    return j.contains(key) && j[key].is_string();
}

// Characters outside the plain set become '_', so two rows may share a prefix; the sequence number
// and the random salt keep the names apart. Row "cert/1" with seq 7 gives "cert_1-7-", 16 hex
// digits and ".upload".
std::string UploadFileName(const std::string& row, uint64_t seq)
{
    // A name of our making: the client's name never reaches the file system.
    std::string name;
    for (char c : row)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        name += plain ? c : '_';
    }
    std::random_device random;
    const uint64_t salt = (static_cast<uint64_t>(random()) << 32) | random();
    // The longest tail needs 46 bytes: two dashes, up to 20 decimal digits, 16 hex digits, 7 for
    // ".upload" and the closing zero.
    char tail[48];
    std::snprintf(tail, sizeof tail, "-%llu-%016llx.upload", static_cast<unsigned long long>(seq),
                  static_cast<unsigned long long>(salt));
    return name + tail;
}

// Accepts both repeated parameters and comma lists, and drops empty parts. "a,,b" gives "a" from 0
// to 1, nothing between the commas, and "b" from 3 to 4; start then becomes 5, past the size of 4,
// which ends the loop.
std::vector<std::string> SplitLabels(const std::vector<std::string>& params)
{
    std::vector<std::string> labels;
    for (const auto& param : params)
    {
        size_t start = 0;
        while (start <= param.size())
        {
            auto end = param.find(',', start);
            if (end == std::string::npos)
            {
                end = param.size();
            }
            if (end > start)
            {
                labels.push_back(param.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    return labels;
}
}  // namespace

// The heartbeat timer takes its executor from m_Stream, so m_Stream must be declared before
// m_Heartbeat in the class: members are built in the order of their declaration.
CApiSession::CApiSession(Socket_t&& socket, std::shared_ptr<CApiContext> context)
    : m_Stream(std::move(socket)), m_Context(std::move(context)), m_Heartbeat(m_Stream.get_executor())
{
}

// Runs when the last handler holding the session has gone, and gives back whatever is still held.
// A path left in m_UploadPath is a file that no finished upload has accounted for, for example
// when the interim answer to an upload could not be written.
CApiSession::~CApiSession()
{
    if (m_FeedStream != 0)
    {
        m_Context->Feed().Close(m_FeedStream);
    }
    if (!m_UploadPath.empty())
    {
        ::unlink(m_UploadPath.c_str());
    }
    // Zero means that Start has taken no slot, as for a session that was only rejected. Release is
    // told whether the slot counts as a guest's or as an authenticated one.
    if (m_Slot != 0)
    {
        m_Context->Slots().Release(m_Slot, m_Authenticated);
    }
}

// The session must already be owned by a shared_ptr here, or shared_from_this throws; the same
// holds for Reject.
void CApiSession::Start()
{
    std::weak_ptr<CApiSession> weak = shared_from_this();
    // The callback holds only a weak pointer: a strong one would keep the session alive for as
    // long as the callback is kept, and the slot is released by the session's own destructor.
    m_Slot = m_Context->Slots().Admit([weak] {
        if (auto self = weak.lock())
        {
            // Posted, because the callback may run on a thread that serves another connection,
            // while Close must run on this session's executor.
            net::post(self->m_Stream.get_executor(), [self] { self->Close(); });
        }
    });
    net::dispatch(m_Stream.get_executor(), beast::bind_front_handler(&CApiSession::ReadHeader, shared_from_this()));
}

// Used in place of Start: it answers 503 without reading a request, then goes through Linger like
// every answer that closes.
void CApiSession::Reject(const std::string& message)
{
    auto self = shared_from_this();
    net::dispatch(m_Stream.get_executor(), [self, message] {
        self->m_KeepAlive = false;
        self->SendError(http::status::service_unavailable, message, true);
    });
}

void CApiSession::ReadHeader()
{
    const auto& config = m_Context->Config();
    // The last request's parsers go, and with them everything they kept in the field space.
    m_Body.reset();
    // All three parsers must be gone before m_Fields is released, since their header fields live
    // in its memory.
    m_File.reset();
    m_Header.reset();
    m_Fields.release();
    // A parser serves one message, so each request gets a new one. The empty first tuple builds
    // the body by default; the second hands the fields their allocator.
    m_Header.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(FieldAllocator_t(&m_Fields)));
    m_Header->header_limit(static_cast<std::uint32_t>(config.headerLimit));
    // Bounds are set per route once the header is known. (Not boost::none: this Beast compares a
    // length with the optional itself, so "no limit" would refuse every body.)
    m_Header->body_limit(std::numeric_limits<std::uint64_t>::max());
    // OnHeader only sets the route on a match, so an old value would survive: after a GET of
    // /api/v1/vars, an unknown path on the same connection would be served as ROUTE_VARS instead
    // of answered 404.
    m_Route = ROUTE_NONE;
    // Until the token is shown the connection is a guest, given little time for its request.
    m_Stream.expires_after(m_Authenticated ? config.idleTimeout : config.guestHeaderTimeout);
    // m_Buffer is not cleared between requests: bytes read past the end of one request are the
    // beginning of the next.
    http::async_read_header(m_Stream, m_Buffer, *m_Header,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
}

// The order of the checks matters: SDP files are served before the token is asked for, the token
// is checked before the slot is promoted, and routes and sizes are looked at only after both.
void CApiSession::OnHeader(beast::error_code ec)
{
    if (ec)
    {
        m_KeepAlive = false;
        if (ec == http::error::header_limit)
        {
            SendError(http::status::payload_too_large, "request header too large", true);
        }
        else if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
                 ec == net::error::operation_aborted || ec == net::error::connection_reset)
        {
            // No whole request is there to answer: the client ended or reset the connection, the
            // operation was cancelled, or the time-out has already closed the socket.
            Close();
        }
        else
        {
            SendError(http::status::bad_request, "malformed request: " + ec.message(), true);
        }
        return;
    }
    const auto& req = m_Header->get();
    m_KeepAlive = req.keep_alive();
    m_Version = req.version();
    // Kept apart: the header moves into the body parser before the interim answer is sent.
    m_ExpectContinue = beast::iequals(req[http::field::expect], "100-continue");
    // Where a reconnecting event-stream reader left off (an empty id is no id).
    const auto lastEventId = req["Last-Event-ID"];
    m_LastEventId.reset();
    if (!lastEventId.empty())
    {
        m_LastEventId.emplace(lastEventId);
    }
    // Tells whether bytes of a body are still to come. An answer sent without reading them has to
    // close the connection, since they would otherwise be parsed as the next request's header.
    const bool bodyPending = !m_Header->is_done();
    const std::string target(req.target());
    if (!m_Url.Parse(target))
    {
        SendError(http::status::bad_request, "malformed request target", true);
        return;
    }
    const std::string& path = m_Url.GetPath();
    const http::verb method = req.method();

    if (path.rfind(SDP, 0) == 0)
    {
        if (method != http::verb::get && method != http::verb::head)
        {
            SendError(http::status::method_not_allowed, "SDP files are read-only", bodyPending);
            return;
        }
        m_Route = ROUTE_SDP;
        if (bodyPending)
        {
            m_KeepAlive = false;  // a body on a GET is not read: the connection cannot be reused
        }
        ServeSdp();
        return;
    }

    // Nothing of the request is looked at further, nor its body read, without the token.
    if (!TokenShown(req[http::field::authorization]))
    {
        // Closed: a connection without the token holds no slot longer than it must.
        m_KeepAlive = false;
        // Makes the next Send add the WWW-Authenticate field, once.
        m_Challenge = true;
        SendError(http::status::unauthorized, "missing or wrong bearer token", true);
        return;
    }
    // The token is checked on every request, but the slot changes from guest to authenticated only
    // at the first that passes.
    if (!m_Authenticated)
    {
        switch (m_Context->Slots().Promote(m_Slot))
        {
        case CApiSlots::PROMOTED:
            // Set only after a successful promotion, because the destructor passes it to Release
            // to name the kind of slot. It also gives the connection idleTimeout instead of
            // guestHeaderTimeout from the next header on.
            m_Authenticated = true;
            break;
        case CApiSlots::EVICTED:
            // The slot has already gone to another connection, so the session ends without an
            // answer.
            Close();
            return;
        case CApiSlots::FULL:
            m_KeepAlive = false;
            SendError(http::status::service_unavailable, "too many connections", true);
            return;
        }
    }

    struct CRoute
    {
        const char* path;
        http::verb method;
        Route_e route;
    };
    // One path may appear with several methods, so the search below runs through the whole table
    // and notes path and method apart. PUT on /api/v1/rows matches two paths and no method, which
    // gives 405; a path that is not in the table gives 404.
    static const CRoute routes[] = {
        {"/api/v1/vars", http::verb::get, ROUTE_VARS},
        {"/api/v1/txn", http::verb::post, ROUTE_TXN},
        {"/api/v1/rows", http::verb::post, ROUTE_ROW_CREATE},
        {"/api/v1/rows", http::verb::delete_, ROUTE_ROW_DESTROY},
        {"/api/v1/schema", http::verb::get, ROUTE_SCHEMA},
        {"/api/v1/upload", http::verb::post, ROUTE_UPLOAD},
        {"/api/v1/events", http::verb::get, ROUTE_EVENTS},
    };
    bool pathKnown = false;
    for (const auto& r : routes)
    {
        if (path == r.path)
        {
            pathKnown = true;
            if (method == r.method)
            {
                m_Route = r.route;
            }
        }
    }
    if (m_Route == ROUTE_NONE)
    {
        m_KeepAlive = m_KeepAlive && !bodyPending;
        if (pathKnown)
        {
            SendError(http::status::method_not_allowed, "method not allowed on " + path, !m_KeepAlive);
        }
        else
        {
            SendError(http::status::not_found, "no such resource: " + path, !m_KeepAlive);
        }
        return;
    }
    // Uploads branch off before the bodyLimit check, because their bound comes from the backend
    // for each row and may be larger.
    if (m_Route == ROUTE_UPLOAD)
    {
        BeginUpload();
        return;
    }
    // A chunked body has no declared length and passes here; the limit set in ReadBody stops it
    // while it is read. With the default limit a declared 1048576 bytes is accepted and 1048577 is
    // refused before any of it is read.
    const auto length = m_Header->content_length();
    if (length && *length > m_Context->Config().bodyLimit)
    {
        m_KeepAlive = false;
        SendError(http::status::payload_too_large, "request body too large", true);
        return;
    }
    if (!bodyPending)
    {
        Dispatch("");
        return;
    }
    ContinueThen([self = shared_from_this()] { self->ReadBody(); });
}

// m_AuthChecked is needed besides the comparison: a first request without the field has an empty
// auth, which equals the still empty m_Auth although nothing has been checked.
bool CApiSession::TokenShown(boost::beast::string_view auth)
{
    // A client sends the same field on every request of its connection: its digest is made once.
    if (m_AuthChecked && auth == m_Auth)
    {
        return m_AuthValid;
    }
    const boost::beast::string_view bearer = "Bearer ";  // the scheme's name in any letter case
    // Copied, because auth points into the request's fields, which ReadHeader frees before the
    // next request.
    m_Auth.assign(auth.data(), auth.size());
    m_AuthChecked = true;
    // The length test comes first and is strict: "Bearer " alone has 7 characters and is refused
    // without asking Matches, while "bearer abc" passes the scheme test and has "abc" compared.
    m_AuthValid = auth.size() > bearer.size() && beast::iequals(auth.substr(0, bearer.size()), bearer) &&
                  m_Context->Token().Matches(std::string(auth.substr(bearer.size())));
    return m_AuthValid;
}

// Runs next at once, or after the interim answer when the client asked for one; such a client may
// hold its body back until it comes. Call it last before reading the body, so that a request
// refused earlier gets its final answer alone.
void CApiSession::ContinueThen(std::function<void()> next)
{
    if (!m_ExpectContinue)
    {
        next();
        return;
    }
    // The write only refers to the message, so the handler shares its ownership until the write
    // has ended.
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    m_Stream.expires_after(m_Context->Config().requestTimeout);
    http::async_write(m_Stream, *interim,
                      [self = shared_from_this(), interim, next = std::move(next)](beast::error_code ec, size_t) {
                          if (ec)
                          {
                              self->Close();
                              return;
                          }
                          next();
                      });
}

void CApiSession::ReadBody()
{
    // The header parser is moved from here on: what is left of the request must be read through
    // m_Body. The limit is set again because ReadHeader had opened it to the maximum.
    m_Body.emplace(std::move(*m_Header));
    m_Body->body_limit(m_Context->Config().bodyLimit);
    m_Stream.expires_after(m_Context->Config().requestTimeout);
    http::async_read(m_Stream, m_Buffer, *m_Body,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
}

void CApiSession::OnBody(beast::error_code ec)
{
    if (ec)
    {
        FailBody(ec, "request body too large");
        return;
    }
    Dispatch(m_Body->get().body());
}

// Shared by JSON bodies and uploads, which differ only in the text for a body over its limit. The
// rest of the body stays unread, so the connection cannot be kept.
void CApiSession::FailBody(beast::error_code ec, const std::string& tooLarge)
{
    m_KeepAlive = false;
    if (ec == http::error::body_limit)
    {
        SendError(http::status::payload_too_large, tooLarge, true);
    }
    else if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::eof)
    {
        Close();
    }
    else
    {
        SendError(http::status::bad_request, "malformed request body: " + ec.message(), true);
    }
}

// Runs on the session's executor once the body, if any, is complete. Routes that take no body
// ignore what was sent; it has been read all the same, so the connection can go on to its next
// request.
void CApiSession::Dispatch(const std::string& body)
{
    switch (m_Route)
    {
    case ROUTE_VARS:
        HandleVars();
        return;
    case ROUTE_ROW_DESTROY:
        HandleRowDestroy();
        return;
    case ROUTE_SCHEMA:
        Offload([ctx = m_Context] { return ctx->Backend().Schema(); },
                [self = shared_from_this()](Result_t r) { self->SendResult(r, http::status::ok); });
        return;
    case ROUTE_EVENTS:
        OpenEvents();
        return;
    case ROUTE_TXN:
    case ROUTE_ROW_CREATE:
    {
        json request;
        const CApiJson::Parse_e parsed = CApiJson::Parse(body, request);
        if (parsed == CApiJson::PARSE_TOO_DEEP)
        {
            SendError(http::status::bad_request,
                      "the body is nested deeper than " + std::to_string(CApiJson::MAX_DEPTH) + " levels");
            return;
        }
        if (parsed != CApiJson::PARSE_OK || !request.is_object())
        {
            SendError(http::status::bad_request, "the body is not a JSON object");
            return;
        }
        if (m_Route == ROUTE_TXN)
        {
            HandleTxn(request);
        }
        else
        {
            HandleRowCreate(request);
        }
        return;
    }
    // OnHeader deals with ROUTE_NONE, ROUTE_SDP and ROUTE_UPLOAD itself, so this catches a route
    // that was added to the table without a case here.
    default:
        SendError(http::status::not_found, "no such resource");
        return;
    }
}

// Answered on the network thread, file read included, and without a token.
void CApiSession::ServeSdp()
{
    std::string name;
    // Decoding comes before the check, so the name that is checked is the name that is opened:
    // "a%2Fb" is judged as "a/b".
    if (!CApiUrl::PercentDecode(m_Url.GetPath().substr(std::string(SDP).size()), name) ||
        !CApiUrl::IsPlainFileName(name))
    {
        SendError(http::status::bad_request, "not a plain file name", !m_KeepAlive);
        return;
    }
    std::string text;
    if (CApiFile::ReadRegular(QW::Path::Resolve(m_Context->Config().sdpDir + "/" + name), SDP_FILE_LIMIT, text) !=
        CApiFile::READ_OK)
    {
        // Links are not followed and only regular files served: nothing leads out of the folder.
        SendError(http::status::not_found, "no such SDP file: " + name, !m_KeepAlive);
        return;
    }
    if (m_Header->get().method() == http::verb::head)
    {
        // Send puts this in Content-Length in place of the size of the emptied text: a file of 300
        // bytes is announced as 300 with no body after it.
        m_HeadLength = text.size();
        text.clear();
    }
    Send(http::status::ok, text, "application/sdp", !m_KeepAlive);
}

void CApiSession::HandleVars()
{
    auto names = m_Url.GetAll("name");
    // "name=&name=x" reads x alone; if only empty names were given, the request is refused.
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    if (names.empty())
    {
        SendError(http::status::bad_request, "give at least one name: /api/v1/vars?name=<label>[<instance pattern>]");
        return;
    }
    auto ctx = m_Context;
    // Both ways of reading below must pass through this, since it takes secret values out of the
    // result. With b secret, {"a":"1","b":"2"} becomes {"values":{"a":"1"}}; the client is not
    // told that b was left out.
    const auto answer = [ctx](Result_t r) {
        if (r.status == IApiBackend::STATUS_OK && r.body.is_object())
        {
            for (auto it = r.body.begin(); it != r.body.end();)
            {
                // erase returns the entry after the removed one, so the loop steps forward by
                // either branch and not by both.
                it = ctx->Backend().IsSecret(it.key()) ? r.body.erase(it) : std::next(it);
            }
            r.body = json{{"values", std::move(r.body)}};
        }
        return r;
    };
    // A read that needs none of the data model's owners is answered here, without a hand-off.
    if (Result_t now; ctx->Backend().TryRead(names, now))
    {
        SendResult(answer(std::move(now)), http::status::ok);
        return;
    }
    Offload([ctx, names, answer] { return answer(ctx->Backend().Read(names)); },
            [self = shared_from_this()](Result_t r) { self->SendResult(r, http::status::ok); }, true);
}

// All operations are checked before any goes to the backend, so one malformed entry means that
// none is carried out.
void CApiSession::HandleTxn(const json& request)
{
    if (!request.contains("ops") || !request["ops"].is_array() || request["ops"].empty())
    {
        SendError(http::status::bad_request, "\"ops\" must be a non-empty list of operations");
        return;
    }
    std::vector<IApiBackend::COpRequest> ops;
    size_t index = 0;
    for (const auto& op : request["ops"])
    {
        if (!op.is_object() || !IsText(op, "label") || !IsText(op, "inst") || !IsText(op, "value"))
        {
            // The index counts from 0: if the second of three operations lacks its value, the
            // message names operation 1.
            SendError(http::status::bad_request, "operation " + std::to_string(index) +
                                                     ": give \"label\", \"inst\" and \"value\" as texts");
            return;
        }
        ops.push_back({op["label"].get<std::string>(), op["inst"].get<std::string>(), op["value"].get<std::string>()});
        ++index;
    }
    auto ctx = m_Context;
    Offload([ctx, ops = std::move(ops)] { return ctx->Backend().Transaction(ops); },
            [self = shared_from_this()](Result_t r) { self->SendResult(r, http::status::ok); }, true);
}

void CApiSession::HandleRowCreate(const json& request)
{
    if (!IsText(request, "list") || !IsText(request, "row"))
    {
        SendError(http::status::bad_request, "give \"list\" and \"row\" as texts");
        return;
    }
    // Leaving "columns" out means no columns, but an explicit null is not an object and is
    // refused.
    json columns = request.contains("columns") ? request["columns"] : json::object();
    if (!columns.is_object())
    {
        SendError(http::status::bad_request, "\"columns\" must be an object of column texts");
        return;
    }
    for (auto it = columns.begin(); it != columns.end(); ++it)
    {
        if (!it.value().is_string())
        {
            SendError(http::status::bad_request, "column " + it.key() + ": the value must be a text");
            return;
        }
    }
    auto ctx = m_Context;
    Offload(
        [ctx, list = request["list"].get<std::string>(), row = request["row"].get<std::string>(),
         columns = std::move(columns)] { return ctx->Backend().RowCreate(list, row, columns); },
        [self = shared_from_this()](Result_t r) { self->SendResult(r, http::status::created); }, true);
}

// List and row come from the query; a body sent with the request is read and ignored.
void CApiSession::HandleRowDestroy()
{
    const std::string list = m_Url.Get("list");
    const std::string row = m_Url.Get("row");
    if (list.empty() || row.empty())
    {
        SendError(http::status::bad_request, "give list and row: /api/v1/rows?list=<list>&row=<row instance>");
        return;
    }
    auto ctx = m_Context;
    Offload([ctx, list, row] { return ctx->Backend().RowDestroy(list, row); },
            [self = shared_from_this()](Result_t r) { self->SendResult(r, http::status::ok); }, true);
}

// An upload goes in steps: the names are checked here, the row's limit is asked from the backend,
// the file is opened in OnUploadLimit, filled by the ReadUploadSome loop, and handed over in
// OnUploadSome. m_Header is left whole until the limit is known, as OnUploadLimit still needs its
// length and state.
void CApiSession::BeginUpload()
{
    const bool bodyPending = !m_Header->is_done();
    m_UploadRow = m_Url.Get("row");
    m_UploadName = m_Url.Get("name");
    if (m_UploadRow.empty() || !CApiUrl::IsPlainFileName(m_UploadName))
    {
        m_KeepAlive = m_KeepAlive && !bodyPending;
        SendError(http::status::bad_request, "give an upload row and a plain file name: /api/v1/upload?row=<row>&name=<file name>",
                  !m_KeepAlive);
        return;
    }
    auto ctx = m_Context;
    Offload(
        [ctx, row = m_UploadRow] {
            uint64_t limit = 0;
            if (!ctx->Backend().UploadLimit(row, limit))
            {
                return Result_t::Fail(IApiBackend::STATUS_NOT_FOUND, "no such upload row: " + row);
            }
            // The limit travels in the JSON body because Offload hands on nothing but a Result_t;
            // OnUploadLimit takes it out again.
            return Result_t::Ok(json{{"limit", limit}});
        },
        [self = shared_from_this()](Result_t r) { self->OnUploadLimit(r); });
}

void CApiSession::OnUploadLimit(const Result_t& result)
{
    const bool bodyPending = !m_Header->is_done();
    if (result.status != IApiBackend::STATUS_OK)
    {
        m_KeepAlive = m_KeepAlive && !bodyPending;
        SendResult(result, http::status::created);
        return;
    }
    const uint64_t limit = result.body["limit"].get<uint64_t>();
    const auto length = m_Header->content_length();
    // Refuses a declared length before a file is made. A chunked upload declares none and is
    // stopped by the parser's body_limit below.
    if (length && *length > limit)
    {
        m_KeepAlive = false;
        SendError(http::status::payload_too_large, "the file is larger than " + std::to_string(limit) + " bytes", true);
        return;
    }
    const std::string& folder = m_Context->Config().uploadDir;
    // The error code only keeps create_directories from throwing. If the folder cannot be made,
    // the open below fails and that is what gets answered.
    std::error_code fsError;
    std::filesystem::create_directories(QW::Path::Resolve(folder), fsError);
    // Resolved whole, so a folder the resolver refuses leaves an empty path that nothing opens.
    const std::string path =
        QW::Path::Resolve(folder + "/" + UploadFileName(m_UploadRow, ++m_Context->m_UploadSeq));
    m_File.emplace(std::move(*m_Header));
    m_File->body_limit(limit);
    // Uploads may be private keys: only the owner may read them. A new file, never through a link.
    beast::error_code ec;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        beast::file file;
        // The descriptor now belongs to file and then to the parser's body, so the error branch
        // below removes the name but does not close fd itself.
        file.native_handle(fd);
        m_File->get().body().reset(std::move(file), ec);
    }
    if (fd < 0 || ec)
    {
        Log().error("upload file %s cannot be created: %s", path.c_str(),
                    fd < 0 ? std::strerror(errno) : ec.message().c_str());
        if (fd >= 0)
        {
            ::unlink(path.c_str());
        }
        m_KeepAlive = false;
        SendError(http::status::internal_server_error, "the upload cannot be stored", true);
        return;
    }
    // Set only once the file exists: from here on the destructor removes it if the session ends
    // before the upload is settled.
    m_UploadPath = path;
    // An empty upload has nothing to read, so it is finished at once and hands over a file of zero
    // bytes.
    if (m_File->is_done())
    {
        OnUploadSome({});
        return;
    }
    ContinueThen([self = shared_from_this()] { self->ReadUploadSome(); });
}

void CApiSession::ReadUploadSome()
{
    // The time-out runs per read, so a large file only needs to keep moving.
    m_Stream.expires_after(m_Context->Config().requestTimeout);
    // The parser writes each piece to the file as it arrives, so the upload is not gathered in
    // memory whatever its size.
    http::async_read_some(m_Stream, m_Buffer, *m_File,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->OnUploadSome(ec); });
}

void CApiSession::OnUploadSome(beast::error_code ec)
{
    if (!ec && !m_File->is_done())
    {
        ReadUploadSome();
        return;
    }
    // Closed before the path is handed on, so that the file is complete and no longer open here
    // when the backend takes it.
    m_File->get().body().close();
    if (ec)
    {
        ::unlink(m_UploadPath.c_str());
        // Cleared so that the destructor does not try to remove the file a second time.
        m_UploadPath.clear();
        FailBody(ec, "the file is too large for its row");
        return;
    }
    auto ctx = m_Context;
    // Row, name and path are copied into the work, which runs on another thread and so reads none
    // of the session's members.
    Offload([ctx, row = m_UploadRow, name = m_UploadName,
             path = m_UploadPath] { return ctx->Backend().Upload(row, name, path); },
            [self = shared_from_this()](Result_t r) {
                if (r.status != IApiBackend::STATUS_OK)
                {
                    ::unlink(self->m_UploadPath.c_str());
                }
                self->m_UploadPath.clear();  // now the row owner's
                // empty() holds for null as well as for {}, so a backend that returns no body
                // still gives the client an answer naming row and file.
                if (r.status == IApiBackend::STATUS_OK && r.body.empty())
                {
                    r.body = json{{"row", self->m_UploadRow}, {"name", self->m_UploadName}};
                }
                self->SendResult(r, http::status::created);
            });
}

void CApiSession::OpenEvents()
{
    IApiBackend::CEventFilter filter;
    filter.labels = SplitLabels(m_Url.GetAll("label"));
    filter.instPattern = m_Url.Get("inst");
    if (filter.instPattern.empty())
    {
        filter.instPattern = "%";
    }
    // The stream has no Content-Length: its end is the end of the connection.
    m_KeepAlive = false;
    {
        std::lock_guard<std::mutex> lock(m_OutMutex);
        // The stream is open from its header on: queue it first, so no event can overtake it.
        m_Out.push_back({"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                         "Connection: close\r\n\r\n",
                         false});
        m_Writing = true;  // this thread writes it, below
        // The raw descriptor lets Deliver write from other threads; a negative value means that
        // the stream takes no more events.
        m_EventSocket = m_Stream.socket().native_handle();
        m_LastWrite = std::chrono::steady_clock::now();
    }
    std::weak_ptr<CApiSession> weak = shared_from_this();
    // Called without m_OutMutex, which the callback locks in Deliver: a change replayed from
    // inside Open would otherwise deadlock on this thread. The weak pointer keeps the subscription
    // from holding the session alive.
    m_FeedStream = m_Context->Feed().Open(filter, m_LastEventId ? &*m_LastEventId : nullptr,
                                          [weak](const std::string& text, bool replayed) {
                                              if (auto self = weak.lock())
                                              {
                                                  self->Deliver(text, !replayed);
                                              }
                                          });
    // Nothing has reached the socket yet, since m_Writing made every delivery queue up. The
    // event-stream header can therefore be dropped and an ordinary 503 sent instead.
    if (m_FeedStream == 0)
    {
        {
            std::lock_guard<std::mutex> lock(m_OutMutex);
            m_Out.clear();
            m_Writing = false;
            m_EventSocket = -1;
        }
        SendError(http::status::service_unavailable, "the server is stopping", true);
        return;
    }
    // Only the writes are timed: a reader sends nothing, and its stream lasts until it goes.
    m_Stream.expires_never();
    // From here three chains run side by side, for writing, heartbeat and watching the peer. Each
    // keeps the session alive until Close ends what it waits for.
    WriteNextEvent();
    ArmHeartbeat();
    WatchPeer();
}

// May be called on any thread. With counted false, as for replayed changes and heartbeats, the
// text does not add to the queue limit and is not refused by it.
void CApiSession::Deliver(const std::string& text, bool counted)
{
    std::unique_lock<std::mutex> lock(m_OutMutex);
    if (m_EventSocket < 0)
    {
        return;  // closed
    }
    size_t written = 0;
    // WriteNextEvent clears m_Writing under this lock only when the queue is empty or the session
    // closed, so text sent directly here cannot overtake queued text.
    if (!m_Writing)
    {
        // Nothing waits before it: written at once from the delivering thread, which spares the
        // hand-off to the network thread. Only what the socket cannot take now goes there.
        const ssize_t n = ::send(m_EventSocket, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(text.size()))
        {
            m_LastWrite = std::chrono::steady_clock::now();
            return;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        {
            // The reader is gone; the network thread ends the stream as it sees the same.
            m_EventSocket = -1;
            lock.unlock();
            // Posted rather than called: Close belongs to the session's executor and locks
            // m_OutMutex itself.
            net::post(m_Stream.get_executor(), [self = shared_from_this()] { self->Close(); });
            return;
        }
        written = n > 0 ? static_cast<size_t>(n) : 0;
    }
    // What a reconnect replays is bounded by the feed; the bound here is for live events. (An
    // event begun above is never refused: nothing was queued before it.)
    else if (counted && m_Queued >= m_Context->Config().eventQueueLimit)
    {
        if (!m_Overflow)
        {
            // Leaving out just this event would put an unnoticed gap in the stream. Ending it lets
            // the reader connect again with its Last-Event-ID. With the default limit, this
            // happens to a live event that finds 1024 others waiting.
            m_Overflow = true;
            m_EventSocket = -1;
            lock.unlock();
            Log().warn("event stream reader too slow: its stream is closed");
            net::post(m_Stream.get_executor(), [self = shared_from_this()] { self->Close(); });
        }
        return;
    }
    // If the socket took 60 of 100 bytes, the other 40 are queued and go out before any later
    // event. If it took none, written is 0 and the whole text is queued.
    m_Out.push_back({text.substr(written), counted});
    m_Queued += counted ? 1 : 0;
    if (!m_Writing)
    {
        // Claimed before the post and under the lock, so that a second delivery does not start
        // another writer: two overlapping writes on one stream could mix their bytes.
        m_Writing = true;
        net::post(m_Stream.get_executor(), [self = shared_from_this()] { self->WriteNextEvent(); });
    }
}

void CApiSession::WriteNextEvent()
{
    std::lock_guard<std::mutex> lock(m_OutMutex);
    if (m_Closed || m_Out.empty())
    {
        // Cleared under the same lock as the test for emptiness. An event added just before is
        // seen here, and one added just after finds no writer and takes care of itself, so none is
        // left lying in the queue.
        m_Writing = false;
        return;
    }
    // A reader that takes nothing for this long is gone.
    m_Stream.expires_after(m_Context->Config().requestTimeout);
    // The front stays where it is while it is written: the queue only grows at its back meanwhile.
    net::async_write(m_Stream, net::buffer(m_Out.front().text),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                         {
                             std::lock_guard<std::mutex> lock(self->m_OutMutex);
                             // Read before pop_front destroys the entry. The counter must follow
                             // every counted entry that leaves, or the limit in Deliver would be
                             // reached too early.
                             self->m_Queued -= self->m_Out.front().counted ? 1 : 0;
                             self->m_Out.pop_front();
                             self->m_LastWrite = std::chrono::steady_clock::now();
                         }
                         if (ec)
                         {
                             self->Close();
                             return;
                         }
                         self->m_Stream.expires_never();
                         self->WriteNextEvent();
                     });
}

// The timer is not moved at each write; it looks back when it fires. With a heartbeat of 15 s and
// an event sent at 10 s, it fires at 15 s, finds only 5 s of quiet and is set to 25 s, when it
// sends the keep-alive line if nothing else was written.
void CApiSession::ArmHeartbeat()
{
    std::chrono::steady_clock::time_point due;
    {
        std::lock_guard<std::mutex> lock(m_OutMutex);
        due = m_LastWrite + m_Context->Config().heartbeat;
    }
    m_Heartbeat.expires_at(due);
    m_Heartbeat.async_wait([self = shared_from_this()](beast::error_code ec) {
        // Close cancels the timer, but a wait that had already ended comes in without an error,
        // hence the second test.
        if (ec || self->m_Closed)
        {
            return;
        }
        bool quiet;
        {
            std::lock_guard<std::mutex> lock(self->m_OutMutex);
            quiet = !self->m_Writing &&
                    std::chrono::steady_clock::now() - self->m_LastWrite >= self->m_Context->Config().heartbeat;
            if (quiet)
            {
                // Counted from now, should the write take a while.
                self->m_LastWrite = std::chrono::steady_clock::now();
            }
        }
        if (quiet)
        {
            // Sent after the lock is released, as Deliver takes it again. A line that starts with
            // a colon is a comment to an event-stream reader and raises no event.
            self->Deliver(": keep-alive\n\n", false);
        }
        self->ArmHeartbeat();
    });
}

// Without a pending read, a client that leaves would go unnoticed until the next write. What it
// sends is thrown away into m_Sink, which DrainSome also uses; the two do not meet, because a
// running event stream ends in Close and not in Linger.
void CApiSession::WatchPeer()
{
    // A stream reader sends nothing; any end of its side ends the stream. Read from the socket
    // itself: the stream's read timer must not end a reader that is only quiet.
    m_Stream.socket().async_read_some(net::buffer(m_Sink), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec)
        {
            self->Close();
            return;
        }
        self->WatchPeer();
    });
}

// Runs work on the data model's thread when asked and accepted, otherwise on the worker pool, and
// then done on the session's executor. A false from Submit has to mean that the function will not
// be called, since it is then posted to the pool.
void CApiSession::Offload(std::function<Result_t()> work, std::function<void(Result_t)> done, bool dataThread)
{
    // Shared, so that the work stays whole for the worker when the data model's thread does not take it.
    auto run = std::make_shared<std::function<void()>>(
        [self = shared_from_this(), work = std::move(work), done = std::move(done)]() mutable {
            // Moves the captured values out, so run can be called only once.
            Complete(std::move(self), work, std::move(done));
        });
    if (dataThread && m_Context->Submit([run] { (*run)(); }))
    {
        return;
    }
    net::post(m_Context->Pool(), [run] { (*run)(); });
}

// Runs on the thread that did the work, and so must not touch what the session's executor uses. An
// exception becomes a 500 with a general text; its details go to the log alone.
void CApiSession::Complete(std::shared_ptr<CApiSession> self, const std::function<Result_t()>& work,
                           std::function<void(Result_t)> done)
{
    Result_t result;
    try
    {
        result = work();
    }
    catch (const std::exception& e)
    {
        Log().error("management API request failed: %s", LogText(e.what()).c_str());
        result = Result_t::Fail(IApiBackend::STATUS_FAILED, "internal error");
    }
    // Zero means that there is no save to wait for.
    if (result.pendingSave == 0)
    {
        Finish(std::move(self), std::move(done), std::move(result));
        return;
    }
    // Answered once the change is on disk; the writes of changes that wait together are one.
    CApiContext& context = *self->m_Context;
    // Copied out beforehand, because the call below moves result into the callback and the order
    // in which its arguments are evaluated is not fixed.
    const uint64_t pendingSave = result.pendingSave;
    context.WhenSaved(pendingSave, [self = std::move(self), done = std::move(done),
                                    result = std::move(result)](bool saved) mutable {
        if (!saved)
        {
            // Replaces the backend's success: the client gets an error although the change is in
            // effect in memory.
            result = Result_t::Fail(IApiBackend::STATUS_FAILED,
                                    "the change is made but could not be saved to disk; it may be lost at a restart");
        }
        Finish(std::move(self), std::move(done), std::move(result));
    });
}

// Brings the result back to the session's executor, where done may use the session's members. The
// executor is taken first because self is moved away in the call that uses it.
void CApiSession::Finish(std::shared_ptr<CApiSession> self, std::function<void(Result_t)> done, Result_t result)
{
    // Everything is moved into the handler: the caller keeps no hold on the session.
    auto executor = self->m_Stream.get_executor();
    net::post(executor, [self = std::move(self), done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
    });
}

// Only a success uses okStatus; the backend's other results become 400, 404 or 422, and 500 for
// whatever has no case of its own.
void CApiSession::SendResult(const Result_t& result, http::status okStatus)
{
    if (result.status == IApiBackend::STATUS_OK)
    {
        // (Not a conditional expression: that would copy the whole answer.)
        if (result.body.is_null())
        {
            SendJson(okStatus, json::object(), !m_KeepAlive);
        }
        else
        {
            SendJson(okStatus, result.body, !m_KeepAlive);
        }
        return;
    }
    http::status status = http::status::internal_server_error;
    switch (result.status)
    {
    case IApiBackend::STATUS_INVALID:
        status = http::status::bad_request;
        break;
    case IApiBackend::STATUS_NOT_FOUND:
        status = http::status::not_found;
        break;
    case IApiBackend::STATUS_REFUSED:
        status = http::status::unprocessable_entity;
        break;
    default:
        break;
    }
    json body{{"error", {{"status", static_cast<unsigned>(status)}, {"message", result.message}}}};
    // Added to the error whenever the backend names refused operations, whatever the status, so
    // that a client can tell from index which entries of its request were meant.
    if (!result.refused.empty())
    {
        json refused = json::array();
        for (const auto& r : result.refused)
        {
            refused.push_back({{"index", r.index}, {"label", r.label}, {"inst", r.inst}, {"message", r.message}});
        }
        body["refused"] = std::move(refused);
    }
    SendJson(status, body, !m_KeepAlive);
}

void CApiSession::SendJson(http::status status, const json& body, bool close)
{
    Send(status, CApiJson::Text(body) + "\n", "application/json", close);
}

void CApiSession::SendError(http::status status, const std::string& message, bool close)
{
    SendJson(status, json{{"error", {{"status", static_cast<unsigned>(status)}, {"message", message}}}}, close);
}

// One answer is under way at a time. It is built in m_Answer, a member, because the asynchronous
// write reads it after this method has returned; body is copied into it and may go.
void CApiSession::Send(http::status status, const std::string& body, const std::string& type, bool close)
{
    // close can only end a connection: passing false does not keep one that m_KeepAlive has given
    // up.
    const bool keepAlive = m_KeepAlive && !close;
    // The answer goes out as one text, made in the connection's buffer: its header is short and
    // always the same few fields.
    const beast::string_view reason = http::obsolete_reason(status);
    std::string& out = m_Answer;
    out.clear();
    out += "HTTP/1.1 ";
    out += std::to_string(static_cast<unsigned>(status));
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\nContent-Type: ";
    out += type;
    out += "\r\nCache-Control: no-store\r\n";
    if (!keepAlive)
    {
        out += "Connection: close\r\n";
    }
    else if (m_Version < 11)
    {
        // An HTTP/1.0 client keeps the connection only when the answer says so.
        out += "Connection: keep-alive\r\n";
    }
    if (m_Challenge)
    {
        out += "WWW-Authenticate: Bearer\r\n";
        m_Challenge = false;
    }
    // A HEAD answer names the length of what a GET would get, and carries nothing.
    out += "Content-Length: ";
    out += std::to_string(m_HeadLength ? *m_HeadLength : body.size());
    out += "\r\n\r\n";
    m_HeadLength.reset();
    out += body;
    // Tested first, so that no log text is built for each request while the category is off. Only
    // the path is logged, not the query.
    if (AccessLog().isDebugEnabled())
    {
        AccessLog().debug("%s -> %u", LogText(m_Url.GetPath()).c_str(), static_cast<unsigned>(status));
    }
    m_Stream.expires_after(m_Context->Config().requestTimeout);
    // If the session was closed while the backend worked, this write fails and the second Close
    // does nothing. Otherwise the answer leads either to Linger or back to ReadHeader for the next
    // request.
    net::async_write(m_Stream, net::buffer(out), [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
        if (ec)
        {
            self->Close();
            return;
        }
        if (!keepAlive)
        {
            self->Linger();
            return;
        }
        self->ReadHeader();
    });
}

void CApiSession::Linger()
{
    // Closing at once while the client still sends would reset the connection and could lose the
    // answer on its way: end our side, then read what is still coming for a short while.
    if (m_Closed)
    {
        return;
    }
    beast::error_code ec;
    // A failure is ignored: if the client has already gone, the first read of the drain reports
    // it.
    m_Stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
    m_Drained = 0;
    // Set once for the whole drain and not renewed by DrainSome, so a client that keeps sending
    // slowly does not prolong it. With the default requestTimeout of 10000 ms the bound is 2000
    // ms.
    m_Stream.expires_after(std::min<std::chrono::milliseconds>(m_Context->Config().requestTimeout,
                                                               std::chrono::milliseconds(2000)));
    DrainSome();
}

void CApiSession::DrainSome()
{
    m_Stream.async_read_some(net::buffer(m_Sink), [self = shared_from_this()](beast::error_code ec, size_t n) {
        self->m_Drained += n;
        // The client's own close arrives here as an error too, and is the usual way out.
        if (ec || self->m_Drained > LINGER_LIMIT)
        {
            self->Close();
            return;
        }
        self->DrainSome();
    });
}

// Must run on the session's executor, as m_Closed has no lock. It may be called repeatedly:
// several chains can see the same broken connection, and only the first call acts.
void CApiSession::Close()
{
    if (m_Closed)
    {
        return;
    }
    m_Closed = true;
    m_Heartbeat.cancel();
    if (m_FeedStream != 0)
    {
        // Called without m_OutMutex: a delivery still running may need it in Deliver before it can
        // finish.
        m_Context->Feed().Close(m_FeedStream);
        m_FeedStream = 0;
    }
    {
        // From here on no other thread writes to the socket, which is about to go.
        std::lock_guard<std::mutex> lock(m_OutMutex);
        // Must come before the socket is closed: the system may give the freed descriptor number
        // to another connection, and a late Deliver would write this stream's events into it.
        m_EventSocket = -1;
    }
    beast::error_code ec;
    m_Stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
    // Ends the pending operations with an error. As their handlers go, so do their shared
    // pointers, and the destructor then frees the slot.
    m_Stream.close();
}
}  // namespace ZEL
