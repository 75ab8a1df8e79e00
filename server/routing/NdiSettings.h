#pragma once

#include <string>
#include <utility>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDBImage.h"
#include "COid.h"
#include "CRet.h"
#include "CSchedule.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"

// What the NDI input and output share: their list with its row handlers and their validator, and
// the check that refuses an empty text. They carry no media.
namespace NdiSettings
{
// A variable whose text must not be empty, with the refusal's message.
using Rule_t = std::pair<std::string, std::string>;

// Every instance of each rule's variable that the transaction concerns, in the order of the rules:
// the first empty text refuses the transaction with its rule's message.
ZEL::CRet CheckNotEmpty(const ZEL::CDBImage& image, const std::vector<Rule_t>& rules);

// The settings of one NDI input or output: the list `list` at its instance, whose rows and
// variables the framework keeps by itself (every row phase here does nothing), guarded by the
// validator. Nothing sends or receives NDI, and nothing reads these settings.
template <class Validator>
class CList : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    CList(ZEL::CZelServer& server, const std::string& list, const ZEL::COid& instance,
          QW::CSchedule& schedule)
        : m_Engine(server.GetDataEngine()),
          m_Schedule(schedule),
          m_Inst(instance),
          m_Log(log4cpp::Category::getInstance("kvz." + list + instance.OidStr()))
    {
        m_Engine.CreateList(list, m_Inst, this);
        m_Engine.RegRecordRowHandler(list, m_Inst, this);
        m_Engine.RegRowCreateHandler(list, m_Inst, this);
        m_Engine.RegRowDestroyHandler(list, m_Inst, this);
        m_Engine.RegOpDependencyValidator(&m_Validator);
    }
    // The engine never calls the handler or the validator once they are gone; the list and its
    // rows stay.
    ~CList() override
    {
        m_Engine.UnregisterHandler(&m_Validator);
        m_Engine.UnregisterHandler(this);
    }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    void HandleEvent(const std::string&, const ZEL::COid&, const std::string&, const std::string&,
                     const ZEL::CParam&) override
    {
    }
    void RecordRowDestroy(ZEL::COpS&, ZEL::CTxnS&, ZEL::CServerDataEngine&) override {}
    void RecordRowCreate(ZEL::CRowS&, ZEL::CTxnS&, ZEL::CServerDataEngine&) override {}
    void ExecuteRowDestroy(ZEL::COpS&, ZEL::CTxnS&, ZEL::CServerDataEngine&) override {}
    void ExecuteRowCreate(ZEL::CRowS&, ZEL::CTxnS&, ZEL::CServerDataEngine&) override {}

private:
    ZEL::CServerDataEngine& m_Engine;
    [[maybe_unused]] QW::CSchedule& m_Schedule;
    const ZEL::COid m_Inst;
    [[maybe_unused]] log4cpp::Category& m_Log;  // nothing is logged on it
    Validator m_Validator;
};
}  // namespace NdiSettings
