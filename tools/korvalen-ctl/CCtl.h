#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "CApiClient.h"

// The commands of korvalen-ctl against one API endpoint. Each returns the process's exit status:
// 0 done, 1 refused or failed (the reason, and each refusal with the server's message, on the
// error stream). Plain output is for people; with json set the server's JSON goes out as it came,
// one document a line.
class CCtl
{
public:
    CCtl(const CApiClient& client, bool json, std::ostream& out, std::ostream& err);

    int Get(const std::string& label, const std::string& inst);
    int List(const std::string& pattern);
    int Set(const std::string& label, const std::string& inst, const std::string& value);
    int Txn(const std::string& text);
    int RowCreate(const std::string& list, const std::string& row,
                  const std::map<std::string, std::string>& columns);
    int RowDestroy(const std::string& list, const std::string& row);
    // Follows changes of the name pattern (every change when empty); ends after count changes
    // when count is above 0. A stream that ends or breaks is opened again after the last event
    // read, so no change is missed while the server keeps it; gives up when the server cannot be
    // reached again within the client's time-out.
    int Watch(const std::string& pattern, unsigned count);
    int Upload(const std::string& row, const std::string& path);
    int Schema();

    // ".0" stays as it is; "0" becomes ".0"; an empty instance stays empty.
    static std::string Instance(const std::string& inst);

private:
    // Sends the request; true with the answer's JSON when the server answered with a 2xx status.
    // Otherwise reports the failure and returns false. A request of one operation (set) reports
    // that operation's refusal alone, as it is the whole of the answer.
    bool Call(const std::string& method, const std::string& target, const std::string& body,
              const std::string& contentType, nlohmann::json& answer, bool oneOperation = false);
    // A change whose plain output is nothing: the exit status, the answer printed with json.
    int Send(const std::string& method, const std::string& target, const std::string& body,
             const std::string& contentType, bool oneOperation = false);
    int Fail(const std::string& message);
    // The server's message, then each refused operation with its own.
    void ReportError(const CApiClient::CResponse& response);
    // The one refused operation of the answer as one line, with the server's message; false
    // when the answer names no single refused operation.
    bool ReportOwnRefusal(const CApiClient::CResponse& response);
    // A variable read: "values" of the answer, false after reporting a failure.
    bool Read(const std::string& namePattern, nlohmann::json& values);

    const CApiClient& m_Client;
    bool m_Json;
    std::ostream& m_Out;
    std::ostream& m_Err;
};
