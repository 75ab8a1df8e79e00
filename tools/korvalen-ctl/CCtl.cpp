#include "CCtl.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using nlohmann::json;

namespace
{
const char* const kPrefix = "korvalen-ctl: ";

// The label and instance pattern of a name pattern: the label runs to the first ".".
void SplitPattern(const std::string& pattern, std::string& label, std::string& inst)
{
    const size_t dot = pattern.find('.');
    label = pattern.substr(0, dot);
    inst = dot == std::string::npos ? "" : pattern.substr(dot);
}

// A value of the server's answer as text: a text as it is, anything else as JSON. The answer is
// another program's data, so a member of an unexpected type is shown, never taken on trust.
std::string Shown(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A member of an object in the answer as text; fallback when the member is missing.
std::string Member(const json& object, const char* key, const std::string& fallback = "")
{
    const auto found = object.find(key);
    return found == object.end() ? fallback : Shown(*found);
}
}  // namespace

CCtl::CCtl(const CApiClient& client, bool json, std::ostream& out, std::ostream& err)
    : m_Client(client), m_Json(json), m_Out(out), m_Err(err)
{
}

std::string CCtl::Instance(const std::string& inst)
{
    if (inst.empty() || inst.front() == '.')
        return inst;
    return "." + inst;
}

int CCtl::Fail(const std::string& message)
{
    m_Err << kPrefix << message << std::endl;
    return 1;
}

bool CCtl::ReportOwnRefusal(const CApiClient::CResponse& response)
{
    const json body = json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("refused") || !body["refused"].is_array() ||
        body["refused"].size() != 1 || !body["refused"][0].is_object())
        return false;
    const json& refusal = body["refused"][0];
    const std::string message = Member(refusal, "message");
    m_Err << kPrefix << "refused: " << Member(refusal, "label") << " " << Member(refusal, "inst")
          << (message.empty() ? "" : ": " + message) << std::endl;
    return true;
}

void CCtl::ReportError(const CApiClient::CResponse& response)
{
    const json body = json::parse(response.body, nullptr, false);
    std::string message;
    if (body.is_object() && body.contains("error") && body["error"].is_object() &&
        body["error"].value("message", json()).is_string())
        message = body["error"]["message"].get<std::string>();
    else
        message = response.body.substr(0, 200);
    m_Err << kPrefix << (message.empty() ? "the server answered" : message) << " (HTTP " << response.status
          << ")" << std::endl;
    if (body.is_object() && body.contains("refused") && body["refused"].is_array())
    {
        for (const json& refusal : body["refused"])
        {
            if (!refusal.is_object())
                continue;
            m_Err << kPrefix << "refused: operation " << Member(refusal, "index", "0") << " ("
                  << Member(refusal, "label") << " " << Member(refusal, "inst")
                  << "): " << Member(refusal, "message") << std::endl;
        }
    }
}

bool CCtl::Call(const std::string& method, const std::string& target, const std::string& body,
                const std::string& contentType, json& answer, bool oneOperation)
{
    CApiClient::CResponse response;
    std::string why;
    if (!m_Client.Request(method, target, body, contentType, response, why))
    {
        Fail(why);
        return false;
    }
    if (response.status < 200 || response.status >= 300)
    {
        if (!oneOperation || !ReportOwnRefusal(response))
            ReportError(response);
        return false;
    }
    answer = json::parse(response.body, nullptr, false);
    if (answer.is_discarded())
    {
        Fail("the server's answer is not JSON");
        return false;
    }
    return true;
}

int CCtl::Send(const std::string& method, const std::string& target, const std::string& body,
               const std::string& contentType, bool oneOperation)
{
    json answer;
    if (!Call(method, target, body, contentType, answer, oneOperation))
        return 1;
    if (m_Json)
        m_Out << answer.dump() << std::endl;
    return 0;
}

bool CCtl::Read(const std::string& namePattern, json& values)
{
    json answer;
    if (!Call("GET", "/api/v1/vars?name=" + CApiClient::Escape(namePattern), "", "", answer))
        return false;
    if (m_Json)
        m_Out << answer.dump() << std::endl;
    values = answer.is_object() && answer.contains("values") && answer["values"].is_object()
                 ? answer["values"]
                 : json::object();
    return true;
}

int CCtl::Get(const std::string& label, const std::string& inst)
{
    if (label.empty() || label.find_first_of(".%") != std::string::npos)
        return Fail("get needs a plain label (use list for patterns): " + label);
    json values;
    if (!Read(label + inst, values))
        return 1;
    const json none = json::object();
    const json& instances = values.contains(label) && values[label].is_object() ? values[label] : none;
    if (instances.empty())
        return Fail("no value of " + label + (inst.empty() ? "" : " at " + inst));
    if (m_Json)
        return 0;
    if (!inst.empty() && inst.find('%') == std::string::npos && instances.size() == 1 &&
        instances.contains(inst))
    {
        m_Out << Shown(instances[inst]) << std::endl;
        return 0;
    }
    for (const auto& [instance, value] : instances.items())
        m_Out << instance << " " << Shown(value) << std::endl;
    return 0;
}

int CCtl::List(const std::string& pattern)
{
    if (pattern.empty())
        return Fail("list needs a name pattern, such as unit% or ipmxinputState.1.%");
    json values;
    if (!Read(pattern, values))
        return 1;
    if (m_Json)
        return 0;
    for (const auto& [label, instances] : values.items())
    {
        if (!instances.is_object())
            continue;
        for (const auto& [instance, value] : instances.items())
            m_Out << label << " " << instance << " " << Shown(value) << std::endl;
    }
    return 0;
}

int CCtl::Set(const std::string& label, const std::string& inst, const std::string& value)
{
    const json request = {{"ops", json::array({{{"label", label}, {"inst", inst}, {"value", value}}})}};
    return Send("POST", "/api/v1/txn", request.dump(), "application/json", true);
}

int CCtl::Txn(const std::string& text)
{
    json request = json::parse(text, nullptr, false);
    if (request.is_discarded())
        return Fail("the transaction is not JSON");
    if (request.is_array())
        request = json{{"ops", request}};
    if (!request.is_object() || !request.contains("ops") || !request["ops"].is_array())
        return Fail(
            "a transaction is {\"ops\": [{\"label\": ..., \"inst\": ..., \"value\": ...}, ...]} or that "
            "list");
    return Send("POST", "/api/v1/txn", request.dump(), "application/json");
}

int CCtl::RowCreate(const std::string& list, const std::string& row,
                    const std::map<std::string, std::string>& columns)
{
    json body = {{"list", list}, {"row", row}, {"columns", json::object()}};
    for (const auto& [column, value] : columns)
        body["columns"][column] = value;
    return Send("POST", "/api/v1/rows", body.dump(), "application/json");
}

int CCtl::RowDestroy(const std::string& list, const std::string& row)
{
    return Send("DELETE", "/api/v1/rows?list=" + CApiClient::Escape(list) + "&row=" + CApiClient::Escape(row),
                "", "");
}

int CCtl::Watch(const std::string& pattern, unsigned count)
{
    std::string target = "/api/v1/events";
    if (!pattern.empty())
    {
        std::string label;
        std::string inst;
        SplitPattern(pattern, label, inst);
        target += "?label=" + CApiClient::Escape(label);
        if (!inst.empty())
            target += "&inst=" + CApiClient::Escape(inst);
    }
    const std::string what = pattern.empty() ? "every change" : pattern;
    unsigned seen = 0;
    unsigned opened = 0;
    bool broken = false;
    const auto onEvent = [&](const std::string& event)
    {
        std::istringstream lines(event);
        std::string data;
        std::string type;
        for (std::string line; std::getline(lines, line);)
        {
            if (line == ": subscribed")
                m_Err << kPrefix << "watching " << what << (opened++ == 0 ? "" : " again") << std::endl;
            else if (line.compare(0, 7, "event: ") == 0)
                type = line.substr(7);
            else if (line.compare(0, 6, "data: ") == 0)
                data += line.substr(6);
        }
        if (type == "reset")
        {
            m_Err << kPrefix << "the server could not resume the stream: changes may have been missed; read the "
                  << "values again" << std::endl;
            return true;
        }
        if (data.empty())
            return true;
        const json change = json::parse(data, nullptr, false);
        if (!change.is_object())
        {
            broken = true;
            return false;
        }
        if (m_Json)
            m_Out << change.dump() << std::endl;
        else
            m_Out << Member(change, "label") << " " << Member(change, "inst") << " "
                  << Member(change, "value") << std::endl;
        return count == 0 || ++seen < count;
    };
    // A stream that ends is opened again where it left off (the server replays what came in
    // between), for as long as the server can be reached again within the time-out.
    const auto patience = std::chrono::milliseconds(m_Client.TimeoutMs());
    auto lost = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(100);
    std::string lastEventId;
    for (;;)
    {
        CApiClient::CResponse response;
        std::string why;
        const unsigned openedBefore = opened;
        const CApiClient::StreamEnd_e end = m_Client.Stream(target, lastEventId, onEvent, response, why);
        if (end == CApiClient::STREAM_STOPPED)
            return broken ? Fail("the server sent a change that is not JSON") : 0;
        // A server that is stopping or full answers 503: worth waiting for, like one that is away.
        const bool retry = end == CApiClient::STREAM_ENDED || end == CApiClient::STREAM_UNREACHABLE ||
                           (end == CApiClient::STREAM_REFUSED && response.status == 503);
        if (!retry || opened == 0)
        {
            if (end == CApiClient::STREAM_REFUSED)
            {
                ReportError(response);
                return 1;
            }
            return Fail(why);
        }
        const auto now = std::chrono::steady_clock::now();
        if (opened != openedBefore)
        {
            lost = now;
            pause = std::chrono::milliseconds(100);
            m_Err << kPrefix << why << "; reconnecting" << std::endl;
        }
        else if (now - lost >= patience)
        {
            if (end == CApiClient::STREAM_REFUSED)
                ReportError(response);
            return Fail("the event stream could not be opened again" +
                        (end == CApiClient::STREAM_REFUSED ? std::string() : ": " + why));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
}

int CCtl::Upload(const std::string& row, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail("cannot read " + path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    json answer;
    if (!Call("POST", "/api/v1/upload?row=" + CApiClient::Escape(row) + "&name=" + CApiClient::Escape(name),
              bytes.str(), "application/octet-stream", answer))
        return 1;
    if (m_Json)
        m_Out << answer.dump() << std::endl;
    else
        m_Out << "uploaded " << name << " to " << row << std::endl;
    return 0;
}

int CCtl::Schema()
{
    json answer;
    if (!Call("GET", "/api/v1/schema", "", "", answer))
        return 1;
    m_Out << (m_Json ? answer.dump() : answer.dump(2)) << std::endl;
    return 0;
}
