#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CPattern.h"

namespace ZEL
{
// What the management API needs of the data model. The HTTP layer (CApiServer) speaks only to
// this interface, so the transport is tested on its own and bound to the engine by the server.
// Every call may come from any of the API's worker threads, also at the same time.
class IApiBackend
{
public:
    enum Status_e
    {
        STATUS_OK,         // done; body holds the answer
        STATUS_INVALID,    // the request itself is malformed (400)
        STATUS_NOT_FOUND,  // no such variable, list, row or upload row (404)
        STATUS_REFUSED,    // refused by the schema, a validator or a handler; nothing changed (422)
        STATUS_FAILED      // the server could not do it (500)
    };

    // One refused operation of a transaction, named by its place in the request.
    struct CRefusal
    {
        size_t index = 0;
        std::string label;
        std::string inst;
        std::string message;
    };

    struct CResult
    {
        Status_e status = STATUS_OK;
        std::string message;
        nlohmann::json body = nlohmann::json::object();
        std::vector<CRefusal> refused;
        // Above 0: the change is made, but saved values of it are still on their way to the
        // disk; the result may be answered only once WhenSaved(pendingSave) has said so.
        uint64_t pendingSave = 0;

        static CResult Ok(nlohmann::json body = nlohmann::json::object())
        {
            CResult r;
            r.body = std::move(body);
            return r;
        }
        static CResult Fail(Status_e status, std::string message)
        {
            CResult r;
            r.status = status;
            r.message = std::move(message);
            return r;
        }
    };

    // A value write of a transaction.
    struct COpRequest
    {
        std::string label;
        std::string inst;
        std::string value;
    };

    // A change as management clients see it (old and new value texts).
    struct CChange
    {
        std::string label;
        std::string inst;
        std::string oldValue;
        std::string newValue;
    };
    using ChangeCallback_t = std::function<void(const CChange&)>;

    virtual ~IApiBackend() = default;

    // Reads name patterns (a bare label, or a label followed by an instance pattern). body: object
    // label -> object instance -> value text, as the management client sees it (volatile values
    // apply). A pattern that matches nothing adds nothing.
    virtual CResult Read(const std::vector<std::string>& namePatterns) = 0;
    // The same read made at once on the caller's thread, when it needs no other thread (nothing
    // it reaches is volatile): true with result set. False: the read is to go through Read.
    virtual bool TryRead(const std::vector<std::string>& namePatterns, CResult& result)
    {
        (void)namePatterns;
        (void)result;
        return false;
    }

    // Runs job on the data model's own thread, behind the work handed over before it, and returns
    // at once: the calls a job makes there (Read, Transaction, RowCreate, RowDestroy) need no
    // further hand-off. False when the backend has no such thread or it is not running; the
    // caller then makes the calls from a thread of its own.
    virtual bool Submit(std::function<void()> job)
    {
        (void)job;
        return false;
    }

    // Runs the operations as one transaction: all or nothing. On refusal every refused operation
    // is listed with its message. body on success: whatever the backend reports per operation.
    virtual CResult Transaction(const std::vector<COpRequest>& ops) = 0;

    // Creates a row of a list with the given columns (object column -> value text), or removes one.
    virtual CResult RowCreate(const std::string& list, const std::string& row,
                              const nlohmann::json& columns) = 0;
    virtual CResult RowDestroy(const std::string& list, const std::string& row) = 0;

    // The declarations of the data model (no values).
    virtual CResult Schema() = 0;

    // The size bound of an upload for the named row of the "Upload" list; false when the row does
    // not exist.
    virtual bool UploadLimit(const std::string& row, uint64_t& maxBytes) = 0;

    // Announces a stored upload: fileName is the client's plain name, storedPath the file the API
    // wrote. On failure the API removes the stored file.
    virtual CResult Upload(const std::string& row, const std::string& fileName,
                           const std::string& storedPath) = 0;

    // Which changes an event stream follows.
    struct CEventFilter
    {
        std::vector<std::string> labels;  // each may hold "%" (instance-pattern rules); none: every label
        std::string instPattern = "%";    // instance pattern ("" as "%")

        bool Passes(const std::string& label, const std::string& inst) const
        {
            return (labels.empty() ||
                    std::any_of(labels.begin(), labels.end(),
                                [&](const std::string& pattern) { return CPattern::Match(pattern, label); })) &&
                   CPattern::Match(instPattern.empty() ? "%" : instPattern, inst);
        }
    };

    // The changes that pass the filter go to the callback, in order, from the backend's event
    // thread, until Unsubscribe returns. The callback must not block. Returns an id above 0, or 0
    // when the subscription cannot be made.
    virtual uint64_t Subscribe(const CEventFilter& filter, ChangeCallback_t callback) = 0;
    virtual void Unsubscribe(uint64_t id) = 0;

    // Secret variables are never returned by a read or sent in an event.
    virtual bool IsSecret(const std::string& label) const = 0;

    // Calls done(true) once the saved values of a result's pendingSave are on disk, done(false)
    // when they could not be written (the change stays made). Once, from any thread, perhaps at
    // once on the caller's; done must not block.
    virtual void WhenSaved(uint64_t pendingSave, std::function<void(bool saved)> done)
    {
        (void)pendingSave;
        done(true);
    }
};
}  // namespace ZEL
