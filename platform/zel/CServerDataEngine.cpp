/*
 * Holds the values, groups, lists and rows of the data model in memory and carries each change to
 * those who asked for it. Reads and server writes work on the maps under m_Mutex on the caller's
 * thread. Notifications, condition handling and client transactions are queued as jobs that one
 * framework thread runs in order, with the mutex released. Stored changes to saved variables raise
 * a generation number, and a second thread writes the file after a delay, or sooner when a client
 * waits for it. Methods ending in Locked expect m_Mutex to be held by the caller. Handlers and
 * sinks must be withdrawn before they are destroyed, since the engine keeps plain pointers to
 * them.
 */
#include "CServerDataEngine.h"

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

#include <log4cpp/Category.hh>

#include "CApiJson.h"
#include "CEngineRegistry.h"
#include "CPattern.h"
#include "CRowS.h"
#include "CTxnRunner.h"
#include "CZelFunctorFactory.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "LogText.h"
#include "Path.h"

namespace ZEL
{
namespace
{
log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.engine"); }

// RaiseSysEvent appends first and then drops from the front, so the 1001st event pushes out the
// oldest one.
constexpr size_t kSysEventLogSize = 1000;
const char* const kSysConditionList = "SysCondition";

// Called from the constructor's initializer list to build m_Saved, so it works from the argument
// alone and touches no member.
std::string SavedPathFor(const CEngineConfig& config)
{
    return config.savedPath.empty() ? std::string("/var/config/zel/saved.json") : config.savedPath;
}

// Drops each entry equal to item and keeps the order of the rest; a list without the item is left
// unchanged, so withdrawing twice does no harm.
template <class T>
void EraseValue(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Registering the same handler twice keeps one entry.
template <class T>
void AddOnce(std::vector<T*>& list, T* item)
{
    // Null is ignored, which lets CreateList pass its optional validator straight through.
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end())
    {
        list.push_back(item);
    }
}
}  // namespace

// ---- Life ---------------------------------------------------------------------------------------

CServerDataEngine::CServerDataEngine(const CEngineConfig& config) : m_Config(config), m_Saved(SavedPathFor(config))
{
    // The result is not tested: a schema file with an error is left out whole and the engine goes
    // on with the others. The schema must be in place before RestoreSaved, which looks up each
    // saved label and checks its value against the declaration. After this it stays unchanged,
    // which is why IsSecret and IsVolatile read it without the mutex.
    m_Schema.Load(config.schemaPaths);
    // The thread that builds the engine counts as attached for its whole life.
    AttachThread();
    RestoreSaved();
    // The engine fills this list itself in RunCondition. Entering ".0" with a null handler gives
    // its rows a known parent while leaving no component to be called for them.
    if (const CSchema::CTable* conditions = m_Schema.FindTable(kSysConditionList); conditions != nullptr && conditions->isList)
    {
        m_Lists[kSysConditionList][COid(".0")] = nullptr;
    }
    CEngineRegistry::Add(this);
}

CServerDataEngine::~CServerDataEngine()
{
    // Both threads are joined before anything else is taken down, so no job and no save runs
    // against a half-destroyed engine.
    Stop();
    CEngineRegistry::Remove(this);
    // The engine may be destroyed on another thread than the one that built it, so only a thread
    // that is attached is detached.
    if (IsThreadAttached())
    {
        DetachThread();
    }
}

// Starts the framework thread and the saver; a second call while running changes nothing and
// returns true. The mutex is held throughout, and ThreadMain needs it before it takes its first
// job, so m_ThreadId is set by the time OnFrameworkThread is asked from within a job.
bool CServerDataEngine::Start()
{
    Lock_t lock(m_Mutex);
    if (m_Running)
    {
        return true;
    }
    m_Stopping = false;
    m_Running = true;
    m_Thread = std::thread([this] { ThreadMain(); });
    m_ThreadId = m_Thread.get_id();
    m_SaverStopping = false;
    m_SaverRunning = true;
    m_SaveThread = std::thread([this] { SaverMain(); });
    return true;
}

// Ends the framework thread first and the saver second. The order matters because jobs still in
// the queue may change saved values, which the saver then has to write. Calling it again is
// allowed: with no thread left to join it just writes the file once more.
void CServerDataEngine::Stop()
{
    {
        Lock_t lock(m_Mutex);
        if (m_Running)
        {
            // A thread cannot join itself. Returning before m_Stopping is set leaves the engine
            // running as if nothing had been called.
            if (OnFrameworkThread())
            {
                Log().error("Stop called on the framework thread; ignored");
                return;
            }
            // From here on RunOnFrameworkThread and PostClientWork refuse new work, while
            // ThreadMain still runs the jobs already queued before it ends.
            m_Stopping = true;
            m_Wake.NotifyAll();
        }
    }
    // Joined without the mutex, which the thread needs to finish its remaining jobs.
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
    bool saverRan = false;
    {
        Lock_t lock(m_Mutex);
        m_Running = false;
        m_ThreadId = std::thread::id();
        // Wakes those blocked in WaitForEvents, whose condition also ends when m_Running is false.
        NotifyIdleLocked();
        // The saver writes what is left, and settles every client still waiting, before it ends.
        m_SaverStopping = true;
        m_SaveWake.NotifyAll();
    }
    if (m_SaveThread.joinable())
    {
        m_SaveThread.join();
        saverRan = true;
    }
    // No saver was there to write the last changes, for instance when the engine was never
    // started, so the file is written here on the caller's thread.
    if (!saverRan)
    {
        SaveNow();
    }
}

bool CServerDataEngine::IsRunning() const
{
    Lock_t lock(m_Mutex);
    // Already false while Stop is waiting for the queue to drain.
    return m_Running && !m_Stopping;
}

void CServerDataEngine::SetStrict(bool strict)
{
    Lock_t lock(m_Mutex);
    m_Config.strict = strict;
}

bool CServerDataEngine::OnFrameworkThread() const
{
    // Reads m_Running and m_ThreadId without locking, so the callers in this class hold m_Mutex.
    return m_Running && std::this_thread::get_id() == m_ThreadId;
}

// ---- Reads --------------------------------------------------------------------------------------

bool CServerDataEngine::RowExistsLocked(const std::string& list, const COid& row, const CTxnOverlay* overlay) const
{
    return RowParentLocked(list, row, overlay) != nullptr;
}

// Gives the parent of a row, or null when the row does not exist. An entry in the overlay decides
// alone: a parent there means the transaction adds or keeps the row, an empty one means it removes
// the row, even if m_Rows still has it. The pointer leads into one of the maps, so it must not be
// used after the mutex is released or the row erased.
const COid* CServerDataEngine::RowParentLocked(const std::string& list, const COid& row,
                                               const CTxnOverlay* overlay) const
{
    if (overlay != nullptr)
    {
        auto l = overlay->rows.find(list);
        if (l != overlay->rows.end())
        {
            auto r = l->second.find(row);
            if (r != l->second.end())
            {
                return r->second ? &*r->second : nullptr;
            }
        }
    }
    auto l = m_Rows.find(list);
    if (l == m_Rows.end())
    {
        return nullptr;
    }
    auto r = l->second.find(row);
    return r == l->second.end() ? nullptr : &r->second;
}

// A group instance exists from CreateGroup on, even when its handler is null. UnregisterHandler
// clears the handler but leaves the entry, so the defaults of the group stay readable after its
// component has gone.
bool CServerDataEngine::InstanceExistsLocked(const CSchema::CTable& table, const COid& inst,
                                             const CTxnOverlay* overlay) const
{
    if (table.isList)
    {
        return RowExistsLocked(table.name, inst, overlay);
    }
    auto g = m_Groups.find(table.name);
    return g != m_Groups.end() && g->second.count(inst) != 0;
}

// A default counts as a value only where the instance exists. An undeclared label has no default,
// and neither has a declared column at a row that is not there.
bool CServerDataEngine::DefaultLocked(const CSchema::CVar* var, const COid& inst, const CTxnOverlay* overlay,
                                      std::string& value) const
{
    if (var == nullptr)
    {
        return false;
    }
    const CSchema::CTable* table = m_Schema.FindTable(var->table);
    if (table == nullptr || !InstanceExistsLocked(*table, inst, overlay))
    {
        return false;
    }
    value = var->def;
    return true;
}

// Looks for a value in four steps: the transaction's own write, then its row removals, then the
// stored value, then the default. With a default of "5", a stored "7" and an overlay value of "9"
// the result is "9"; without the overlay it is "7", and with nothing stored it is "5".
bool CServerDataEngine::FindValueLocked(const std::string& label, const COid& inst, const CTxnOverlay* overlay,
                                        bool useDefault, std::string& value) const
{
    if (overlay != nullptr)
    {
        auto l = overlay->values.find(label);
        if (l != overlay->values.end())
        {
            auto v = l->second.find(inst);
            if (v != l->second.end())
            {
                value = v->second;
                return true;
            }
        }
        // A row the transaction removes takes its values with it.
        const CSchema::CTable* table = m_Schema.OwnerTable(label);
        if (table != nullptr && table->isList)
        {
            auto rl = overlay->rows.find(table->name);
            if (rl != overlay->rows.end())
            {
                auto r = rl->second.find(inst);
                if (r != rl->second.end() && !r->second)
                {
                    return false;
                }
            }
        }
    }
    auto l = m_Values.find(label);
    if (l != m_Values.end())
    {
        auto v = l->second.find(inst);
        if (v != l->second.end())
        {
            value = v->second;
            return true;
        }
    }
    // Callers pass useDefault as false to tell a value that is really held from one that is merely
    // implied, as CreateGroup does for saved values and CheckConditionsLocked for the last known
    // state.
    return useDefault && DefaultLocked(m_Schema.FindVar(label), inst, overlay, value);
}

// Lists the instances that exist as the transaction sees them: the registered instances of a
// group, or the rows of a list. The overlay is not consulted for a group.
std::vector<COid> CServerDataEngine::TableInstancesLocked(const CSchema::CTable& table,
                                                          const CTxnOverlay* overlay) const
{
    std::vector<COid> out;
    if (!table.isList)
    {
        auto g = m_Groups.find(table.name);
        if (g != m_Groups.end())
        {
            for (const auto& [inst, _] : g->second)
            {
                out.push_back(inst);
            }
        }
        return out;
    }
    // Stored rows go in as present, then the overlay's entries overwrite them. With .1 and .2
    // stored, and an overlay that removes .2 and adds .3, the result is .1 and .3.
    std::map<COid, bool> rows;
    auto r = m_Rows.find(table.name);
    if (r != m_Rows.end())
    {
        for (const auto& [row, _] : r->second)
        {
            rows[row] = true;
        }
    }
    if (overlay != nullptr)
    {
        auto o = overlay->rows.find(table.name);
        if (o != overlay->rows.end())
        {
            for (const auto& [row, parent] : o->second)
            {
                rows[row] = parent.has_value();
            }
        }
    }
    for (const auto& [row, present] : rows)
    {
        if (present)
        {
            out.push_back(row);
        }
    }
    return out;
}

// Builds the column in layers, each overwriting the one before: defaults of the existing
// instances, stored values, values written by the transaction. Stored values are included even for
// a label the schema does not declare; such a label just gets no defaults.
std::map<COid, std::string> CServerDataEngine::InstancesLocked(const std::string& label,
                                                               const CTxnOverlay* overlay) const
{
    std::map<COid, std::string> out;
    const CSchema::CTable* table = m_Schema.OwnerTable(label);
    const CSchema::CVar* var = m_Schema.FindVar(label);
    if (table != nullptr && var != nullptr)
    {
        for (const COid& inst : TableInstancesLocked(*table, overlay))
        {
            out[inst] = var->def;
        }
    }
    auto l = m_Values.find(label);
    if (l != m_Values.end())
    {
        for (const auto& [inst, value] : l->second)
        {
            out[inst] = value;
        }
    }
    if (overlay != nullptr)
    {
        auto o = overlay->values.find(label);
        if (o != overlay->values.end())
        {
            for (const auto& [inst, value] : o->second)
            {
                out[inst] = value;
            }
        }
        // Done last, since the layers above have put back the stored values of rows that the
        // transaction removes.
        if (table != nullptr && table->isList)
        {
            auto rl = overlay->rows.find(table->name);
            if (rl != overlay->rows.end())
            {
                for (const auto& [row, parent] : rl->second)
                {
                    if (!parent)
                    {
                        out.erase(row);
                    }
                }
            }
        }
    }
    return out;
}

// Narrows a pattern down to the labels that could match. The result may hold too many, so
// ReadColumnsImpl still matches label and instance together. A bare label is returned without
// checking that it exists; an unknown one simply yields no instances later.
std::vector<std::string> CServerDataEngine::LabelsForPatternLocked(const std::string& namePattern,
                                                                   const CTxnOverlay* overlay) const
{
    std::set<std::string> labels;
    if (CPattern::IsBareLabel(namePattern))
    {
        labels.insert(namePattern);
        return {namePattern};
    }
    // Every label that begins with the pattern's literal start could match.
    std::string literal = namePattern.substr(0, namePattern.find('%'));
    // The map keys are labels without an instance. Literal text that runs on beyond the label part
    // would match no key, so the shorter of the two texts becomes the search prefix.
    std::string labelPart = CPattern::LabelPart(namePattern);
    std::string prefix = literal.size() < labelPart.size() ? literal : labelPart;
    // Keys that share a prefix lie next to each other in a sorted map, so the walk starts at the
    // first candidate and stops at the first key without the prefix. A pattern that starts with
    // '%' has an empty prefix and goes through the whole map. The set removes labels found in
    // several maps.
    auto collect = [&](const auto& map) {
        for (auto it = map.lower_bound(prefix); it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0;
             ++it)
        {
            labels.insert(it->first);
        }
    };
    collect(m_Values);
    collect(m_Schema.Vars());
    if (overlay != nullptr)
    {
        collect(overlay->values);
    }
    return {labels.begin(), labels.end()};
}

CRet CServerDataEngine::GetVarImpl(std::string_view label, const COid& inst, bool useDefault,
                                   const CTxnOverlay* overlay) const
{
    std::string value;
    bool found;
    {
        ReadLock_t lock(m_Mutex);
        if (overlay == nullptr)
        {
            // A stored value, the common case: found as the label is given, copied once.
            if (auto l = m_Values.find(label); l != m_Values.end())
            {
                if (auto v = l->second.find(inst); v != l->second.end())
                {
                    return CRet::Text(v->second);
                }
            }
        }
        // Reached when nothing is stored or an overlay must be considered first. For a plain read
        // only the default can still provide a value here.
        found = FindValueLocked(std::string(label), inst, overlay, useDefault, value);
    }
    if (!found)
    {
        // A declared variable fails here too when its instance does not exist or when the caller
        // asked for no default.
        return CRet::Fail("no value of " + std::string(label) + " at " + inst.OidStr(), CParam(CParam::PT_NULL), 0);
    }
    return CRet::Text(value);
}

// The common part of column reads, value searches and client reads. With value set, only instances
// holding exactly that text are kept; with forClient set, secret variables are left out. One
// pattern that is not a text refuses the whole call.
CRet CServerDataEngine::ReadColumnsImpl(const CParam& namePatterns, const CTxnOverlay* overlay,
                                        const std::string* value, bool forClient) const
{
    std::vector<std::string> patterns;
    if (namePatterns.IsArray())
    {
        for (size_t i = 0; i < namePatterns.Length(); ++i)
        {
            if (!namePatterns[i].IsText())
            {
                return CRet::Fail("a name pattern is a text", CParam(CParam::PT_NULL), 0);
            }
            patterns.push_back(namePatterns[i].ToString());
        }
    }
    else if (namePatterns.IsText())
    {
        patterns.push_back(namePatterns.ToString());
    }
    else
    {
        return CRet::Fail("name patterns are a text or a list of texts", CParam(CParam::PT_NULL), 0);
    }
    // label -> instance -> value; one label may be reached by several patterns.
    std::map<std::string, std::map<COid, std::string>> found;
    // Keeps the order in which labels first gave an instance, which the sorted map would lose. The
    // patterns "b" and "a" thus give the columns b, a.
    std::vector<std::string> order;
    {
        ReadLock_t lock(m_Mutex);
        for (const auto& pattern : patterns)
        {
            // A bare label takes in its instances without a pattern match, so the text of label
            // plus instance need not be built for each.
            bool bare = CPattern::IsBareLabel(pattern);
            for (const auto& label : LabelsForPatternLocked(pattern, overlay))
            {
                // Passed over without an error: a client that reads only a secret gets a success
                // with an empty object, just as for a label that has no instances.
                if (forClient && IsSecret(label))
                {
                    continue;
                }
                for (auto& [inst, text] : InstancesLocked(label, overlay))
                {
                    if (value != nullptr && text != *value)
                    {
                        continue;
                    }
                    if (!bare && !CPattern::Match(pattern, label + inst.OidStr()))
                    {
                        continue;
                    }
                    auto [it, added] = found.try_emplace(label);
                    if (added)
                    {
                        order.push_back(label);
                    }
                    it->second[inst] = text;
                }
            }
        }
    }
    CRet ret(true);
    if (found.empty())
    {
        // Finding nothing is a success in both cases, but a value search answers null where a
        // plain read answers an empty object.
        ret.Val() = value != nullptr ? CParam(CParam::PT_NULL) : CParam(CParam::PT_OBJECT);
        return ret;
    }
    CParam out(CParam::PT_OBJECT);
    for (const auto& label : order)
    {
        CParam& column = out[label];
        column = CParam(CParam::PT_OBJECT);
        for (const auto& [inst, text] : found[label])
        {
            column[inst.OidStr()] = CParam(text);
        }
    }
    ret.Val() = std::move(out);
    return ret;
}

// A table name may carry its own instance, which then takes the place of inst. For a group the
// instance selects the group instance itself; for a list it selects the rows under that parent.
// Unset columns are filled with their defaults.
CRet CServerDataEngine::ReadTablesImpl(const CParam& tableNames, const COid& inst, const CTxnOverlay* overlay) const
{
    std::vector<std::string> names;
    if (tableNames.IsArray())
    {
        for (size_t i = 0; i < tableNames.Length(); ++i)
        {
            names.push_back(tableNames[i].ToString());
        }
    }
    else if (tableNames.IsText())
    {
        names.push_back(tableNames.ToString());
    }
    else
    {
        return CRet::Fail("table names are a text or a list of texts", CParam(CParam::PT_NULL), 0);
    }
    CParam out(CParam::PT_OBJECT);
    bool allFound = true;
    ReadLock_t lock(m_Mutex);
    for (const auto& given : names)
    {
        // Splits at the first dot: "tab.1.2" gives the name "tab" and the instance ".1.2". Without
        // a dot the whole text is the name and inst applies.
        size_t dot = given.find('.');
        std::string name = given.substr(0, dot);
        COid selected = dot == std::string::npos ? inst : COid(given.substr(dot));
        // ".0" stands for no restriction, whether it came with the name or as inst. An empty inst
        // means the same, but only for a name without an instance of its own.
        bool every = selected == COid(".0") || (dot == std::string::npos && inst.IsEmpty());
        const CSchema::CTable* table = m_Schema.FindTable(name);
        if (table == nullptr)
        {
            // The remaining tables are still read. The call then ends as a failure whose value
            // holds the tables that were found.
            allFound = false;
            continue;
        }
        // Keyed by the text as given and not by the bare name, so the same table can be asked for
        // at two instances in one call.
        CParam& tableOut = out[given];
        tableOut = CParam(CParam::PT_OBJECT);
        for (const COid& instance : TableInstancesLocked(*table, overlay))
        {
            if (!every)
            {
                const COid* parent = table->isList ? RowParentLocked(name, instance, overlay) : &instance;
                if (parent == nullptr || *parent != selected)
                {
                    continue;
                }
            }
            CParam& row = tableOut[instance.OidStr()];
            row = CParam(CParam::PT_OBJECT);
            for (const auto& label : table->labels)
            {
                std::string text;
                if (FindValueLocked(label, instance, overlay, true, text))
                {
                    row[label] = CParam(text);
                }
            }
        }
    }
    CRet ret(allFound);
    if (!allFound)
    {
        ret.SetMessage("unknown table name");
    }
    ret.Val() = std::move(out);
    return ret;
}

CRet CServerDataEngine::DoGetVar(std::string_view, std::string_view label, const COid& inst, bool useDefault) const
{
    CheckAttached("GetVar");
    return GetVarImpl(label, inst, useDefault, nullptr);
}

CRet CServerDataEngine::DoReadColumns(const std::string&, const CParam& namePatterns) const
{
    CheckAttached("ReadColumns");
    return ReadColumnsImpl(namePatterns, nullptr, nullptr, false);
}

// Reads the stored values first and then, if asked, lets the owners of volatile variables replace
// theirs. The first part needs no framework thread; the second does when a volatile variable is
// among the results.
CRet CServerDataEngine::DoReadTables(const std::string&, const CParam& tableNames, const COid& inst,
                                     bool withVolatile) const
{
    CheckAttached("ReadTables");
    CRet ret = ReadTablesImpl(tableNames, inst, nullptr);
    if (!withVolatile)
    {
        return ret;
    }
    std::vector<CVolatileSlot> slots;
    CParam& tables = ret.Val();
    for (size_t t = 0; t < tables.Length(); ++t)
    {
        CParam& table = tables[tables.GetKey(t)];
        for (size_t r = 0; r < table.Length(); ++r)
        {
            std::string instText = table.GetKey(r);
            CParam& row = table[instText];
            for (size_t v = 0; v < row.Length(); ++v)
            {
                std::string label = row.GetKey(v);
                if (IsVolatile(label))
                {
                    // The slot points at the cell inside ret. Nothing may be added to the tables
                    // between here and AnswerVolatile, as that could move the cells.
                    slots.push_back(CVolatileSlot{label, COid(instText), &row[label]});
                }
            }
        }
    }
    AnswerVolatile(slots);
    return ret;
}

CRet CServerDataEngine::DoFindByValue(const std::string&, const std::string& namePattern,
                                      const std::string& value) const
{
    CheckAttached("FindByValue");
    return ReadColumnsImpl(CParam(namePattern), nullptr, &value, false);
}

bool CServerDataEngine::IsSecret(const std::string& label) const
{
    // An undeclared label counts as not secret.
    const CSchema::CVar* var = m_Schema.FindVar(label);
    return var != nullptr && var->secret;
}

// ---- Writes -------------------------------------------------------------------------------------

void CServerDataEngine::EnqueueLocked(CJob job)
{
    // Jobs are taken from the front and added at the back, so listeners learn of changes in the
    // order in which they were stored.
    m_Queue.push_back(std::move(job));
    m_Wake.NotifyOne();
}

void CServerDataEngine::StoreLocked(const std::string& label, const COid& inst, const std::string& value, bool force,
                                    bool notify, bool isAction)
{
    // The single place where a running engine sets a stored value. It decides whether the write is
    // a change, queues the event, notes the saved column and lets conditions react. The value is
    // visible to readers as soon as the mutex is released, which is usually before the listeners
    // hear of it.
    const CSchema::CVar* var = m_Schema.FindVar(label);
    // try_emplace tells "nothing stored" apart from a stored empty text; the two are treated
    // differently below.
    auto [slot, added] = m_Values[label].try_emplace(inst);
    const bool queue = notify && (force || isAction);  // an event even for an equal value
    std::string old;
    bool changed;
    // With a default of "5", storing "5" for the first time at an existing instance is no change,
    // while storing "7" is a change from "5" to "7". At an instance that does not exist yet, "5"
    // is a change from an empty old value; InsertRowLocked relies on this.
    if (added)
    {
        // Nothing stored yet: the value held is the default of an existing instance, if any.
        changed = !DefaultLocked(var, inst, nullptr, old) || old != value;
        slot->second = value;
    }
    else if (slot->second != value)
    {
        changed = true;
        old = std::exchange(slot->second, value);
    }
    else
    {
        changed = false;
        // An equal value that nobody needs to hear about ends here. With force, or for an action,
        // the write goes on to queue an event whose old and new value are the same.
        if (!queue)
        {
            return;
        }
        old = value;
    }
    // A changed value needs only notify to be announced; an unchanged one also needs force or
    // isAction. With notify false nothing is queued in either case.
    if (changed ? notify : queue)
    {
        CJob job;
        job.kind = CJob::JOB_CHANGE;
        job.label = label;
        job.inst = inst;
        job.oldValue = std::move(old);
        job.newValue = value;
        EnqueueLocked(std::move(job));
    }
    if (var != nullptr && var->saved && (added || changed))
    {
        // A value stored equal to its default is no change, but the file holds it from now on.
        SavedColumnChangedLocked(label);
    }
    // A repeated value neither schedules a save nor reaches the conditions, even when an event was
    // queued for it.
    if (!changed)
    {
        return;
    }
    if (var != nullptr && var->saved)
    {
        // Only a real change starts the save delay. A first value equal to its default merely goes
        // along with the next write.
        MarkSavedDirtyLocked();
    }
    // Comes after the event was queued, so that listeners see the change of the source before the
    // change of the condition it causes. A condition is stored through StoreLocked again, so a
    // condition may itself be the source of another.
    CheckConditionsLocked(label, inst, value);
}

CRet CServerDataEngine::UpdateVar(const std::string& label, const COid& inst, const std::string& value, bool force,
                                  const CParam&, bool notify)
{
    CheckAttached("UpdateVar");
    // A dot would make the label run into the instance that is appended to it for matching, and
    // '%' is the pattern sign.
    if (label.empty() || label.find_first_of(".%") != std::string::npos)
    {
        Log().error("UpdateVar refused: \"%s\" is not a label", label.c_str());
        return CRet::Fail("not a label: " + label, CParam(CParam::PT_NULL), 0);
    }
    Lock_t lock(m_Mutex);
    // Condition labels are accepted although they are not declared as variables.
    if (m_Schema.FindVar(label) == nullptr && !m_Schema.Conditions().count(label))
    {
        if (m_Config.strict)
        {
            Log().error("UpdateVar of undeclared variable %s refused", label.c_str());
            return CRet::Fail("undeclared variable " + label, CParam(CParam::PT_NULL), 0);
        }
        // insert reports true only the first time, so each undeclared label is warned about once
        // and not on each update.
        if (m_WarnedLabels.insert(label).second)
        {
            Log().warn("UpdateVar of undeclared variable %s: kept as a status text", label.c_str());
        }
    }
    StoreLocked(label, inst, value, force, notify);
    return CRet(true);
}

CRet CServerDataEngine::RaiseSysEvent(const std::string& name, const COid& inst, const CParam& value)
{
    CheckAttached("RaiseSysEvent");
    CParam entry(CParam::PT_OBJECT);
    entry["name"] = CParam(name);
    entry["inst"] = CParam(inst.OidStr());
    entry["value"] = value;
    // Logged before the lock: a slow appender must not hold up the engine.
    if (IsSecret(name))
    {
        // The value of a secret is kept out of the log text; only the name and the instance
        // appear.
        Log().notice("system event %s at %s", name.c_str(), inst.OidStr().c_str());
    }
    else
    {
        Log().notice("system event %s at %s: %s", name.c_str(), inst.OidStr().c_str(), value.ToString().c_str());
    }
    Lock_t lock(m_Mutex);
    m_SysEvents.push_back(std::move(entry));
    if (m_SysEvents.size() > kSysEventLogSize)
    {
        m_SysEvents.pop_front();
    }
    // The owner is looked up now but called later. CallHandler checks again that it is still
    // registered, so a component withdrawn in the meantime is skipped.
    IZelHandler* owner = OwnerHandlerLocked(name, inst);
    CJob job;
    job.kind = CJob::JOB_CALL;
    job.call = [this, owner, name, inst, value]() {
        if (!IsSecret(name))
        {
            // The callbacks are collected under the mutex and called without it, so that a
            // callback can use the engine. The shared pointers keep them alive if they are
            // unsubscribed meanwhile.
            std::vector<std::shared_ptr<const ClientChange_t>> clients;
            {
                Lock_t inner(m_Mutex);
                for (const auto& [_, cb] : m_ClientSubs)
                {
                    clients.push_back(cb);
                }
            }
            for (const auto& cb : clients)
            {
                // An event has no previous value, so the old value is passed as an empty text.
                Guarded("a client change callback", [&] { (*cb)(name, inst, "", value.ToString()); });
            }
        }
        if (owner != nullptr)
        {
            CallHandler(owner, [&](IZelHandler& h) { h.AddSysEvent(name, inst, value); });
        }
    };
    EnqueueLocked(std::move(job));
    return CRet(true);
}

CParam CServerDataEngine::GetSysEventLog() const
{
    // Copies the log under the mutex, oldest entry first.
    Lock_t lock(m_Mutex);
    CParam out(CParam::PT_LIST);
    for (const auto& entry : m_SysEvents)
    {
        out.Append(entry);
    }
    return out;
}

// ---- Structure ----------------------------------------------------------------------------------

IZelHandler* CServerDataEngine::ListHandlerLocked(const std::string& list, const COid& parent) const
{
    // Null can mean that the list is unknown, that it has no such parent, or that the instance was
    // registered without a handler. Callers treat the three alike.
    auto l = m_Lists.find(list);
    if (l == m_Lists.end())
    {
        return nullptr;
    }
    auto i = l->second.find(parent);
    return i == l->second.end() ? nullptr : i->second;
}

IZelHandler* CServerDataEngine::OwnerHandlerLocked(const std::string& label, const COid& inst) const
{
    const CSchema::CTable* table = m_Schema.OwnerTable(label);
    return table == nullptr ? nullptr : TableOwnerLocked(*table, inst);
}

// The handler responsible for one instance. A row belongs to the handler of its parent, so the row
// has to exist at the time of the call; after its removal no owner is found.
IZelHandler* CServerDataEngine::TableOwnerLocked(const CSchema::CTable& table, const COid& inst) const
{
    if (table.isList)
    {
        const COid* parent = RowParentLocked(table.name, inst, nullptr);
        return parent == nullptr ? nullptr : ListHandlerLocked(table.name, *parent);
    }
    auto g = m_Groups.find(table.name);
    if (g == m_Groups.end())
    {
        return nullptr;
    }
    auto i = g->second.find(inst);
    return i == g->second.end() ? nullptr : i->second;
}

IZelHandler* CServerDataEngine::RowPhaseHandlerLocked(const std::string& list, const COid& parent,
                                                      IZelHandler* CRowHandlers::*phase) const
{
    // phase points to one of the members record, create and destroy. A handler registered for that
    // phase goes before the list's own handler, which serves as the fallback when none was set or
    // when it has been withdrawn.
    auto l = m_RowHandlers.find(list);
    if (l != m_RowHandlers.end())
    {
        auto i = l->second.find(parent);
        if (i != l->second.end() && i->second.*phase != nullptr)
        {
            return i->second.*phase;
        }
    }
    return ListHandlerLocked(list, parent);
}

bool CServerDataEngine::ParentForRowLocked(const std::string& list, const COid& row, COid& parent) const
{
    auto l = m_Lists.find(list);
    if (l == m_Lists.end() || l->second.empty())
    {
        return false;
    }
    // Picks the longest registered parent that the row starts with. With .1 and .1.2 registered,
    // the row .1.2.7 goes under .1.2 and the row .1.5 under .1. The parent must be shorter than
    // the row, so a row never becomes its own parent.
    const COid* best = nullptr;
    for (const auto& [inst, _] : l->second)
    {
        if (row.Size() > inst.Size() && row.StartsWith(inst) && (best == nullptr || inst.Size() > best->Size()))
        {
            best = &inst;
        }
    }
    // No registered parent is a prefix of the row. The unit-wide ".0" is tried next, then a parent
    // that is the only one. With several parents and no ".0" the choice would be arbitrary, so the
    // method gives up.
    if (best == nullptr)
    {
        auto unitWide = l->second.find(COid(".0"));
        if (unitWide != l->second.end())
        {
            best = &unitWide->first;
        }
        else if (l->second.size() == 1)
        {
            best = &l->second.begin()->first;
        }
    }
    if (best == nullptr)
    {
        return false;
    }
    parent = *best;
    return true;
}

// Registers the handler for a group instance and then hands it the saved values held for that
// instance. Registering the same instance again replaces the handler. In strict mode an undeclared
// group is refused; otherwise it is kept but has no labels and so no saved values.
CRet CServerDataEngine::CreateGroup(const std::string& name, const COid& inst, IZelHandler* handler, const CParam&,
                                    const CParam&, const CParam&)
{
    CheckAttached("CreateGroup");
    CParam saved(CParam::PT_OBJECT);
    {
        Lock_t lock(m_Mutex);
        const CSchema::CTable* table = m_Schema.FindTable(name);
        if (table == nullptr)
        {
            if (m_Config.strict)
            {
                Log().error("CreateGroup of undeclared group %s refused", name.c_str());
                return CRet::Fail("undeclared group " + name, CParam(CParam::PT_NULL), 0);
            }
            Log().warn("CreateGroup of undeclared group %s", name.c_str());
        }
        else if (table->isList)
        {
            Log().error("CreateGroup: %s is a list", name.c_str());
            return CRet::Fail(name + " is a list", CParam(CParam::PT_NULL), 0);
        }
        m_Groups[name][inst] = handler;
        if (table != nullptr)
        {
            for (const auto& label : table->labels)
            {
                const CSchema::CVar* var = m_Schema.FindVar(label);
                std::string value;
                // Defaults are left out: the handler gets only the values that are really held,
                // such as those RestoreSaved put there.
                if (var->saved && FindValueLocked(label, inst, nullptr, false, value))
                {
                    saved[label] = CParam(value);
                }
            }
        }
    }
    // Called after the mutex is released, because the handler gets the engine and will want to use
    // it. These two calls run directly on the caller's thread, not as a job and not through
    // CallHandler, so an exception reaches the caller.
    if (handler != nullptr && saved.Length() != 0)
    {
        // The file was written under other declarations, so the handler has its chance to migrate
        // before the values are processed.
        if (m_SchemaVersionDiffers)
        {
            handler->MigrateSavedVars(saved, *this);
        }
        handler->ProcessSavedVars(saved, *this);
    }
    return CRet(true);
}

CRet CServerDataEngine::CreateList(const std::string& name, const COid& inst, IZelHandler* handler,
                                   IZelHandler* validator, const CParam&, const CParam&)
{
    CheckAttached("CreateList");
    Lock_t lock(m_Mutex);
    const CSchema::CTable* table = m_Schema.FindTable(name);
    if (table == nullptr)
    {
        if (m_Config.strict)
        {
            Log().error("CreateList of undeclared list %s refused", name.c_str());
            return CRet::Fail("undeclared list " + name, CParam(CParam::PT_NULL), 0);
        }
        Log().warn("CreateList of undeclared list %s", name.c_str());
    }
    else if (!table->isList)
    {
        Log().error("CreateList: %s is a group", name.c_str());
        return CRet::Fail(name + " is a group", CParam(CParam::PT_NULL), 0);
    }
    // Registers the parent instance under which rows can be placed; registering it again replaces
    // the handler. The rows themselves are kept in m_Rows and are not touched here.
    m_Lists[name][inst] = handler;
    AddOnce(m_DepValidators, validator);
    return CRet(true);
}

void CServerDataEngine::InsertRowLocked(const std::string& list, const COid& parent, const COid& row,
                                        const CParam& rowData, const std::string& rowStatusValue)
{
    // The values go in before the row exists, so that each is a change from nothing held.
    if (rowData.IsObject())
    {
        for (size_t i = 0; i < rowData.Length(); ++i)
        {
            StoreLocked(rowData.GetKey(i), row, rowData[i].ToString(), false, true);
        }
    }
    // A list with a row-status column needs a value there for each row, so one is supplied when
    // the row data does not bring its own.
    const CSchema::CTable* table = m_Schema.FindTable(list);
    if (table != nullptr && !table->rowStatus.empty() && !rowData.KeyExists(table->rowStatus))
    {
        StoreLocked(table->rowStatus, row, rowStatusValue, false, true);
    }
    // Written last: from here on the row exists for reads, defaults and owner lookup.
    m_Rows[list][row] = parent;
}

// Adds a row made by the server, or updates it when it already exists. Null row data means a row
// without given columns; any other value that is not an object is refused before anything is
// stored.
CRet CServerDataEngine::InsertRow(const std::string& list, const COid& parent, const COid& row, const CParam& rowData,
                                  const CParam&, const CParam&)
{
    CheckAttached("InsertRow");
    if (!rowData.IsNull() && !rowData.IsObject())
    {
        return CRet::Fail("row data is an object of columns", CParam(CParam::PT_NULL), 0);
    }
    Lock_t lock(m_Mutex);
    const CSchema::CTable* table = m_Schema.FindTable(list);
    if (table == nullptr || !table->isList)
    {
        if (m_Config.strict)
        {
            Log().error("InsertRow into undeclared list %s refused", list.c_str());
            return CRet::Fail("undeclared list " + list, CParam(CParam::PT_NULL), 0);
        }
        Log().warn("InsertRow into undeclared list %s", list.c_str());
    }
    // An existing row keeps the columns that are not given, its row status included, and only
    // columns whose value differs are announced. The parent is set anew. RunCondition depends on
    // this when it reports the same condition a second time.
    if (RowExistsLocked(list, row, nullptr))
    {
        if (rowData.IsObject())
        {
            for (size_t i = 0; i < rowData.Length(); ++i)
            {
                StoreLocked(rowData.GetKey(i), row, rowData[i].ToString(), false, true);
            }
        }
        m_Rows[list][row] = parent;
        return CRet(true);
    }
    InsertRowLocked(list, parent, row, rowData, "1");
    return CRet(true);
}

void CServerDataEngine::RemoveRowLocked(const std::string& list, const COid& row)
{
    auto l = m_Rows.find(list);
    // Removing a row that is not there is not an error and changes nothing.
    if (l == m_Rows.end() || l->second.erase(row) == 0)
    {
        return;
    }
    const CSchema::CTable* table = m_Schema.FindTable(list);
    // Values are kept by label first, so finding the columns of a row means going through the
    // labels and comparing their owner table. The values are dropped without change events.
    for (auto& [label, values] : m_Values)
    {
        if (m_Schema.OwnerTable(label) != table || values.erase(row) == 0)
        {
            continue;
        }
        const CSchema::CVar* var = m_Schema.FindVar(label);
        if (var != nullptr && var->saved)
        {
            // The column must be written out anew without this row. Its map stays in m_Values even
            // when it is now empty, which SavedTextLocked relies on.
            SavedColumnChangedLocked(label);
            MarkSavedDirtyLocked();
        }
    }
}

CRet CServerDataEngine::RemoveRow(const std::string& list, const COid&, const COid& row, bool callHandlers)
{
    CheckAttached("RemoveRow");
    // The flag only leads to this warning; the row is removed all the same.
    if (callHandlers)
    {
        Log().warn("RemoveRow of %s %s: row handlers are called only for client removals", list.c_str(),
                   row.OidStr().c_str());
    }
    Lock_t lock(m_Mutex);
    RemoveRowLocked(list, row);
    return CRet(true);
}

CRet CServerDataEngine::RemoveAllRows(const std::string& list, const COid& parent)
{
    CheckAttached("RemoveAllRows");
    Lock_t lock(m_Mutex);
    auto l = m_Rows.find(list);
    if (l == m_Rows.end())
    {
        return CRet(true);
    }
    // Collected first, because RemoveRowLocked erases from the very map that is being walked.
    std::vector<COid> rows;
    for (const auto& [row, p] : l->second)
    {
        if (p == parent)
        {
            rows.push_back(row);
        }
    }
    for (const auto& row : rows)
    {
        RemoveRowLocked(list, row);
    }
    return CRet(true);
}

// ---- Registrations ------------------------------------------------------------------------------

void CServerDataEngine::SetRowHandler(const std::string& list, const COid& inst, IZelHandler* CRowHandlers::*phase,
                                      IZelHandler* handler, bool withdraw)
{
    Lock_t lock(m_Mutex);
    // phase selects which of the three handlers is meant. The entry is created on the way if the
    // list or instance has none yet.
    IZelHandler*& slot = m_RowHandlers[list][inst].*phase;
    if (!withdraw)
    {
        slot = handler;
        return;
    }
    // Clears the slot only if it still holds this handler, so that a late withdrawal does not
    // remove the registration of a successor.
    if (slot == handler)
    {
        slot = nullptr;
    }
    // After this returns on another thread than the framework thread, no call into the handler is
    // still running and its owner may destroy it.
    WaitNotCalling(lock, handler);
}

void CServerDataEngine::RegRecordRowHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::record, handler, false);
}

void CServerDataEngine::RegRowCreateHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::create, handler, false);
}

void CServerDataEngine::RegRowDestroyHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::destroy, handler, false);
}

void CServerDataEngine::UnregRecordRowHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::record, handler, true);
}

void CServerDataEngine::UnregRowCreateHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::create, handler, true);
}

void CServerDataEngine::UnregRowDestroyHandler(const std::string& list, const COid& inst, IZelHandler* handler)
{
    SetRowHandler(list, inst, &CRowHandlers::destroy, handler, true);
}

void CServerDataEngine::RegOpDependencyValidator(IZelHandler* handler)
{
    Lock_t lock(m_Mutex);
    AddOnce(m_DepValidators, handler);
}

void CServerDataEngine::UnregOpDependencyValidator(IZelHandler* handler)
{
    Lock_t lock(m_Mutex);
    // Taken off the list first and waited for afterwards, so that no new call can begin once the
    // wait is over.
    EraseValue(m_DepValidators, handler);
    WaitNotCalling(lock, handler);
}

void CServerDataEngine::RegZelEventHandler(IZelHandler* handler)
{
    Lock_t lock(m_Mutex);
    AddOnce(m_EventHandlers, handler);
}

void CServerDataEngine::UnregZelEventHandler(IZelHandler* handler)
{
    Lock_t lock(m_Mutex);
    EraseValue(m_EventHandlers, handler);
    WaitNotCalling(lock, handler);
}

// Withdraws a handler from each place it may be registered in and waits for a running call to end.
// A component calls it from its destructor, as CSecurity does, before its memory goes away.
void CServerDataEngine::UnregisterHandler(IZelHandler* handler)
{
    if (handler == nullptr)
    {
        return;
    }
    Lock_t lock(m_Mutex);
    for (Owners_t* owners : {&m_Groups, &m_Lists})
    {
        for (auto& [_, instances] : *owners)
        {
            for (auto& [__, h] : instances)
            {
                if (h == handler)
                {
                    // Only the pointer is cleared. The instance itself stays, since erasing it
                    // would make the values and defaults of its group unreadable or leave rows
                    // without a registered parent.
                    h = nullptr;
                }
            }
        }
    }
    for (auto& [_, instances] : m_RowHandlers)
    {
        for (auto& [__, entry] : instances)
        {
            for (IZelHandler** slot : {&entry.record, &entry.create, &entry.destroy})
            {
                if (*slot == handler)
                {
                    *slot = nullptr;
                }
            }
        }
    }
    EraseValue(m_DepValidators, handler);
    EraseValue(m_EventHandlers, handler);
    WaitNotCalling(lock, handler);
}

// Pointers are only compared here and not followed, so the question may be asked about a handler
// that has already been destroyed.
bool CServerDataEngine::IsKnownHandlerLocked(IZelHandler* handler) const
{
    if (std::find(m_EventHandlers.begin(), m_EventHandlers.end(), handler) != m_EventHandlers.end() ||
        std::find(m_DepValidators.begin(), m_DepValidators.end(), handler) != m_DepValidators.end())
    {
        return true;
    }
    for (const Owners_t* owners : {&m_Groups, &m_Lists})
    {
        for (const auto& [_, instances] : *owners)
        {
            for (const auto& [__, h] : instances)
            {
                if (h == handler)
                {
                    return true;
                }
            }
        }
    }
    for (const auto& [_, instances] : m_RowHandlers)
    {
        for (const auto& [__, entry] : instances)
        {
            if (entry.record == handler || entry.create == handler || entry.destroy == handler)
            {
                return true;
            }
        }
    }
    return false;
}

// Blocks until the handler is in no call. On the framework thread it returns at once, because it
// would be waiting for itself; a handler that withdraws from inside its own call is therefore
// still being executed when this returns.
void CServerDataEngine::WaitNotCalling(Lock_t& lock, IZelHandler* handler)
{
    if (OnFrameworkThread())
    {
        return;
    }
    WaitIdleLocked(lock, [&] {
        return std::find(m_CallingHandlers.begin(), m_CallingHandlers.end(), handler) == m_CallingHandlers.end();
    });
}

// Calls a handler if it is still registered. The result says whether the call was made, not
// whether it went well: a handler that throws gives true, and failed is set. Without a call failed
// is left as it was.
bool CServerDataEngine::CallHandler(IZelHandler* handler, const std::function<void(IZelHandler&)>& fn, bool* failed)
{
    {
        Lock_t lock(m_Mutex);
        if (handler == nullptr || !IsKnownHandlerLocked(handler))
        {
            return false;
        }
        // Noted under the same lock as the check above. UnregisterHandler thus either comes first
        // and prevents the call, or finds the handler here and waits for it.
        m_CallingHandlers.push_back(handler);
    }
    bool ok = Guarded("a handler", [&] { fn(*handler); });
    if (failed != nullptr)
    {
        *failed = !ok;
    }
    Lock_t lock(m_Mutex);
    // Calls can nest when a handler leads to a call of another one; the innermost ends first, so
    // the last entry is the one to remove.
    m_CallingHandlers.pop_back();
    NotifyIdleLocked();
    return true;
}

bool CServerDataEngine::Guarded(const char* what, const std::function<void()>& fn)
{
    // A component's exception must not end the framework thread.
    try
    {
        fn();
        return true;
    }
    catch (const std::exception& e)
    {
        Log().error("exception from %s: %s", what, LogText(e.what()).c_str());
    }
    catch (...)
    {
        Log().error("unknown exception from %s", what);
    }
    return false;
}

// ---- Subscriptions ------------------------------------------------------------------------------

CRet CServerDataEngine::Subscribe(const std::string& label, IManagedEventSink* sink, const std::string& instPattern)
{
    CheckAttached("Subscribe");
    if (sink == nullptr || label.empty())
    {
        return CRet::Fail("Subscribe needs a label and a sink", CParam(CParam::PT_NULL), 0);
    }
    Lock_t lock(m_Mutex);
    auto& subs = m_Subs[label];
    // The same sink may subscribe with several patterns, but repeating one pattern adds nothing.
    // It also means that one Unsubscribe is enough, however often Subscribe was called.
    for (const auto& sub : subs)
    {
        if (sub.sink == sink && sub.pattern == instPattern)
        {
            return CRet(true);
        }
    }
    // Whether the pattern is exact is worked out once here, so that DeliverChange can compare
    // plain texts and needs the matcher only for real patterns.
    subs.push_back(CSubscription{sink, instPattern, CPattern::IsExact(instPattern)});
    return CRet(true);
}

CRet CServerDataEngine::Subscribe(const std::string& label, IManagedEventSink* sink, const COid& inst)
{
    return Subscribe(label, sink, inst.OidStr());
}

// Removes the one subscription with this pattern; others of the same sink remain. Unless called on
// the framework thread, it also waits for a delivery to the sink that is under way, whichever
// label that is for.
CRet CServerDataEngine::Unsubscribe(const std::string& label, IManagedEventSink* sink, const std::string& instPattern)
{
    Lock_t lock(m_Mutex);
    auto l = m_Subs.find(label);
    if (l != m_Subs.end())
    {
        auto& subs = l->second;
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                                  [&](const CSubscription& s) { return s.sink == sink && s.pattern == instPattern; }),
                   subs.end());
        if (subs.empty())
        {
            m_Subs.erase(l);
        }
    }
    if (!OnFrameworkThread())
    {
        // On return the sink is not inside HandleEvent. DeliverChange looks at the subscriptions
        // again before each call, so a job already queued will not reach it through the removed
        // one.
        WaitIdleLocked(lock, [&] { return m_DeliveringSink != sink; });
    }
    return CRet(true);
}

CRet CServerDataEngine::Unsubscribe(const std::string& label, IManagedEventSink* sink, const COid& inst)
{
    return Unsubscribe(label, sink, inst.OidStr());
}

void CServerDataEngine::UnsubscribeAll(IManagedEventSink* sink)
{
    Lock_t lock(m_Mutex);
    for (auto it = m_Subs.begin(); it != m_Subs.end();)
    {
        auto& subs = it->second;
        subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const CSubscription& s) { return s.sink == sink; }),
                   subs.end());
        // erase returns the next position, so the walk goes on correctly when a label has lost its
        // last subscription.
        it = subs.empty() ? m_Subs.erase(it) : std::next(it);
    }
    if (!OnFrameworkThread())
    {
        WaitIdleLocked(lock, [&] { return m_DeliveringSink != sink; });
    }
}

uint64_t CServerDataEngine::SubscribeClientChanges(ClientChange_t callback)
{
    Lock_t lock(m_Mutex);
    uint64_t id = m_NextClientSub++;
    // Held by shared pointer so that a delivery can keep the callback alive after it was
    // unsubscribed, and so that taking the list of clients copies no callback.
    m_ClientSubs[id] = std::make_shared<const ClientChange_t>(std::move(callback));
    return id;
}

void CServerDataEngine::UnsubscribeClientChanges(uint64_t id)
{
    Lock_t lock(m_Mutex);
    m_ClientSubs.erase(id);
    if (!OnFrameworkThread())
    {
        // m_DeliveringClient is 0 between deliveries, so this waits only while this very callback
        // is running.
        WaitIdleLocked(lock, [&] { return m_DeliveringClient != id; });
    }
}

// ---- Framework thread ---------------------------------------------------------------------------

void CServerDataEngine::ThreadMain()
{
    AttachThread();
    Lock_t lock(m_Mutex);
    for (;;)
    {
        // The queue is looked at before m_Stopping, so jobs queued before the stop are still run,
        // and so are those that these jobs add.
        if (m_Queue.empty())
        {
            if (m_Stopping)
            {
                break;
            }
            // The loop starts over after waking and tests the queue again, since a wake-up does
            // not prove that there is a job.
            m_Wake.Wait(lock);
            continue;
        }
        CJob job = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Set under the same lock that took the job out. Otherwise WaitForEvents could see an
        // empty queue while the last job is still running.
        m_Busy = true;
        // A job takes the mutex itself, and handlers call back into the engine, so it must run
        // unlocked.
        lock.unlock();
        RunJob(job);
        lock.lock();
        m_Busy = false;
        NotifyIdleLocked();
    }
    NotifyIdleLocked();
    lock.unlock();
    DetachThread();
}

void CServerDataEngine::RunJob(CJob& job)
{
    switch (job.kind)
    {
    case CJob::JOB_CHANGE:
        DeliverChange(job);
        break;
    case CJob::JOB_EVENT7:
        DeliverEvent7(job);
        break;
    case CJob::JOB_CALL:
        Guarded("a framework call", job.call);
        break;
    }
}

// Takes the list of listeners under the mutex and then calls them one by one without it. As
// callbacks may subscribe, unsubscribe or write meanwhile, each listener is checked again right
// before its call.
void CServerDataEngine::DeliverChange(const CJob& job)
{
    const std::string instText = job.inst.OidStr();
    auto matches = [&](const CSubscription& s) { return s.exact ? s.pattern == instText : CPattern::Match(s.pattern, instText); };
    std::vector<IManagedEventSink*> sinks;
    // Shared, not copied: a client's callback may hold its whole filter.
    std::vector<std::pair<uint64_t, std::shared_ptr<const ClientChange_t>>> clients;
    bool secret = IsSecret(job.label);
    {
        Lock_t lock(m_Mutex);
        auto l = m_Subs.find(job.label);
        if (l != m_Subs.end())
        {
            for (const auto& sub : l->second)
            {
                // A sink whose patterns match the instance more than once still gets the change
                // once.
                if (matches(sub) && std::find(sinks.begin(), sinks.end(), sub.sink) == sinks.end())
                {
                    sinks.push_back(sub.sink);
                }
            }
        }
        // Changes of secret variables go to the components' sinks but not to management clients.
        if (!secret)
        {
            clients.assign(m_ClientSubs.begin(), m_ClientSubs.end());
        }
    }
    // Management clients first: their callbacks only hand the change on, while a component's
    // sink may take its time over it, which a client's event stream need not wait for.
    for (const auto& [id, callback] : clients)
    {
        const ClientChange_t& change = *callback;
        {
            Lock_t lock(m_Mutex);
            // Check and mark happen under one lock. UnsubscribeClientChanges therefore either
            // removes the callback before this point, and it is skipped, or sees its id below and
            // waits until the call is over.
            if (!m_ClientSubs.count(id))
            {
                continue;
            }
            m_DeliveringClient = id;
        }
        Guarded("a client change callback", [&] { change(job.label, job.inst, job.oldValue, job.newValue); });
        Lock_t lock(m_Mutex);
        m_DeliveringClient = 0;
        NotifyIdleLocked();
    }
    const CParam value(job.newValue);
    for (IManagedEventSink* sink : sinks)
    {
        {
            // The sink may have unsubscribed since the list was taken.
            Lock_t lock(m_Mutex);
            // It is not enough that the sink still has some subscription for the label; one that
            // matches this instance must be left.
            auto l = m_Subs.find(job.label);
            if (l == m_Subs.end() ||
                std::none_of(l->second.begin(), l->second.end(),
                             [&](const CSubscription& s) { return s.sink == sink && matches(s); }))
            {
                continue;
            }
            m_DeliveringSink = sink;
        }
        Guarded("a change sink", [&] { sink->HandleEvent(job.label, job.inst, job.oldValue, job.newValue, value); });
        Lock_t lock(m_Mutex);
        m_DeliveringSink = nullptr;
        NotifyIdleLocked();
    }
}

void CServerDataEngine::DeliverEvent7(const CJob& job)
{
    // The handlers were chosen when the job was queued; CallHandler skips those that have been
    // withdrawn since.
    for (IZelHandler* handler : job.handlers)
    {
        CallHandler(handler, [](IZelHandler& h) { h.HandleZelEvent(IZelHandler::ZEL_EVENT_END_OF_TXN); });
    }
}

// Runs fn on the framework thread and waits for it, after the jobs already in the queue. False
// means that the engine is not running and fn was not called. Called on the framework thread
// itself, it runs fn directly, since queueing and waiting would block for ever; an exception then
// reaches the caller, whereas a queued fn has it logged.
bool CServerDataEngine::RunOnFrameworkThread(const std::function<void()>& fn)
{
    Lock_t lock(m_Mutex);
    if (OnFrameworkThread())
    {
        lock.unlock();
        fn();
        return true;
    }
    if (!m_Running || m_Stopping)
    {
        return false;
    }
    bool done = false;
    CJob job;
    job.kind = CJob::JOB_CALL;
    // The captures are references into this stack frame, which is valid because the method does
    // not return before done is set. A Stop in between does not break this, as ThreadMain finishes
    // its queue first.
    job.call = [&]() {
        Guarded("a framework call", fn);
        Lock_t inner(m_Mutex);
        done = true;
        NotifyIdleLocked();
    };
    EnqueueLocked(std::move(job));
    WaitIdleLocked(lock, [&] { return done; });
    return true;
}

// Queues work and returns at once. False means that the work was not taken and will not run.
bool CServerDataEngine::PostClientWork(std::function<void()> work)
{
    Lock_t lock(m_Mutex);
    if (!m_Running || m_Stopping)
    {
        return false;
    }
    CJob job;
    job.kind = CJob::JOB_CALL;
    job.call = [this, work = std::move(work)]() {
        // Tells RunTransaction that it is called from client work and not from a handler or sink,
        // so that it may start a transaction on this thread.
        m_InClientWork = true;
        Guarded("client work", work);
        m_InClientWork = false;
    };
    // Woken once the lock is given up, so that the framework thread does not wake to find it
    // still held.
    m_Queue.push_back(std::move(job));
    lock.unlock();
    m_Wake.NotifyOne();
    return true;
}

// Returns when the queue is empty, no job is running and no save is under way or due. Changes
// whose save delay is still running do not hold it up, and it returns at once when the engine is
// not running.
void CServerDataEngine::WaitForEvents()
{
    Lock_t lock(m_Mutex);
    if (OnFrameworkThread())
    {
        Log().error("WaitForEvents called on the framework thread; it would wait for itself");
        return;
    }
    // A save that is due counts as work still queued.
    WaitIdleLocked(lock, [&] { return !m_Running || (m_Queue.empty() && !m_Busy && !m_Saving && !SaveDueLocked()); });
}

// ---- Client side --------------------------------------------------------------------------------

CRet CServerDataEngine::Transact(const std::string& requester, const std::vector<COp>& ops, uint64_t* savedGen)
{
    // Runs the transaction and, unless savedGen is given, waits until its saved changes are on
    // disk. A caller that passes savedGen gets the generation back at once and can hand it to
    // WhenSaved itself.
    uint64_t generation = 0;
    CRet result = RunTransaction(requester, ops, generation);
    if (savedGen != nullptr)
    {
        *savedGen = generation;
        return result;
    }
    // 0 means that no saved value changed, so there is nothing to wait for.
    if (generation == 0)
    {
        return result;
    }
    // std::function needs something it can copy and a promise can only be moved, hence the shared
    // pointer.
    auto saved = std::make_shared<std::promise<bool>>();
    std::future<bool> done = saved->get_future();
    WhenSaved(generation, [saved](bool ok) { saved->set_value(ok); });
    // WhenSaved makes the write due at once, so this does not wait out the usual delay. The saver
    // thread does the writing, so blocking here does not hold it up, even on the framework thread.
    if (!done.get())
    {
        MarkNotSaved(result);
    }
    return result;
}

void CServerDataEngine::MarkNotSaved(CRet& result)
{
    // Only the result is turned into a failure. The values stay changed in memory and are not
    // rolled back.
    result.Success(false);
    result.SetCode(CODE_NOT_SAVED);
    result.SetMessage("the change is made but could not be saved to disk; it may be lost at a restart");
}

CRet CServerDataEngine::RunTransaction(const std::string& requester, const std::vector<COp>& ops, uint64_t& savedGen)
{
    savedGen = 0;
    {
        Lock_t lock(m_Mutex);
        // A handler or sink runs in the middle of some other job, so a transaction from there is
        // refused. Work posted through PostClientWork is let through, but only while no handler is
        // being called from within it.
        if (OnFrameworkThread() && (!m_InClientWork || !m_CallingHandlers.empty()))
        {
            Log().error("a client transaction cannot start inside a framework callback");
            return CRet::Fail("a client transaction cannot start inside a framework callback",
                              CParam(CParam::PT_NULL), 0);
        }
    }
    CRet result(false);
    if (!RunOnFrameworkThread([&]() {
            // Compares the generation before and after the run to see whether saved values
            // changed: 7 and 9 give 9, 7 and 7 give 0. A server write on another thread may raise
            // it as well; the client then waits for a generation that still includes its own
            // changes.
            const auto generation = [this] {
                Lock_t lock(m_Mutex);
                return m_SavedGen;
            };
            const uint64_t before = generation();
            result = CTxnRunner(*this, requester, ops).Run();
            const uint64_t after = generation();
            savedGen = after != before ? after : 0;
        }))
    {
        // The transaction was not run at all, so nothing has changed.
        return CRet::Fail("the data engine is not running", CParam(CParam::PT_NULL), 0);
    }
    return result;
}

// Turns a client's new row into an ordinary transaction. Lists without a row-status column cannot
// be changed this way, as that column carries the request.
CRet CServerDataEngine::CreateRow(const std::string& requester, const std::string& list, const COid& row,
                                  const CParam& rowData, uint64_t* savedGen)
{
    const CSchema::CTable* table = m_Schema.FindTable(list);
    if (table == nullptr || !table->isList)
    {
        return CRet::Fail("unknown list " + list, CParam(CParam::PT_NULL), 0);
    }
    if (table->rowStatus.empty())
    {
        return CRet::Fail("list " + list + " has no row-status column; rows are made by the server",
                          CParam(CParam::PT_NULL), 0);
    }
    if (!rowData.IsNull() && !rowData.IsObject())
    {
        return CRet::Fail("row data is an object of columns", CParam(CParam::PT_NULL), 0);
    }
    // The request for the row comes first and the columns follow in the order given, all at the
    // same row instance.
    std::vector<COp> ops{COp(table->rowStatus, row, CParam("4"))};
    for (size_t i = 0; i < rowData.Length(); ++i)
    {
        ops.emplace_back(rowData.GetKey(i), row, rowData[i]);
    }
    return Transact(requester, ops, savedGen);
}

// The counterpart of CreateRow: a single write of "6" to the row-status column, carried out as a
// transaction. Whether the row exists is not checked here.
CRet CServerDataEngine::DestroyRow(const std::string& requester, const std::string& list, const COid& row,
                                   uint64_t* savedGen)
{
    const CSchema::CTable* table = m_Schema.FindTable(list);
    if (table == nullptr || !table->isList)
    {
        return CRet::Fail("unknown list " + list, CParam(CParam::PT_NULL), 0);
    }
    if (table->rowStatus.empty())
    {
        return CRet::Fail("list " + list + " has no row-status column; rows are removed by the server",
                          CParam(CParam::PT_NULL), 0);
    }
    return Transact(requester, {COp(table->rowStatus, row, CParam("6"))}, savedGen);
}

// Replaces the stored text in each slot by what the owner of the variable answers. It waits for
// the framework thread, so it can take as long as the jobs queued before it.
void CServerDataEngine::AnswerVolatile(std::vector<CVolatileSlot>& slots) const
{
    if (slots.empty())
    {
        return;  // no owner to ask: no trip to the framework thread
    }
    // Volatile values come from their owners, on the framework thread like every handler call.
    std::vector<IZelHandler*> owners;
    {
        Lock_t lock(m_Mutex);
        // One owner per slot, null included, so that owners, answers and slots share the same
        // index.
        for (const auto& slot : slots)
        {
            owners.push_back(OwnerHandlerLocked(slot.label, slot.inst));
        }
    }
    // Reading is const for the caller, but queueing a job and calling a handler are not.
    auto* self = const_cast<CServerDataEngine*>(this);
    std::vector<CParam> answers(slots.size());
    self->RunOnFrameworkThread([&]() {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            self->CallHandler(owners[i], [&](IZelHandler& h) {
                answers[i] = h.GetVolatileVal(slots[i].label, slots[i].inst, *self);
            });
        }
    });
    for (size_t i = 0; i < slots.size(); ++i)
    {
        // The cells are filled here on the calling thread once the handler calls are over. An
        // empty text counts as no answer, just like null.
        const CParam& answer = answers[i];
        if (answer.IsNull() || (answer.IsText() && answer.ToString().empty()))
        {
            continue;  // no live value: the stored one stands
        }
        *slots[i].slot = CParam(answer.ToString());
    }
}

bool CServerDataEngine::IsVolatile(const std::string& label) const
{
    const CSchema::CVar* var = m_Schema.FindVar(label);
    return var != nullptr && var->isVolatile;
}

// Reads the stored columns without the secret ones and then asks the owners for the live values of
// volatile columns. Without a volatile column the framework thread is not involved.
CRet CServerDataEngine::ClientRead(const std::string&, const CParam& namePatterns)
{
    CRet ret = ReadColumnsImpl(namePatterns, nullptr, nullptr, true);
    std::vector<CVolatileSlot> slots;
    CParam& val = ret.Val();
    for (size_t i = 0; ret.Success() && i < val.Length(); ++i)
    {
        std::string label = val.GetKey(i);
        CParam& column = val[label];
        for (size_t j = 0; IsVolatile(label) && j < column.Length(); ++j)
        {
            std::string inst = column.GetKey(j);
            slots.push_back(CVolatileSlot{label, COid(inst), &column[inst]});
        }
    }
    AnswerVolatile(slots);
    return ret;
}

// Tries to answer a client read without the framework thread. False means that a volatile column
// is among the results: ret then holds only the stored values and the caller has to use
// ClientRead. A failed read gives true, because the failure is already the final answer.
bool CServerDataEngine::TryClientRead(const CParam& namePatterns, CRet& ret) const
{
    ret = ReadColumnsImpl(namePatterns, nullptr, nullptr, true);
    const CParam& val = ret.Val();
    for (size_t i = 0; ret.Success() && i < val.Length(); ++i)
    {
        if (IsVolatile(val.GetKey(i)))
        {
            return false;
        }
    }
    return true;
}

// ---- Conditions ---------------------------------------------------------------------------------

void CServerDataEngine::CheckConditionsLocked(const std::string& label, const COid& inst, const std::string& value)
{
    // Derives the state of each condition fed by this label. If the first source value seen is
    // normal, "1" is stored and nothing is reported. A later fault stores "2" and queues
    // RunCondition with 2; the next normal value stores "1" and queues it with 1.
    for (const CSchema::CCondition* cond : m_Schema.ConditionsOf(label))
    {
        auto in = [&](const std::vector<std::string>& values) {
            return std::find(values.begin(), values.end(), value) != values.end();
        };
        // The fault values are tried first, so a value found in both lists counts as a fault.
        int state = in(cond->faultValues) ? 2 : in(cond->normalValues) ? 1 : 0;
        if (state == 0)
        {
            continue;  // a source value that means neither leaves the condition as it is
        }
        std::string held;
        // Looks for a held state only, so known is false until this condition has been decided
        // once at this instance.
        bool known = FindValueLocked(cond->label, inst, nullptr, false, held);
        std::string text = std::to_string(state);
        if (known && held == text)
        {
            continue;
        }
        StoreLocked(cond->label, inst, text, false, true);
        if (!known && state == 1)
        {
            continue;  // the first state seen is normal: nothing was raised, nothing to clear
        }
        CJob job;
        job.kind = CJob::JOB_CALL;
        // The state is copied into the job and not read again later, so a quick change to fault
        // and back is reported as two transitions.
        job.call = [this, condLabel = cond->label, inst, state]() { RunCondition(condLabel, inst, state); };
        EnqueueLocked(std::move(job));
    }
}

// Reports one transition, on the framework thread: it builds the message, updates the row in the
// condition list, writes the log and tells the component that owns the instance. It holds no lock
// on entry, as the functors, InsertRow and the handler are called from here.
void CServerDataEngine::RunCondition(const std::string& condLabel, const COid& inst, int newVal)
{
    auto found = m_Schema.Conditions().find(condLabel);
    if (found == m_Schema.Conditions().end())
    {
        return;
    }
    const CSchema::CCondition& cond = found->second;
    CParam in(CParam::PT_OBJECT);
    in["newVal"] = CParam(static_cast<int32_t>(newVal));
    in["label"] = CParam(condLabel);
    in["inst"] = CParam(inst.OidStr());
    CRet built = CZelFunctorFactory::Call("korvalen.logmsg." + condLabel, in, *this);
    std::string msg = built.Success() ? built.Val()["msg"].ToString() : "";
    // Without a functor, or without a transition in its answer, a fault counts as 3 and a return
    // to normal as 2. Only 3 becomes the alarm state "3" below; any other transition becomes "1".
    int transition = built.Success() ? built.Val()["transition"].ToInt32(newVal == 2 ? 3 : 2) : (newVal == 2 ? 3 : 2);

    std::string lowerTable = cond.table;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values.
    std::transform(lowerTable.begin(), lowerTable.end(), lowerTable.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    CRet named = CZelFunctorFactory::Call("korvalen." + lowerTable, CParam(), *this);
    std::string tableText = named.Success() ? named.Val().ToString(cond.table) : cond.table;

    CParam row(CParam::PT_OBJECT);
    row["syscondName"] = CParam(msg);
    row["syscondTable"] = CParam(tableText);
    row["alarmState"] = CParam(transition == 3 ? "3" : "1");
    // The row is named after the condition and the instance, so a return to normal overwrites the
    // row that the fault made instead of adding a second one. The row is not removed.
    InsertRow(kSysConditionList, COid(".0"), COid::Format("v", condLabel) + inst, row);

    if (newVal == 2)
    {
        Log().warn("%s %s: %s", tableText.c_str(), inst.OidStr().c_str(), msg.c_str());
    }
    else
    {
        Log().info("%s %s: %s", tableText.c_str(), inst.OidStr().c_str(), msg.c_str());
    }
    IZelHandler* owner = nullptr;
    if (const CSchema::CTable* table = m_Schema.FindTable(cond.table); table != nullptr)
    {
        // The lock covers just the lookup; CallHandler takes the mutex itself and checks the
        // handler again.
        Lock_t lock(m_Mutex);
        owner = TableOwnerLocked(*table, inst);
    }
    const CParam value{static_cast<int32_t>(newVal)};
    CallHandler(owner, [&](IZelHandler& h) {
        if (newVal == 2)
        {
            h.AddSysCondition(condLabel, inst, value);
        }
        else
        {
            h.RemoveSysCondition(condLabel, inst, value);
        }
    });
}

// ---- Saved values -------------------------------------------------------------------------------

void CServerDataEngine::MarkSavedDirtyLocked()
{
    // The delay starts with the first change after a write and later changes do not extend it. A
    // steady stream of changes is therefore still written once per delay and not put off without
    // end.
    if (m_SavedGen == m_WrittenGen)
    {
        m_SaveDueNs = QW::Clock::AfterMs(m_Config.saveDelayMs);
    }
    // Each change gets a number of its own. What is numbered up to m_WrittenGen is on disk;
    // anything above it is still to be written.
    ++m_SavedGen;
    m_SaveWake.NotifyAll();
}

// A write is due when a client waits for it, when the saver is stopping, or when the delay is
// over. With nothing new, or without a saver, it is not.
bool CServerDataEngine::SaveDueLocked() const
{
    if (m_SavedGen == m_WrittenGen || !m_SaverRunning)
    {
        return false;
    }
    // A write that failed is tried again after the delay, not at once for a waiting client.
    const bool waited = m_WantedGen > m_WrittenGen && m_WantedGen > m_FailedGen;
    // With saved at 5, written at 4 and wanted at 5, the write is due at once. If it fails,
    // m_FailedGen becomes 5 and the next try waits for m_SaveDueNs. The same test keeps a stopping
    // saver from repeating a failed write without end.
    return waited || (m_SaverStopping && m_FailedGen < m_SavedGen) || QW::Clock::NowNs() >= m_SaveDueNs;
}

void CServerDataEngine::SaverMain()
{
    Lock_t lock(m_Mutex);
    for (;;)
    {
        if (SaveDueLocked())
        {
            // SaveNow takes the mutex itself and writes the file without it.
            lock.unlock();
            SaveNow();
            lock.lock();
            continue;
        }
        if (m_SaverStopping)
        {
            break;
        }
        if (m_SavedGen != m_WrittenGen)
        {
            // There are unsaved changes but they are not due yet. The saver sleeps until they are,
            // or until a waiting client or Stop wakes it earlier.
            m_SaveWake.WaitUntil(lock, m_SaveDueNs);
        }
        else
        {
            m_SaveWake.Wait(lock);
        }
    }
    // Nobody is left waiting: what the last write did not settle fails.
    m_SaverRunning = false;
    // Marks the rest as failed so that no callback stays behind. Generations that did reach the
    // disk still report success, because SettledLocked asks for m_WrittenGen when it sets the
    // result.
    m_FailedGen = std::max(m_FailedGen, m_SavedGen);
    auto settled = SettledLocked();
    NotifyIdleLocked();
    // The callbacks run without the mutex, since they may call the engine.
    lock.unlock();
    for (auto& [done, saved] : settled)
    {
        done(saved);
    }
}

std::vector<std::pair<std::function<void(bool)>, bool>> CServerDataEngine::SettledLocked()
{
    std::vector<std::pair<std::function<void(bool)>, bool>> settled;
    // The walk ends at the first generation that is neither written nor failed, which relies on
    // the entries being sorted by generation. The callbacks are moved out and handed to the
    // caller, who runs them after unlocking.
    for (auto it = m_WhenSaved.begin(); it != m_WhenSaved.end() && (it->first <= m_WrittenGen || it->first <= m_FailedGen);)
    {
        settled.emplace_back(std::move(it->second), it->first <= m_WrittenGen);
        it = m_WhenSaved.erase(it);
    }
    return settled;
}

// Calls done once the generation is written or its write has failed, with true only when it is on
// disk. If that is already decided, or no saver is running, done is called here before the method
// returns; otherwise it runs on the thread that does the write.
void CServerDataEngine::WhenSaved(uint64_t savedGen, std::function<void(bool)> done)
{
    Lock_t lock(m_Mutex);
    if (savedGen <= m_WrittenGen || savedGen <= m_FailedGen || !m_SaverRunning)
    {
        const bool saved = savedGen <= m_WrittenGen;
        lock.unlock();
        done(saved);
        return;
    }
    m_WhenSaved.emplace(savedGen, std::move(done));
    // Raising the wanted generation makes SaveDueLocked true, so the saver writes without waiting
    // for the delay.
    m_WantedGen = std::max(m_WantedGen, savedGen);
    // Woken once the lock is given up, so that the saver does not wake to find it still held.
    lock.unlock();
    m_SaveWake.NotifyAll();
}

uint64_t CServerDataEngine::SavedWrites() const
{
    Lock_t lock(m_Mutex);
    // Counts the attempts, failed ones included.
    return m_SavedWrites;
}

void CServerDataEngine::SavedColumnChangedLocked(const std::string& label)
{
    // Only marks the text kept for this column as out of date. It does not schedule a write;
    // MarkSavedDirtyLocked does that.
    m_SavedColumns.try_emplace(label).first->second.changed = true;
}

std::string CServerDataEngine::SavedTextLocked()
{
    // Laid out as nlohmann's dump(1) of {"schemaVersion", "values": {label: {inst: value}}}, so
    // that the file reads as it always has. A text that is no valid UTF-8 (only a component can
    // store one) is written with replacement characters rather than failing the write.
    if (m_SavedHead.empty())
    {
        // Built once and kept, since the schema and with it the version do not change after
        // loading.
        m_SavedHead = "{\n \"schemaVersion\": ";
        CApiJson::AppendString(m_SavedHead, m_Schema.Version());
        m_SavedHead += ",\n \"values\": {";
    }
    std::string text = m_SavedHead;
    bool first = true;
    // Each column keeps its finished text, and only those marked as changed are built again. One
    // changed value in a large model thus costs one column and not the whole file.
    for (auto& [label, column] : m_SavedColumns)
    {
        if (column.changed)
        {
            column.text = "  ";
            CApiJson::AppendString(column.text, label);
            column.text += ": {";
            const char* separator = "\n   ";
            // The lookup is not tested for a miss: a column is entered in m_SavedColumns only
            // after its label is in m_Values, and labels are not erased from there. Code that did
            // erase one would break this line.
            for (const auto& [inst, value] : m_Values.find(label)->second)
            {
                column.text += separator;
                CApiJson::AppendString(column.text, inst.OidStr());
                column.text += ": ";
                CApiJson::AppendString(column.text, value);
                separator = ",\n   ";
            }
            // The separator starts with a comma only after the first instance was written, so it
            // also tells whether the column is empty. An empty one is closed as "{}" on the same
            // line.
            column.text += *separator == ',' ? "\n  }" : "}";
            column.changed = false;
        }
        text += first ? "\n" : ",\n";
        text += column.text;
        first = false;
    }
    text += first ? "}\n}\n" : "\n }\n}\n";
    return text;
}

bool CServerDataEngine::SaveNow()
{
    // Held until the method returns, so two writers cannot overtake each other and leave the older
    // text in the file. It is taken before m_Mutex. The callbacks below run while it is held, so
    // they must not start a save themselves.
    std::lock_guard<std::mutex> writer(m_SaveMutex);
    std::string text;
    uint64_t generation;
    {
        Lock_t lock(m_Mutex);
        // Text and generation are taken under one lock, so the number covers exactly the changes
        // the text contains. A change during the write gets a higher number and stays to be
        // written later.
        text = SavedTextLocked();
        generation = m_SavedGen;
        m_Saving = true;
    }
    // The slow part runs without m_Mutex, so reads and writes of the model go on meanwhile.
    const bool ok = m_Saved.Write(text);
    Lock_t lock(m_Mutex);
    m_Saving = false;
    ++m_SavedWrites;
    if (ok)
    {
        m_WrittenGen = std::max(m_WrittenGen, generation);
    }
    else
    {
        // The changes remain unwritten, as m_WrittenGen is not moved, but clients waiting for them
        // are told now instead of after the next try.
        m_FailedGen = std::max(m_FailedGen, generation);
        m_SaveDueNs = QW::Clock::AfterMs(m_Config.saveDelayMs);  // tried again then
    }
    auto settled = SettledLocked();
    NotifyIdleLocked();
    lock.unlock();
    for (auto& [done, saved] : settled)
    {
        done(saved);
    }
    return ok;
}

void CServerDataEngine::RestoreSaved()
{
    // Loads the saved file into m_Values during construction. The values go in directly and not
    // through StoreLocked, so they raise no events or conditions and do not count as unsaved
    // changes.
    nlohmann::ordered_json doc;
    if (!m_Saved.Load(doc))
    {
        // Nothing could be loaded, so the variables start from their defaults.
        return;
    }
    const nlohmann::ordered_json& values = doc["values"];
    std::string version = doc.value("schemaVersion", std::string());
    // Remembered for CreateGroup, which offers the handlers a migration when the versions differ.
    // A file without a version counts as an empty one.
    m_SchemaVersionDiffers = version != m_Schema.Version();
    Lock_t lock(m_Mutex);
    for (const auto& [label, instances] : values.items())
    {
        // Each entry is judged alone, so a bad one costs only itself. What is left out here is
        // also missing from the file after the next write.
        const CSchema::CVar* var = m_Schema.FindVar(label);
        if (var == nullptr || !var->saved)
        {
            Log().warn("saved value of %s left out: not a saved variable", label.c_str());
            continue;
        }
        if (!instances.is_object())
        {
            Log().warn("saved values of %s left out: malformed", label.c_str());
            continue;
        }
        for (const auto& [instText, value] : instances.items())
        {
            COid inst;
            std::string why;
            if (!value.is_string() || !COid::Parse(instText, inst) || inst.IsEmpty())
            {
                Log().warn("saved value of %s at \"%s\" left out: malformed", label.c_str(), instText.c_str());
                continue;
            }
            // Checked against the present declaration: a value that has since fallen outside the
            // permitted range is dropped and the default applies again.
            if (!CSchema::CheckValue(*var, value.get<std::string>(), why))
            {
                Log().warn("saved value of %s at %s left out: %s", label.c_str(), instText.c_str(), why.c_str());
                continue;
            }
            m_Values[label][inst] = value.get<std::string>();
            // SavedTextLocked writes only columns it knows of, so without this the restored values
            // would be lost at the next write.
            SavedColumnChangedLocked(label);
        }
    }
}

// Sets the stored values of saved variables back to their defaults and writes the file before it
// returns, on the caller's thread and without the usual delay. Rows are not removed.
void CServerDataEngine::ResetSavedToDefaults()
{
    {
        Lock_t lock(m_Mutex);
        for (const auto& [label, var] : m_Schema.Vars())
        {
            if (!var.saved)
            {
                continue;
            }
            auto l = m_Values.find(label);
            if (l == m_Values.end())
            {
                continue;
            }
            // StoreLocked works on the same maps and may store conditions as well, so the
            // instances are copied before the first write.
            std::vector<COid> instances;
            for (const auto& [inst, _] : l->second)
            {
                instances.push_back(inst);
            }
            for (const auto& inst : instances)
            {
                // Stored as ordinary writes, so listeners and conditions react to each value that
                // really differs from its default.
                StoreLocked(label, inst, var.def, false, true);
            }
        }
    }
    SaveNow();
}
}  // namespace ZEL
