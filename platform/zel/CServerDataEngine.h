#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "CDataEngine.h"
#include "Clock.h"
#include "COp.h"
#include "CReadWriteLock.h"
#include "CSavedFile.h"
#include "CSchema.h"
#include "CTxnOverlay.h"

namespace ZEL
{
class IZelHandler;
class IManagedEventSink;
class CTxnS;

// How an engine is built: where its schema and saved values are, and how strictly it treats
// labels the schema does not declare.
struct CEngineConfig
{
    std::vector<std::string> schemaPaths;  // files, or folders of "*.json" (host paths, not under the root)
    std::string savedPath;                 // as the board names it; "" = /var/config/zel/saved.json
    bool strict = false;                   // an undeclared label in UpdateVar is an error, not a warning
    uint32_t saveDelayMs = 500;            // coalescing of saved-value writes no client waits for
};

// The data model: groups, lists, rows and variables held as text, the subscriptions, the handler
// registrations, the client transaction pipeline and the saved values. One framework thread
// (Start/Stop) runs transactions and delivers change events, one at a time and in order; a saver
// thread writes the saved values; every other call may come from any thread. No callback ever
// runs under the engine's lock. Reads share the lock, so the reads of several threads run side
// by side; a write has it alone.
//
// A client transaction that changes saved values is answered only once they are on disk. The
// saver writes at once when a client waits and otherwise saveDelayMs after a change; whatever has
// changed by the time a write starts goes into it, so the transactions that arrive together share
// one atomic replace and one flush to disk (group commit).
class CServerDataEngine : public CDataEngine
{
public:
    explicit CServerDataEngine(const CEngineConfig& config);
    ~CServerDataEngine() override;

    // The framework and saver threads. Events queued before Start are delivered from then on. Stop
    // delivers what is queued, ends the threads and writes the saved values.
    bool Start();
    void Stop();
    bool IsRunning() const;
    // From now on undeclared labels, groups and lists are refused as with CEngineConfig::strict
    // (for an engine that a server built from its options).
    void SetStrict(bool strict);

    // ---- Writes -----------------------------------------------------------------------------
    // Stores value; when it differs from the held text (or force), queues a change event to every
    // matching subscription (unless notify is false). extra is ignored.
    CRet UpdateVar(const std::string& label, const COid& inst, const std::string& value, bool force = false,
                   const CParam& extra = CParam(CParam::PT_NULL), bool notify = true);
    CRet RaiseSysEvent(const std::string& name, const COid& inst, const CParam& value);

    // ---- Structure --------------------------------------------------------------------------
    CRet CreateGroup(const std::string& name, const COid& inst, IZelHandler* handler, const CParam& = CParam(),
                     const CParam& = CParam(), const CParam& = CParam());
    CRet CreateList(const std::string& name, const COid& inst, IZelHandler* handler,
                    IZelHandler* validator = nullptr, const CParam& = CParam(), const CParam& = CParam());
    // Creates the row with rowData (object column -> value), or sets those columns when it exists.
    // Never calls row handlers.
    CRet InsertRow(const std::string& list, const COid& parent, const COid& row, const CParam& rowData = CParam(),
                   const CParam& = CParam(), const CParam& = CParam());
    // Removes the row and its variables (saved ones too); a missing row is no error.
    CRet RemoveRow(const std::string& list, const COid& parent, const COid& row, bool callHandlers = false);
    CRet RemoveAllRows(const std::string& list, const COid& parent);

    // ---- Registrations ----------------------------------------------------------------------
    void RegRecordRowHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void RegRowCreateHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void RegRowDestroyHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void UnregRecordRowHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void UnregRowCreateHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void UnregRowDestroyHandler(const std::string& list, const COid& inst, IZelHandler* handler);
    void RegOpDependencyValidator(IZelHandler* handler);
    void UnregOpDependencyValidator(IZelHandler* handler);
    // Event 7 at the end of every client transaction (what CZelServer::RegZelEventHandler forwards).
    void RegZelEventHandler(IZelHandler* handler);
    void UnregZelEventHandler(IZelHandler* handler);
    // Withdraws every registration of the handler; waits for a call into it in progress on
    // another thread.
    void UnregisterHandler(IZelHandler* handler);

    // ---- Subscriptions ----------------------------------------------------------------------
    CRet Subscribe(const std::string& label, IManagedEventSink* sink, const std::string& instPattern);
    CRet Subscribe(const std::string& label, IManagedEventSink* sink, const COid& inst);
    CRet Subscribe(const std::string& label, IManagedEventSink* sink, const char* instPattern)
    {
        return Subscribe(label, sink, std::string(instPattern != nullptr ? instPattern : ""));
    }
    // Removes that subscription; waits for a delivery to the sink in progress on another thread.
    CRet Unsubscribe(const std::string& label, IManagedEventSink* sink, const std::string& instPattern);
    CRet Unsubscribe(const std::string& label, IManagedEventSink* sink, const COid& inst);
    CRet Unsubscribe(const std::string& label, IManagedEventSink* sink, const char* instPattern)
    {
        return Unsubscribe(label, sink, std::string(instPattern != nullptr ? instPattern : ""));
    }
    void UnsubscribeAll(IManagedEventSink* sink);

    // ---- Management clients -----------------------------------------------------------------
    // A client transaction (all or nothing; see the pipeline in the .cpp). Waits for its result,
    // and for the saved values it changed to be on disk. Val: object {"ops": [ {"label", "inst",
    // "ok", "message", "recorded", "executed"} ... ]}; on a refusal Message() names every refused
    // operation. When the change is made but cannot be saved: failure with CODE_NOT_SAVED.
    // With savedGen given, the call does not wait for the disk but sets what to hand WhenSaved
    // (0: nothing to wait for); the result must not be reported as done before then. The same
    // holds for the row calls.
    CRet Transact(const std::string& requester, const std::vector<COp>& ops, uint64_t* savedGen = nullptr);
    // Calls done(true) once the saved values of generation savedGen are on disk, done(false) when
    // their write failed (the values stay set and the write is tried again later). From the saver
    // thread or, when that is already settled, at once; done must not block.
    void WhenSaved(uint64_t savedGen, std::function<void(bool saved)> done);
    // Turns a transaction's result into the failure to report when its saved values were not saved.
    static void MarkNotSaved(CRet& result);
    static constexpr int CODE_NOT_SAVED = 1;
    CRet CreateRow(const std::string& requester, const std::string& list, const COid& row, const CParam& rowData,
                   uint64_t* savedGen = nullptr);
    CRet DestroyRow(const std::string& requester, const std::string& list, const COid& row, uint64_t* savedGen = nullptr);
    // Queues work for the framework thread behind what is queued, and returns at once; there, the
    // client calls above (Transact, the row calls, ClientRead) run in place. False when the
    // engine is not running.
    bool PostClientWork(std::function<void()> work);
    // Reads as a management client sees them: secrets left out, volatile values from their owners.
    CRet ClientRead(const std::string& requester, const CParam& namePatterns);
    // The same read made at once on the caller's thread when nothing it reaches is volatile: true
    // with ret set. False when a volatile value is among them, for ClientRead to ask its owner.
    bool TryClientRead(const CParam& namePatterns, CRet& ret) const;
    // Changes as management clients see them (no secrets), from the framework thread, in order;
    // a change comes here before it goes to the subscribed sinks.
    using ClientChange_t = std::function<void(const std::string& label, const COid& inst,
                                              const std::string& oldValue, const std::string& newValue)>;
    uint64_t SubscribeClientChanges(ClientChange_t callback);
    void UnsubscribeClientChanges(uint64_t id);

    // ---- Saved values -----------------------------------------------------------------------
    // Writes the saved values now, on the caller's thread. False (logged) when the write failed.
    bool SaveNow();
    // How often the saved values have been written (benchmarks, tests).
    uint64_t SavedWrites() const;
    // Every saved variable back to its schema default (change events raised), file rewritten.
    void ResetSavedToDefaults();
    const std::string& SavedPath() const { return m_Saved.Path(); }

    // ---- Other ------------------------------------------------------------------------------
    bool IsSecret(const std::string& label) const override;
    const CSchema& GetSchema() const { return m_Schema; }
    // The system events raised so far (newest last, bounded): list of {name, inst, value}.
    CParam GetSysEventLog() const;
    // Returns when every queued event and transaction has been delivered (tests).
    void WaitForEvents();

protected:
    CRet DoGetVar(std::string_view requester, std::string_view label, const COid& inst,
                  bool useDefault) const override;
    CRet DoReadColumns(const std::string& requester, const CParam& namePatterns) const override;
    CRet DoReadTables(const std::string& requester, const CParam& tableNames, const COid& inst,
                      bool withVolatile) const override;
    CRet DoFindByValue(const std::string& requester, const std::string& namePattern,
                       const std::string& value) const override;

private:
    friend class CTxnView;
    friend class CTxnRunner;

    // Table name -> instance (group instance, or a list's parent) -> the handler given at creation.
    using Owners_t = std::map<std::string, std::map<COid, IZelHandler*>>;
    struct CRowHandlers
    {
        IZelHandler* record = nullptr;
        IZelHandler* create = nullptr;
        IZelHandler* destroy = nullptr;
    };
    struct CSubscription
    {
        IManagedEventSink* sink;
        std::string pattern;
        bool exact;
    };
    struct CJob
    {
        enum Kind_e
        {
            JOB_CHANGE,
            JOB_EVENT7,
            JOB_CALL
        };
        Kind_e kind = JOB_CHANGE;
        std::string label;
        COid inst;
        std::string oldValue;
        std::string newValue;
        std::vector<IZelHandler*> handlers;
        std::function<void()> call;
    };
    using Lock_t = std::unique_lock<CReadWriteLock>;
    using ReadLock_t = std::shared_lock<CReadWriteLock>;

    // Reads under the lock (shared is enough), with an optional transaction laid over the stored state.
    bool FindValueLocked(const std::string& label, const COid& inst, const CTxnOverlay* overlay,
                         bool useDefault, std::string& value) const;
    // The schema default of var when its instance exists (with overlay laid over the stored state).
    bool DefaultLocked(const CSchema::CVar* var, const COid& inst, const CTxnOverlay* overlay, std::string& value) const;
    bool InstanceExistsLocked(const CSchema::CTable& table, const COid& inst, const CTxnOverlay* overlay) const;
    bool RowExistsLocked(const std::string& list, const COid& row, const CTxnOverlay* overlay) const;
    const COid* RowParentLocked(const std::string& list, const COid& row, const CTxnOverlay* overlay) const;
    // Every instance of label with its value (stored, overlaid, or the default of an existing
    // instance), in engine order.
    std::map<COid, std::string> InstancesLocked(const std::string& label, const CTxnOverlay* overlay) const;
    std::vector<COid> TableInstancesLocked(const CSchema::CTable& table, const CTxnOverlay* overlay) const;
    // The labels whose label + instance text may match namePattern.
    std::vector<std::string> LabelsForPatternLocked(const std::string& namePattern, const CTxnOverlay* overlay) const;
    CRet ReadColumnsImpl(const CParam& namePatterns, const CTxnOverlay* overlay, const std::string* value,
                         bool forClient) const;
    CRet ReadTablesImpl(const CParam& tableNames, const COid& inst, const CTxnOverlay* overlay) const;
    CRet GetVarImpl(std::string_view label, const COid& inst, bool useDefault, const CTxnOverlay* overlay) const;

    // The handler that owns label at inst (group or list handler), or null.
    IZelHandler* OwnerHandlerLocked(const std::string& label, const COid& inst) const;
    IZelHandler* TableOwnerLocked(const CSchema::CTable& table, const COid& inst) const;
    IZelHandler* ListHandlerLocked(const std::string& list, const COid& parent) const;
    // The handler registered for one row phase of the list at parent, else the list's handler.
    IZelHandler* RowPhaseHandlerLocked(const std::string& list, const COid& parent,
                                       IZelHandler* CRowHandlers::*phase) const;
    // The parent a client-created row belongs to: the longest list instance that prefixes it,
    // else ".0", else the only one. False when none fits.
    bool ParentForRowLocked(const std::string& list, const COid& row, COid& parent) const;

    // Stores a value and queues its event. Caller holds the lock.
    void StoreLocked(const std::string& label, const COid& inst, const std::string& value, bool force, bool notify,
                     bool isAction = false);
    void InsertRowLocked(const std::string& list, const COid& parent, const COid& row, const CParam& rowData,
                         const std::string& rowStatusValue);
    void RemoveRowLocked(const std::string& list, const COid& row);
    void CheckConditionsLocked(const std::string& label, const COid& inst, const std::string& value);
    void RunCondition(const std::string& condLabel, const COid& inst, int newVal);
    // A client transaction on the framework thread; savedGen: the saved values' generation it
    // made, 0 when it changed none.
    CRet RunTransaction(const std::string& requester, const std::vector<COp>& ops, uint64_t& savedGen);
    void EnqueueLocked(CJob job);
    void MarkSavedDirtyLocked();
    // What the saved-values file holds for label has changed (also when no write is due for it).
    void SavedColumnChangedLocked(const std::string& label);
    // The text of the saved-values file: the columns kept as text, those changed since made again.
    std::string SavedTextLocked();
    void RestoreSaved();
    // The saver thread.
    void SaverMain();
    // A write is due: a client waits for it, the delay has passed, or the engine stops.
    bool SaveDueLocked() const;
    // The callbacks of WhenSaved that the writes so far settle, taken out of the list.
    std::vector<std::pair<std::function<void(bool)>, bool>> SettledLocked();

    // Framework thread.
    void ThreadMain();
    void RunJob(CJob& job);
    void DeliverChange(const CJob& job);
    void DeliverEvent7(const CJob& job);
    bool OnFrameworkThread() const;
    // Runs fn on the framework thread and waits for it (at once when already there). False when
    // the engine is not running.
    bool RunOnFrameworkThread(const std::function<void()>& fn);
    // Calls fn on handler, marked as in progress so that UnregisterHandler on another thread waits.
    // Skipped (false) when the handler is no longer registered.
    // failed (when given) tells whether the call ended in an exception.
    bool CallHandler(IZelHandler* handler, const std::function<void(IZelHandler&)>& fn, bool* failed = nullptr);
    bool IsKnownHandlerLocked(IZelHandler* handler) const;
    struct CVolatileSlot
    {
        std::string label;
        COid inst;
        CParam* slot;  // where the owner's answer goes, when it gives one
    };
    void AnswerVolatile(std::vector<CVolatileSlot>& slots) const;
    bool IsVolatile(const std::string& label) const;
    void SetRowHandler(const std::string& list, const COid& inst, IZelHandler* CRowHandlers::*phase,
                       IZelHandler* handler, bool withdraw);
    // Runs fn, catching and logging what it throws; false when it threw.
    static bool Guarded(const char* what, const std::function<void()>& fn);
    void WaitNotCalling(Lock_t& lock, IZelHandler* handler);

    CSchema m_Schema;
    CEngineConfig m_Config;
    CSavedFile m_Saved;

    mutable CReadWriteLock m_Mutex;
    // Ordered by std::less<>: a label is found as given, with no text made for the lookup.
    std::map<std::string, std::map<COid, std::string>, std::less<>> m_Values;
    Owners_t m_Groups;
    Owners_t m_Lists;  // a list's validator goes into m_DepValidators
    std::map<std::string, std::map<COid, COid>> m_Rows;  // list -> row -> parent
    std::map<std::string, std::map<COid, CRowHandlers>> m_RowHandlers;
    std::vector<IZelHandler*> m_DepValidators;
    std::vector<IZelHandler*> m_EventHandlers;
    std::map<std::string, std::vector<CSubscription>> m_Subs;
    std::map<uint64_t, std::shared_ptr<const ClientChange_t>> m_ClientSubs;
    uint64_t m_NextClientSub = 1;
    std::set<std::string> m_WarnedLabels;
    std::deque<CParam> m_SysEvents;
    bool m_SchemaVersionDiffers = false;

    // Framework thread state (under m_Mutex).
    std::deque<CJob> m_Queue;
    QW::Clock::CCondition m_Wake;
    // Waits under the lock for what the framework or saver thread is doing to end. Woken only when
    // somebody waits: every change a wait looks at is made under the lock, and so is every wake.
    std::condition_variable_any m_Idle;
    size_t m_IdleWaiters = 0;
    template <class Pred>
    void WaitIdleLocked(Lock_t& lock, Pred done)
    {
        ++m_IdleWaiters;
        m_Idle.wait(lock, done);
        --m_IdleWaiters;
    }
    void NotifyIdleLocked()
    {
        if (m_IdleWaiters != 0)
        {
            m_Idle.notify_all();
        }
    }
    std::thread m_Thread;
    std::thread::id m_ThreadId;
    bool m_Running = false;
    bool m_Stopping = false;
    bool m_Busy = false;
    IManagedEventSink* m_DeliveringSink = nullptr;
    uint64_t m_DeliveringClient = 0;
    // Client work posted with PostClientWork runs now (framework thread only).
    bool m_InClientWork = false;
    // Handler calls in progress on the framework thread, innermost last: a handler that reads
    // volatile values calls their owners inside its own call.
    std::vector<IZelHandler*> m_CallingHandlers;

    // Saved values (under m_Mutex). Every change of one is a new generation; a write holds the
    // generation it was taken at.
    uint64_t m_SavedGen = 0;
    uint64_t m_WrittenGen = 0;  // on disk
    uint64_t m_FailedGen = 0;   // the newest that a write failed for
    uint64_t m_WantedGen = 0;   // the newest that a client waits for
    uint64_t m_SaveDueNs = 0;   // when a change nobody waits for is written
    uint64_t m_SavedWrites = 0;
    bool m_Saving = false;
    bool m_SaverRunning = false;
    bool m_SaverStopping = false;
    std::multimap<uint64_t, std::function<void(bool)>> m_WhenSaved;  // by generation
    // Each saved label's part of the file, kept between writes so that a write makes again only
    // what changed (under m_Mutex; a label is here once it is in m_Values).
    struct CSavedColumn
    {
        std::string text;
        bool changed = true;
    };
    std::map<std::string, CSavedColumn, std::less<>> m_SavedColumns;
    std::string m_SavedHead;  // the file's text up to the first column
    QW::Clock::CCondition m_SaveWake;  // the save delay runs on the library clock
    std::thread m_SaveThread;
    std::mutex m_SaveMutex;  // one writer of the file at a time
};
}  // namespace ZEL
